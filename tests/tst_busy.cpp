// The busy service at every step: a busy page, a 503 or a dropped request is asked again after a
// growing wait, a confirmation whose answer was lost is looked up before anything is sent again,
// and a post that creates something leaves once per attempt.
#include "SimServer.h"
#include "net/WebExchange.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace testsupport;

namespace {

// One second of the retry waits in this test: long enough that the growth shows in the
// stand-in's arrival times, short enough for a table of whole bookings.
constexpr int kSecondMs = 100;

enum Kind { BusyPage, Unavailable, Dropped };

// Path parts of each step's requests, as the stand-in receives them.
const QMap<QString, const char*> kPaths = {
    {QStringLiteral("login seed"), "method=loginAysnSuggest"},
    {QStringLiteral("login post"), "loginAction.do?method=login"},
    {QStringLiteral("account page"), "editMemberAction"},
    {QStringLiteral("train list"), "queryststrainall"},
    {QStringLiteral("remaining tickets"), "queryLeftTicket"},
    {QStringLiteral("order request"), "submutOrderRequest"},
    {QStringLiteral("order check"), "checkOrderInfo"},
    {QStringLiteral("queue count"), "getQueueCount"},
};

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

// A whole booking up to the armed confirmation; `autoTry` ticks 自动重试 in the order panel.
void book(Flow& flow, bool autoTry = false) {
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.click("cmdOrder");
    if (autoTry)
        flow.click("chkAutoTry");
    QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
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
    void retriesEndAtTheLimit();
    void ownButtonStopsTheRetries();
    void lostConfirmationAnswerIsFound();
    void droppedConfirmationIsRepeated();
    void unreadableListMeansUnknown();
    void postsLeaveOncePerAttempt_data();
    void postsLeaveOncePerAttempt();
    void lostSessionStopsTheWatch();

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
    // A read without a body that the connection dropped is sent again at once by Qt Network
    // itself; only requests with a body are left to our waits (they must not be sent twice).
    QTest::addColumn<bool>("waited");
    const QStringList withBody = {QStringLiteral("login post"), QStringLiteral("train list"),
                                  QStringLiteral("order request"), QStringLiteral("order check")};
    for (auto it = kPaths.cbegin(); it != kPaths.cend(); ++it) {
        QTest::addRow("%s, busy page", qPrintable(it.key())) << it.key() << int(BusyPage) << true;
        QTest::addRow("%s, 503", qPrintable(it.key())) << it.key() << int(Unavailable) << true;
        QTest::addRow("%s, dropped", qPrintable(it.key()))
            << it.key() << int(Dropped) << withBody.contains(it.key());
    }
}

// Two bad answers in a row at one step: the booking still ends with exactly one order, and the
// step's requests arrive further and further apart.
void BusyTest::everyStepIsAskedAgain() {
    QFETCH(QString, step);
    QFETCH(int, kind);
    QFETCH(bool, waited);
    Flow flow;
    flow.window().exchange().setRetrySecondMsForTests(kSecondMs);
    if (kind == BusyPage)
        flow.server().setBusy(step, 2);
    else if (kind == Unavailable)
        flow.server().setBusy503(step, 2, 0);
    else
        flow.server().setDrop(step, 2);
    book(flow);
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QVERIFY(flow.modals().texts().isEmpty() ||
            flow.modals().texts() ==
                QStringList{QStringLiteral("订票成功咯，现在是否立即去浏览器支付？")});

    const QList<qint64> at = arrivals(flow.server(), kPaths.value(step));
    QVERIFY2(at.size() >= 3, qPrintable(QString::number(at.size())));
    if (!waited)
        return;
    const qint64 first = at[1] - at[0];
    const qint64 second = at[2] - at[1];
    // 1 s then 2 s, each drawn 0.8–1.2 times, and never two requests of a step within a second
    // (measured where they arrive: the first may have waited for its connection longer).
    QVERIFY2(first >= kSecondMs * 8 / 10, qPrintable(QString::number(first)));
    QVERIFY2(second > first, qPrintable(QStringLiteral("%1 then %2").arg(first).arg(second)));
}

// Busy for good: eight retries, then the last answer is read as before and the window is free.
void BusyTest::retriesEndAtTheLimit() {
    Flow flow;
    flow.window().exchange().setRetrySecondMsForTests(5);
    flow.chooseRoute(kFrom, kTo);
    flow.server().setBusy(QStringLiteral("train list"), 100);
    QStringList panels;
    connect(&flow.window().exchange(), &WebExchange::stateText, this,
            [&](const QString& text) { panels << text; });
    flow.queryTrains();
    QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 9);
    QVERIFY(!flow.window().exchange().isBusy());
    QCOMPARE(flow.rowCount(), 0);
    const QStringList retries = panels.filter(QStringLiteral("车次列表：系统忙，第 "));
    QCOMPARE(retries.size(), 8);
    QVERIFY(retries.last().startsWith(QStringLiteral("车次列表：系统忙，第 8 次重试 ")));
    flow.server().clearBusy();
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
}

// The step's own button, or Esc, ends a wait for a retry; nothing more is sent.
void BusyTest::ownButtonStopsTheRetries() {
    for (const bool byEscape : {false, true}) {
        Flow flow;
        flow.window().exchange().setRetrySecondMsForTests(1000);
        flow.chooseRoute(kFrom, kTo);
        flow.server().setBusy(QStringLiteral("train list"), 100);
        QTimer::singleShot(300, [&] {
            QVERIFY(flow.window().exchange().retryWaiting());
            QVERIFY(flow.panel(2).startsWith(QStringLiteral("车次列表：系统忙，第 1 次重试 ")));
            if (!byEscape && !qEnvironmentVariableIsEmpty("ZEMBRIT_SCREENSHOTS"))
                flow.window().grab().save(qEnvironmentVariable("ZEMBRIT_SCREENSHOTS") +
                                          QStringLiteral("/retry-wait.png"));
            // Another step's button is told to wait, and stops nothing.
            flow.click("cmdLogin");
            QVERIFY(flow.window().exchange().retryWaiting());
            if (byEscape)
                QTest::keyClick(&flow.window(), Qt::Key_Escape);
            else
                flow.click("cmdQueryCheCi");
        });
        flow.queryTrains();
        QVERIFY(!flow.window().exchange().isBusy());
        QCOMPARE(flow.panel(2), QStringLiteral("车次列表：已停止重试"));
        QTest::qWait(1500);
        QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 1);
    }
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
    flow.window().exchange().setRetrySecondMsForTests(5);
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
    QTest::newRow("confirmation")
        << QStringLiteral("confirmation")
        << QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue");
    QTest::newRow("login post") << QStringLiteral("login post")
                                << QStringLiteral("/otsweb/loginAction.do?method=login");
}

// A service that reads the request and closes the connection receives it once: the transfer
// fails rather than the network layer sending it again by itself.
void BusyTest::postsLeaveOncePerAttempt() {
    QFETCH(QString, step);
    QFETCH(QString, path);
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
    server.setDrop(step, 1);
    const WebRequest post{server.baseAddress() + path, QStringLiteral("POST"),
                          QStringLiteral("a=1&b=2"), QString(),
                          QStringLiteral("Content-Type: application/x-www-form-urlencoded")};
    const WebAnswer answer = Send(exchange, post);
    QCOMPARE(answer.outcome, WebAnswer::Failed);
    QTest::qWait(300);
    QCOMPARE(CountRequests(server, qPrintable(path.section('/', -1))), 1);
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

ZEMBRIT_TEST_MAIN(BusyTest)
#include "tst_busy.moc"
