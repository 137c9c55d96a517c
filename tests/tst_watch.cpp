// The seat watch through the window against the stand-in: it asks again and again, politely,
// and when the wanted class shows seats it calls the traveller and books up to the captcha.
#include "SimServer.h"
#include "login/LoginFlow.h"
#include "login/LoginParsers.h"
#include "net/WebExchange.h"
#include "order/SeatClassChoice.h"
#include "support/TestSupport.h"
#include "watch/SeatWatch.h"
#include "watch/WatchRules.h"

#include <QtTest>

using namespace testsupport;

namespace {
const QString kTrain = QStringLiteral("G6011");
const QString kBlanks(10, QLatin1Char(' '));
// One second of the interval lasts this long here, so that a 5 s interval waits 0.4 to 0.6 s.
constexpr qint64 kSecondMs = 100;
constexpr int kInterval = 5;
constexpr qint64 kMinGapMs = kInterval * kSecondMs * 8 / 10;

int rowOf(Flow& flow, const QString& train) {
    for (int i = 0; i < flow.rowCount(); ++i) {
        if (flow.cell(i, 5) == train)
            return i;
    }
    return -1;
}

// Signed in, the route's trains listed, the watched train's row clicked, its seats read.
void upToTrain(Flow& flow, const QString& train = kTrain, const QString& from = kFrom,
               const QString& to = kTo) {
    flow.window().watch().setSecondMsForTests(kSecondMs);
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(kInterval);
    flow.signIn();
    QVERIFY(flow.window().login().AccountReady);
    flow.chooseRoute(from, to);
    flow.queryTrains();
    const int row = rowOf(flow, train);
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QVERIFY(!flow.cell(row, 7).isEmpty());
}

QList<zsim::RecordedRequest> watchQueries(Flow& flow) {
    return RequestsTo(flow.server(), "queryLeftTicket");
}

// 二等座 and 无座 sold out now (the class preselected on the row click is 无座); five 二等座 appear
// right after the service answered its `after`-th remaining-ticket query from now on.
void releaseAfter(Flow& flow, const QString& train, int after, bool standingToo = true) {
    QVERIFY(flow.server().setSeats(train, QStringLiteral("二等座"), 0));
    if (standingToo)
        QVERIFY(flow.server().setSeats(train, QStringLiteral("无座"), 0));
    QVERIFY(flow.server().addRelease(train, QStringLiteral("O"), 5, after));
}

void tick(Flow& flow) {
    flow.click("chkWatch");
}

bool waitForQueries(Flow& flow, int count, int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [&] { return watchQueries(flow).size() >= count && !flow.window().exchange().isBusy(); },
        timeoutMs);
}

} // namespace

class WatchTest : public QObject {
    Q_OBJECT
  private slots:
    void rules_data();
    void rules();
    void tickNeedsSignInAndATrain();
    void seatsAppearAfterTheThirdQuery();
    void noClassChosenTakesTheFirstWithSeats();
    void spacingAndBackOff();
    void tickDuringAnotherTransferSendsNothing();
    void stops_data();
    void stops();
    void refusalStopsWithItsReason();
    void labelKeepsItsWidth();
};

void WatchTest::rules_data() {
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("backOff");
    QTest::addColumn<int>("next");
    QTest::newRow("normal answer: the interval") << 40 << 10 << false << 10;
    QTest::newRow("busy: doubled") << 10 << 10 << true << 20;
    QTest::newRow("busy again: doubled again") << 20 << 10 << true << 40;
    QTest::newRow("busy near the top: 600 s") << 400 << 10 << true << 600;
    QTest::newRow("busy at the top stays") << 600 << 10 << true << 600;
    QTest::newRow("interval raised meanwhile") << 10 << 30 << true << 60;
    QTest::newRow("longest interval") << 600 << 600 << true << 600;
}

void WatchTest::rules() {
    QFETCH(int, base);
    QFETCH(int, interval);
    QFETCH(bool, backOff);
    QFETCH(int, next);
    QCOMPARE(NextWatchBaseSeconds(base, interval, backOff), next);
    // Every wait lies in 0.8 to 1.2 times its base, never under the shortest gap.
    for (double draw : {0.0, 0.25, 0.5, 0.999999}) {
        const qint64 wait = WatchWaitMs(next, 1000, draw);
        QVERIFY(wait >= next * 800 && wait <= next * 1200);
        QVERIFY(wait >= WatchMinimumGapMs(interval, 1000));
    }
    QVERIFY(AnswerSaysBusy(QStringLiteral("<h1>系统忙，请稍后再试！</h1>")));
    QVERIFY(!AnswerSaysBusy(QStringLiteral("系统忙")));
    QVERIFY(AnswerSaysSessionLost(
        QStringLiteral("var message = \"您还没有登录或登录已超时，请重新登录！\";")));
    QVERIFY(!AnswerSaysSessionLost(QStringLiteral("登录")));
    QCOMPARE(WatchStateText(12, QStringLiteral("10:42:17")),
             QStringLiteral("已查询 12 次，下次 10:42:17"));
}

void WatchTest::tickNeedsSignInAndATrain() {
    Flow flow;
    auto* box = flow.find<QCheckBox>("chkWatch");
    tick(flow);
    QVERIFY(!box->isChecked());
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！") + kBlanks});
    flow.modals().clear();
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    const int before = watchQueries(flow).size();
    tick(flow);
    QVERIFY(!box->isChecked());
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("请先选择车次！") + kBlanks});
    QTest::qWait(100);
    QCOMPARE(watchQueries(flow).size(), before);
    QVERIFY(!flow.window().watch().isWatching());
}

void WatchTest::seatsAppearAfterTheThirdQuery() {
    Flow flow;
    upToTrain(flow);
    // Only the class the traveller wants counts: 二等座, sold out for now.
    auto* seatType = flow.find<QComboBox>("cmbSeatType");
    flow.server().setLeftTicketGapMs(int(kMinGapMs / 2));
    // 无座 keeps its seats: only the chosen class counts.
    releaseAfter(flow, kTrain, 3, false);
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    seatType->setCurrentIndex(seatType->findText(QStringLiteral("二等座"), Qt::MatchStartsWith));
    QCOMPARE(flow.window().seatChoice().chosenName(), QStringLiteral("二等座"));
    tick(flow);
    QVERIFY(flow.find<QCheckBox>("chkWatch")->isChecked());
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));

    const QList<zsim::RecordedRequest> all = flow.server().requests();
    QCOMPARE(watchQueries(flow).size(), 4);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), 1);
    // Asked, then ordered, then the captcha fetched for the open panel.
    int lastQuery = -1, order = -1, captcha = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].target.contains("queryLeftTicket"))
            lastQuery = i;
        else if (all[i].target.contains("submutOrderRequest"))
            order = i;
        else if (all[i].target.contains("rand=randp"))
            captcha = i;
    }
    QVERIFY(lastQuery < order && order < captcha);
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), kTrain);
    QVERIFY(!flow.find<QLabel>("picPostRandCode")->pixmap().isNull());
    QCOMPARE(QApplication::focusWidget(), flow.find<QWidget>("txtPostRandCode"));
    QCOMPARE(flow.panel(3), kTrain + QStringLiteral(" 二等座有票！"));
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    QCOMPARE(flow.find<QLabel>("lblWatchState")->text(), QStringLiteral("已查询 4 次"));
    QVERIFY(flow.modals().seen.isEmpty());
    // The traveller types four characters and presses 提交: the booking goes on as usual.
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    flow.click("cmdPostOrder");
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
}

void WatchTest::noClassChosenTakesTheFirstWithSeats() {
    // G71 sells neither 硬座 nor 无座: nothing is preselected.
    const QString train = QStringLiteral("G71");
    Flow flow;
    upToTrain(flow, train, QStringLiteral("北京西"), QStringLiteral("郑州东"));
    QVERIFY(flow.server().setSeats(train, QStringLiteral("一等座"), 0));
    QVERIFY(flow.server().setSeats(train, QStringLiteral("二等座"), 0));
    QVERIFY(flow.server().addRelease(train, QStringLiteral("O"), 5, 1));
    QVERIFY(flow.window().seatChoice().chosenName().isEmpty());
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));
    QCOMPARE(watchQueries(flow).size(), 2);
    // 商务座 and 一等座 read "无"; 二等座 is the first class with seats.
    QCOMPARE(flow.window().seatChoice().chosenName(), QStringLiteral("二等座"));
    QCOMPARE(flow.panel(3), train + QStringLiteral(" 二等座有票！"));
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
}

void WatchTest::spacingAndBackOff() {
    Flow flow;
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    SeatWatch& watch = flow.window().watch();
    // Every wait drawn at its shortest: 0.8 times its base.
    watch.setDrawForTests([] { return 0.0; });
    // The service turns away a query sooner than 300 ms after the row's own: the first.
    flow.server().setLeftTicketGapMs(300);
    flow.server().clearRequests();
    // Then a dropped transfer, then normal answers.
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    QCOMPARE(watch.armedWaitMs(), int(2 * kMinGapMs)); // busy: base 10 s
    auto* state = flow.find<QLabel>("lblWatchState");
    QCOMPARE(state->text(), WatchBusyText(2 * kMinGapMs));
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::DropMidBody);
    QVERIFY(waitForQueries(flow, 2));
    QCOMPARE(watch.armedWaitMs(), int(4 * kMinGapMs)); // failed transfer: base 20 s
    QCOMPARE(state->text(), WatchTransferFailedText(4 * kMinGapMs));
    QVERIFY(waitForQueries(flow, 3));
    QCOMPARE(watch.armedWaitMs(), int(kMinGapMs)); // a normal answer: the interval again
    QVERIFY2(state->text().startsWith(QStringLiteral("已查询 3 次，G6011 无票，下次 ")),
             qPrintable(state->text()));
    QVERIFY(waitForQueries(flow, 4));
    QCOMPARE(watch.armedWaitMs(), int(kMinGapMs));
    QVERIFY(watch.isWatching());
    QCOMPARE(watch.queriesSent(), 4);
    flow.click("chkWatch");
    QVERIFY(!watch.isWatching());

    // The service's arrival times: never closer than 0.8 times the interval, and the gaps
    // after the busy page and the failed transfer doubled.
    const QList<zsim::RecordedRequest> asked = watchQueries(flow);
    QCOMPARE(asked.size(), 4);
    const qint64 wanted[] = {2 * kMinGapMs, 4 * kMinGapMs, kMinGapMs};
    for (int i = 1; i < asked.size(); ++i) {
        const qint64 gap = asked[i].arrivedMs - asked[i - 1].arrivedMs;
        QVERIFY2(gap >= wanted[i - 1], qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    QVERIFY(flow.server().journal().filter(QStringLiteral("ms since its last")).size() == 1);

    // Ticked again at once: the first query still keeps its distance from the last one.
    tick(flow);
    QVERIFY(waitForQueries(flow, 5));
    const QList<zsim::RecordedRequest> again = watchQueries(flow);
    QVERIFY(again[4].arrivedMs - again[3].arrivedMs >= kMinGapMs);
    flow.click("chkWatch");
}

void WatchTest::tickDuringAnotherTransferSendsNothing() {
    Flow flow;
    upToTrain(flow);
    SeatWatch& watch = flow.window().watch();
    watch.setDrawForTests([] { return 0.0; });
    releaseAfter(flow, kTrain, 1000);
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    // The traveller's own 查询 is held back past the watch's next tick.
    flow.server().setDelayMs(int(3.5 * kMinGapMs));
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::Delay);
    flow.click("cmdQuery");
    // Back from the held answer: the watch sent nothing meanwhile and counted nothing.
    QCOMPARE(watchQueries(flow).size(), 2);
    QCOMPARE(watch.queriesSent(), 1);
    QVERIFY(watch.isWatching());
    // It tries again at a later tick.
    QVERIFY(waitForQueries(flow, 3));
    QCOMPARE(watch.queriesSent(), 2);
    flow.click("chkWatch");
}

enum StopBy { Untick, OtherRow, ListAgain, Route, Swap, Date, SessionLost, PanelOpened };

void WatchTest::stops_data() {
    QTest::addColumn<int>("by");
    QTest::newRow("untick") << int(Untick);
    QTest::newRow("another row") << int(OtherRow);
    QTest::newRow("查询车次") << int(ListAgain);
    QTest::newRow("route change") << int(Route);
    QTest::newRow("route swapped") << int(Swap);
    QTest::newRow("date change") << int(Date);
    QTest::newRow("session lost") << int(SessionLost);
    QTest::newRow("order panel opened") << int(PanelOpened);
}

void WatchTest::stops() {
    QFETCH(int, by);
    Flow flow;
    upToTrain(flow);
    SeatWatch& watch = flow.window().watch();
    releaseAfter(flow, kTrain, 1000);
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    QVERIFY(watch.isWatching());
    switch (by) {
    case Untick:
        flow.click("chkWatch");
        break;
    case OtherRow:
        flow.clickRow(rowOf(flow, kTrain) == 0 ? 1 : 0);
        break;
    case ListAgain:
        flow.queryTrains();
        break;
    case Route:
        flow.chooseRoute(QStringLiteral("北京西"), kTo);
        break;
    case Swap:
        QTest::mouseClick(flow.find<QLabel>("picSwitch"), Qt::LeftButton);
        break;
    case Date: {
        auto* date = flow.find<QDateEdit>("dtpDate");
        date->setDate(date->date().addDays(1));
        break;
    }
    case SessionLost:
        flow.server().expireSessions();
        QVERIFY(waitForQueries(flow, 2));
        break;
    case PanelOpened:
        flow.click("cmdOrder");
        QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
        break;
    }
    QVERIFY(!watch.isWatching());
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    // A change of what the window shows is named, and a lost sign-in; the traveller's own untick
    // and what follows an order panel need no word.
    QString said = QStringLiteral("已查询 %1 次").arg(watch.queriesSent());
    if (by == OtherRow)
        said = QStringLiteral("已停止：已选择其它车次");
    else if (by == ListAgain)
        said = QStringLiteral("已停止：车次列表已刷新");
    else if (by == Route || by == Swap || by == Date)
        said = QStringLiteral("已停止：出发站、到达站或日期已改变");
    else if (by == SessionLost)
        said = QStringLiteral("已停止：登录已失效，请重新登陆后再开始");
    QCOMPARE(flow.find<QLabel>("lblWatchState")->text(), said);
    // Nothing more is asked: well past the longest wait of the interval.
    const int asked = watchQueries(flow).size();
    QTest::qWait(int(kInterval * kSecondMs * 13 / 10));
    QCOMPARE(watchQueries(flow).size(), asked);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), by == PanelOpened ? 1 : 0);
}

void WatchTest::refusalStopsWithItsReason() {
    Flow flow;
    upToTrain(flow);
    SeatWatch& watch = flow.window().watch();
    releaseAfter(flow, kTrain, 1000);
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    // An answer that is neither seats nor the busy page: asking again cannot mend it.
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::EmptyBody);
    QVERIFY(QTest::qWaitFor([&] { return !watch.isWatching(); }, 10000));
    QCOMPARE(watchQueries(flow).size(), 2);
    auto* state = flow.find<QLabel>("lblWatchState");
    QCOMPARE(state->text(), QStringLiteral("已停止：服务拒绝了查询"));
    QCOMPARE(state->toolTip(), QStringLiteral("服务拒绝了 G6011 的余票查询"));
    QCOMPARE(flow.panel(3), QStringLiteral("自动查询已停止：服务拒绝了 G6011 的余票查询"));
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    QTest::qWait(int(kInterval * kSecondMs * 13 / 10));
    QCOMPARE(watchQueries(flow).size(), 2);
}

void WatchTest::labelKeepsItsWidth() {
    Flow flow;
    auto* state = flow.find<QLabel>("lblWatchState");
    auto* order = flow.find<QWidget>("cmdOrder");
    const int windowWidth = flow.window().width();
    const int minimumWidth = flow.window().minimumSizeHint().width();
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    const QPoint orderAt = order->mapTo(&flow.window(), QPoint(0, 0));
    // The busy page, a failed transfer, seats still sold out, the stop.
    flow.server().setLeftTicketGapMs(int(kMinGapMs / 2));
    flow.clickRow(rowOf(flow, kTrain));
    flow.server().clearRequests();
    QStringList shown;
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    shown << state->text();
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::DropMidBody);
    QVERIFY(waitForQueries(flow, 2));
    shown << state->text();
    QVERIFY(waitForQueries(flow, 3));
    shown << state->text();
    flow.chooseRoute(QStringLiteral("北京西"), kTo);
    shown << state->text();
    QCOMPARE(shown.at(0), WatchBusyText(2 * kMinGapMs));
    QCOMPARE(shown.at(3), QStringLiteral("已停止：出发站、到达站或日期已改变"));
    // Every text the label showed fits it whole, and nothing beside it moved.
    for (const QString& text : std::as_const(shown))
        QVERIFY2(state->fontMetrics().horizontalAdvance(text) <= state->contentsRect().width(),
                 qPrintable(text));
    QCOMPARE(state->minimumWidth(), state->maximumWidth());
    QCOMPARE(order->mapTo(&flow.window(), QPoint(0, 0)), orderAt);
    QCOMPARE(flow.window().width(), windowWidth);
    QVERIFY(flow.window().minimumSizeHint().width() <= minimumWidth);
}

ZEMBRIT_TEST_MAIN(WatchTest)
#include "tst_watch.moc"
