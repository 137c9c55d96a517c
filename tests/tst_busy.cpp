// The busy service at every step: a busy page, a 503 or a dropped request is asked again after a
// growing wait until it succeeds or the traveller stops it, what no retry mends stops at once, a
// confirmation whose answer was lost is looked up before anything is sent again, and every
// request leaves once per attempt.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"

#include <QtTest>

using namespace testsupport;

namespace {

// One second of the retry waits in this test: long enough that the growth shows in the
// stand-in's arrival times, short enough for a table of whole bookings.
constexpr int kSecondMs = 100;

enum Kind { BusyPage, Unavailable, Bare503, Dropped };

// Path parts of each step's requests, as the stand-in receives them.
const QMap<QString, const char*> kPaths = {
    {QStringLiteral("login seed"), "method=loginAysnSuggest"},
    {QStringLiteral("login post"), "loginAction.do?method=login"},
    {QStringLiteral("account page"), "editMemberAction"},
    {QStringLiteral("train list"), "queryststrainall"},
    {QStringLiteral("remaining tickets"), "queryLeftTicket"},
    {QStringLiteral("order request"), "submutOrderRequest"},
    {QStringLiteral("order page"), "confirmPassengerAction.do?method=init"},
    {QStringLiteral("order check"), "checkOrderInfo"},
    {QStringLiteral("queue count"), "getQueueCount"},
};

// Login posts the stand-in ran (not replaced by a busy answer).
int loginPostsAnswered(const zsim::Server& server) {
    int n = 0;
    for (const QString& line : server.journal())
        if (line.contains(QLatin1String("loginAction.do?method=login")) &&
            !line.contains(QLatin1String("loginAysnSuggest")) &&
            !line.contains(QLatin1String("busy")))
            ++n;
    return n;
}

// Arrival times (stand-in's clock) of the requests whose journal line holds `path`.
QList<qint64> arrivals(const zsim::Server& server, const char* path) {
    const QStringList lines = server.journal();
    const QList<qint64> times = server.journalTimesMs();
    QList<qint64> out;
    for (qsizetype i = 0; i < lines.size() && i < times.size(); ++i) {
        const QString& line = lines[i];
        // The login post's path is a prefix of nothing else but must not match the seed.
        if (line.contains(QLatin1String(path)) &&
            !(QLatin1String(path) == QLatin1String("loginAction.do?method=login") &&
              line.contains(QLatin1String("loginAysnSuggest"))))
            out << times[i];
    }
    return out;
}

// Each wait for a retry of `step` as drawn (ms of whole seconds), in order.
QList<qint64> drawnWaits(const QList<ExchangeNews>& seen, const QString& step) {
    QList<qint64> waits;
    int attempt = 0;
    for (const ExchangeNews& news : seen) {
        if (news.kind != ExchangeNews::RetryWait || news.step != step || news.attempt == attempt)
            continue;
        attempt = news.attempt;
        waits << news.waitMs;
    }
    return waits;
}

// A whole booking up to the armed confirmation; `autoTry` ticks 自动重试 in the order panel.
void book(Flow& flow, bool autoTry = false) {
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.click("cmdOrder");
    if (autoTry)
        flow.click("chkAutoTry");
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    flow.click("cmdPostOrder");
}

} // namespace

class BusyTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void everyStepIsAskedAgain_data();
    void everyStepIsAskedAgain();
    void retriesGoOnPastEightUntilEsc();
    void ownButtonTriesNowAndEscStops();
    void noRetryMendsIt_data();
    void noRetryMendsIt();
    void signInAtABusyService();
    void captchaWaitIsShownAndStoppable_data();
    void captchaWaitIsShownAndStoppable();
    void noNewPictureWhileItsCodeIsPosted();
    void lostConfirmationAnswerIsFound();
    void droppedConfirmationIsRepeated();
    void unreadableListMeansUnknown();
    void postsLeaveOncePerAttempt_data();
    void postsLeaveOncePerAttempt();
    void lostSessionStopsTheWatch();
    void repeatRedirectToTheConfirmation_data();
    void repeatRedirectToTheConfirmation();
    void repeatRedirectLoopFollowedOnce_data();
    void repeatRedirectLoopFollowedOnce();
    void waitedOnStepsGoAtThePace_data();
    void waitedOnStepsGoAtThePace();
    void signInAtABusyServiceWithinAMinute_data();
    void signInAtABusyServiceWithinAMinute();
    void requestRateShown();

  private:
    std::optional<ScopedUrlCatcher> m_urls;
};

void BusyTest::init() {
    m_urls.emplace();
}

void BusyTest::cleanup() {
    m_urls.reset();
}

void BusyTest::everyStepIsAskedAgain_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("kind");
    // Reads are left to our waits like posts: Qt Network may not send them again by itself.
    for (auto it = kPaths.cbegin(); it != kPaths.cend(); ++it) {
        QTest::addRow("%s, busy page", qPrintable(it.key())) << it.key() << int(BusyPage);
        QTest::addRow("%s, 503", qPrintable(it.key())) << it.key() << int(Unavailable);
        QTest::addRow("%s, bare 503", qPrintable(it.key())) << it.key() << int(Bare503);
        QTest::addRow("%s, dropped", qPrintable(it.key())) << it.key() << int(Dropped);
    }
}

// Two bad answers in a row at one step: the booking still ends with exactly one order, and the
// step's requests arrive further and further apart.
void BusyTest::everyStepIsAskedAgain() {
    QFETCH(QString, step);
    QFETCH(int, kind);
    Flow flow;
    SetSecondMsForTests(Waits::Retry, kSecondMs);
    if (kind == BusyPage)
        flow.server().setBusy(step, 2);
    else if (kind == Unavailable)
        flow.server().setBusy503(step, 2, 0);
    else if (kind == Bare503)
        flow.server().setBare503(step, 2, 0);
    else
        flow.server().setDrop(step, 2);
    QList<qint64> drawn;
    connect(&flow.window().exchange(), &WebExchange::news, this, [&](const ExchangeNews& news) {
        if (news.kind == ExchangeNews::RetryWait && news.attempt > drawn.size())
            drawn << news.waitMs;
    });
    book(flow);
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QVERIFY(flow.modals().texts().isEmpty() ||
            flow.modals().texts() ==
                QStringList{QStringLiteral("订票成功咯，现在是否立即去浏览器支付？")});

    const QList<qint64> at = arrivals(flow.server(), kPaths.value(step));
    QCOMPARE(at.size(), 3);
    const qint64 first = at[1] - at[0];
    const qint64 second = at[2] - at[1];
    // The traveller waits on every one of these steps: asked again at the pace, a second drawn up
    // to 1.2 times, and never two requests within a second (measured where they arrive, give or
    // take the event loop's turn).
    QVERIFY2(first >= kSecondMs * 9 / 10, qPrintable(QString::number(first)));
    QVERIFY2(second >= kSecondMs * 9 / 10, qPrintable(QString::number(second)));
    QCOMPARE(drawn.size(), 2);
    for (const qint64 wait : std::as_const(drawn))
        QVERIFY2(wait >= 1000 && wait <= 1200, qPrintable(QString::number(wait)));
    // The page behind the order request's redirect is asked again alone: the request was taken.
    if (step == QLatin1String("order page"))
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
}

// Busy for good: the retries go on past the old limit of eight, each told in panel 2 with its
// number, until Esc; the last answer is then read as before and the window is free.
void BusyTest::retriesGoOnPastEightUntilEsc() {
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    SetSecondMsForTests(Waits::Retry, 2);
    exchange.setStopAfterRetriesForTests(0);
    flow.chooseRoute(kFrom, kTo);
    flow.server().setBusy(QStringLiteral("train list"), 1000);
    QStringList panels;
    connect(&exchange, &WebExchange::news, this, [&](const ExchangeNews& news) {
        const QString text = ExchangeNewsText(news);
        panels << text;
        if (text.startsWith(QStringLiteral("车次列表：系统忙，第 12 次，")))
            QTimer::singleShot(0, &flow.window(),
                               [&] { QTest::keyClick(&flow.window(), Qt::Key_Escape); });
    });
    flow.queryTrains();
    QVERIFY(!exchange.isBusy());
    QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 12);
    QCOMPARE(flow.panel(2), QStringLiteral("车次列表：已停止重试"));
    QCOMPARE(flow.rowCount(), 0);
    for (int attempt = 1; attempt <= 12; ++attempt)
        QVERIFY2(
            !panels.filter(QStringLiteral("车次列表：系统忙，第 %1 次，").arg(attempt)).isEmpty(),
            qPrintable(QString::number(attempt)));
    // Each wait is told in seconds left (8 at most, 9.6 with the draw), never as a time of day.
    static const QRegularExpression shape(
        QStringLiteral("^车次列表：系统忙，第 \\d+ 次，([0-9]+) 秒后重试$"));
    for (const QString& text : panels.filter(QStringLiteral("车次列表：系统忙"))) {
        const auto match = shape.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QVERIFY2(match.captured(1).toInt() <= 10, qPrintable(text));
    }
    flow.server().clearBusy();
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
}

// During a wait for a retry the step's own button sends it at once, as soon as the window's pace
// of one request a second allows; Esc stops the retries and nothing more is sent. The panel
// counts the wait down each second.
void BusyTest::ownButtonTriesNowAndEscStops() {
    for (const bool byEscape : {false, true}) {
        Flow flow;
        WebExchange& exchange = flow.window().exchange();
        SetSecondMsForTests(Waits::Retry, 1000);
        exchange.setStopAfterRetriesForTests(0);
        flow.chooseRoute(kFrom, kTo);
        // A 503 asking for 5 s: the button brings the retry forward to the second's end.
        flow.server().setBusy503(QStringLiteral("train list"), byEscape ? 100 : 1, 5);
        QString atFirstLook, atSecondLook, afterOtherButton;
        QTimer::singleShot(300, [&] {
            QVERIFY(exchange.retryWaiting());
            atFirstLook = flow.panel(2);
            if (!byEscape && !qEnvironmentVariableIsEmpty("ZEMBRIT_SCREENSHOTS"))
                flow.window().grab().save(qEnvironmentVariable("ZEMBRIT_SCREENSHOTS") +
                                          QStringLiteral("/retry-wait.png"));
            // Another step's button is told to wait, and changes nothing.
            flow.click("cmdLogin");
            afterOtherButton = flow.panel(2);
            QVERIFY(exchange.retryWaiting());
            if (!byEscape)
                flow.click("cmdQueryCheCi");
        });
        if (byEscape)
            QTimer::singleShot(1350, [&] {
                atSecondLook = flow.panel(2);
                QTest::keyClick(&flow.window(), Qt::Key_Escape);
            });
        flow.queryTrains();
        QVERIFY(!exchange.isBusy());
        QCOMPARE(atFirstLook, QStringLiteral("车次列表：系统忙，第 1 次，5 秒后重试"));
        QCOMPARE(afterOtherButton,
                 QStringLiteral("车次列表：系统忙，第 1 次，5 秒后重试（按 Esc 停止重试）"));
        if (byEscape) {
            QCOMPARE(atSecondLook, QStringLiteral("车次列表：系统忙，第 1 次，4 秒后重试"));
            QCOMPARE(flow.panel(2), QStringLiteral("车次列表：已停止重试"));
            QTest::qWait(1500);
            QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 1);
            continue;
        }
        QVERIFY(flow.rowCount() > 0);
        const QList<qint64> at = arrivals(flow.server(), "queryststrainall");
        QCOMPARE(at.size(), 2);
        // Not the 5 s asked for, and not sooner than a second after the first.
        QVERIFY2(at[1] - at[0] >= 950 && at[1] - at[0] < 2500,
                 qPrintable(QString::number(at[1] - at[0])));
    }
}

void BusyTest::noRetryMendsIt_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("logged");
    QTest::newRow("refused redirect") << int(zsim::Fault::OffOrigin) << QStringLiteral("重定向");
    QTest::newRow("over the size bound")
        << int(zsim::Fault::Oversize) << QStringLiteral("获取POSTData");
    QTest::newRow("undecodable body")
        << int(zsim::Fault::BadEncoding) << QStringLiteral("获取POSTData");
}

// What a retry cannot mend stops the step at once: one password post for one click of 登陆, the
// reason in the log, and the window free for the next click.
void BusyTest::noRetryMendsIt() {
    QFETCH(int, fault);
    QFETCH(QString, logged);
    Flow flow;
    flow.window().exchange().setStopAfterRetriesForTests(0);
    flow.server().setFault(QStringLiteral("method=login$"), zsim::Fault(fault), -1);
    flow.signIn();
    QVERIFY(!flow.window().exchange().isBusy());
    QCOMPARE(CountRequests(flow.server(), "method=login"), 1 + 1); // the seed and one post
    QVERIFY(flow.panel(1) != QStringLiteral("登陆成功！"));
    QVERIFY(!flow.window().login().accountReady());
    QVERIFY(flow.panel(2) == InetStateText(11));
    QVERIFY2(!flow.folder().logEntries(logged).isEmpty(), qPrintable(flow.folder().logText()));
    QVERIFY(flow.folder().logEntries(QStringLiteral("重试")).isEmpty());
}

// A service that answers four requests in five with its busy page, captcha pictures and the
// account page included: the sign-in gets through by itself and fills the passenger boxes.
void BusyTest::signInAtABusyService() {
    Flow flow;
    flow.window().exchange().setStopAfterRetriesForTests(0);
    flow.server().setBusyRate(0.8, 7);
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(flow.window().login().accountReady());
    QVERIFY(!flow.find<QLineEdit>("txtPassEngerName")->text().isEmpty());
    QVERIFY(flow.modals().texts().isEmpty());
    QVERIFY(flow.server().busyAnswered() >= 3);
    QCOMPARE(loginPostsAnswered(flow.server()), 1);
}

void BusyTest::captchaWaitIsShownAndStoppable_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Esc stops") << true;
    QTest::newRow("a click asks again at once") << false;
}

// A captcha picture answered busy says so in panel 2 and counts down; Esc stops its retries and
// leaves the box as it was, a click on the picture asks again at once.
void BusyTest::captchaWaitIsShownAndStoppable() {
    QFETCH(bool, byEscape);
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    SetSecondMsForTests(Waits::Retry, 1000);
    exchange.setStopAfterRetriesForTests(0);
    flow.server().setBusy503(QStringLiteral("login captcha"), byEscape ? 100 : 1, 5);
    auto* picture = flow.find<QLabel>("picRandCode");
    auto* box = flow.find<QLineEdit>("txtRandCode");
    box->setText(QStringLiteral("ABCD"));
    QString seen;
    QTimer::singleShot(300, [&] {
        seen = flow.panel(2);
        QVERIFY(exchange.retryWaiting());
        if (byEscape)
            QTest::keyClick(&flow.window(), Qt::Key_Escape);
        else
            QTest::mouseClick(picture, Qt::LeftButton);
    });
    QTest::mouseClick(picture, Qt::LeftButton);
    QVERIFY(!flow.window().captcha().isBusy());
    QCOMPARE(seen, QStringLiteral("验证码：系统忙，第 1 次，5 秒后重试"));
    const QList<qint64> at = arrivals(flow.server(), "rand=sjrand");
    if (byEscape) {
        QCOMPARE(flow.panel(2), QStringLiteral("验证码：已停止重试"));
        QCOMPARE(box->text(), QStringLiteral("ABCD"));
        QTest::qWait(1500);
        QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 1);
        return;
    }
    QCOMPARE(at.size(), 2);
    QVERIFY2(at[1] - at[0] >= 950 && at[1] - at[0] < 2500,
             qPrintable(QString::number(at[1] - at[0])));
    QVERIFY(!picture->pixmap().isNull());
    QVERIFY(box->text().isEmpty());
}

// While the login post waits for its retry, a click on the login picture fetches nothing: the
// code typed is still the one the service checks, and the sign-in succeeds with it.
void BusyTest::noNewPictureWhileItsCodeIsPosted() {
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    SetSecondMsForTests(Waits::Retry, 1000);
    exchange.setStopAfterRetriesForTests(0);
    flow.server().setBusy(QStringLiteral("login post"), 1);
    int pictures = -1;
    std::function<void()> lookDuringTheWait;
    // Looked at as soon as the login post waits for its retry (each request a second apart).
    QMetaObject::Connection waiting;
    waiting = connect(&exchange, &WebExchange::news, this, [&](const ExchangeNews& news) {
        if (news.kind != ExchangeNews::RetryWait)
            return;
        disconnect(waiting);
        QTimer::singleShot(0, this, [&] { lookDuringTheWait(); });
    });
    lookDuringTheWait = [&] {
        QVERIFY(exchange.retryWaiting());
        pictures = CountRequests(flow.server(), "rand=sjrand");
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        QVERIFY(flow.panel(2).endsWith(QStringLiteral("（按 Esc 停止重试）")));
    };
    flow.signIn();
    QCOMPARE(pictures, 1);
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 1);
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
}

// The confirmation was taken but its answer never came: the wait time names the session's order
// (the list is read once, before the confirmation), with no second confirmation.
void BusyTest::lostConfirmationAnswerIsFound() {
    Flow flow;
    flow.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
    book(flow, true);
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QTest::qWait(5 * Flow::kConfirmSecondMs);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(CountRequests(flow.server(), "queryMyOrderNotComplete"), 1);
    const QString number = flow.server().orders().first().orderId;
    QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text().contains(number), true);
    QCOMPARE(flow.window().context().OrderID, number);
    QVERIFY(
        flow.modals().texts().contains(QStringLiteral("订票成功咯，现在是否立即去浏览器支付？")));
    QVERIFY(!flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
}

// Dropped before the service acted: the wait time names no order and the list, read as the
// baseline and three times after, shows none, so the attempt is repeated, and one order results.
void BusyTest::droppedConfirmationIsRepeated() {
    Flow flow;
    flow.server().setDrop(QStringLiteral("confirmation"), 1);
    book(flow, true);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !flow.server().orders().isEmpty() && !flow.window().exchange().isBusy() &&
                   !flow.find<QTimer>("tmrConfirrmControl")->isActive() &&
                   !QApplication::activeModalWidget();
        },
        30000));
    QCOMPARE(CountRequests(flow.server(), "queryMyOrderNotComplete"), 4);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 2);
    QCOMPARE(flow.server().orders().size(), 1);
}

// The answer was lost and the list cannot be read either: the window says the outcome is
// unknown, gives the address to look, and sends nothing again by itself.
void BusyTest::unreadableListMeansUnknown() {
    Flow flow;
    SetSecondMsForTests(Waits::Retry, 5);
    flow.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
    // The queue names no order: only the list could tell.
    flow.server().setWaitTimeKnowsNoOrder(true);
    flow.server().setFault(QStringLiteral("queryMyOrderNotComplete"), zsim::Fault::DropMidBody, -1);
    book(flow, true);
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QTest::qWait(5 * Flow::kConfirmSecondMs);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    const QStringList texts = flow.modals().texts();
    QVERIFY2(texts.filter(QStringLiteral("确认订单的结果未知")).size() == 1,
             qPrintable(texts.join('|')));
    QVERIFY(texts.filter(QStringLiteral("确认订单的结果未知"))
                .first()
                .contains(flow.server().baseAddress() +
                          QStringLiteral("/otsweb/order/myOrderAction.do?method="
                                         "queryMyOrderNotComplete&leftmenu=Y")));
}

void BusyTest::postsLeaveOncePerAttempt_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("method");
    QTest::newRow("confirmation")
        << QStringLiteral("confirmation")
        << QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue")
        << QStringLiteral("POST");
    QTest::newRow("login post") << QStringLiteral("login post")
                                << QStringLiteral("/otsweb/loginAction.do?method=login")
                                << QStringLiteral("POST");
    // Reads too: Qt Network would send these again by itself, up to three times at once.
    QTest::newRow("remaining tickets")
        << QStringLiteral("remaining tickets")
        << QStringLiteral("/otsweb/order/querySingleAction.do?method=queryLeftTicket&x=1")
        << QStringLiteral("GET");
    QTest::newRow("account page") << QStringLiteral("account page")
                                  << QStringLiteral(
                                         "/otsweb/sysuser/editMemberAction.do?method=initEdit")
                                  << QStringLiteral("GET");
    QTest::newRow("captcha picture")
        << QStringLiteral("order captcha") << QStringLiteral("/otsweb/passCodeAction.do?rand=randp")
        << QStringLiteral("picture");
}

// A service that reads the request and closes the connection receives it once: the transfer
// fails rather than the network layer sending it again by itself, whatever the method.
void BusyTest::postsLeaveOncePerAttempt() {
    QFETCH(QString, step);
    QFETCH(QString, path);
    QFETCH(QString, method);
    zsim::Server server(certDir() + QStringLiteral("/server.pem"),
                        certDir() + QStringLiteral("/server.key"));
    QVERIFY(server.listen(0));
    WebExchange exchange;
    exchange.setExtraCaFile(certDir() + QStringLiteral("/ca.pem"), QStringLiteral("127.0.0.1"));
    // A connection that carried a request before, as in a booking: the case where a closed
    // keep-alive connection makes the network layer try again.
    const WebRequest first{server.baseAddress() +
                               QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand"),
                           QStringLiteral("GET"), QString(), QString(), QString()};
    QVERIFY(Send(exchange, first).completed());
    const int before = CountRequests(server, qPrintable(path.section('/', -1)));
    server.setDrop(step, 1);
    if (method == QLatin1String("picture")) {
        const FetchedBody fetched =
            QCoro::waitFor(exchange.Fetch(server.baseAddress() + path, 65536));
        QVERIFY(!fetched.failure.isEmpty());
    } else {
        const bool post = method == QLatin1String("POST");
        const WebRequest request{
            server.baseAddress() + path, method, post ? QStringLiteral("a=1&b=2") : QString(),
            QString(),
            post ? QStringLiteral("Content-Type: application/x-www-form-urlencoded") : QString()};
        const WebAnswer answer = Send(exchange, request);
        QCOMPARE(answer.outcome, WebAnswer::Failed);
        // A close before the answer is a failure a retry may mend.
        QCOMPARE(answer.retryCause(), RetryCause::TransferFailed);
    }
    QTest::qWait(300);
    QCOMPARE(CountRequests(server, qPrintable(path.section('/', -1))) - before, 1);
}

// An answer saying the session is lost stops a running watch at once, not at its next tick.
void BusyTest::lostSessionStopsTheWatch() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.server().setSoldOut(flow.window().context().StationTrainCode, true);
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(600);
    flow.click("chkWatch");
    QVERIFY(flow.find<QCheckBox>("chkWatch")->isChecked());
    flow.server().expireSessions();
    flow.click("cmdOrder");
    QCOMPARE(flow.panel(1), QStringLiteral("未登陆"));
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    QCOMPARE(flow.find<QLabel>("lblWatchState")->text(),
             QStringLiteral("已停止：登录已失效，请重新登陆后再开始"));
}

void BusyTest::repeatRedirectToTheConfirmation_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("autoTry");
    QTest::addColumn<bool>("queueTells");
    QTest::newRow("307") << 307 << false << true;
    QTest::newRow("308") << 308 << false << true;
    QTest::newRow("307, 自动重试") << 307 << true << true;
    QTest::newRow("308, 自动重试") << 308 << true << true;
    QTest::newRow("307, found on the page") << 307 << true << false;
}

// The service took the confirmation and answered it with a redirect that would send it again:
// nothing is sent again, and the order is found as a lost answer's is, once.
void BusyTest::repeatRedirectToTheConfirmation() {
    QFETCH(int, status);
    QFETCH(bool, autoTry);
    QFETCH(bool, queueTells);
    Flow flow;
    zsim::Server& server = flow.server();
    // Every confirmation would be redirected again: a client that follows sends it twice.
    server.setRepeatRedirect(QStringLiteral("confirmation"), 100, status);
    server.setWaitTimeKnowsNoOrder(!queueTells);
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.click("cmdOrder");
    if (flow.find<QCheckBox>("chkAutoTry")->isChecked() != autoTry)
        flow.click("chkAutoTry");
    flow.type("txtPostRandCode", server.currentOrderCaptcha());
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QTest::qWait(5 * Flow::kConfirmSecondMs); // a repeat would have been sent by now
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 1);
    QCOMPARE(server.orders().size(), 1);
    QVERIFY2(server.journal()
                 .filter(QStringLiteral("confirmSingleForQueue"))
                 .first()
                 .contains(QStringLiteral("answered %1").arg(status)),
             qPrintable(server.journal().join('\n')));
    const QString number = server.orders().first().orderId;
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("订票成功咯，现在是否立即去浏览器支付？")});
    QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), number);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + number);
    QVERIFY(flow.modals().texts().filter(QStringLiteral("请不要重复提交订单")).isEmpty());
    QVERIFY(!flow.folder().logEntries(QStringLiteral("重定向")).isEmpty());
}

void BusyTest::repeatRedirectLoopFollowedOnce_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("307") << 307;
    QTest::newRow("308") << 308;
}

// A service that answers the login post with a redirect to itself, again and again: the post
// is followed once per click of 登陆 (the password sent twice, not eleven times), and the step
// stops there, telling the transfer failed.
void BusyTest::repeatRedirectLoopFollowedOnce() {
    QFETCH(int, status);
    Flow flow;
    flow.window().exchange().setStopAfterRetriesForTests(0);
    zsim::Server& server = flow.server();
    server.setRepeatRedirect(QStringLiteral("login post"), 1000, status);
    flow.signIn();
    QVERIFY(!flow.window().exchange().isBusy());
    QCOMPARE(loginPostsAnswered(server), 2);
    QVERIFY(!flow.window().login().accountReady());
    QCOMPARE(flow.panel(2), InetStateText(11));
    flow.signIn();
    QVERIFY(!flow.window().exchange().isBusy());
    QCOMPARE(loginPostsAnswered(server), 4);
    QVERIFY(flow.folder().logEntries(QStringLiteral("重试")).isEmpty());
    // The loop ended, the sign-in goes through.
    server.clearBusy();
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QCOMPARE(loginPostsAnswered(server), 5);
}

void BusyTest::waitedOnStepsGoAtThePace_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("step");
    QTest::newRow("train list") << QStringLiteral("train list") << QStringLiteral("车次列表");
    QTest::newRow("login post") << QStringLiteral("login post") << QStringLiteral("登陆");
    QTest::newRow("login picture") << QStringLiteral("login captcha") << QStringLiteral("验证码");
}

// A step the traveller waits on, busy for good: asked again a second apart (drawn up to 1.2 s)
// for its first three minutes, then after waits that grow from a second to eight.
void BusyTest::waitedOnStepsGoAtThePace() {
    QFETCH(QString, endpoint);
    QFETCH(QString, step);
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    constexpr int kShortSecondMs = 2; // three minutes are 360 ms
    exchange.setStopAfterRetriesForTests(0);
    flow.chooseRoute(kFrom, kTo);
    if (endpoint != QLatin1String("login captcha")) {
        // The picture comes first, at once.
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !flow.window().captcha().isBusy(); }));
    }
    SetSecondMsForTests(Waits::Retry, kShortSecondMs);
    flow.server().setBusy(endpoint, 100000);
    QList<ExchangeNews> seen;
    qint64 secondGrownAt = -1; // the first wait of two seconds or more
    int longWaits = 0;
    const qint64 startedAt = SteadyMs();
    connect(&exchange, &WebExchange::news, this, [&](const ExchangeNews& news) {
        if (news.kind != ExchangeNews::RetryWait || news.step != step)
            return;
        if (!seen.isEmpty() && seen.last().attempt == news.attempt)
            return;
        seen << news;
        if (news.waitMs < 1600)
            return;
        if (secondGrownAt < 0)
            secondGrownAt = SteadyMs();
        // 2 s, 4 s, 8 s, 8 s: enough.
        if (++longWaits == 4)
            QTimer::singleShot(0, &flow.window(), [&] { exchange.stopRetries(); });
    });
    if (endpoint == QLatin1String("train list")) {
        flow.queryTrains();
    } else if (endpoint == QLatin1String("login post")) {
        flow.type("txtUID", QStringLiteral("demo"));
        flow.type("txtPWD", QStringLiteral("demo1234"));
        flow.type("txtRandCode", flow.server().currentLoginCaptcha());
        flow.click("cmdLogin");
    } else {
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    }
    QVERIFY(QTest::qWaitFor([&] { return !exchange.isBusy() && !exchange.retryWaiting(); }, 60000));
    const QList<qint64> waits = drawnWaits(seen, step);
    qsizetype atPace = 0; // the waits before the first grown one
    while (atPace < waits.size() && waits[atPace] < 1600)
        ++atPace;
    --atPace;
    QVERIFY2(atPace >= 2, qPrintable(QString::number(atPace)));
    for (qsizetype i = 0; i < atPace; ++i)
        QVERIFY2(waits[i] >= 1000 && waits[i] <= 1200,
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(waits[i])));
    // The pace holds for three minutes of the step, at least.
    QVERIFY(secondGrownAt >= 0);
    QVERIFY2(secondGrownAt - startedAt >= 180 * kShortSecondMs,
             qPrintable(QString::number(secondGrownAt - startedAt)));
    // Then 1 s, 2 s, 4 s, 8 s, each drawn 0.8 to 1.2 times.
    const QList<qint64> grown = waits.mid(atPace);
    QVERIFY2(grown.size() >= 4, qPrintable(QString::number(grown.size())));
    const qint64 bases[] = {1000, 2000, 4000, 8000};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(grown[i] >= bases[i] * 8 / 10 && grown[i] <= bases[i] * 12 / 10,
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(grown[i])));
    for (qsizetype i = 4; i < grown.size(); ++i)
        QVERIFY(grown[i] <= 9600);
}

void BusyTest::signInAtABusyServiceWithinAMinute_data() {
    QTest::addColumn<quint64>("seed");
    QTest::newRow("seed 3") << quint64(3);
    QTest::newRow("seed 7") << quint64(7);
    QTest::newRow("seed 12") << quint64(12);
}

// Four requests in five answered busy: the sign-in's steps, asked again at the pace, are through
// within a minute of waits, where waits growing to eight seconds took minutes.
void BusyTest::signInAtABusyServiceWithinAMinute() {
    QFETCH(quint64, seed);
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    exchange.setStopAfterRetriesForTests(0);
    flow.server().setBusyRate(0.8, seed);
    qint64 waited = 0;
    int waits = 0;
    int lastAttempt = 0;
    QString lastStep;
    connect(&exchange, &WebExchange::news, this, [&](const ExchangeNews& news) {
        if (news.kind != ExchangeNews::RetryWait ||
            (news.attempt == lastAttempt && news.step == lastStep))
            return;
        lastAttempt = news.attempt;
        lastStep = news.step;
        waited += news.waitMs;
        ++waits;
    });
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(flow.window().login().accountReady());
    QCOMPARE(loginPostsAnswered(flow.server()), 1);
    // Every retry waited a second or a little more; a minute of them at most.
    QVERIFY2(waits >= 4, qPrintable(QString::number(waits)));
    QVERIFY2(waited <= 60000, qPrintable(QStringLiteral("%1 waits, %2 ms").arg(waits).arg(waited)));
    QVERIFY2(waited <= waits * 1200, qPrintable(QString::number(waited)));
    qInfo("%d retries, %lld ms of waits", waits, waited);
}

// The status bar counts the requests of the last minute as the service received them, and says
// when the pace holds the next one back.
void BusyTest::requestRateShown() {
    Flow flow;
    auto* rate = flow.find<QLabel>("lblRequestRate");
    QCOMPARE(rate->text(), QStringLiteral("请求 0/分钟"));
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    const int received = flow.server().requests().size();
    QVERIFY(received >= 4);
    QCOMPARE(rate->text(), QStringLiteral("请求 %1/分钟").arg(received));
    // A whole second: the train list, asked right after a picture, waits for its turn.
    SetSecondMsForTests(Waits::Retry, 1000);
    flow.chooseRoute(kFrom, kTo);
    QTest::qWait(1100);
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    QString whileHeld;
    // The click waits for the window to settle: the label is read while the list is held.
    QTimer::singleShot(300, this, [&] { whileHeld = rate->text(); });
    flow.queryTrains();
    static const QRegularExpression held(
        QStringLiteral("^请求 (\\d+)/分钟，下一请求等待 (\\d\\.\\d) 秒$"));
    const QRegularExpressionMatch match = held.match(whileHeld);
    QVERIFY2(match.hasMatch(), qPrintable(whileHeld));
    QCOMPARE(match.captured(1).toInt(), received + 1);
    QVERIFY(match.captured(2).toDouble() > 0.5 && match.captured(2).toDouble() <= 1.0);
    QVERIFY(QTest::qWaitFor([&] { return flow.rowCount() > 0; }, 10000));
    QCOMPARE(rate->text(), QStringLiteral("请求 %1/分钟").arg(received + 2));
    const QList<qint64> picture = arrivals(flow.server(), "rand=sjrand");
    const QList<qint64> list = arrivals(flow.server(), "queryststrainall");
    QVERIFY(!picture.isEmpty() && list.size() == 1);
    QVERIFY2(list.first() - picture.last() >= 950,
             qPrintable(QString::number(list.first() - picture.last())));
}

ZEMBRIT_TEST_MAIN(BusyTest)
#include "tst_busy.moc"
