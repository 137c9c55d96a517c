// The stand-in service itself, over real HTTPS: sessions, captcha checks, fault switches and
// a whole booking that ends as a counted order.

#include "SimBusy.h"
#include "SimSeats.h"
#include "SimServer.h"
#include "SimTimetable.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QtTest>

#include <memory>

// Lets a fault travel through a QVariant, which the data tables need for their fault column. It
// has to stand at global scope, before the first use of the type in addColumn.
Q_DECLARE_METATYPE(zsim::Fault)

namespace {

// The macro comes from the build and must expand to a string literal, as QStringLiteral takes
// nothing else. The folder holds ca.pem for the client and the server's certificate and key.
const QString kCertDir = QStringLiteral(ZEMBRIT_TEST_CERT_DIR);
// Serves twice: the sign-in is posted to this address, and the seed request must name it as its
// Referer. The sign-in itself names kLoginInit instead, and mixing the two up is answered with
// 403.
const QString kLoginPage = QStringLiteral("/otsweb/loginAction.do?method=login");
const QString kLoginInit = QStringLiteral("/otsweb/loginAction.do?method=init");
const QString kSeed = QStringLiteral("/otsweb/loginAction.do?method=loginAysnSuggest");
const QString kAccount = QStringLiteral("/otsweb/sysuser/editMemberAction.do?method=initEdit");
const QString kQueryInit = QStringLiteral("/otsweb/order/querySingleAction.do?method=init");
// The page the order request redirects to, and the Referer of the steps after it: check, queue
// count, confirmation, wait time and payment.
const QString kOrderInit = QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=init");
const QString kWaitTime =
    QStringLiteral("/otsweb/order/myOrderAction.do?method=queryOrderWaitTime&tourFlag=dc");

// A plain copy of what the tests look at, so that it outlives the network reply it was taken from.
struct Answer {
    // Stays 0 when the connection ended before any status line came; the rows for dropped and lost
    // answers rely on that.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QUrl url; // after redirects
    QList<QNetworkCookie> cookiesSet;
    QList<QNetworkReply::RawHeaderPair> headers;
    // Decoding is lenient: bytes that are not UTF-8 turn into U+FFFD. A test that cares about
    // exact bytes has to look at the body.
    QString text() const { return QString::fromUtf8(body); }
};

// A value as the client puts it into a form: "%", "&", "=", "+", "#", "?" and blank escaped,
// and every byte outside ASCII percent-encoded; nothing else.
QByteArray esc(const QString& value) {
    QByteArray out;
    // Works on UTF-8 bytes, not on characters, so 王 becomes %E7%8E%8B while a letter, a comma or a
    // colon passes unchanged.
    for (const char c : value.toUtf8()) {
        // The cast matters where char is signed: a byte such as 0xE7 would be negative there and
        // slip through as if it were ASCII.
        if (QByteArrayView("%&=+#? ").contains(c) || uchar(c) >= 0x80)
            out += '%' + QByteArray(1, c).toHex().toUpper();
        else
            out += c;
    }
    return out;
}

// A time of day as the confirmation sends it: its colon URL-escaped.
QByteArray escapedTime(const QString& hhmm) {
    // esc leaves colons alone, hence this second helper: 09:00 becomes 09%3A00. The confirmation
    // wants this form, while the order check and the payment want the bare colon.
    return hhmm.toLatin1().replace(":", "%3A");
}

// Takes a list and not a map, because the order form repeats names such as oldPassengers and the
// order of the pairs must stay. Nothing is escaped here, so the values have to come in wire form.
QByteArray joinPairs(const QList<QPair<QByteArray, QByteArray>>& pairs) {
    QByteArrayList items;
    for (const auto& [name, value] : pairs)
        items.append(name + '=' + value);
    return items.join('&');
}

// A client with its own connection and cookie store, trusting the test authority.
class Client {
  public:
    // The test authority is added to the usual ones. Without it the handshake would fail, as no
    // system authority signed the server's certificate. The base address comes without a closing
    // slash, since the paths bring their own.
    explicit Client(const QString& base) : m_base(base) {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.addCaCertificates(QSslCertificate::fromPath(kCertDir + QStringLiteral("/ca.pem")));
    }

    // Sends one request and blocks until it has finished, so a test reads as a plain sequence of
    // steps. The cookies are put in by the network manager from what earlier answers set. A
    // network error is not checked here but handed back in the answer.
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QString& refererPath = {}, bool form = true, const QByteArray& cookie = {}) {
        // Strict parsing keeps the address as the test wrote it. The tolerant mode would mend a
        // stray percent sign or blank and so hide a wrongly built query.
        QNetworkRequest request(QUrl(m_base + path, QUrl::StrictMode));
        request.setSslConfiguration(m_tls);
        // A request that hangs ends as an error after a minute, which also ends the loop below.
        request.setTransferTimeout(60000);
        if (!refererPath.isEmpty())
            request.setRawHeader("Referer", (m_base + refererPath).toUtf8());
        // The header may go with a GET that has no body: the tests send it with the queue count
        // and the wait time, while the account page is refused when it carries one.
        if (form)
            request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        // For a client with an empty cookie store, where no stored cookies compete with this
        // header. It lets a test present one half of a session.
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
        // The local loop makes the call synchronous. The signal is connected before the loop runs,
        // so the end of the reply cannot be missed.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        a.url = reply->url();
        a.cookiesSet =
            reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
        a.headers = reply->rawHeaderPairs();
        // All that is needed has been copied by now. The reply is destroyed once control is back
        // in an event loop.
        reply->deleteLater();
        return a;
    }

    // Turns the default of send round: a GET carries no form content type unless asked for.
    Answer get(const QString& path, const QString& refererPath = {}, bool form = false) {
        return send("GET", path, {}, refererPath, form);
    }

    // Holds the cookie store and the open connections, so one Client stands for one browser. Two
    // clients in a test are two sessions to the service.
    QNetworkAccessManager nam;

  private:
    QString m_base;
    QSslConfiguration m_tls;
};

struct Passenger {
    QString name, card, mobile;
};
// The traveller of the demo account. The account page is expected to show the same card and mobile
// numbers, and the confirmed order is compared with them too.
const Passenger kDemo = {QStringLiteral("王小明"), QStringLiteral("110105198803142160"),
                         QStringLiteral("13900000001")};

// Puts the fields in the order the service is sent them, with nothing escaped: user, password and
// captcha must come in wire form. That lets a test send a wrongly escaped value. The three focus
// fields are empty in a sound request, and filling any of them gets it refused.
QByteArray loginBody(const QByteArray& seed, const QByteArray& user, const QByteArray& password,
                     const QByteArray& captcha, const QByteArray& nameFocus = {},
                     const QByteArray& passwordFocus = {}, const QByteArray& randFocus = {}) {
    return "loginRand=" + seed + "&refundLogin=N&refundFlag=Y&loginUser.user_name=" + user +
           "&nameErrorFocus=" + nameFocus + "&user.password=" + password +
           "&passwordErrorFocus=" + passwordFocus + "&randCode=" + captcha +
           "&randErrorFocus=" + randFocus;
}

QString tomorrow() {
    return QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class tst_Sim : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void sessionCookieIsSetOnceAndRequired();
    void loginChecksSeedCaptchaAndPassword_data();
    void loginChecksSeedCaptchaAndPassword();
    void loginCaptchaIsUsedUpByEveryAttempt();
    void wrongMethodOrRefererIsForbidden_data();
    void wrongMethodOrRefererIsForbidden();
    void faultReplacesOneAnswer_data();
    void faultReplacesOneAnswer();
    void dropMidBodyCutsTheConnection();
    void recordsKeepOnlyTheLatest_data();
    void recordsKeepOnlyTheLatest();
    void bookingEndsInACountedOrder_data();
    void bookingEndsInACountedOrder();
    void soldOutTrainHasNoQueueTicket();
    void faultyRequestIsRefusedNamingTheField_data();
    void faultyRequestIsRefusedNamingTheField();
    void cityWideListNamesTheTrainsOwnStations();
    void everyStationIsInTheStationFile();
    void seatCellsAgreeWithTheCountsOfEveryTrain();
    void seatCountsCanBeReadAndChanged();
    void seatClassOfAnotherTrainIsRefused_data();
    void seatClassOfAnotherTrainIsRefused();
    void bookingTakesOneSeatOfItsClass_data();
    void bookingTakesOneSeatOfItsClass();
    void leftTicketRateLimit_data();
    void leftTicketRateLimit();
    void seatsReleasedAfterTheNthQuery();
    void busySwitchesAnswerTheConfirmation_data();
    void busySwitchesAnswerTheConfirmation();
    void busyRateIsRepeatable();
    void busySwitchesReachEveryStep_data();
    void busySwitchesReachEveryStep();
    void busySwitchesTakeTheirTurns();
    void unfinishedOrdersNameTheSeatClass();

  private:
    // Signs the client in, as the demo traveller unless told.
    void signIn(Client& c, const QByteArray& user = "demo",
                const QByteArray& password = "demo1234");
    // Runs the order request for G1001 tomorrow; returns the token and remaining-ticket string.
    QPair<QString, QString> requestOrder(Client& c, QStringList* trainParts,
                                         const QString& fromBox = QStringLiteral("长沙南"),
                                         const QString& toBox = QStringLiteral("深圳北"),
                                         Answer* answer = nullptr);
    // The same form serves three requests that differ in two details. The order check has bare
    // times and tFlag, the confirmation has escaped times and no tFlag, and the payment has bare
    // times and no tFlag.
    QByteArray orderForm(const QString& token, const QString& left, const QStringList& train,
                         const QString& captcha, bool escapeTimes, bool withTFlag,
                         const Passenger& passenger = kDemo, const QByteArray& seat = "1") const;
    // The remaining-ticket answer of one train tomorrow, asked between its own stations.
    Answer leftTicketsOf(Client& c, const zsim::detail::Train& t);
    // Order check, queue count and confirmation of the order `requestOrder` opened, for one
    // class; the three answers, and the confirmation's whole answer when asked.
    QStringList checkQueueConfirm(Client& c, const QString& token, const QString& left,
                                  const QStringList& train, const QByteArray& seat,
                                  const Passenger& passenger = kDemo,
                                  Answer* confirmation = nullptr);
    // One request of the table below, sound or with the named fault, from a fresh session.
    Answer sendStep(const QString& step, const QString& fault);

    std::unique_ptr<zsim::Server> m_server;
};

// Qt Test calls this before each row, so every row gets its own server with its default timetable
// and seat counts. If listening fails, the row is not run.
void tst_Sim::init() {
    m_server = std::make_unique<zsim::Server>(kCertDir + QStringLiteral("/server.pem"),
                                              kCertDir + QStringLiteral("/server.key"));
    QVERIFY(m_server->listen());
}

void tst_Sim::cleanup() {
    // The journal lives in the server, so it has to be printed before the reset below. It tells
    // which request was refused, and why, without running the test again.
    if (QTest::currentTestFailed()) {
        for (const QString& line : m_server->journal())
            qInfo("%s", qPrintable(line));
    }
    m_server.reset();
}

// The session rests on two cookies, both set by the first answer. A later request must bring both
// back and gets no new ones. The order of the steps matters: only after the first answer does the
// client have something to send.
void tst_Sim::sessionCookieIsSetOnceAndRequired() {
    Client a(m_server->baseAddress());
    const Answer first = a.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QCOMPARE(first.status, 200);
    QByteArray session, balancer;
    for (const QNetworkCookie& c : first.cookiesSet) {
        if (c.name() == "JSESSIONID")
            session = c.value();
        if (c.name() == "zsroute")
            balancer = c.value();
    }
    // Sixteen bytes as capital hex digits. An empty value, left when the cookie was not set at
    // all, fails here as well.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                .match(QString::fromLatin1(session))
                .hasMatch());
    QVERIFY(!balancer.isEmpty());

    const Answer second = a.send("POST", kSeed, {}, kLoginPage, false);
    // An answer that set cookies again would mean that the service had opened a second session
    // instead of knowing the first.
    QVERIFY(second.cookiesSet.isEmpty());
    // Looks at what arrived at the server, as the client's own cookie store says nothing about
    // what went out.
    const QByteArray sent = m_server->requests().last().header("Cookie");
    QVERIFY(sent.contains("JSESSIONID=" + session));
    QVERIFY(sent.contains("zsroute=" + balancer));

    // The session id alone, without the load-balancer cookie, is not a known session.
    Client b(m_server->baseAddress());
    const Answer stranger = b.send("POST", kSeed, {}, kLoginPage, false, "JSESSIONID=" + session);
    // Two new cookies show that a fresh session was opened. The loop then makes sure that the id
    // offered was not simply adopted.
    QCOMPARE(stranger.cookiesSet.size(), 2);
    for (const QNetworkCookie& c : stranger.cookiesSet) {
        if (c.name() == "JSESSIONID")
            QVERIFY(c.value() != session);
    }

    // The timetable is public: a first visit gets its list, and its session with it.
    Client c(m_server->baseAddress());
    // The stations go by their codes and the span of hours is escaped. No other request was made
    // before, so this one has to open the session itself.
    const QByteArray query = "date=" + tomorrow().toLatin1() +
                             "&fromstation=CWQ&tostation=IOQ&starttime=00%3A00--24%3A00";
    const Answer list =
        c.send("POST", QStringLiteral("/otsweb/order/querySingleAction.do?method=queryststrainall"),
               query, kQueryInit);
    QCOMPARE(list.cookiesSet.size(), 2);
    // The brackets and the first key are compared literally, so the answer must be a JSON list
    // whose entries begin with the end station.
    QVERIFY(list.text().startsWith(QStringLiteral("[{\"end_station_name\":\"深圳北\"")));
}

// The rows change one thing at a time against the first one. Where the reason is the seed or a
// badly escaped password the answer says just isLogin= false; a wrong captcha, password or user
// name has its own text.
void tst_Sim::loginChecksSeedCaptchaAndPassword_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password"); // as it goes on the wire
    QTest::addColumn<int>("captcha");         // 0 as shown, 1 lower case, 2 wrong
    QTest::addColumn<bool>("staleSeed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("signedIn");

    // Both script lines in one piece, so the name must follow the flag directly. The blank after
    // the equals sign is part of the text.
    const QString welcome = QStringLiteral("var isLogin= true\nvar u_name = '王小明';");
    QTest::newRow("demo") << "demo" << QByteArray("demo1234") << 0 << false << welcome << true;
    QTest::newRow("captcha in lower case")
        << "demo" << QByteArray("demo1234") << 1 << false << welcome << true;
    QTest::newRow("wrong captcha") << "demo" << QByteArray("demo1234") << 2 << false
                                   << QStringLiteral("请输入正确的验证码") << false;
    QTest::newRow("stale seed") << "demo" << QByteArray("demo1234") << 0 << true
                                << QStringLiteral("var isLogin= false") << false;
    QTest::newRow("wrong password")
        << "demo" << QByteArray("demo12345") << 0 << false
        << QStringLiteral("var message = \"密码输入错误,如果输错次数超过4次，用户将被锁定。\";")
        << false;
    QTest::newRow("unknown user") << "nobody" << QByteArray("demo1234") << 0 << false
                                  << QStringLiteral("var message = \"登录名不存在!\";") << false;
    // On the wire the password is a%26b%3Dc%25d%2Be%20f. It holds each character that would
    // otherwise change the meaning of a form body.
    QTest::newRow("reserved characters escaped")
        << "tricky" << esc(QStringLiteral("a&b=c%d+e f")) << 0 << false
        << QStringLiteral("var u_name = '李晓红';") << true;
    // Sent raw, the first ampersand ends the field: the service would read the password as "a" and
    // find a stray pair named b after it.
    QTest::newRow("reserved characters raw") << "tricky" << QByteArray("a&b=c%d+e f") << 0 << false
                                             << QStringLiteral("var isLogin= false") << false;
}

void tst_Sim::loginChecksSeedCaptchaAndPassword() {
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(int, captcha);
    QFETCH(bool, staleSeed);
    QFETCH(QString, expected);
    QFETCH(bool, signedIn);

    Client c(m_server->baseAddress());
    // The picture comes first because it opens the session and draws the code that is read from
    // the server below.
    QCOMPARE(c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand")).status, 200);
    const Answer seedAnswer = c.send("POST", kSeed, {}, kLoginPage, false);
    // The whole answer must match, not just the number. The three digits are the seed that has to
    // come back with the sign-in.
    const auto m =
        QRegularExpression(QStringLiteral("^\\{\"loginRand\":\"(\\d{3})\",\"randError\":\"Y\"\\}$"))
            .match(seedAnswer.text());
    QVERIFY2(m.hasMatch(), seedAnswer.body.constData());
    QString seed = m.captured(1);
    // The next seed, wrapping within 100 to 999, so it is still well formed but not the one given
    // out: 547 becomes 548, and 999 becomes (899 + 1) % 900 + 100 = 100.
    if (staleSeed)
        seed = QString::number((seed.toInt() - 100 + 1) % 900 + 100);
    QString code = m_server->currentLoginCaptcha();
    QCOMPARE(code.size(), 4);
    if (captcha == 1)
        code = code.toLower();
    // A code that starts with A gets BBBB and any other gets AAAA, so the wrong text can never
    // match by chance.
    if (captcha == 2)
        code = code.at(0) == QLatin1Char('A') ? QStringLiteral("BBBB") : QStringLiteral("AAAA");

    // User and captcha are escaped here but the password is not: its column already holds the wire
    // form, and escaping it again would spoil the row that sends it raw.
    const QByteArray body = "loginRand=" + seed.toLatin1() +
                            "&refundLogin=N&refundFlag=Y&loginUser.user_name=" + esc(user) +
                            "&nameErrorFocus=&user.password=" + password +
                            "&passwordErrorFocus=&randCode=" + esc(code) + "&randErrorFocus=";
    const Answer login = c.send("POST", kLoginPage, body, kLoginInit);
    QCOMPARE(login.status, 200);
    QVERIFY2(login.text().contains(expected), login.body.constData());
    // Checked apart from the expected text, since that text alone would not show a welcome sent
    // along with a refusal.
    QCOMPARE(login.text().contains(QStringLiteral("var isLogin= true")), signedIn);

    // The answer's words are not enough: the account page proves whether the session is signed in.
    // This page names itself as Referer.
    const Answer account = c.get(kAccount, kAccount);
    // The label is followed by the cell only for a signed-in session. The line break and tabs are
    // part of the page and must match exactly.
    QCOMPARE(account.text().contains(QStringLiteral("证件号码：</td>\r\n\t\t\t<td>")), signedIn);
    if (signedIn && user == QLatin1String("demo")) {
        QVERIFY(account.text().contains(
            QStringLiteral("证件号码：</td>\r\n\t\t\t<td>110105198803142160</td>")));
        QVERIFY(
            account.text().contains(QStringLiteral("手机号：</td>\r\n\t\t\t<td>13900000001</td>")));
    }
}

// The first attempt has a right captcha and a wrong password, the second a right password and the
// same captcha. The second is refused over the captcha, so even a failed attempt uses it up.
void tst_Sim::loginCaptchaIsUsedUpByEveryAttempt() {
    Client c(m_server->baseAddress());
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    const QByteArray code = m_server->currentLoginCaptcha().toLatin1();
    // Each attempt fetches its own seed, so that a stale seed cannot be the reason for the second
    // refusal. The seed is cut out by position: {"loginRand":" takes 14 characters and three
    // digits follow.
    auto attempt = [&](const QByteArray& password) {
        const QByteArray seed = c.send("POST", kSeed, {}, kLoginPage, false).body.mid(14, 3);
        return c
            .send("POST", kLoginPage,
                  "loginRand=" + seed +
                      "&refundLogin=N&refundFlag=Y&loginUser.user_name=demo&nameErrorFocus=&"
                      "user.password=" +
                      password + "&passwordErrorFocus=&randCode=" + code + "&randErrorFocus=",
                  kLoginInit)
            .text();
    };
    QVERIFY(attempt("wrong").contains(QStringLiteral("密码输入错误")));
    QVERIFY(attempt("demo1234").contains(QStringLiteral("请输入正确的验证码")));
}

// Each address takes one method and one Referer. Every wrong row departs from a sound request in
// one of them, and the 200 row shows that the wait time address does answer when both are right.
void tst_Sim::wrongMethodOrRefererIsForbidden_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("referer");
    QTest::addColumn<int>("status");

    QTest::newRow("seed as GET") << QByteArray("GET") << kSeed << kLoginPage << 403;
    QTest::newRow("seed from the login page") << QByteArray("POST") << kSeed << kLoginInit << 403;
    QTest::newRow("seed without referer") << QByteArray("POST") << kSeed << QString() << 403;
    QTest::newRow("wait time as POST") << QByteArray("POST") << kWaitTime << kOrderInit << 403;
    QTest::newRow("wait time from the query page")
        << QByteArray("GET") << kWaitTime << kQueryInit << 403;
    // Asked by a client that never signed in. The status shows that method and Referer were
    // accepted, not that there is an order to wait for.
    QTest::newRow("wait time") << QByteArray("GET") << kWaitTime << kOrderInit << 200;
    QTest::newRow("unknown page") << QByteArray("GET") << QStringLiteral("/otsweb/nothing.do")
                                  << kOrderInit << 404;
}

void tst_Sim::wrongMethodOrRefererIsForbidden() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, referer);
    QFETCH(int, status);

    Client c(m_server->baseAddress());
    // The content type goes with every row, because the sound wait time request is sent with it.
    const Answer a = c.send(method, path, {}, referer, true);
    QCOMPARE(a.status, status);
    // A refusal comes as a page, so a client must not take the body of such an answer for JSON.
    if (status != 200)
        QVERIFY(a.text().contains(QStringLiteral("<html>")));
}

void tst_Sim::faultReplacesOneAnswer_data() {
    QTest::addColumn<zsim::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("pattern"); // the faulty body, decoded leniently

    QTest::newRow("500") << zsim::Fault::Http500 << 500
                         << QStringLiteral("^<!DOCTYPE html>.*系统忙");
    QTest::newRow("empty") << zsim::Fault::EmptyBody << 200 << QStringLiteral("^$");
    QTest::newRow("exact 1024") << zsim::Fault::Exact1024 << 200 << QStringLiteral("a中b");
    QTest::newRow("huge") << zsim::Fault::Huge << 200 << QStringLiteral("第10000行.*</html>\r\n$");
    QTest::newRow("large") << zsim::Fault::Large << 200
                           << QStringLiteral("第30000行.*</html>\r\n$");
    QTest::newRow("invalid utf-8")
        << zsim::Fault::InvalidUtf8 << 200
        << QStringLiteral("^\uFFFD+\\{\"loginRand\":\"\\d{3}\",\"randError\":\"Y\"\\}\uFFFD+$");
    QTest::newRow("cut short") << zsim::Fault::CutShort << 200
                               << QStringLiteral("^\\{\"loginRand\":\"\\d\\d$");
    QTest::newRow("delay") << zsim::Fault::Delay << 200
                           << QStringLiteral(
                                  "^\\{\"loginRand\":\"\\d{3}\",\"randError\":\"Y\"\\}$");
}

void tst_Sim::faultReplacesOneAnswer() {
    QFETCH(zsim::Fault, fault);
    QFETCH(int, status);
    QFETCH(QString, pattern);

    m_server->setDelayMs(200);
    m_server->setFault(QStringLiteral("loginAysnSuggest"), fault);
    Client c(m_server->baseAddress());
    const Answer faulty = c.send("POST", kSeed, {}, kLoginPage, false);
    QCOMPARE(faulty.error == QNetworkReply::NoError, status == 200);
    QCOMPARE(faulty.status, status);
    const QString text = QString::fromUtf8(faulty.body);
    QVERIFY2(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)
                 .match(text)
                 .hasMatch(),
             qPrintable(text.left(200)));

    QStringDecoder strict(QStringDecoder::Utf8);
    const QString strictText = strict.decode(faulty.body);
    Q_UNUSED(strictText);
    QCOMPARE(strict.hasError(), fault == zsim::Fault::InvalidUtf8);
    if (fault == zsim::Fault::Exact1024) {
        QCOMPARE(faulty.body, zsim::Server::exact1024Body());
        QCOMPARE(faulty.body.size(), 2048);
        QCOMPARE(faulty.body.mid(1023, 3), QStringLiteral("中").toUtf8());
    }
    if (fault == zsim::Fault::Huge)
        QCOMPARE(faulty.body.size(), 2 * 1024 * 1024);
    if (fault == zsim::Fault::Large)
        QCOMPARE(faulty.body.size(), 5 * 1024 * 1024);

    // Only the one request was touched.
    const Answer next = c.send("POST", kSeed, {}, kLoginPage, false);
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\{\"loginRand\":\"\\d{3}\",\"randError\":\"Y\"\\}$"))
            .match(next.text())
            .hasMatch());
}

// The picture is cut off after part of the body has arrived, which the client sees as an error.
// The connection count then shows that the next request needed a new connection.
void tst_Sim::dropMidBodyCutsTheConnection() {
    m_server->setFault(QStringLiteral("rand=sjrand"), zsim::Fault::DropMidBody);
    Client c(m_server->baseAddress());
    const Answer dropped = c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QVERIFY(dropped.error != QNetworkReply::NoError);
    QCOMPARE(m_server->connectionsAccepted(), 1);

    const Answer again = c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QCOMPARE(again.error, QNetworkReply::NoError);
    // The second answer is whole and starts with the PNG signature, so the fault is gone after one
    // use.
    QVERIFY(again.body.startsWith("\x89PNG"));
    QCOMPARE(m_server->connectionsAccepted(), 2);
    // Two requests in all, so the client did not repeat the broken one by itself. It does so when
    // a connection ends before any answer.
    QCOMPARE(m_server->requests().size(), 2);
}

void tst_Sim::recordsKeepOnlyTheLatest_data() {
    QTest::addColumn<int>("capBefore"); // set after the first requests; 0: none
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("sent");
    QTest::newRow("one over") << 0 << 3 << 4;
    QTest::newRow("many over") << 0 << 3 << 9;
    QTest::newRow("a cap of one") << 0 << 1 << 5;
    QTest::newRow("under the cap") << 0 << 6 << 4;
    QTest::newRow("lowered after") << 8 << 2 << 6;
}

void tst_Sim::recordsKeepOnlyTheLatest() {
    QFETCH(int, capBefore);
    QFETCH(int, cap);
    QFETCH(int, sent);
    QCOMPARE(m_server->recordCap(), 10000);
    Client c(m_server->baseAddress());
    auto target = [](int n) {
        return QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand&n=%1").arg(n);
    };
    if (capBefore > 0)
        m_server->setRecordCap(capBefore);
    else
        m_server->setRecordCap(cap);
    for (int n = 0; n < sent; ++n) {
        // Refused for its extra field, and recorded like any other.
        QCOMPARE(c.get(target(n)).status, 404);
        if (capBefore > 0 && n == sent / 2) {
            QCOMPARE(m_server->requests().size(), qMin(n + 1, capBefore));
            m_server->setRecordCap(cap);
            QCOMPARE(m_server->requests().size(), qMin(n + 1, cap));
        }
    }

    const int kept = qMin(sent, cap);
    const QList<zsim::RecordedRequest> requests = m_server->requests();
    const QStringList journal = m_server->journal();
    QCOMPARE(requests.size(), kept);
    QCOMPARE(journal.size(), kept);
    QCOMPARE(m_server->journalTimesMs().size(), kept);
    for (int i = 0; i < kept; ++i) {
        const QString expected = target(sent - kept + i);
        QCOMPARE(QString::fromLatin1(requests[i].target), expected);
        QVERIFY2(journal[i].contains(QStringLiteral(" GET ") + expected + QLatin1Char(' ')),
                 qPrintable(journal[i]));
    }
    for (int i = 1; i < kept; ++i)
        QVERIFY(m_server->journalTimesMs()[i] >= m_server->journalTimesMs()[i - 1]);
}

// Password and user name go out as given, so the caller escapes them. A failed check here leaves
// just this helper: the test is marked as failed, but the caller carries on with a client that is
// not signed in.
void tst_Sim::signIn(Client& c, const QByteArray& user, const QByteArray& password) {
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    const QByteArray seed = c.send("POST", kSeed, {}, kLoginPage, false).body.mid(14, 3);
    const Answer login = c.send(
        "POST", kLoginPage,
        loginBody(seed, user, password, m_server->currentLoginCaptcha().toLatin1()), kLoginInit);
    QVERIFY(login.text().contains(QStringLiteral("var isLogin= true")));
}

// Asks for the remaining tickets, takes the train string out of the answer and posts the order
// request built from it. On success it returns the page's token and ticket string. If any step
// fails it returns two empty strings, which callers notice by their sizes of 32 and 40.
QPair<QString, QString> tst_Sim::requestOrder(Client& c, QStringList* train, const QString& fromBox,
                                              const QString& toBox, Answer* answer) {
    // Written out in wire form. The two station codes and the train number pick G1001, so one
    // train string at most is expected in the answer.
    const QByteArray query =
        "orderRequest.train_date=" + tomorrow().toLatin1() +
        "&orderRequest.from_station_telecode=CWQ&orderRequest.to_station_telecode=IOQ&"
        "orderRequest.train_no=6i000G100102&trainPassType=QB&trainClass=QB%23D%23Z%23T%23K%23QT%"
        "23&includeStudent=00&seatTypeAndNum=&orderRequest.start_time_str=00%3A00--24%3A00";
    const Answer left =
        c.get(QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&") +
                  QString::fromLatin1(query),
              kQueryInit);
    // The train string is the quoted argument of the booking button's call. A train without such a
    // call ends the request here.
    const auto m =
        QRegularExpression(QStringLiteral("getSelected\\('([^']*)'\\)")).match(left.text());
    if (!m.hasMatch())
        return {};
    *train = m.captured(1).split(QLatin1Char('#'));
    // Parts 0 to 13 are all read below by index, so a string of another length must stop here.
    if (train->size() != 14)
        return {};
    // By position: train code, duration, departure, train number, both station codes, arrival,
    // both station names, both station numbers, seat detail, mmStr and location code. The form
    // below spreads them over fields in another order.
    const QStringList& t = *train;
    // The order is part of the request. The names of stations typed by the user are pairs 7 and 8,
    // as the fault rows count them; the train's own station names come later from parts 7 and 8 of
    // the string.
    const QList<QPair<QByteArray, QString>> pairs = {
        {"station_train_code", t[0]},
        {"train_date", tomorrow()},
        {"seattype_num", {}},
        {"from_station_telecode", t[4]},
        {"to_station_telecode", t[5]},
        {"include_student", QStringLiteral("00")},
        {"from_station_telecode_name", fromBox},
        {"to_station_telecode_name", toBox},
        {"round_train_date", tomorrow()},
        {"round_start_time_str", QStringLiteral("00:00--24:00")},
        {"single_round_type", QStringLiteral("1")},
        {"train_pass_type", QStringLiteral("QB")},
        {"train_class_arr", QStringLiteral("QB#D#Z#T#K#QT#")},
        {"start_time_str", QStringLiteral("00:00--24:00")},
        {"lishi", t[1]},
        {"train_start_time", t[2]},
        {"trainno4", t[3]},
        {"arrive_time", t[6]},
        {"from_station_name", t[7]},
        {"to_station_name", t[8]},
        {"from_station_no", t[9]},
        {"to_station_no", t[10]},
        {"ypInfoDetail", t[11]},
        {"mmStr", t[12]},
        {"locationCode", t[13]},
    };
    QList<QPair<QByteArray, QByteArray>> encoded;
    // The fixed texts go as they are, the values escaped.
    static const QByteArrayList fixedTexts = {"round_start_time_str", "train_class_arr",
                                              "start_time_str"};
    // Three fixed texts keep their "#" and ":" as they are. Everything else is escaped, which
    // mmStr needs, since it ends with an equals sign.
    for (const auto& [name, value] : pairs)
        encoded.append({name, fixedTexts.contains(name) ? value.toUtf8() : esc(value)});
    const Answer page = c.send(
        "POST", QStringLiteral("/otsweb/order/querySingleAction.do?method=submutOrderRequest"),
        joinPairs(encoded), kQueryInit);
    // Handed out before the checks below, so a refused order request still shows its page to the
    // caller.
    if (answer)
        *answer = page;
    // The redirect was followed to the order page.
    if (!page.url.toString().endsWith(kOrderInit))
        return {};
    // The token ties the later steps to this order request. The pattern spells out the attribute
    // order, so a page laid out differently gives no token and the helper returns empty strings.
    const auto token =
        QRegularExpression(QStringLiteral("org\\.apache\\.struts\\.taglib\\.html\\.TOKEN\" "
                                          "value=\"([0-9a-f]{32})\""))
            .match(page.text());
    // The line break and blank between the attributes belong to the page as served. Forty
    // characters are required, neither more nor fewer.
    const auto ticket =
        QRegularExpression(QStringLiteral("name=\"leftTicketStr\" id=\"left_ticket\"\r\n "
                                          "value=\"([^\"]{40})\""))
            .match(page.text());
    if (!token.hasMatch() || !ticket.hasMatch())
        return {};
    return {token.captured(1), ticket.captured(1)};
}

QByteArray tst_Sim::orderForm(const QString& token, const QString& left, const QStringList& t,
                              const QString& captcha, bool escapeTimes, bool withTFlag,
                              const Passenger& p, const QByteArray& seat) const {
    // Short names for the three values that go into the form twice: once inside the combined
    // passenger fields and once on their own.
    const QString& name = p.name;
    const QString& card = p.card;
    const QString& mobile = p.mobile;
    // Each value is in wire form here. Inside passengerTickets and oldPassengers the separating
    // commas are written as %2C by hand, because esc leaves a comma alone. The result reads seat,
    // 0, 1, name, 1, card, mobile, Y. The service compares this field with the single passenger
    // fields' contents, so they must come from one Passenger.
    QList<QPair<QByteArray, QByteArray>> pairs = {
        {"org.apache.struts.taglib.html.TOKEN", esc(token)},
        {"leftTicketStr", esc(left)},
        {"textfield", esc(QStringLiteral("中文或拼音首字母"))},
        {"checkbox0", "0"},
        {"orderRequest.train_date", esc(tomorrow())},
        {"orderRequest.train_no", esc(t[3])},
        {"orderRequest.station_train_code", esc(t[0])},
        {"orderRequest.from_station_telecode", esc(t[4])},
        {"orderRequest.to_station_telecode", esc(t[5])},
        {"orderRequest.seat_type_code", ""},
        {"orderRequest.ticket_type_order_num", ""},
        {"orderRequest.bed_level_order_num", QByteArray(30, '0')},
        {"orderRequest.start_time", escapeTimes ? escapedTime(t[2]) : esc(t[2])},
        {"orderRequest.end_time", escapeTimes ? escapedTime(t[6]) : esc(t[6])},
        {"orderRequest.from_station_name", esc(t[7])},
        {"orderRequest.to_station_name", esc(t[8])},
        {"orderRequest.cancel_flag", "1"},
        {"orderRequest.id_mode", "Y"},
        {"passengerTickets",
         seat + "%2C0%2C1%2C" + esc(name) + "%2C1%2C" + esc(card) + "%2C" + esc(mobile) + "%2CY"},
        {"oldPassengers", esc(name) + "%2C1%2C" + esc(card)},
        {"passenger_1_seat", seat},
        {"passenger_1_ticket", "1"},
        {"passenger_1_name", esc(name)},
        {"passenger_1_cardtype", "1"},
        {"passenger_1_cardno", esc(card)},
        {"passenger_1_mobileno", esc(mobile)},
    };
    // Room for five passengers is sent whatever the order holds: with the filled oldPassengers
    // above, these four make five, and the fifth checkbox9 follows after the loop.
    for (int i = 0; i < 4; ++i)
        pairs << qMakePair(QByteArray("checkbox9"), QByteArray("Y"))
              << qMakePair(QByteArray("oldPassengers"), QByteArray());
    pairs << qMakePair(QByteArray("checkbox9"), QByteArray("Y"))
          << qMakePair(QByteArray("randCode"), esc(captcha))
          << qMakePair(QByteArray("orderRequest.reserve_flag"), QByteArray("A"));
    // Sent by the order check alone; confirmation and payment leave it out.
    if (withTFlag)
        pairs << qMakePair(QByteArray("tFlag"), QByteArray("dc"));
    return joinPairs(pairs);
}

// The rows share everything up to the confirmation. Then one is accepted, one spoils the times and
// one is turned down by the service for a reason of its own.
void tst_Sim::bookingEndsInACountedOrder_data() {
    QTest::addColumn<bool>("escapeTimes"); // in the confirmation
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("confirmAnswer");

    QTest::newRow("accepted") << true << QString() << QStringLiteral("{\"errMsg\":\"Y\"}");
    // The order check took bare times from the same client a moment before, yet the confirmation
    // names the first time field as wrong.
    QTest::newRow("times not escaped")
        << false << QString()
        << QStringLiteral("{\"errMsg\":\"订单信息有误：orderRequest.start_time\"}");
    QTest::newRow("refused")
        << true << QStringLiteral("对不起，由于您取消次数过多，今日将不能继续受理您的订票请求！")
        << QStringLiteral(
               "{\"errMsg\":\"对不起，由于您取消次数过多，今日将不能继续受理您的订票请求！\"}");
}

// Walks the whole booking in the one order that works: sign in, order request, captcha, order
// check, queue count, confirmation, wait time, payment. Wrong attempts are put in between to show
// what each costs.
void tst_Sim::bookingEndsInACountedOrder() {
    QFETCH(bool, escapeTimes);
    QFETCH(QString, refusal);
    QFETCH(QString, confirmAnswer);

    // An empty text leaves the confirmation to its own checks, so it can be set for every row.
    m_server->setConfirmRefusal(refusal);
    Client c(m_server->baseAddress());
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    QCOMPARE(token.size(), 32);
    QCOMPARE(left.size(), 40);
    // The equals sign at the end is what makes the escaping in the order request matter.
    QCOMPARE(train.value(12).endsWith(QLatin1Char('=')), true);

    // A wrong order captcha is refused and uses the captcha up.
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"));
    // The code is known once the picture has been drawn. It differs from the sign-in captcha,
    // which has its own reader.
    const QString captcha = m_server->currentOrderCaptcha();
    const QString check =
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=checkOrderInfo&rand=");
    // Chosen so that it cannot equal the real code, whatever that is.
    const QString wrong =
        captcha.at(0) == QLatin1Char('A') ? QStringLiteral("BBBB") : QStringLiteral("AAAA");
    QCOMPARE(
        c.send("POST", check + wrong, orderForm(token, left, train, wrong, false, true), kOrderInit)
            .text(),
        QStringLiteral("{\"errMsg\":\"验证码不正确！\"}"));
    // Now the code is the right one, but the wrong attempt has spent it. A new picture is the one
    // way on.
    QCOMPARE(c.send("POST", check + captcha, orderForm(token, left, train, captcha, false, true),
                    kOrderInit)
                 .text(),
             QStringLiteral("{\"errMsg\":\"验证码不正确！\"}"));

    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"));
    const QString fresh = m_server->currentOrderCaptcha();
    // The fresh code passes, and the confirmation further down sends it again: an order check that
    // succeeds does not use it up.
    QCOMPARE(
        c.send("POST", check + fresh, orderForm(token, left, train, fresh, false, true), kOrderInit)
            .text(),
        QStringLiteral("{\"checkHuimd\":\"Y\",\"check608\":\"Y\",\"msg\":\"\",\"errMsg\":\"Y\"}"));

    // Asks with the train's own number and code and with the ticket string of the order page. The
    // answer below gives that string back when there are seats.
    const Answer queue = c.get(
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=getQueueCount&train_date=") +
            tomorrow() + QStringLiteral("&train_no=") + train[3] + QStringLiteral("&station=") +
            train[0] + QStringLiteral("&seat=1&from=CWQ&to=IOQ&ticket=") + left,
        kOrderInit, true);
    QCOMPARE(queue.text(), QStringLiteral("{\"countT\":0,\"count\":0,\"ticket\":\"") + left +
                               QStringLiteral("\",\"op_1\":false,\"op_2\":false}"));

    // Has the form's times in the row's spelling and no tFlag, but the same token and captcha as
    // the order check.
    const Answer confirm = c.send(
        "POST",
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue"),
        orderForm(token, left, train, fresh, escapeTimes, false), kOrderInit);
    QCOMPARE(confirm.text(), confirmAnswer);

    // The wait time moves on with each question, so both answers are fetched for every row before
    // anything is compared.
    const QString firstWait = c.get(kWaitTime, kOrderInit, true).text();
    const QString secondWait = c.get(kWaitTime, kOrderInit, true).text();
    const bool accepted = confirmAnswer.contains(QStringLiteral("\"Y\""));
    // The number of orders at the server is what counts: a refused confirmation must not leave one
    // behind.
    QCOMPARE(m_server->orders().size(), accepted ? 1 : 0);
    if (!accepted) {
        // -3 tells the client that there is nothing to wait for. The second question must not
        // bring an order number either.
        QVERIFY(firstWait.contains(QStringLiteral("\"waitTime\":-3")));
        QVERIFY(!secondWait.contains(QStringLiteral("orderId")));
        return;
    }
    // A copy as of now. The payment flag is later read from the server again, since this copy
    // would not change.
    const zsim::OrderRecord order = m_server->orders().first();
    QCOMPARE(order.account, QStringLiteral("demo"));
    QCOMPARE(order.passengerName, QStringLiteral("王小明"));
    QCOMPARE(order.passengerCardNo, QStringLiteral("110105198803142160"));
    QCOMPARE(order.mobile, QStringLiteral("13900000001"));
    QCOMPARE(order.trainCode, QStringLiteral("G1001"));
    QCOMPARE(order.trainNo, QStringLiteral("6i000G100102"));
    QCOMPARE(order.date, tomorrow());
    QCOMPARE(order.fromCode + order.toCode, QStringLiteral("CWQIOQ"));
    QVERIFY(QRegularExpression(QStringLiteral("^E\\d{9}$")).match(order.orderId).hasMatch());
    QVERIFY(!order.paymentRequested);

    // The first question says 4, with no order number yet. The second says -1, which means the
    // order is ready, and brings its number.
    QVERIFY(firstWait.contains(QStringLiteral("\"waitTime\":4")));
    QVERIFY(!firstWait.contains(QStringLiteral("orderId")));
    QVERIFY(secondWait.contains(QStringLiteral("\"waitTime\":-1,\"waitCount\":0,\"orderId\":\"") +
                                order.orderId + QLatin1Char('"')));

    // The confirmation cannot be sent twice for one order request.
    QVERIFY(c.send("POST",
                   QStringLiteral(
                       "/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue"),
                   orderForm(token, left, train, fresh, true, false), kOrderInit)
                .text()
                .contains(QStringLiteral("重复")));

    const QString pay =
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=payOrder&orderSequence_no=");
    // The payment wants bare colons, just the other way round from the confirmation. With escaped
    // ones it is refused, and the order must stay unpaid.
    const Answer escapedPay = c.send("POST", pay + order.orderId,
                                     orderForm(token, left, train, fresh, true, false), kOrderInit);
    QVERIFY(escapedPay.text().contains(QStringLiteral("var message")));
    QVERIFY(!m_server->orders().first().paymentRequested);
    const Answer payment = c.send("POST", pay + order.orderId,
                                  orderForm(token, left, train, fresh, false, false), kOrderInit);
    // The same form with bare times goes through, so the earlier refusal hung on the spelling
    // alone.
    QVERIFY(payment.text().contains(order.orderId));
    QVERIFY(m_server->orders().first().paymentRequested);
}

// Sold out shows at the queue count and not before: the order request still opens with a full
// ticket string of 40 characters, but the queue count answers with an empty ticket and op_1 true.
void tst_Sim::soldOutTrainHasNoQueueTicket() {
    m_server->setSoldOut(QStringLiteral("G1001"), true);
    Client c(m_server->baseAddress());
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    QCOMPARE(left.size(), 40);
    const Answer queue = c.get(
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=getQueueCount&train_date=") +
            tomorrow() + QStringLiteral("&train_no=") + train[3] + QStringLiteral("&station=") +
            train[0] + QStringLiteral("&seat=1&from=CWQ&to=IOQ&ticket=") + left,
        kOrderInit, true);
    QCOMPARE(
        queue.text(),
        QStringLiteral("{\"countT\":0,\"count\":0,\"ticket\":\"\",\"op_1\":true,\"op_2\":false}"));
    QVERIFY(!queue.text().contains(QLatin1Char('*')));
}

// Builds the way to one step and sends it, sound when the fault is empty and otherwise with one
// thing changed. The step under test is sent last, so its line is the last one in the journal.
// Each call has its own client, so a spent captcha or token does not reach the next call.
Answer tst_Sim::sendStep(const QString& step, const QString& fault) {
    Client c(m_server->baseAddress());
    const bool faulty = !fault.isEmpty();
    // A sound seed request has an empty body. Even a plausible field in it counts as a fault.
    if (step == QLatin1String("seed")) {
        return c.send("POST", kSeed, faulty ? QByteArray("loginRand=") : QByteArray(), kLoginPage,
                      false);
    }
    if (step == QLatin1String("login")) {
        c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
        const QByteArray seed = c.send("POST", kSeed, {}, kLoginPage, false).body.mid(14, 3);
        const QByteArray code = m_server->currentLoginCaptcha().toLatin1();
        // One letter is enough: the focus fields have to be empty, whatever a filled one says.
        const QByteArray filled = faulty ? QByteArray("x") : QByteArray();
        if (fault == QLatin1String("nameErrorFocus"))
            return c.send("POST", kLoginPage, loginBody(seed, "demo", "demo1234", code, filled),
                          kLoginInit);
        if (fault == QLatin1String("passwordErrorFocus"))
            return c.send("POST", kLoginPage, loginBody(seed, "demo", "demo1234", code, {}, filled),
                          kLoginInit);
        if (fault == QLatin1String("randErrorFocus"))
            return c.send("POST", kLoginPage,
                          loginBody(seed, "demo", "demo1234", code, {}, {}, filled), kLoginInit);
        // Percent codes for plain letters decode to the same name, yet the client is expected not
        // to escape letters. The service therefore looks at the raw bytes as well as at the
        // decoded value.
        if (fault == QLatin1String("over-escaped user"))
            return c.send("POST", kLoginPage, loginBody(seed, "%64%65%6D%6F", "demo1234", code),
                          kLoginInit);
        // Neither character would split a form body, so the password arrives whole. It is refused
        // for its spelling on the wire.
        if (fault == QLatin1String("# and ? raw"))
            return c.send("POST", kLoginPage, loginBody(seed, "zhangwei", "Zw#2013?ok", code),
                          kLoginInit);
        if (fault == QLatin1String("blank raw"))
            return c.send("POST", kLoginPage, loginBody(seed, "chenjing", "chen 5678", code),
                          kLoginInit);
        // In common form encoding a plus sign stands for a blank, but this service wants %20.
        if (fault == QLatin1String("blank as +"))
            return c.send("POST", kLoginPage, loginBody(seed, "chenjing", "chen+5678", code),
                          kLoginInit);
        if (fault == QLatin1String("password over-escaped"))
            return c.send("POST", kLoginPage, loginBody(seed, "demo", "%64emo1234", code),
                          kLoginInit);
        // The sound request: the password with # ? and blank escaped, the rest as typed.
        return c.send("POST", kLoginPage,
                      loginBody(seed, "zhangwei", esc(QStringLiteral("Zw#2013?ok")), code),
                      kLoginInit);
    }
    if (step == QLatin1String("account")) {
        signIn(c);
        // The flag adds the form content type, which is the whole fault.
        return c.send("GET", kAccount, {}, kAccount, faulty);
    }
    if (step == QLatin1String("order captcha")) {
        signIn(c);
        // The picture for an order is asked with a number after the rand parameter. Without it the
        // address does not exist for the service and the answer is 404.
        return c.get(
            faulty ? QStringLiteral("/otsweb/passCodeAction.do?rand=randp")
                   : QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"));
    }
    if (step == QLatin1String("order request")) {
        signIn(c);
        QStringList train;
        Answer page;
        // The typed station names go in turned round, put elsewhere or left empty, while the
        // station codes stay right. The page comes back through the pointer, since the helper's
        // own result is empty when the request is refused.
        if (fault == QLatin1String("pairs 7 and 8 swapped"))
            requestOrder(c, &train, QStringLiteral("深圳北"), QStringLiteral("长沙南"), &page);
        else if (fault == QLatin1String("pair 8 another station of the city"))
            requestOrder(c, &train, QStringLiteral("长沙南"), QStringLiteral("深圳"), &page);
        else if (fault == QLatin1String("pairs 7 and 8 empty"))
            requestOrder(c, &train, QString(), QString(), &page);
        else
            requestOrder(c, &train, QStringLiteral("长沙南"), QStringLiteral("深圳北"), &page);
        return page;
    }
    // The order check.
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"));
    const QString captcha = m_server->currentOrderCaptcha();
    // A copy, so that a fault can change the passenger without touching the shared one.
    Passenger p = kDemo;
    bool escapeTimes = false;
    // Card and mobile change places in every field at once, so the form still agrees with itself
    // and the service has to judge the values.
    if (fault == QLatin1String("identity and mobile swapped"))
        std::swap(p.card, p.mobile);
    if (fault == QLatin1String("another passenger, no mobile"))
        p = {QStringLiteral("李晓红"), QStringLiteral("430102199207213524"), QString()};
    // The spelling that the confirmation asks for is wrong in the order check.
    if (fault == QLatin1String("times escaped"))
        escapeTimes = true;
    return c.send(
        "POST",
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=checkOrderInfo&rand=") +
            captcha,
        orderForm(token, left, train, captcha, escapeTimes, true, p), kOrderInit);
}

void tst_Sim::faultyRequestIsRefusedNamingTheField_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("refusal"); // in the faulty request's answer

    const QString login = QStringLiteral("var isLogin= false");
    const QString check = QStringLiteral("{\"errMsg\":\"订单信息有误：");
    const QString order = QStringLiteral("var message = \"车票信息有误，请重新查询：");
    auto row = [](const char* step, const char* fault, const char* field, const QString& refusal) {
        QTest::addRow("%s: %s", step, fault) << QString::fromUtf8(step) << QString::fromUtf8(fault)
                                             << QString::fromUtf8(field) << refusal;
    };
    row("seed", "a body", "body", QStringLiteral("400 请求有误"));
    row("login", "nameErrorFocus", "nameErrorFocus", login);
    row("login", "passwordErrorFocus", "passwordErrorFocus", login);
    row("login", "randErrorFocus", "randErrorFocus", login);
    row("login", "over-escaped user", "loginUser.user_name", login);
    row("login", "password over-escaped", "user.password", login);
    row("login", "# and ? raw", "user.password", login);
    row("login", "blank raw", "user.password", login);
    row("login", "blank as +", "user.password", login);
    row("account", "a content type", "Content-Type", QStringLiteral("400 请求有误"));
    row("order captcha", "no constant", "address", QStringLiteral("404 页面不存在"));
    row("order request", "pairs 7 and 8 swapped", "from_station_telecode_name", order);
    row("order request", "pair 8 another station of the city", "to_station_telecode_name", order);
    row("order request", "pairs 7 and 8 empty", "from_station_telecode_name", order);
    // A number its paper's kind does not allow is refused in the service's own words.
    row("check", "identity and mobile swapped", "passengerTickets",
        QStringLiteral("{\"errMsg\":\"乘车人王小明的证件号码与证件类型不符，请核对！\"}"));
    row("check", "another passenger, no mobile", "passengerTickets",
        QStringLiteral("{\"errMsg\":\"乘车人李晓红的证件号码与证件类型不符，请核对！\"}"));
    row("check", "times escaped", "orderRequest.start_time", check);
}

// Runs the step twice against one server, first sound and then with the fault. The sound run must
// pass and must not contain the refusal text, or the second run would prove nothing.
void tst_Sim::faultyRequestIsRefusedNamingTheField() {
    QFETCH(QString, step);
    QFETCH(QString, fault);
    QFETCH(QString, field);
    QFETCH(QString, refusal);

    // The sound request passes, so the fault alone makes the difference.
    const Answer sound = sendStep(step, QString());
    // The last line belongs to the step under test, as sendStep sends nothing after it.
    QVERIFY2(m_server->journal().last().startsWith(QStringLiteral("ok ")),
             qPrintable(m_server->journal().last()));
    QVERIFY(!sound.text().contains(refusal));

    const Answer faulty = sendStep(step, fault);
    const QString line = m_server->journal().last();
    QVERIFY2(line.startsWith(QStringLiteral("refused ")), qPrintable(line));
    // The field name must be followed directly by the expected value, so a longer name that merely
    // begins alike does not pass.
    QVERIFY2(line.contains(QStringLiteral(" field=") + field + QStringLiteral(" expected=\"")),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("\" received=\"")), qPrintable(line));
    QVERIFY2(faulty.text().contains(refusal), faulty.body.constData());
    // The journal never shows a password, only its escapes.
    QVERIFY(!line.contains(QStringLiteral("2013")) && !line.contains(QStringLiteral("5678")));
}

// Asking by a city's main station has to bring trains of its other stations too, while each train
// keeps its own station names and codes. A station of a third city must be refused.
void tst_Sim::cityWideListNamesTheTrainsOwnStations() {
    Client c(m_server->baseAddress());
    const QByteArray query = "date=" + tomorrow().toLatin1() +
                             "&fromstation=BJP&tostation=SHH&starttime=00%3A00--24%3A00";
    const Answer list =
        c.send("POST", QStringLiteral("/otsweb/order/querySingleAction.do?method=queryststrainall"),
               query, kQueryInit);
    const QString text = list.text();
    // Trains of the two cities' other stations, in departure order.
    const QStringList codes = [&] {
        QStringList out;
        // Each list entry carries its train code as value, so walking through the matches gives
        // the codes in the order served.
        auto it = QRegularExpression(QStringLiteral("\"value\":\"(\\w+)\"")).globalMatch(text);
        while (it.hasNext())
            out << it.next().captured(1);
        return out;
    }();
    // Compared as a list, so a missing, additional or misplaced train fails.
    QCOMPARE(codes, (QStringList{"G101", "G1", "G143", "D313", "T109", "D321"}));
    QVERIFY(text.contains(QStringLiteral("\"start_station_name\":\"北京南\"")));
    QVERIFY(text.contains(QStringLiteral("\"end_station_name\":\"上海虹桥\"")));
    QVERIFY(text.contains(QStringLiteral("\"start_station_name\":\"北京\"")));

    // The remaining tickets of G1 asked from the cities' main stations name its own.
    const Answer left =
        c.get(QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&"
                             "orderRequest.train_date=") +
                  tomorrow() +
                  QStringLiteral("&orderRequest.from_station_telecode=BJP&orderRequest.to_station_"
                                 "telecode=SHH&orderRequest.train_no=24000000G173&trainPassType=QB&"
                                 "trainClass=QB%23D%23Z%23T%23K%23QT%23&includeStudent=00&"
                                 "seatTypeAndNum=&orderRequest.start_time_str=00%3A00--24%3A00"),
              kQueryInit);
    // Asked with BJP and SHH, the train string answers with VNP and AOH. The client must carry on
    // with these codes, as the later steps are checked against the train.
    QVERIFY2(left.text().contains(QStringLiteral("getSelected('G1#04:28#09:00#24000000G173#VNP#AOH#"
                                                 "13:28#北京南#上海虹桥#")),
             left.body.constData());
    // A station of another city is no station of this train.
    c.get(QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&"
                         "orderRequest.train_date=") +
              tomorrow() +
              QStringLiteral("&orderRequest.from_station_telecode=TJP&orderRequest.to_station_"
                             "telecode=SHH&orderRequest.train_no=24000000G173&trainPassType=QB&"
                             "trainClass=QB%23D%23Z%23T%23K%23QT%23&includeStudent=00&"
                             "seatTypeAndNum=&orderRequest.start_time_str=00%3A00--24%3A00"),
          kQueryInit);
    // The answer's text is not looked at; the journal shows both that the request was refused and
    // that the departure station was the reason.
    QVERIFY(m_server->journal().last().contains(QStringLiteral("refused GET ")) &&
            m_server->journal().last().contains(
                QStringLiteral("field=orderRequest.from_station_telecode")));
}

// A client finds a station's code through this file, so a train between stations missing from it
// could not be asked for.
void tst_Sim::everyStationIsInTheStationFile() {
    QFile file(QStringLiteral(ZEMBRIT_SOURCE_DIR "/data/station_name.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringDecoder gbk("GBK");
    const QString stations = gbk.decode(file.readAll());
    // A wrong byte would leave replacement characters in the text and might make a name unfindable
    // for the wrong reason, so it is ruled out first.
    QVERIFY(!gbk.hasError());
    for (const zsim::detail::Train& t : zsim::detail::timetable()) {
        // Both ends of each train are looked up. Name and code are searched together with the bars
        // around them, so part of a longer name or a code belonging to another station does not
        // count.
        for (const char* code : {t.from, t.to}) {
            const QString name = zsim::detail::stationName(QString::fromLatin1(code));
            QVERIFY2(!name.isEmpty(), code);
            QVERIFY2(stations.contains(QLatin1Char('|') + name + QLatin1Char('|') +
                                       QString::fromLatin1(code) + QLatin1Char('|')),
                     code);
        }
    }
}

Answer tst_Sim::leftTicketsOf(Client& c, const zsim::detail::Train& t) {
    // Asks with the train's own station codes, so no change to another station of the city is
    // involved. The client must have a session already, but need not be signed in.
    return c.get(QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&"
                                "orderRequest.train_date=") +
                     tomorrow() + QStringLiteral("&orderRequest.from_station_telecode=") +
                     QString::fromLatin1(t.from) +
                     QStringLiteral("&orderRequest.to_station_telecode=") +
                     QString::fromLatin1(t.to) + QStringLiteral("&orderRequest.train_no=") +
                     QString::fromLatin1(t.no) +
                     QStringLiteral("&trainPassType=QB&trainClass=QB%23D%23Z%23T%23K%23QT%23&"
                                    "includeStudent=00&seatTypeAndNum=&orderRequest.start_time_"
                                    "str=00%3A00--24%3A00"),
                 kQueryInit);
}

QStringList tst_Sim::checkQueueConfirm(Client& c, const QString& token, const QString& left,
                                       const QStringList& train, const QByteArray& seat,
                                       const Passenger& passenger, Answer* confirmation) {
    // One picture serves both the check and the confirmation. It has to be fetched here, as an
    // earlier code may be spent.
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"));
    const QString captcha = m_server->currentOrderCaptcha();
    // Filled in the order check, queue count, confirmation, and the helper goes on after a
    // refusal. Callers can therefore count on three answers and on three last lines in the
    // journal.
    QStringList answers;
    answers << c.send("POST",
                      QStringLiteral("/otsweb/order/confirmPassengerAction.do?method="
                                     "checkOrderInfo&rand=") +
                          captcha,
                      orderForm(token, left, train, captcha, false, true, passenger, seat),
                      kOrderInit)
                   .text();
    // The stations come from the train string and not from fixed codes, and the seat is the class
    // being booked.
    answers << c.get(QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=getQueueCount&"
                                    "train_date=") +
                         tomorrow() + QStringLiteral("&train_no=") + train[3] +
                         QStringLiteral("&station=") + train[0] + QStringLiteral("&seat=") +
                         QString::fromLatin1(seat) + QStringLiteral("&from=") + train[4] +
                         QStringLiteral("&to=") + train[5] + QStringLiteral("&ticket=") + left,
                     kOrderInit, true)
                   .text();
    // Times escaped and no tFlag, unlike the check above. The class must be the same in all three
    // requests.
    const Answer confirm = c.send(
        "POST",
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue"),
        orderForm(token, left, train, captcha, true, false, passenger, seat), kOrderInit);
    answers << confirm.text();
    // The text alone cannot tell a lost answer from an empty one, so a caller may also ask for
    // status, error and headers.
    if (confirmation)
        *confirmation = confirm;
    return answers;
}

// What the list shows, what the train string's seat detail says and what the service counts
// are the same numbers, for every train; and every class the service sells runs on some train.
void tst_Sim::seatCellsAgreeWithTheCountsOfEveryTrain() {
    using zsim::detail::kSeatColumns;
    Client c(m_server->baseAddress());
    // Opens the session; no sign-in is needed to see remaining tickets.
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QSet<QString> classesSold;
    for (const zsim::detail::Train& t : zsim::detail::timetable()) {
        const QString code = QString::fromLatin1(t.code);
        const Answer left = leftTicketsOf(c, t);
        QString text = left.text();
        // The train string sits inside a tag, so it has to be taken out before the tags are
        // stripped below.
        const auto m = QRegularExpression(QStringLiteral("getSelected\\('([^']*)'\\)")).match(text);
        QVERIFY2(m.hasMatch(), qPrintable(code));
        const QString detail = m.captured(1).split(QLatin1Char('#')).value(11);
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        text.remove(QStringLiteral("&nbsp;"));
        // Seventeen cells: five before the seats, ten classes, 其它, and one after them. Seat column
        // n is therefore cell 5 + n.
        const QStringList cells = text.trimmed().split(QLatin1Char(','));
        QCOMPARE(cells.size(), 17);
        QCOMPARE(cells[15], QStringLiteral("--")); // 其它 is never sold
        QString groups;
        for (int column = 0; column < int(kSeatColumns.size()); ++column) {
            const QString name = QString::fromUtf8(kSeatColumns[column].name);
            const QString cell = cells[5 + column];
            const int n = m_server->seatsLeft(code, name);
            const QString why = code + QLatin1Char(' ') + name + QLatin1Char(' ') + cell +
                                QLatin1Char(' ') + QString::number(n);
            // A negative count means that the train does not sell the class. The cell shows "--",
            // and the class has no group in the seat detail.
            if (n < 0) {
                QVERIFY2(cell == QLatin1String("--"), qPrintable(why));
                continue;
            }
            classesSold.insert(name);
            // 0 shows 无, 1 to 99 show the number itself and 100 or more show 有, so the list does
            // not give away a large count.
            if (n == 0)
                QVERIFY2(cell == QStringLiteral("无"), qPrintable(why));
            else if (n >= 100)
                QVERIFY2(cell == QStringLiteral("有"), qPrintable(why));
            else
                QVERIFY2(cell == QString::number(n), qPrintable(why));
            // Standing room is marked by 3000 on top of its count: 150 places are written
            // 1*****3150, while 4 seats in 二等座 are O*****0004. Each group has ten characters.
            const bool standing = name == QStringLiteral("无座");
            groups += QLatin1Char(kSeatColumns[column].code) + QStringLiteral("*****") +
                      QStringLiteral("%1").arg(standing ? n + 3000 : n, 4, 10, QLatin1Char('0'));
        }
        // One comparison covers the order of the groups, their codes and their counts, and shows
        // that no unsold class slipped in.
        QCOMPARE(detail, groups);
    }
    // If a class ran on no train, its code would never be tried by the loop above.
    QCOMPARE(classesSold.size(), int(kSeatColumns.size()));
}

// The calls take a class by its code or by its name, and the two must lead to the same count. 0
// means sold out and -1 means not sold or no such train, and a caller has to keep these apart.
void tst_Sim::seatCountsCanBeReadAndChanged() {
    zsim::Server& s = *m_server;
    // G6011 sells 特等座 and 一等座 (none left), 二等座 (4) and standing room.
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("O")), 4);
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("二等座")), 4);
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("M")), 0);
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("硬座")), -1);
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("3")), -1);
    // This train has no hard seats, so code 1 leads to its standing room.
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("1")), 150);
    QCOMPARE(s.seatsLeft(QStringLiteral("G9999"), QStringLiteral("O")), -1);
    QVERIFY(s.addSeats(QStringLiteral("G6011"), QStringLiteral("M"), 3));
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("一等座")), 3);
    // Taking 5 from 3 stops at 0. A count below zero would read as a class that is not sold.
    QVERIFY(s.addSeats(QStringLiteral("G6011"), QStringLiteral("M"), -5));
    QCOMPARE(s.seatsLeft(QStringLiteral("G6011"), QStringLiteral("M")), 0);
    // Seats cannot be added to a class the train does not sell, nor to an unknown train. Both
    // calls return false.
    QVERIFY(!s.addSeats(QStringLiteral("G6011"), QStringLiteral("3"), 3));
    QVERIFY(!s.addSeats(QStringLiteral("G9999"), QStringLiteral("O"), 3));
    // Code 1 on a train with hard seats and standing room: the hard seats, then both together.
    QCOMPARE(s.seatsLeft(QStringLiteral("K599"), QStringLiteral("1")), 300);
    // Setting by code 1 changes the hard seats and leaves the 150 standing places alone. With no
    // hard seats left and 7 standing places, code 1 then reads 7.
    QVERIFY(s.setSeats(QStringLiteral("K599"), QStringLiteral("1"), 0));
    QCOMPARE(s.seatsLeft(QStringLiteral("K599"), QStringLiteral("硬座")), 0);
    QCOMPARE(s.seatsLeft(QStringLiteral("K599"), QStringLiteral("无座")), 150);
    QVERIFY(s.setSeats(QStringLiteral("K599"), QStringLiteral("无座"), 7));
    QCOMPARE(s.seatsLeft(QStringLiteral("K599"), QStringLiteral("1")), 7);

    // The list follows at once.
    Client c(s.baseAddress());
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    // The tags are stripped so that the cells stand side by side: hard seats sold out, 7 standing,
    // and 其它 not sold.
    const QString text = leftTicketsOf(c, *zsim::detail::findTrainByCode(QStringLiteral("K599")))
                             .text()
                             .remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QVERIFY2(text.contains(QStringLiteral(",无,7,--,")), qPrintable(text));
}

// Every value is a class that G1001 does not take: two real codes of other trains, a code in the
// wrong case, none at all, and two at once. All are reported at the same field.
void tst_Sim::seatClassOfAnotherTrainIsRefused_data() {
    QTest::addColumn<QByteArray>("seat");
    QTest::addColumn<QString>("field");
    // G1001 sells 商务座, 一等座, 二等座 and standing room.
    QTest::newRow("硬卧 (3)") << QByteArray("3") << QStringLiteral("passenger_1_seat");
    QTest::newRow("特等座 (P)") << QByteArray("P") << QStringLiteral("passenger_1_seat");
    QTest::newRow("lower case m") << QByteArray("m") << QStringLiteral("passenger_1_seat");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("passenger_1_seat");
    QTest::newRow("two classes") << QByteArray("MO") << QStringLiteral("passenger_1_seat");
}

void tst_Sim::seatClassOfAnotherTrainIsRefused() {
    QFETCH(QByteArray, seat);
    QFETCH(QString, field);
    Client c(m_server->baseAddress());
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    QCOMPARE(left.size(), 40);
    // The order request before this carries no class and so passes. The class first appears in
    // these three requests, and each of them has to refuse it by itself.
    const QStringList answers = checkQueueConfirm(c, token, left, train, seat);
    const QString refusal = QStringLiteral("本次列车不发售您所选的席别，请重新选择！");
    QCOMPARE(answers[0], QStringLiteral("{\"errMsg\":\"") + refusal + QStringLiteral("\"}"));
    const QStringList journal = m_server->journal();
    // Each request writes one line, so the third from the end is the order check, then come the
    // queue count and the confirmation.
    const QString check = journal.at(journal.size() - 3);
    QVERIFY2(check.startsWith(QStringLiteral("refused POST ")) &&
                 check.contains(QStringLiteral(" field=") + field +
                                QStringLiteral(" expected=\"(a class of G1001: 9 M O 1)\" "
                                               "received=\"") +
                                QString::fromLatin1(seat) + QLatin1Char('"')),
             qPrintable(check));
    // Nor does the queue count or the confirmation take it.
    QVERIFY2(journal.at(journal.size() - 2).contains(QStringLiteral(" field=seat ")),
             qPrintable(journal.at(journal.size() - 2)));
    QVERIFY2(journal.last().contains(QStringLiteral(" field=passenger_1_seat ")),
             qPrintable(journal.last()));
    // The queue count has no message to compare; it is enough that no ticket string with its stars
    // comes back.
    QVERIFY(!answers[1].contains(QLatin1Char('*')));
    QCOMPARE(answers[2], QStringLiteral("{\"errMsg\":\"") + refusal + QStringLiteral("\"}"));
    QVERIFY(m_server->orders().isEmpty());
}

// The first four rows must take a seat, the last two must not. Between them they cover a small
// count, a large one, the very last seat and a class reached by a code that is not its own name.
void tst_Sim::bookingTakesOneSeatOfItsClass_data() {
    QTest::addColumn<QByteArray>("seat");
    QTest::addColumn<QString>("seatClass"); // taken from
    QTest::addColumn<int>("before");        // seats of that class set before the booking; -1 as is
    QTest::addColumn<bool>("taken");

    QTest::newRow("商务座, 2 left") << QByteArray("9") << QStringLiteral("商务座") << -1 << true;
    QTest::newRow("一等座, plenty") << QByteArray("M") << QStringLiteral("一等座") << -1 << true;
    QTest::newRow("二等座, the last one")
        << QByteArray("O") << QStringLiteral("二等座") << 1 << true;
    // On a train without hard seats the code 1 books standing room, so the order must name 无座
    // while keeping the code 1.
    QTest::newRow("无座 by code 1") << QByteArray("1") << QStringLiteral("无座") << -1 << true;
    QTest::newRow("二等座 sold out") << QByteArray("O") << QStringLiteral("二等座") << 0 << false;
    QTest::newRow("无座 sold out") << QByteArray("1") << QStringLiteral("无座") << 0 << false;
}

// G1001 booked in one class: the queue count answers that class's count or sold out, the
// confirmation takes one seat of it and of no other class, or answers "没有足够的票!".
void tst_Sim::bookingTakesOneSeatOfItsClass() {
    using zsim::detail::kSeatColumns;
    QFETCH(QByteArray, seat);
    QFETCH(QString, seatClass);
    QFETCH(int, before);
    QFETCH(bool, taken);
    const QString g1001 = QStringLiteral("G1001");
    // Done before the counts are noted, so the comparison at the end starts from the changed
    // number.
    if (before >= 0)
        QVERIFY(m_server->setSeats(g1001, seatClass, before));
    QList<int> counts;
    // The counts of all classes are noted, with -1 for those not sold, to show afterwards that no
    // other class lost a seat.
    for (const auto& column : kSeatColumns)
        counts << m_server->seatsLeft(g1001, QString::fromUtf8(column.name));

    Client c(m_server->baseAddress());
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    QCOMPARE(left.size(), 40);
    const QStringList answers = checkQueueConfirm(c, token, left, train, seat);
    QCOMPARE(
        answers[0],
        QStringLiteral("{\"checkHuimd\":\"Y\",\"check608\":\"Y\",\"msg\":\"\",\"errMsg\":\"Y\"}"));
    // With a seat left the queue count returns the ticket string and the confirmation makes one
    // order. Without one, the ticket is empty, op_1 is true, and the confirmation refuses although
    // the order check passed.
    if (taken) {
        QCOMPARE(answers[1], QStringLiteral("{\"countT\":0,\"count\":0,\"ticket\":\"") + left +
                                 QStringLiteral("\",\"op_1\":false,\"op_2\":false}"));
        QCOMPARE(answers[2], QStringLiteral("{\"errMsg\":\"Y\"}"));
        QCOMPARE(m_server->orders().size(), 1);
        QCOMPARE(m_server->orders()[0].seatCode, QString::fromLatin1(seat));
        QCOMPARE(m_server->orders()[0].seatClass, seatClass);
    } else {
        QCOMPARE(answers[1], QStringLiteral("{\"countT\":0,\"count\":0,\"ticket\":\"\",\"op_1\":"
                                            "true,\"op_2\":false}"));
        QCOMPARE(answers[2], QStringLiteral("{\"errMsg\":\"没有足够的票!\"}"));
        QVERIFY(m_server->orders().isEmpty());
    }
    for (int column = 0; column < int(kSeatColumns.size()); ++column) {
        const QString name = QString::fromUtf8(kSeatColumns[column].name);
        // One less for the class booked, the same for every other. A class that is not sold stays
        // at -1.
        const int expected = counts[column] - (taken && name == seatClass ? 1 : 0);
        QCOMPARE(m_server->seatsLeft(g1001, name), expected);
    }
    // The next remaining-ticket answer shows the new count.
    const QString cells = leftTicketsOf(c, *zsim::detail::findTrainByCode(g1001))
                              .text()
                              .remove(QRegularExpression(QStringLiteral("<[^>]*>")))
                              .remove(QStringLiteral("&nbsp;"));
    // Finds the column of the booked class by its name. Each class named in the table has one.
    const int at = [&] {
        for (int column = 0; column < int(kSeatColumns.size()); ++column)
            if (QString::fromUtf8(kSeatColumns[column].name) == seatClass)
                return column;
        return -1;
    }();
    const int now = m_server->seatsLeft(g1001, seatClass);
    // The same three cases as in the list: for the last seat of 二等座 the count goes from 1 to 0 and
    // the cell from 1 to 无.
    const QString shown = now == 0     ? QStringLiteral("无")
                          : now >= 100 ? QStringLiteral("有")
                                       : QString::number(now);
    QCOMPARE(cells.split(QLatin1Char(',')).value(5 + at), shown);
}

namespace {
// The remaining tickets of G1001 on 长沙南 to 深圳北 tomorrow, as a client asks them.
Answer askG1001(Client& c) {
    return c.get(QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&"
                                "orderRequest.train_date=") +
                     tomorrow() +
                     QStringLiteral("&orderRequest.from_station_telecode=CWQ&orderRequest.to_"
                                    "station_telecode=IOQ&orderRequest.train_no=6i000G100102&"
                                    "trainPassType=QB&trainClass=QB%23D%23Z%23T%23K%23QT%23&"
                                    "includeStudent=00&seatTypeAndNum=&orderRequest.start_time_"
                                    "str=00%3A00--24%3A00"),
                 kQueryInit);
}

// The cell of one class (0 = 商务座 ... 9 = 无座) with its tags stripped.
QString seatCell(const Answer& a, int seatClass) {
    // Works on the whole answer, which holds one train. The five cells before the seats are
    // skipped, and a missing cell gives an empty string instead of a crash.
    QString text = a.text();
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.remove(QStringLiteral("&nbsp;"));
    return text.split(QLatin1Char(',')).value(5 + seatClass);
}
} // namespace

// The gap is the least time between two questions of one session. The last row waits longer than
// its gap, the middle one does not wait at all, and with a gap of 0 nothing is held back.
void tst_Sim::leftTicketRateLimit_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("secondBusy");
    QTest::newRow("off") << 0 << 0 << false;
    QTest::newRow("2 s, asked again at once") << 2000 << 0 << true;
    QTest::newRow("300 ms, asked again after 400 ms") << 300 << 400 << false;
}

void tst_Sim::leftTicketRateLimit() {
    QFETCH(int, gapMs);
    QFETCH(int, pauseMs);
    QFETCH(bool, secondBusy);
    m_server->setLeftTicketGapMs(gapMs);
    Client a(m_server->baseAddress());
    Client b(m_server->baseAddress());
    // Both sessions are opened before the first question, so the limit is tried on known sessions
    // and not on first visits.
    a.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    b.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QCOMPARE(askG1001(a).status, 200);
    QTest::qWait(pauseMs);
    const Answer second = askG1001(a);
    // A question asked too early gets the busy page with status 500 and no train string. The first
    // question of a session is answered in every row.
    QCOMPARE(second.status, secondBusy ? 500 : 200);
    QCOMPARE(second.text().contains(QStringLiteral("系统忙，请稍后再试！")), secondBusy);
    QCOMPARE(second.text().contains(QStringLiteral("getSelected('")), !secondBusy);
    if (secondBusy) {
        QVERIFY(m_server->journal().last().startsWith(QLatin1String("refused GET")));
        QVERIFY(m_server->journal().last().contains(QLatin1String("field=session")));
    }
    // Another session is not slowed by the first.
    QCOMPARE(askG1001(b).status, 200);
    // The recorded arrival times must never go back. First and last lie at least the pause apart,
    // so a test of a client's timing can rely on them.
    const QList<zsim::RecordedRequest> requests = m_server->requests();
    for (qsizetype i = 1; i < requests.size(); ++i)
        QVERIFY(requests[i].arrivedMs >= requests[i - 1].arrivedMs);
    QVERIFY(requests.last().arrivedMs - requests.first().arrivedMs >= pauseMs);
}

// A release puts seats on sale once a number of remaining-ticket questions has been answered. The
// count starts when the release is set, so the question asked before that must not shorten it.
void tst_Sim::seatsReleasedAfterTheNthQuery() {
    QVERIFY(!m_server->addRelease(QStringLiteral("X9999"), QStringLiteral("O"), 5, 1));
    Client c(m_server->baseAddress());
    c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
    QCOMPARE(askG1001(c).status, 200); // before the release: not counted
    QVERIFY(m_server->setSeats(QStringLiteral("G1001"), QStringLiteral("O"), 0));
    // A release for an unknown train, or for a class the train does not sell, is turned down at
    // once.
    QVERIFY(!m_server->addRelease(QStringLiteral("G1001"), QStringLiteral("P"), 5, 2));
    // Five seats after two questions: the first and the second still see 无, and the third sees 5.
    QVERIFY(m_server->addRelease(QStringLiteral("G1001"), QStringLiteral("O"), 5, 2));
    // The column of 二等座 in the list, which is code O in the calls above.
    const int secondClass = 3;
    QCOMPARE(seatCell(askG1001(c), secondClass), QStringLiteral("无"));
    // Counted from any session.
    Client other(m_server->baseAddress());
    other.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand")); // opens its session
    QCOMPARE(seatCell(askG1001(other), secondClass), QStringLiteral("无"));
    QCOMPARE(seatCell(askG1001(c), secondClass), QStringLiteral("5"));
    // The release changes the count itself and not just the cell shown.
    QCOMPARE(m_server->seatsLeft(QStringLiteral("G1001"), QStringLiteral("二等座")), 5);
}

void tst_Sim::busySwitchesAnswerTheConfirmation_data() {
    QTest::addColumn<QString>("kind");
    // The HTTP client sends a request again on its own when the connection goes down before
    // any answer; enough drops that it gives up.
    QTest::addColumn<int>("count");
    // Seconds for the Retry-After header; 0 sends no such header, as the row without one shows.
    QTest::addColumn<int>("retryAfter"); // for busy503
    QTest::addColumn<int>("status");     // 0: no answer at all
    QTest::addColumn<QByteArray>("retryHeader");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<QString>("note");  // the end of the confirmation's journal line
    QTest::addColumn<QString>("again"); // in the answer to the same confirmation sent again

    // The beginning shared by the notes in which the confirmation was not acted on. The lost
    // answer has a note of its own, because there the order was made.
    const QString replaced = QStringLiteral("(answer replaced by the fault switch: ");
    const QString accepted = QStringLiteral("{\"errMsg\":\"Y\"}");
    QTest::newRow("busy") << "busy" << 1 << 0 << 200 << QByteArray() << false
                          << replaced + "system busy page)" << accepted;
    QTest::newRow("busy 503, retry after 7 s")
        << "busy503" << 1 << 7 << 503 << QByteArray("7") << false
        << replaced + "system busy page, 503)" << accepted;
    QTest::newRow("busy 503, no retry after") << "busy503" << 1 << 0 << 503 << QByteArray() << false
                                              << replaced + "system busy page, 503)" << accepted;
    QTest::newRow("drop") << "drop" << 10 << 0 << 0 << QByteArray() << false
                          << replaced + "connection dropped before acting)" << accepted;
    // The hard case for a client: it gets nothing back, just as with a dropped connection, yet the
    // order exists. Sending the confirmation again is then refused as a repeat.
    QTest::newRow("answer lost") << "lose" << 10 << 0 << 0 << QByteArray() << true
                                 << QStringLiteral("(answer lost: connection reset after acting)")
                                 << QStringLiteral("重复");
}

// Set before the client signs in: every other step of the booking goes through untouched.
void tst_Sim::busySwitchesAnswerTheConfirmation() {
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, retryAfter);
    QFETCH(int, status);
    QFETCH(QByteArray, retryHeader);
    QFETCH(bool, ordered);
    QFETCH(QString, note);
    QFETCH(QString, again);

    // The switches go by the name of a step, not by its address as the faults do.
    const QString step = QStringLiteral("confirmation");
    if (kind == QLatin1String("busy"))
        m_server->setBusy(step, count);
    else if (kind == QLatin1String("busy503"))
        m_server->setBusy503(step, count, retryAfter);
    else if (kind == QLatin1String("drop"))
        m_server->setDrop(step, count);
    else
        m_server->setLoseAnswer(step, count);
    Client c(m_server->baseAddress());
    signIn(c);
    QStringList train;
    const auto [token, left] = requestOrder(c, &train);
    QCOMPARE(left.size(), 40);
    Answer confirm;
    const QStringList answers = checkQueueConfirm(c, token, left, train, "1", kDemo, &confirm);
    // Check and queue count are unharmed, so the switch waited for its own step.
    QVERIFY(answers[0].endsWith(QStringLiteral("\"errMsg\":\"Y\"}")));
    QVERIFY(answers[1].contains(QStringLiteral("\"op_1\":false")));

    QCOMPARE(confirm.status, status);
    // Just the busy page with status 200 looks like a success to the network layer. A client has
    // to look into the text to notice it.
    QCOMPARE(confirm.error == QNetworkReply::NoError, status == 200);
    QCOMPARE(confirm.text().contains(QStringLiteral("系统忙，请稍后再试！")), status != 0);
    if (status == 0)
        QVERIFY(confirm.body.isEmpty());
    // The name is compared without regard to case, as HTTP allows either. When the header is
    // missing this stays empty and equals the empty column.
    QByteArray sentRetry;
    for (const auto& [name, value] : confirm.headers) {
        if (name.compare("Retry-After", Qt::CaseInsensitive) == 0)
            sentRetry = value;
    }
    QCOMPARE(sentRetry, retryHeader);
    QCOMPARE(m_server->orders().size(), ordered ? 1 : 0);
    // Counts busy pages that were sent. Dropped connections and lost answers do not count, as they
    // carried no page.
    QCOMPARE(m_server->busyAnswered(), status != 0 ? 1 : 0);
    // The journal is the way to see repeated attempts, since the client's network layer makes them
    // without telling.
    QStringList lines;
    for (const QString& line : m_server->journal()) {
        if (line.contains(QStringLiteral("confirmSingleForQueue")))
            lines << line;
    }
    // Every attempt the client made met the switch, the first one as the row says; a later
    // one of a lost answer finds the order confirmed.
    QVERIFY(!lines.isEmpty() && lines.size() <= count);
    QVERIFY2(lines[0].startsWith(QStringLiteral("ok POST ")), qPrintable(lines[0]));
    for (const QString& line : std::as_const(lines))
        QVERIFY2(line.endsWith(note), qPrintable(line));

    // Once the switch is used up or ended, the same confirmation reaches the endpoint.
    if (count > 1)
        m_server->clearBusy();
    // The same token and captcha as before, as no new picture was drawn meanwhile. After a busy
    // page or a drop it is accepted, so neither used them up.
    const Answer second = c.send(
        "POST",
        QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue"),
        orderForm(token, left, train, m_server->currentOrderCaptcha(), true, false), kOrderInit);
    QVERIFY2(second.text().contains(again), second.body.constData());
    // One order in every row: made by this second try or, for the lost answer, by the first. None
    // is made twice.
    QCOMPARE(m_server->orders().size(), 1);
}

// Any request may draw the busy page, the captcha pictures too; the same seed and the same
// requests give the same answers.
void tst_Sim::busyRateIsRepeatable() {
    // One run of 40 requests, written as a string of B for busy and a dot for normal. Setting the
    // rate starts the random sequence anew, so runs on the same server can be compared.
    auto run = [this](double rate, quint64 seed) {
        m_server->setBusyRate(rate, seed);
        Client c(m_server->baseAddress());
        QString busy;
        for (int i = 0; i < 40; ++i) {
            // Even turns ask for a picture and odd ones for a seed, so the position in the string
            // tells which kind was hit.
            const Answer a = i % 2 ? c.send("POST", kSeed, {}, kLoginPage, false)
                                   : c.get(QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"));
            const bool isBusy = a.text().contains(QStringLiteral("系统忙，请稍后再试！"));
            // This busy page comes with status 200. Any other status, or an empty body, is neither
            // answer and spoils the whole string.
            if (a.status != 200 || (!isBusy && a.body.isEmpty()))
                return QStringLiteral("bad answer");
            busy += isBusy ? QLatin1Char('B') : QLatin1Char('.');
        }
        return busy;
    };
    const QString first = run(0.3, 7);
    QCOMPARE(run(0.3, 7), first);
    // Another seed must give another pattern, otherwise the seed would have no effect.
    QVERIFY(run(0.3, 8) != first);
    // At a rate of 0.3 about 12 of 40 are expected. The wide range leaves room for the seed and
    // still catches a rate that is ignored or taken the wrong way round.
    const int busy = int(first.count(QLatin1Char('B')));
    QVERIFY2(busy >= 4 && busy <= 20, qPrintable(first));
    // Both kinds of request were hit.
    bool picture = false, seed = false;
    // Picks one of the two flags by the turn and sets it if that request drew the busy page.
    for (int i = 0; i < first.size(); ++i)
        (i % 2 ? seed : picture) |= first[i] == QLatin1Char('B');
    QVERIFY(picture && seed);
    // With the rate at 0 no request may be hit, and the counter of busy answers must stand still.
    const int before = m_server->busyAnswered();
    QCOMPARE(run(0, 7), QString(40, QLatin1Char('.')));
    QCOMPARE(m_server->busyAnswered(), before);
    m_server->setBusyRate(1, 7);
    m_server->clearBusy();
    QCOMPARE(run(0, 7), QString(40, QLatin1Char('.')));
}

void tst_Sim::busySwitchesReachEveryStep_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    const QList<QPair<QString, QString>> steps = {
        {QStringLiteral("account page"),
         QStringLiteral("/otsweb/sysuser/editMemberAction.do?method=initEdit")},
        {QStringLiteral("login captcha"), QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand")},
        {QStringLiteral("order captcha"),
         QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.5")}};
    for (const auto& [step, path] : steps)
        for (const char* kind : {"busy", "busy503", "bare503", "rate"})
            QTest::addRow("%s, %s", qPrintable(step), kind) << step << path << QString(kind);
}

// The account page and the captcha pictures meet every busy switch; a bare 503 lacks the busy
// page's words but keeps its Retry-After.
void tst_Sim::busySwitchesReachEveryStep() {
    QFETCH(QString, step);
    QFETCH(QString, path);
    QFETCH(QString, kind);
    if (kind == QLatin1String("busy"))
        m_server->setBusy(step, 1);
    else if (kind == QLatin1String("busy503"))
        m_server->setBusy503(step, 1, 4);
    else if (kind == QLatin1String("bare503"))
        m_server->setBare503(step, 1, 4);
    else
        m_server->setBusyRate(1, 3);
    Client c(m_server->baseAddress());
    const Answer a = c.get(path);
    m_server->clearBusy();
    const bool status503 = kind.endsWith(QLatin1String("503"));
    QCOMPARE(a.status, status503 ? 503 : 200);
    QCOMPARE(a.text().contains(QStringLiteral("系统忙，请稍后再试！")),
             kind != QLatin1String("bare503"));
    QByteArray retryAfter;
    for (const auto& [name, value] : a.headers)
        if (name.compare("Retry-After", Qt::CaseInsensitive) == 0)
            retryAfter = value;
    QCOMPARE(retryAfter, status503 ? QByteArray("4") : QByteArray());
    QCOMPARE(m_server->busyAnswered(), 1);
    QVERIFY(m_server->journal().last().endsWith(
        kind == QLatin1String("bare503") ? QStringLiteral("bare 503)")
        : status503                      ? QStringLiteral("system busy page, 503)")
                                         : QStringLiteral("system busy page)")));
    // Used up: the next request reaches the step (which answers this bare client as it
    // answers any stranger).
    const Answer next = c.get(path);
    QVERIFY(next.status != 503);
    QVERIFY(!next.text().contains(QStringLiteral("系统忙，请稍后再试！")));
    QCOMPARE(m_server->busyAnswered(), 1);
}

// One request of each switch, in their order; the rate answers what none of them takes.
void tst_Sim::busySwitchesTakeTheirTurns() {
    using zsim::BusyAction;
    zsim::BusyState state;
    const QString step = QStringLiteral("train list");
    // Set in another order than they are served, so the result shows the fixed order of the
    // switches and not the order of the calls.
    state.setBusy503(step, 1, 30);
    state.setBusy(step, 1);
    state.setLoseAnswer(step, 1);
    state.setDrop(step, 1);
    // Asking for 0 more drops does not cancel the one already set: the first decision below is
    // still a drop.
    state.setDrop(step, 0);
    // A rate of 1 hits every request that no switch has taken.
    state.setRate(1, 1);
    // The first four use up one switch each. The fifth finds none left and gets the busy page from
    // the rate.
    const QList<BusyAction> expected = {BusyAction::Drop, BusyAction::LoseAnswer,
                                        BusyAction::BusyPage, BusyAction::Busy503,
                                        BusyAction::BusyPage};
    for (const BusyAction action : expected)
        QCOMPARE(state.decide(step), action);
    QCOMPARE(state.retryAfterSeconds(), 30);
    // No switch was set for this step, so the rate alone decides.
    QCOMPARE(state.decide(QStringLiteral("payment")), BusyAction::BusyPage);
    // Four pages were sent: busy, busy 503, the one from the rate and the one for the payment.
    // Drop and lost answer are not counted.
    QCOMPARE(state.busyAnswered(), 4);
    state.setBusy(step, 2);
    // Ends both the waiting switches and the rate. If the rate of 1 were still in force, the next
    // decision could not be none.
    state.clear();
    QCOMPARE(state.decide(step), BusyAction::None);
}

// Each account sees its own orders only, with the class its seat was taken from.
void tst_Sim::unfinishedOrdersNameTheSeatClass() {
    const QString page =
        QStringLiteral("/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y");
    const Passenger tricky = {QStringLiteral("李晓红"), QStringLiteral("430102199207213524"),
                              QStringLiteral("13900000002")};
    // Two clients are signed in side by side, each with its own session, so the page must tell the
    // accounts apart by session.
    Client demo(m_server->baseAddress());
    Client other(m_server->baseAddress());
    signIn(demo);
    signIn(other, "tricky", esc(QStringLiteral("a&b=c%d+e f")));
    QCOMPARE(demo.get(page).text().contains(QStringLiteral("您没有未完成的订单。")), true);
    // G1001 sells no hard seats: code 1 takes standing room.
    QStringList train;
    // Not const, as the second order request below is stored in the same two strings. The first
    // pair has been used by then.
    auto [token, left] = requestOrder(demo, &train);
    QCOMPARE(checkQueueConfirm(demo, token, left, train, "1").last(),
             QStringLiteral("{\"errMsg\":\"Y\"}"));
    std::tie(token, left) = requestOrder(other, &train);
    QCOMPARE(checkQueueConfirm(other, token, left, train, "M", tricky).last(),
             QStringLiteral("{\"errMsg\":\"Y\"}"));
    // In the order of confirmation: the first belongs to the demo account, the second to the other
    // one.
    const QList<zsim::OrderRecord> orders = m_server->orders();
    QCOMPARE(orders.size(), 2);

    const QString header =
        QStringLiteral("<tr><th>订单号</th><th>乘车日期</th><th>车次</th>"
                       "<th>席别</th><th>区间</th><th>旅客</th><th>状态</th></tr>");
    // Builds a whole table row, so order number, date, train, class, route, name and state must
    // stand together in one order and not just somewhere on the page.
    auto row = [](const zsim::OrderRecord& o, const QString& seatClass, const QString& name) {
        return QStringLiteral("<tr><td>") + o.orderId + QStringLiteral("</td><td>") + tomorrow() +
               QStringLiteral("</td><td>G1001</td><td>") + seatClass +
               QStringLiteral("</td><td>长沙南—深圳北</td><td>") + name +
               QStringLiteral("</td><td>待支付</td></tr>");
    };
    const QString mine = demo.get(page).text();
    QVERIFY2(mine.contains(header), qPrintable(mine));
    QVERIFY2(mine.contains(row(orders[0], QStringLiteral("无座"), QStringLiteral("王小明"))),
             qPrintable(mine));
    // Neither the number nor the passenger of the other account's order may show.
    QVERIFY(!mine.contains(orders[1].orderId) && !mine.contains(tricky.name));
    const QString theirs = other.get(page).text();
    QVERIFY2(theirs.contains(row(orders[1], QStringLiteral("一等座"), tricky.name)),
             qPrintable(theirs));
    QVERIFY(!theirs.contains(orders[0].orderId) && !theirs.contains(kDemo.name));
    // The heading and one order, with no further row.
    QCOMPARE(theirs.count(QStringLiteral("<tr>")), 2);
}

// Starts the full application object of the linked Qt modules and runs the slots in the order they
// are declared.
QTEST_MAIN(tst_Sim)
#include "tst_sim.moc"
