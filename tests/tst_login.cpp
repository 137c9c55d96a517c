// Captcha, sign-in and account details, driven through the window against the stand-in.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QtTest>

using namespace testsupport;

namespace {
// The login post, not the seed request whose address also holds "method=login".
QList<zsim::RecordedRequest> loginPosts(zsim::Server& server) {
    // Arrival order is kept, and the tests lean on that when they take posts[0] as the first try
    // and posts.last() as the latest. The records are copied, so the list stays valid while the
    // server goes on recording.
    QList<zsim::RecordedRequest> found;
    for (const auto& r : server.requests())
        if (r.target.endsWith("/otsweb/loginAction.do?method=login"))
            found << r;
    return found;
}
} // namespace

class LoginTest : public QObject {
    Q_OBJECT
  private slots:
    void captchaClickShowsImageAndFocusesBox_data();
    void captchaClickShowsImageAndFocusesBox();
    void signInFillsPassengerBoxes();
    void contentTypeLineOnlyAfterFirstLoginPost();
    void refusalsShowTheServiceText_data();
    void refusalsShowTheServiceText();
    void emptyFieldsSendNothing_data();
    void emptyFieldsSendNothing();
    void onlySpacesAreBlank_data();
    void onlySpacesAreBlank();
    void missingSeedStopsBeforeThePost();
    void accountPageWithoutMarkers();
    void passwordWithFormCharactersSignsIn();
    void passwordIsNeverWrittenOrShown();
    void busyKeepAliveKeepsTheSignIn_data();
    void busyKeepAliveKeepsTheSignIn();
};

// Six rows: two pictures, each worked by the mouse, Space and Return. A row pairs a picture with
// the box that must take the focus, and with the request address expected for it.
void LoginTest::captchaClickShowsImageAndFocusesBox_data() {
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("key"); // 0: a mouse click
    const QString login = QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand");
    const QString order =
        QStringLiteral("/otsweb/passCodeAction.do?rand=randp&0.17311632469010196");
    QTest::newRow("login") << QByteArray("picRandCode") << QByteArray("txtRandCode") << login << 0;
    QTest::newRow("order") << QByteArray("picPostRandCode") << QByteArray("txtPostRandCode")
                           << order << 0;
    QTest::newRow("login, Space") << QByteArray("picRandCode") << QByteArray("txtRandCode") << login
                                  << int(Qt::Key_Space);
    QTest::newRow("login, Return")
        << QByteArray("picRandCode") << QByteArray("txtRandCode") << login << int(Qt::Key_Return);
    QTest::newRow("order, Space") << QByteArray("picPostRandCode") << QByteArray("txtPostRandCode")
                                  << order << int(Qt::Key_Space);
    QTest::newRow("order, Return") << QByteArray("picPostRandCode") << QByteArray("txtPostRandCode")
                                   << order << int(Qt::Key_Return);
}

// Everything is done twice, because a picture that is already loaded must load again on the next
// click. The checks follow the click with no wait in between, so the picture has to be in place by
// the time the click returns.
void LoginTest::captchaClickShowsImageAndFocusesBox() {
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, box);
    QFETCH(QString, path);
    QFETCH(int, key);
    Flow flow;
    // The order panel is hidden until an order is made; show it so its box can take the focus.
    flow.find<QWidget>("fraConfirmTicket")->show();
    auto* edit = flow.find<QLineEdit>(box.constData());
    auto* pic = flow.find<QLabel>(picture.constData());
    // The old text is there to be lost: the box must be found empty after the click, which would
    // prove nothing had it started empty.
    edit->setText(QStringLiteral("OLD"));
    // An image left on the clipboard by another program would otherwise fail the check at the end
    // of the round.
    QGuiApplication::clipboard()->clear();
    for (int round = 0; round < 2; ++round) {
        if (key == 0) {
            QTest::mouseClick(pic, Qt::LeftButton);
        } else {
            // The picture takes the focus from the keyboard, like any control.
            pic->setFocus(Qt::TabFocusReason);
            // Confirms the picture really holds the focus first, so that finding it in the box
            // afterwards shows the key press moved it.
            QVERIFY(pic->hasFocus());
            QTest::keyClick(pic, Qt::Key(key));
        }
        QVERIFY(!pic->pixmap().isNull());
        QVERIFY(edit->text().isEmpty());
        QVERIFY(edit->hasFocus());
        QCOMPARE(flow.window().captcha().lastAddress(), flow.server().baseAddress() + path);
        // The picture goes straight to its box; the clipboard is the user's.
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
    }
    // What the service received: two loads of the same fixed address.
    const auto loads = RequestsTo(flow.server(), "passCodeAction.do");
    // One load per round and no more: neither opening the window nor moving the focus onto the
    // picture may fetch a captcha by itself.
    QCOMPARE(loads.size(), 2);
    for (const auto& load : loads) {
        QCOMPARE(load.method, QByteArray("GET"));
        QCOMPARE(QString::fromLatin1(load.target), path);
    }
}

void LoginTest::signInFillsPassengerBoxes() {
    Flow flow;
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(flow.window().login().accountReady());
    QCOMPARE(flow.find<QLineEdit>("txtPassEngerName")->text(), QStringLiteral("王小明"));
    QCOMPARE(flow.find<QLineEdit>("txtPassEngerCardNO")->text(),
             QStringLiteral("110105198803142160"));
    QCOMPARE(flow.find<QLineEdit>("txtMobileNO")->text(), QStringLiteral("13900000001"));
    QCOMPARE(flow.find<QLabel>("lblTorrent")->text(), flow.window().login().LoginSeed);
    QVERIFY(!flow.window().login().LoginSeed.isEmpty());
    QVERIFY(flow.modals().seen.isEmpty());
}

// The two sign-ins must share one window. The refused one makes the first login post; the second
// then shows that its seed request carries the Content-Type line, which the very first seed
// request did not have.
void LoginTest::contentTypeLineOnlyAfterFirstLoginPost() {
    Flow flow;
    flow.signIn(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    flow.signIn();
    const auto seeds = RequestsTo(flow.server(), "loginAysnSuggest");
    const auto posts = loginPosts(flow.server());
    // Also guards the indexes below, since a failed QCOMPARE leaves the test before seeds[1] is
    // read.
    QCOMPARE(seeds.size(), 2);
    QVERIFY(!seeds[0].hasHeader("Content-Type"));
    QCOMPARE(seeds[1].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    for (const auto& post : posts)
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The two addresses differ on purpose: the seed request names the login action as its
    // referrer, while the post that follows names the init page.
    QVERIFY(seeds[0].header("Referer").endsWith("/otsweb/loginAction.do?method=login"));
    QVERIFY(posts[0].header("Referer").endsWith("/otsweb/loginAction.do?method=init"));
}

// Each row is wrong in one thing only, so the text in the panel can be traced to it: a good
// password with a bad captcha, then a bad password with the right captcha.
void LoginTest::refusalsShowTheServiceText_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("wrongCaptcha");
    QTest::addColumn<QString>("panel");
    QTest::newRow("wrong captcha") << "demo"
                                   << "demo1234" << true << QStringLiteral("请输入正确的验证码！");
    QTest::newRow("wrong password")
        << "demo"
        << "nope" << false << QStringLiteral("密码输入错误,如果输错次数超过4次，用户将被锁定。");
}

void LoginTest::refusalsShowTheServiceText() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, wrongCaptcha);
    QFETCH(QString, panel);
    Flow flow;
    flow.window().resize(900, 640); // the first size, on a screen larger than the test's own
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    const QString shown = flow.server().currentLoginCaptcha();
    flow.type("txtUID", user);
    flow.type("txtPWD", password);
    flow.type("txtRandCode", wrongCaptcha ? QStringLiteral("0000") : shown);
    flow.click("cmdLogin");
    QCOMPARE(flow.panel(1), panel);
    // The panel widens to show the service's whole text.
    auto* panel1 = flow.find<StatusPanel>("SB_Panel1");
    QTest::qWait(20);
    QVERIFY(panel1->width() >= panel1->logicalDpiX());
    QCOMPARE(panel1->shownText(), panel);
    QVERIFY(!flow.window().login().accountReady());
    // A new captcha came and the box waits for it.
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 2);
    QVERIFY(flow.find<QLineEdit>("txtRandCode")->text().isEmpty());
    QCOMPARE(flow.window().captcha().purpose(), CaptchaImages::Login);
}

// In each row one field is empty or holds only spaces and the other two are filled. No captcha is
// loaded beforehand, so AB12 is just some text that is not blank; it never gets as far as the
// service.
void LoginTest::emptyFieldsSendNothing_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("captcha");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QByteArray>("focus");
    QTest::newRow("no captcha") << "demo"
                                << "demo1234"
                                << "" << QStringLiteral("验证码暂时不支持自动识别，请输入验证码！")
                                << QByteArray("txtRandCode");
    QTest::newRow("blank captcha")
        << "demo"
        << "demo1234"
        << "  " << QStringLiteral("验证码暂时不支持自动识别，请输入验证码！")
        << QByteArray("txtRandCode");
    QTest::newRow("blank user") << "   "
                                << "demo1234"
                                << "AB12" << QStringLiteral("请输入用户名！")
                                << QByteArray("txtUID");
    QTest::newRow("no password") << "demo"
                                 << ""
                                 << "AB12" << QStringLiteral("请输入密码！")
                                 << QByteArray("txtPWD");
}

void LoginTest::emptyFieldsSendNothing() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, captcha);
    QFETCH(QString, notice);
    QFETCH(QByteArray, focus);
    Flow flow;
    flow.type("txtUID", user);
    flow.type("txtPWD", password);
    flow.type("txtRandCode", captcha);
    flow.click("cmdLogin");
    // Comparing the whole list also proves that a single box came up. The ten blanks are part of
    // the notice's text.
    QCOMPARE(flow.modals().texts(), QStringList{notice + QString(10, QLatin1Char(' '))});
    QCOMPARE(CountRequests(flow.server(), "loginAction.do"), 0);
    // The window's own focus: the offscreen platform does not re-activate it after the box.
    QCOMPARE(flow.window().focusWidget(), flow.find<QLineEdit>(focus.constData()));
    // Only the captcha complaint brings a new captcha.
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), focus == "txtRandCode" ? 1 : 0);
}

// Twelve rows: three boxes by four contents. Only plain spaces count as blank. The ideographic
// space, the tab and the no-break space are content, although QString::trimmed() would strip them
// too, so a check built on trimmed() fails nine of the rows.
void LoginTest::onlySpacesAreBlank_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("notice"); // empty: not blank, the sign-in goes on
    const QList<QPair<QByteArray, QString>> boxes = {
        {"txtRandCode", QStringLiteral("验证码暂时不支持自动识别，请输入验证码！")},
        {"txtUID", QStringLiteral("请输入用户名！")},
        {"txtPWD", QStringLiteral("请输入密码！")}};
    for (const auto& [box, notice] : boxes) {
        QTest::addRow("%s, ideographic space", box.constData())
            << box << QStringLiteral("\u3000") << QString();
        QTest::addRow("%s, tab", box.constData()) << box << QStringLiteral("\t") << QString();
        QTest::addRow("%s, no-break space", box.constData())
            << box << QStringLiteral("\u00a0") << QString();
        QTest::addRow("%s, spaces", box.constData()) << box << QStringLiteral("   ") << notice;
    }
}

// All three fields are first filled with values that would sign in, then one of them is
// overwritten. Whatever happens next is therefore due to that one box.
void LoginTest::onlySpacesAreBlank() {
    QFETCH(QByteArray, box);
    QFETCH(QString, content);
    QFETCH(QString, notice);
    Flow flow;
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
    // Tab and the wide spaces arrive as text, as an input method commits them.
    auto* edit = flow.find<QLineEdit>(box.constData());
    edit->setFocus();
    edit->clear();
    QInputMethodEvent typed;
    typed.setCommitString(content);
    QApplication::sendEvent(edit, &typed);
    // Makes sure the box took the character unchanged; otherwise the checks below would be about
    // some other text.
    QCOMPARE(edit->text(), content);
    flow.click("cmdLogin");
    if (notice.isEmpty()) {
        QVERIFY(flow.modals().texts().isEmpty());
        QCOMPARE(CountRequests(flow.server(), "loginAysnSuggest"), 1);
        // What was typed went out as it stood.
        const auto posts = loginPosts(flow.server());
        QCOMPARE(posts.size(), 1);
        // Maps the box on screen to the name its value has in the posted form.
        const char* field = box == "txtUID"   ? "loginUser.user_name"
                            : box == "txtPWD" ? "user.password"
                                              : "randCode";
        const FormPairs pairs = FormDecode(QString::fromUtf8(posts[0].body));
        // Without this flag, a form that lacked the field would pass, since the comparison inside
        // the loop would never run.
        bool found = false;
        for (const auto& [name, value] : pairs)
            if (name == QLatin1String(field)) {
                QCOMPARE(value, content);
                found = true;
            }
        QVERIFY(found);
    } else {
        QCOMPARE(flow.modals().texts(), QStringList{notice + QString(10, QLatin1Char(' '))});
        QCOMPARE(CountRequests(flow.server(), "loginAction.do"), 0);
    }
}

// An empty answer to the seed request must end the sign-in: one notice, no login post, and a panel
// that still says nobody is signed in.
void LoginTest::missingSeedStopsBeforeThePost() {
    Flow flow;
    flow.server().setFault(QStringLiteral("loginAysnSuggest"), zsim::Fault::EmptyBody);
    flow.signIn();
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("登陆种子获取失败！") + QString(10, QLatin1Char(' '))});
    QCOMPARE(loginPosts(flow.server()).size(), 0);
    QCOMPARE(flow.panel(1), QStringLiteral("未登陆"));
}

void LoginTest::accountPageWithoutMarkers() {
    Flow flow;
    // The busy page at every retry too.
    flow.server().setFault(QStringLiteral("editMemberAction"), zsim::Fault::Http500, -1);
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("获取帐户信息失败！") + QString(10, QLatin1Char(' '))});
    QVERIFY(!flow.window().login().accountReady());
    QVERIFY(flow.find<QLineEdit>("txtPassEngerName")->text().isEmpty());
}

void LoginTest::passwordWithFormCharactersSignsIn() {
    Flow flow;
    flow.signIn(QStringLiteral("tricky"), QStringLiteral("a&b=c%d+e f"));
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(flow.window().login().accountReady());
}

void LoginTest::passwordIsNeverWrittenOrShown() {
    const QString password = QStringLiteral("a&b=c%d+e f");
    Flow flow;
    // The refused password is the right one with an X added, so it contains the right one, plain
    // or escaped. The searches below therefore catch a leak from either attempt.
    flow.signIn(QStringLiteral("tricky"), QStringLiteral("a&b=c%d+e fX")); // refused
    flow.signIn(QStringLiteral("tricky"), password);
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    // Runs the timer's handler directly instead of waiting for it, so that whatever it writes is
    // there before the texts are searched.
    flow.window().tmrLisen_Timer();
    // Escaped by hand: & becomes %26, = becomes %3D, % becomes %25, + becomes %2B and the blank
    // %20. A search for the plain password alone would miss a logged form body.
    const QString escaped = QStringLiteral("a%26b%3Dc%25d%2Be%20f");
    for (const QString& secret : {password, escaped}) {
        QVERIFY(!flow.folder().logText().contains(secret));
        QVERIFY(!flow.find<QPlainTextEdit>("txtDebugPrint")->toPlainText().contains(secret));
        QVERIFY(!flow.find<QPlainTextEdit>("txtParameter")->toPlainText().contains(secret));
    }
    // It did reach the service, intact.
    const auto posts = loginPosts(flow.server());
    QVERIFY(posts.last().body.contains("user.password=" + escaped.toLatin1()));
}

void LoginTest::busyKeepAliveKeepsTheSignIn_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("outcome");
    using O = LoginFlow::KeepAliveOutcome;
    QTest::newRow("busy page") << QStringLiteral("busy") << int(O::Failed);
    QTest::newRow("503 busy page") << QStringLiteral("503") << int(O::Failed);
    QTest::newRow("bare 503") << QStringLiteral("bare 503") << int(O::Failed);
    QTest::newRow("dropped") << QStringLiteral("drop") << int(O::Failed);
    QTest::newRow("an empty page") << QStringLiteral("500 page") << int(O::Failed);
    QTest::newRow("signed in") << QString() << int(O::SignedIn);
    // The account page of a lost session is the sign-in form.
    QTest::newRow("the sign-in form") << QStringLiteral("expired") << int(O::SignedOut);
}

// A keep-alive that meets a busy service says nothing about the sign-in: only the service's own
// not-signed-in answer ends it.
void LoginTest::busyKeepAliveKeepsTheSignIn() {
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    Flow flow;
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    const QString step = QStringLiteral("account page");
    if (answer == QLatin1String("busy"))
        flow.server().setBusy(step, 1);
    else if (answer == QLatin1String("503"))
        flow.server().setBusy503(step, 1, 0);
    else if (answer == QLatin1String("bare 503"))
        flow.server().setBare503(step, 1, 0);
    else if (answer == QLatin1String("drop"))
        flow.server().setDrop(step, 1);
    else if (answer == QLatin1String("500 page"))
        flow.server().setFault(QStringLiteral("editMemberAction"), zsim::Fault::EmptyBody);
    else if (answer == QLatin1String("expired"))
        flow.server().expireSessions();
    const auto got = QCoro::waitFor(flow.window().login().KeepAlive());
    QCOMPARE(int(got), outcome);
    const bool lost = outcome == int(LoginFlow::KeepAliveOutcome::SignedOut);
    QCOMPARE(flow.panel(1), lost ? QStringLiteral("未登陆") : QStringLiteral("登陆成功！"));
    QCOMPARE(flow.window().login().accountReady(), !lost);
    QCOMPARE(CountRequests(flow.server(), "editMemberAction"), 2);
}

ZEMBRIT_TEST_MAIN(LoginTest)
#include "tst_login.moc"
