// The alert through the window: when the watch finds seats or stops by itself, and on 试提醒,
// the traveller hears the sound theme's alert, the window comes up active, and the desktop
// shows a notification. The notification goes over a real session bus (the test runs under
// dbus-run-session) to a listener here that owns org.freedesktop.Notifications; the sound is
// recorded through the alert's seam, as CI has no sound device.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "base/text/TextHelpers.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/watch/Alert.h"
#include "window/watch/SeatWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace testsupport;

namespace {
const QString kTrain = QStringLiteral("G6011");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kListener = QStringLiteral("notification listener");
} // namespace

// Stands where the desktop's notification service stands and writes down what it is asked.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Call {
        QString app, icon, summary, body;
        uint replaces = 0;
        QVariantMap hints;
        int timeout = -1;
    };
    QList<Call> calls;

  public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        Q_UNUSED(actions);
        calls << Call{app, icon, summary, body, replaces, hints, timeout};
        return uint(40 + calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class AlertTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();
    void calledOut_data();
    void calledOut();
    void bodyCarriesNoMarkup();
    void bodyCutToAReadableLength();
    void withoutSoundDeviceOrNotificationService();

  private:
    bool listen();
    NotificationListener m_listener;
};

// A connection of its own, so that the client's Notify really crosses the bus.
bool AlertTest::listen() {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kListener);
    return bus.isConnected() &&
           bus.registerObject(kPath, &m_listener, QDBusConnection::ExportAllSlots) &&
           bus.registerService(kService);
}

void AlertTest::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session (as CTest does)");
}

void AlertTest::cleanup() {
    m_listener.calls.clear();
    QDBusConnection bus(kListener);
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
}

enum Cause { AlertTest_, SeatsFound, Refused, SignedOut, Unticked };

void AlertTest::calledOut_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("text"); // empty: nobody is called
    QTest::newRow("试提醒") << int(AlertTest_) << QStringLiteral("提醒测试：有票时会这样提醒您");
    QTest::newRow("seats found") << int(SeatsFound) << kTrain + QStringLiteral(" 二等座有票！");
    QTest::newRow("stopped by a refusal")
        << int(Refused) << QStringLiteral("自动查询已停止：服务拒绝了 G6011 的余票查询");
    QTest::newRow("stopped by a lost sign-in")
        << int(SignedOut) << QStringLiteral("自动查询已停止：登录已失效，请重新登陆后再开始");
    QTest::newRow("stopped by the traveller: nobody called") << int(Unticked) << QString();
}

void AlertTest::calledOut() {
    QFETCH(int, cause);
    QFETCH(QString, text);
    QVERIFY(listen());
    Flow flow;
    SeatWatch& watch = flow.window().watch();
    QStringList sounds;
    watch.alert().setSoundPlayerForTests(
        [&](const QString& id, const QString& said) { sounds << id + QLatin1Char('|') + said; });
    if (cause != AlertTest_) {
        SetSecondMsForTests(Waits::Watch, 100);
        flow.find<QSpinBox>("spnWatchSeconds")->setValue(5);
        flow.signIn();
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        flow.clickRow(flow.rowOf(kTrain));
        QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 0));
        QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
        QTest::qWait(500);
        flow.server().clearRequests();
        if (cause == SeatsFound)
            QVERIFY(flow.server().addRelease(kTrain, QStringLiteral("O"), 5, 1));
        flow.click("chkWatch");
        QVERIFY(QTest::qWaitFor(
            [&] { return CountRequests(flow.server(), "queryLeftTicket") >= 1; }, 5000));
    }
    // The traveller is in another window meanwhile.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    switch (cause) {
    case AlertTest_:
        flow.click("cmdAlertTest");
        break;
    case SeatsFound:
        break;
    case Refused:
        flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::Exact1024);
        break;
    case SignedOut:
        flow.server().expireSessions();
        break;
    case Unticked:
        flow.click("chkWatch");
        break;
    }
    if (cause != AlertTest_)
        QVERIFY(QTest::qWaitFor([&] { return !watch.isWatching(); }, 10000));
    if (text.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(m_listener.calls.isEmpty());
        QVERIFY(sounds.isEmpty());
        QVERIFY(!watch.isAlerting());
        return;
    }
    // The notification, over the bus.
    QVERIFY(QTest::qWaitFor([&] { return !m_listener.calls.isEmpty(); }, 5000));
    QCOMPARE(m_listener.calls.size(), 1);
    const NotificationListener::Call& call = m_listener.calls.first();
    QCOMPARE(call.summary, QStringLiteral("Zembrit订票"));
    QCOMPARE(call.body, text);
    QCOMPARE(call.replaces, 0u);
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
    // The sound, asked for once.
    QCOMPARE(sounds, QStringList{Alert::soundEventId() + QLatin1Char('|') + text});
    // The window, raised and active.
    QVERIFY(QTest::qWaitForWindowActive(&flow.window()));
    QVERIFY(flow.window().isVisible());
    QTRY_VERIFY(!watch.isAlerting());
    if (cause == AlertTest_) {
        // Once more: the desktop's notification is replaced, not piled up.
        QTRY_COMPARE(watch.alert().notificationId(), 41u);
        flow.click("cmdAlertTest");
        QVERIFY(QTest::qWaitFor([&] { return m_listener.calls.size() == 2; }, 5000));
        QCOMPARE(m_listener.calls.at(1).replaces, 41u);
        QCOMPARE(sounds.size(), 2);
    } else {
        QCOMPARE(flow.panel(3), text);
    }
}

// The sound theme asked for real with no sound device, and no notification service on the bus:
// the alert still raises the window, the window goes on, and a later alert still reaches a
// notification service that came meanwhile.
void AlertTest::withoutSoundDeviceOrNotificationService() {
    Flow flow;
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    flow.click("cmdAlertTest");
    QVERIFY(QTest::qWaitForWindowActive(&flow.window()));
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    QVERIFY(listen());
    flow.click("cmdAlertTest");
    QVERIFY(QTest::qWaitFor([&] { return m_listener.calls.size() == 1; }, 5000));
    QCOMPARE(m_listener.calls.first().body, QStringLiteral("提醒测试：有票时会这样提醒您"));
}

ZEMBRIT_TEST_MAIN(AlertTest)
// Text that came from an answer may hold tags; a server that reads body markup must not turn
// them into a link or an image.
void AlertTest::bodyCarriesNoMarkup() {
    QVERIFY(listen());
    QWidget window;
    window.show();
    Alert alert(&window);
    alert.setSoundPlayerForTests([](const QString&, const QString&) {});
    alert.call(QStringLiteral("G<img src=\"http://127.0.0.1:1/x\">1 &amp; 二等座有票！"));
    QVERIFY(QTest::qWaitFor([&] { return !m_listener.calls.isEmpty(); }, 5000));
    const QString body = m_listener.calls.first().body;
    QVERIFY2(!body.contains(QLatin1Char('<')) && !body.contains(QLatin1Char('>')) &&
                 !body.contains(QLatin1Char('&')),
             qPrintable(body));
    QCOMPARE(body, QStringLiteral("G＜img src=\"http://127.0.0.1:1/x\"＞1 ＆amp; 二等座有票！"));
}

// A called traveller reads a line, not a whole answer.
void AlertTest::bodyCutToAReadableLength() {
    QVERIFY(listen());
    QWidget window;
    window.show();
    Alert alert(&window);
    QStringList sounded;
    alert.setSoundPlayerForTests(
        [&sounded](const QString&, const QString& text) { sounded << text; });
    const QString huge(7 << 20, QChar(0x62d2));
    alert.call(huge);
    QVERIFY(QTest::qWaitFor([&] { return !m_listener.calls.isEmpty(); }, 5000));
    const QString readable = huge.first(kReadableChars) + QChar(0x2026);
    QCOMPARE(m_listener.calls.first().body, readable);
    QCOMPARE(sounded, QStringList{readable});
}

#include "tst_alert.moc"
