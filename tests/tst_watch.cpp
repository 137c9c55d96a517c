// The seat watch through the window against the stand-in: it asks again and again, politely,
// and when the wanted class shows seats it calls the traveller and books up to the captcha.
#include "SimServer.h"
#include "base/login/LoginParsers.h"
#include "base/net/WebExchange.h"
#include "base/query/TrainListModel.h"
#include "base/watch/WatchRules.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/query/SeatClassChoice.h"
#include "window/watch/SeatWatch.h"

#include <QtTest>

using namespace testsupport;

namespace {
const QString kTrain = QStringLiteral("G6011");
const QString kBlanks(10, QLatin1Char(' '));
// One second of the interval lasts this long here, so that a 5 s interval waits 0.4 to 0.5 s.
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
    SetSecondMsForTests(Waits::Watch, kSecondMs);
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(kInterval);
    flow.signIn();
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(from, to);
    flow.queryTrains();
    const int row = rowOf(flow, train);
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QVERIFY(!flow.cell(row, 7).isEmpty());
}

// A field of a remaining-ticket query, as the service read it.
QString askedField(const zsim::RecordedRequest& r, const char* name) {
    const QString target = QString::fromLatin1(r.target);
    return basesupport::FormValue(FormDecode(target.mid(target.indexOf(QLatin1Char('?')) + 1)),
                                  QString::fromLatin1(name));
}

QList<zsim::RecordedRequest> watchQueries(Flow& flow) {
    return RequestsTo(flow.server(), "queryLeftTicket");
}

// 二等座 and 无座 sold out now (the class preselected on the row click is 二等座); five 二等座
// appear right after the service answered its `after`-th remaining-ticket query from now on.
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

// The gaps between the service's arrival times of the watch's queries, in ms.
QList<qint64> arrivalGaps(Flow& flow) {
    const QList<zsim::RecordedRequest> asked = watchQueries(flow);
    QList<qint64> gaps;
    for (qsizetype i = 1; i < asked.size(); ++i)
        gaps << asked[i].arrivedMs - asked[i - 1].arrivedMs;
    return gaps;
}

QString gapsText(const QList<qint64>& gaps) {
    QStringList texts;
    for (qint64 gap : gaps)
        texts << QString::number(gap);
    return texts.join(QLatin1Char(' '));
}
} // namespace

class WatchTest : public QObject {
    Q_OBJECT
  private slots:
    void rules();
    void busyWaits_data();
    void busyWaits();
    void busyAnswers_data();
    void busyAnswers();
    void tickNeedsSignInAndATrain();
    void seatsAppearAfterTheThirdQuery();
    void classWanted_data();
    void classWanted();
    void busyRunKeepsToTheInterval();
    void retryAfterHoldsTheWatch_data();
    void retryAfterHoldsTheWatch();
    void busyLabelCountsDown();
    void nextTimeIsOnTheServiceClock();
    void tickDuringAnotherTransferSendsNothing();
    void stops_data();
    void stops();
    void refusalStopsWithItsReason();
    void unmendableFailureStops_data();
    void unmendableFailureStops();
    void labelKeepsItsWidth();
    void listWatchBooksTheTrainThatShowedSeats();
    void planOfTwoDatesBooksTheDateWithSeats_data();
    void planOfTwoDatesBooksTheDateWithSeats();
    void windowAndKindsHideTrains();
    void addAllAndOrderChooseTheEntry();
};

void WatchTest::rules() {
    // A wait after an answer lies in 0.8 to 1 times the interval: never beyond it.
    for (int interval : {5, 10, 600}) {
        for (double draw : {0.0, 0.25, 0.5, 0.999999}) {
            const qint64 wait = WatchWaitMs(interval, 1000, draw);
            QVERIFY(wait >= interval * 800 && wait <= interval * 1000);
            QVERIFY(wait >= WatchMinimumGapMs(interval, 1000));
        }
    }
    QVERIFY(AnswerSaysBusy(QStringLiteral("<h1>系统忙，请稍后再试！</h1>")));
    QVERIFY(!AnswerSaysBusy(QStringLiteral("系统忙")));
    QVERIFY(AnswerSaysSessionLost(
        QStringLiteral("var message = \"您还没有登录或登录已超时，请重新登录！\";")));
    QVERIFY(!AnswerSaysSessionLost(QStringLiteral("登录")));
    QCOMPARE(WatchStateText(12, QStringLiteral("10:42:17")),
             QStringLiteral("已查询 12 次，下次 10:42:17"));
}

void WatchTest::busyWaits_data() {
    QTest::addColumn<int>("inARow");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<double>("draw");
    QTest::addColumn<qint64>("wait");
    QTest::newRow("first busy: 1 s, shortest draw") << 1 << 5 << 0 << 0.0 << qint64(800);
    QTest::newRow("first busy: 1 s") << 1 << 5 << 0 << 0.5 << qint64(1000);
    QTest::newRow("second: 2 s") << 2 << 5 << 0 << 0.5 << qint64(2000);
    QTest::newRow("third: 4 s") << 3 << 5 << 0 << 0.5 << qint64(4000);
    QTest::newRow("fourth: the interval, not 8 s") << 4 << 5 << 0 << 0.5 << qint64(4500);
    QTest::newRow("tenth: still the interval") << 10 << 5 << 0 << 0.5 << qint64(4500);
    QTest::newRow("fiftieth: still the interval") << 50 << 5 << 0 << 0.999999 << qint64(5000);
    QTest::newRow("long interval: 8 s") << 4 << 30 << 0 << 0.5 << qint64(8000);
    QTest::newRow("long interval: its own end") << 6 << 30 << 0 << 0.5 << qint64(27000);
    QTest::newRow("Retry-After longer") << 1 << 5 << 20 << 0.5 << qint64(20000);
    QTest::newRow("Retry-After shorter") << 3 << 5 << 1 << 0.5 << qint64(4000);
    QTest::newRow("Retry-After at most 60 s") << 1 << 5 << 600 << 0.5 << qint64(60000);
}

void WatchTest::busyWaits() {
    QFETCH(int, inARow);
    QFETCH(int, interval);
    QFETCH(int, retryAfter);
    QFETCH(double, draw);
    QFETCH(qint64, wait);
    QCOMPARE(WatchBusyWaitMs(inARow, interval, retryAfter, 1000, draw), wait);
}

void WatchTest::busyAnswers_data() {
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");
    const QString page = QStringLiteral("<html><body>系统忙，请稍后再试！</body></html>");
    QTest::newRow("busy page") << true << 200 << page << true;
    QTest::newRow("503 with the busy page") << true << 503 << page << true;
    QTest::newRow("bare 503") << true << 503 << QString() << true;
    QTest::newRow("503 with another page")
        << true << 503 << QStringLiteral("<h1>维护中</h1>") << true;
    QTest::newRow("empty answer") << true << 200 << QString() << true;
    QTest::newRow("blank answer") << true << 200 << QStringLiteral(" \r\n ") << true;
    QTest::newRow("failed transfer") << false << 0 << QString() << true;
    QTest::newRow("seats") << true << 200 << QStringLiteral("<td>有</td>") << false;
    QTest::newRow("a refusal") << true << 200 << QStringLiteral("var message = \"车次不存在\";")
                               << false;
    QTest::newRow("500 page") << true << 500 << QStringLiteral("<h1>500</h1>") << false;
}

// What a watch query's answer is read as: busy ones are asked again; the rest are read.
void WatchTest::busyAnswers() {
    QFETCH(bool, completed);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, busy);
    QCOMPARE(WatchAnswerIsBusy(completed, status, text), busy);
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

void WatchTest::classWanted_data() {
    QTest::addColumn<QString>("train");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("soldOut"); // before the row is clicked
    QTest::addColumn<QString>("chosen");      // by the traveller, before the watch
    QTest::addColumn<int>("queries");
    QTest::addColumn<QString>("booked");
    const QString csn = QStringLiteral("长沙南"), szb = QStringLiteral("深圳北");
    // 二等座 appears after the watch's first query.
    QTest::newRow("nothing chosen, 无座 alone has seats: a seated class is awaited")
        << kTrain << csn << szb << QStringList{"二等座"} << QString() << 2
        << QStringLiteral("二等座");
    QTest::newRow("无座 chosen: booked at once")
        << kTrain << csn << szb << QStringList{"二等座"} << QStringLiteral("无座") << 1
        << QStringLiteral("无座");
    QTest::newRow("nothing chosen, nothing has seats: the first seated class with seats")
        << QStringLiteral("G71") << QStringLiteral("北京西") << QStringLiteral("郑州东")
        << QStringList{"一等座", "二等座"} << QString() << 2 << QStringLiteral("二等座");
}

// A watch without a chosen class wants any seated class; 无座 only when the traveller chose it.
void WatchTest::classWanted() {
    QFETCH(QString, train);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, soldOut);
    QFETCH(QString, chosen);
    QFETCH(int, queries);
    QFETCH(QString, booked);
    Flow flow;
    for (const QString& name : soldOut)
        QVERIFY(flow.server().setSeats(train, name, 0));
    upToTrain(flow, train, from, to);
    if (!chosen.isEmpty()) {
        // Chosen by hand, as the traveller would: away and back.
        QVERIFY(flow.chooseSeat(QStringLiteral("一等座")));
        QVERIFY(flow.chooseSeat(chosen));
    }
    QVERIFY(flow.server().addRelease(train, QStringLiteral("O"), 5, 1));
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));
    QCOMPARE(watchQueries(flow).size(), queries);
    QCOMPARE(flow.window().seatChoice().chosenName(), booked);
    QCOMPARE(flow.panel(3), train + QLatin1Char(' ') + booked + QStringLiteral("有票！"));
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), booked);
}

// Busy pages, a bare 503, an empty answer and a failed transfer in a row: the watch goes on, each
// wait grows from the service's shortest spacing and none is longer than the interval, as the
// service's own arrival times show.
void WatchTest::busyRunKeepsToTheInterval() {
    Flow flow;
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    SeatWatch& watch = flow.window().watch();
    watch.setDrawForTests([] { return 0.0; });
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    flow.server().setBusy(QStringLiteral("remaining tickets"), 2);
    // A bare 503, without the busy page's words.
    flow.server().setBare503(QStringLiteral("remaining tickets"), 1, 0);
    // The fourth answer empty, the fifth cut off in its body.
    int seen = 0;
    QObject::connect(
        &flow.server(), &zsim::Server::journaled, &flow.window(), [&](const QString& line) {
            if (!line.contains(QLatin1String("queryLeftTicket")))
                return;
            ++seen;
            if (seen == 3)
                flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::EmptyBody);
            else if (seen == 4)
                flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::DropMidBody);
        });
    auto* state = flow.find<QLabel>("lblWatchState");
    QStringList shown;
    QList<qint64> armed;
    tick(flow);
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(waitForQueries(flow, i));
        shown << state->text();
        armed << watch.armedWaitMs();
    }
    QVERIFY(watch.isWatching());
    QVERIFY(flow.find<QCheckBox>("chkWatch")->isChecked());
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(waitForQueries(flow, 7));
    flow.click("chkWatch");
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("系统忙，")), qPrintable(shown.join('|')));
    QVERIFY2(shown.at(2).startsWith(QStringLiteral("系统忙，")), qPrintable(shown.join('|')));
    QVERIFY2(shown.at(3).startsWith(QStringLiteral("系统忙，")), qPrintable(shown.join('|')));
    QVERIFY2(shown.at(4).startsWith(QStringLiteral("传输失败，")), qPrintable(shown.join('|')));
    QVERIFY2(shown.at(5).startsWith(QStringLiteral("已查询 6 次，G6011 无票，下次 ")),
             qPrintable(shown.join('|')));

    // Busy 1, 2, 4 s (drawn at 0.8: 0.8, 1.6, 3.2), the first two raised to the service's
    // spacing of 2 s; then the interval's 4 s, never 8. Each wait counts from the moment its
    // query left, so the service sees none longer than the interval.
    const qint64 interval = kInterval * kSecondMs;
    QCOMPARE(armed.size(), 6);
    QVERIFY2(armed[2] > armed[1] && armed[3] > armed[2] && armed[5] <= interval,
             qPrintable(gapsText(armed)));
    const QList<qint64> gaps = arrivalGaps(flow);
    QCOMPARE(gaps.size(), 6);
    for (qint64 gap : gaps)
        QVERIFY2(gap <= interval, qPrintable(gapsText(gaps)));

    // Ticked again at once: the first query still keeps its distance from the last one.
    tick(flow);
    QVERIFY(waitForQueries(flow, 8));
    const QList<zsim::RecordedRequest> again = watchQueries(flow);
    QVERIFY(again[7].arrivedMs - again[6].arrivedMs >= kMinGapMs);
    flow.click("chkWatch");
}

void WatchTest::retryAfterHoldsTheWatch_data() {
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<qint64>("held"); // ms of the test's clock
    QTest::newRow("8 s") << 8 << qint64(8 * kSecondMs);
    QTest::newRow("600 s: 60 s at most") << 600 << qint64(60 * kSecondMs);
}

// A 503 with a Retry-After longer than the interval holds the next query that long, and
// no longer than 60 s.
void WatchTest::retryAfterHoldsTheWatch() {
    QFETCH(int, retryAfter);
    QFETCH(qint64, held);
    Flow flow;
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    SeatWatch& watch = flow.window().watch();
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    flow.server().setBusy503(QStringLiteral("remaining tickets"), 1, retryAfter);
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    QVERIFY2(watch.armedWaitMs() <= held && watch.armedWaitMs() >= held - 100,
             qPrintable(QString::number(watch.armedWaitMs())));
    if (held <= 1000) {
        QVERIFY(waitForQueries(flow, 2));
        QVERIFY2(arrivalGaps(flow).at(0) >= held, qPrintable(gapsText(arrivalGaps(flow))));
    }
    QVERIFY(watch.isWatching());
    flow.click("chkWatch");
}

// The busy label counts its seconds down.
void WatchTest::busyLabelCountsDown() {
    Flow flow;
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    SetSecondMsForTests(Waits::Watch, 1000);
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    flow.server().setBusy503(QStringLiteral("remaining tickets"), 1, 3);
    auto* state = flow.find<QLabel>("lblWatchState");
    QStringList shown;
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (shown.isEmpty() || shown.last() != state->text())
                shown << state->text();
            return watchQueries(flow).size() >= 2;
        },
        6000));
    flow.click("chkWatch");
    const QStringList counted{QStringLiteral("系统忙，3 秒后再查"),
                              QStringLiteral("系统忙，2 秒后再查"),
                              QStringLiteral("系统忙，1 秒后再查")};
    for (const QString& text : counted)
        QVERIFY2(shown.contains(text), qPrintable(shown.join('|')));
    QVERIFY(shown.indexOf(counted[0]) < shown.indexOf(counted[1]));
    QVERIFY(shown.indexOf(counted[1]) < shown.indexOf(counted[2]));
}

// 下次 is a time of the service's clock, whatever ours says.
void WatchTest::nextTimeIsOnTheServiceClock() {
    Flow flow;
    flow.server().setClockOffsetMs(-7300);
    upToTrain(flow);
    releaseAfter(flow, kTrain, 1000);
    SeatWatch& watch = flow.window().watch();
    SetSecondMsForTests(Waits::Watch, 1000);
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(waitForQueries(flow, 1));
    const QString text = flow.find<QLabel>("lblWatchState")->text();
    const QString prefix = QStringLiteral("已查询 1 次，G6011 无票，下次 ");
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    const QTime shown = QTime::fromString(text.mid(prefix.size()), QStringLiteral("hh:mm:ss"));
    QVERIFY(shown.isValid());
    const QTime service =
        QDateTime::fromMSecsSinceEpoch(flow.server().serviceNowMs() + watch.armedWaitMs()).time();
    QVERIFY2(std::abs(shown.secsTo(service)) <= 1,
             qPrintable(shown.toString() + QLatin1Char(' ') + service.toString()));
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
    const QString watchedDate = flow.find<QDateEdit>("dtpDate")->date().toString(Qt::ISODate);
    const QString watchedNo = flow.cell(rowOf(flow, kTrain), 6);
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
    // The watch asks its train by its key: another row checked, the list asked again, another
    // route or date shown change nothing it asks.
    const bool goesOn =
        by == OtherRow || by == ListAgain || by == Route || by == Swap || by == Date;
    if (goesOn) {
        QVERIFY(watch.isWatching());
        QVERIFY(flow.find<QCheckBox>("chkWatch")->isChecked());
        // Its own train on its own date, asked twice more (a row clicked asks that row once).
        const auto ofWatched = [&] {
            int count = 0;
            for (const zsim::RecordedRequest& r : watchQueries(flow))
                count += askedField(r, "orderRequest.train_date") == watchedDate &&
                         askedField(r, "orderRequest.train_no") == watchedNo;
            return count;
        };
        const int before = ofWatched();
        QVERIFY(QTest::qWaitFor([&] { return ofWatched() >= before + 2; }, 10000));
        QVERIFY(watch.isWatching());
        flow.click("chkWatch");
        QVERIFY(!watch.isWatching());
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
        return;
    }
    QVERIFY(!watch.isWatching());
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    // A lost sign-in is named; the traveller's own untick and what follows an order panel need
    // no word.
    QString said = QStringLiteral("已查询 %1 次").arg(watch.queriesSent());
    if (by == SessionLost)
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
    // An answer that is neither seats nor busy: asking again cannot mend it.
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::Exact1024);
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

void WatchTest::unmendableFailureStops_data() {
    QTest::addColumn<int>("fault");
    QTest::newRow("refused redirect") << int(zsim::Fault::OffOrigin);
    QTest::newRow("over the size bound") << int(zsim::Fault::Oversize);
    QTest::newRow("undecodable body") << int(zsim::Fault::BadEncoding);
}

// A failed transfer that the next query would meet again stops the watch with its reason, and
// the traveller is called: it is no busy service to wait out.
void WatchTest::unmendableFailureStops() {
    QFETCH(int, fault);
    Flow flow;
    upToTrain(flow);
    SeatWatch& watch = flow.window().watch();
    releaseAfter(flow, kTrain, 1000);
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault(fault), -1);
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(QTest::qWaitFor([&] { return !watch.isWatching(); }, 10000));
    auto* state = flow.find<QLabel>("lblWatchState");
    QVERIFY2(state->text().startsWith(QStringLiteral("已停止：余票查询失败：")),
             qPrintable(state->text()));
    QVERIFY2(flow.panel(3).startsWith(QStringLiteral("自动查询已停止：余票查询失败：")),
             qPrintable(flow.panel(3)));
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    QTest::qWait(int(kInterval * kSecondMs * 13 / 10));
    QCOMPARE(watchQueries(flow).size(), 1);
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
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::None);
    flow.server().expireSessions();
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 10000));
    shown << state->text();
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("系统忙，")), qPrintable(shown.at(0)));
    QCOMPARE(shown.at(3), QStringLiteral("已停止：登录已失效，请重新登陆后再开始"));
    // The words of a plan's entry that left it fit too.
    shown << WatchEntryPassedText({{QStringLiteral("2026-12-31"), QString(), QString(),
                                    QStringLiteral("5l000D310100"), QStringLiteral("D3101")},
                                   {}})
          << QStringLiteral("G6011 已不在车次列表中，已移出监视列表");
    // Every text the label showed fits it whole, and nothing beside it moved.
    for (const QString& text : std::as_const(shown))
        QVERIFY2(state->fontMetrics().horizontalAdvance(text) <= state->contentsRect().width(),
                 qPrintable(text));
    QCOMPARE(state->minimumWidth(), state->maximumWidth());
    QCOMPARE(order->mapTo(&flow.window(), QPoint(0, 0)), orderAt);
    QCOMPARE(flow.window().width(), windowWidth);
    QVERIFY(flow.window().minimumSizeHint().width() <= minimumWidth);
}

// A watch of 监视列表 asks each train by its key while the check mark stays where the traveller
// left it; each asked row shows its answer, and the train that showed seats is checked and
// booked with its first wanted class.
void WatchTest::listWatchBooksTheTrainThatShowedSeats() {
    Flow flow;
    upToTrain(flow);
    const QString booked = QStringLiteral("G1001");
    QVERIFY(flow.chooseSeat(QStringLiteral("一等座")));
    flow.click("cmdWatchAdd");
    flow.clickRow(rowOf(flow, booked));
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.click("cmdWatchAdd");
    QVERIFY(flow.chooseSeat(QStringLiteral("一等座")));
    flow.click("cmdWatchAdd");
    QCOMPARE(flow.find<QListWidget>("lstWatchTrains")->count(), 2);
    // A train that is not watched stays checked while the watch runs.
    const int unwatched = rowOf(flow, QStringLiteral("D927"));
    QVERIFY(unwatched >= 0);
    flow.clickRow(unwatched);
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("一等座"), 0));
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 7));
    QList<int> checkedWhenAsked, shownAsAsked;
    QObject::connect(&flow.window().exchange(), &WebExchange::transferStarted, &flow.window(),
                     [&](const QString& address) {
                         if (!address.contains(QLatin1String("queryLeftTicket")))
                             return;
                         checkedWhenAsked << flow.window().query().CheckedRow();
                         const int asked = flow.window().trains().askedRow();
                         shownAsAsked << asked;
                         if (asked > 0 && !flow.find<QTreeView>("lstvCheCi")
                                               ->model()
                                               ->index(asked - 1, 5)
                                               .data(TrainListModel::AskedRole)
                                               .toBool())
                             shownAsAsked << -1;
                     });
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));

    QCOMPARE(checkedWhenAsked, (QList<int>{unwatched + 1, unwatched + 1}));
    // Each train asked is the row the list shows as asked; none once the watch ended.
    QCOMPARE(shownAsAsked, (QList<int>{rowOf(flow, kTrain) + 1, rowOf(flow, booked) + 1}));
    QCOMPARE(flow.window().trains().askedRow(), 0);
    // The first train's row shows what its answer read, though it was never checked.
    QCOMPARE(flow.cell(rowOf(flow, kTrain), 11), QStringLiteral("7"));
    QCOMPARE(flow.window().query().CheckedRow(), rowOf(flow, booked) + 1);
    QCOMPARE(flow.window().context().TrainNO, flow.cell(rowOf(flow, booked), 6));
    const QList<zsim::RecordedRequest> orders = RequestsTo(flow.server(), "submutOrderRequest");
    QCOMPARE(orders.size(), 1);
    QString ordered;
    for (const auto& [name, value] : FormDecode(QString::fromLatin1(orders[0].body)))
        ordered = name == QLatin1String("station_train_code") ? value : ordered;
    QCOMPARE(ordered, booked);
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), booked);
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), QStringLiteral("二等座"));
    QCOMPARE(flow.panel(3), booked + QStringLiteral(" 二等座有票！"));
    QVERIFY(flow.modals().seen.isEmpty());
}

namespace {
QString bodyField(const zsim::RecordedRequest& r, const char* name) {
    return basesupport::FormValue(FormDecode(QString::fromUtf8(r.body)), QString::fromLatin1(name));
}
} // namespace

// Entries on two dates; seats come only on the second. The list shows the first date all along,
// and the second date's train is booked: the order request, the check and the confirmation carry
// its date, and its seat is taken from that date.
void WatchTest::planOfTwoDatesBooksTheDateWithSeats_data() {
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("answered") << false;
    // Found among the unfinished orders as this train on the second date, not the list's.
    QTest::newRow("answer lost, found in the unfinished orders") << true;
}

void WatchTest::planOfTwoDatesBooksTheDateWithSeats() {
    QFETCH(bool, answerLost);
    Flow flow;
    upToTrain(flow);
    auto* day = flow.find<QDateEdit>("dtpDate");
    const QDate first = day->date(), second = first.addDays(1);
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.click("cmdWatchAdd");
    day->setDate(second);
    flow.queryTrains();
    flow.clickRow(rowOf(flow, kTrain));
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.click("cmdWatchAdd");
    day->setDate(first);
    flow.queryTrains();
    auto* list = flow.find<QListWidget>("lstWatchTrains");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(),
             first.toString(QStringLiteral("MM-dd ")) + kTrain + QStringLiteral("：二等座"));
    QCOMPARE(list->item(1)->text(),
             second.toString(QStringLiteral("MM-dd ")) + kTrain + QStringLiteral("：二等座"));
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 0));
    // After the watch's first answer, on the second date alone.
    QVERIFY(flow.server().addRelease(kTrain, QStringLiteral("O"), 5, 1, second));
    QTest::qWait(int(kMinGapMs));
    flow.server().clearRequests();
    tick(flow);
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000));
    QVERIFY(SettlingApplication::settle());
    const QList<zsim::RecordedRequest> asked = watchQueries(flow);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(askedField(asked[0], "orderRequest.train_date"), first.toString(Qt::ISODate));
    QCOMPARE(askedField(asked[1], "orderRequest.train_date"), second.toString(Qt::ISODate));
    // The list still shows the first date; the order panel the second.
    QCOMPARE(day->date(), first);
    QVERIFY(flow.rowCount() > 0);
    QCOMPARE(flow.find<QLabel>("lblTrainDate")->text(), second.toString(Qt::ISODate));
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), kTrain);
    QCOMPARE(flow.panel(3), kTrain + QStringLiteral(" 二等座有票！"));
    if (answerLost) {
        flow.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
        flow.server().setWaitTimeKnowsNoOrder(true);
    }
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QVERIFY(SettlingApplication::settle());
    const QString date = second.toString(Qt::ISODate);
    const auto orders = RequestsTo(flow.server(), "submutOrderRequest");
    QCOMPARE(orders.size(), 1);
    QCOMPARE(bodyField(orders[0], "train_date"), date);
    QCOMPARE(bodyField(orders[0], "station_train_code"), kTrain);
    const auto checks = RequestsTo(flow.server(), "checkOrderInfo");
    QCOMPARE(checks.size(), 1);
    QCOMPARE(bodyField(checks[0], "orderRequest.train_date"), date);
    const auto confirms = RequestsTo(flow.server(), "confirmSingleForQueue");
    QCOMPARE(confirms.size(), 1);
    QCOMPARE(bodyField(confirms[0], "orderRequest.train_date"), date);
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.server().orders().first().date, date);
    QCOMPARE(flow.server().seatsLeft(kTrain, QStringLiteral("二等座"), second), 4);
    QCOMPARE(flow.server().seatsLeft(kTrain, QStringLiteral("二等座"), first), 0);
    if (answerLost) {
        // The baseline during the armed delay and the search after the lost answer.
        QVERIFY(CountRequests(flow.server(), "queryMyOrderNotComplete") >= 2);
        QCOMPARE(flow.panel(3),
                 QStringLiteral("请牢记订单号：") + flow.server().orders().first().orderId);
    }
}

// "06:00--12:00" asks the trains leaving then; an unticked kind hides its trains and says how
// many; with every kind ticked nothing is hidden.
void WatchTest::windowAndKindsHideTrains() {
    Flow flow;
    const QString from = QStringLiteral("上海虹桥"), to = QStringLiteral("杭州东");
    flow.chooseRoute(from, to);
    flow.queryTrains();
    const int wholeDay = flow.rowCount();
    auto* range = flow.find<QComboBox>("cmbShiJian");
    QCOMPARE(range->count(), 5);
    range->setCurrentIndex(range->findText(QStringLiteral("06:00--12:00")));
    flow.queryTrains();
    const auto lists = RequestsTo(flow.server(), "queryststrainall");
    QVERIFY(lists.last().body.endsWith("&starttime=06%3A00--12%3A00"));
    QVERIFY(flow.rowCount() > 0 && flow.rowCount() < wholeDay);
    QStringList codes;
    for (int i = 0; i < flow.rowCount(); ++i) {
        QVERIFY2(flow.cell(i, 3) >= QStringLiteral("06:00") &&
                     flow.cell(i, 3) < QStringLiteral("12:00"),
                 qPrintable(flow.cell(i, 3)));
        codes << flow.cell(i, 5);
    }
    QVERIFY(codes.contains(QStringLiteral("D3125")));
    auto* view = flow.find<QTreeView>("lstvCheCi");
    auto* hidden = flow.find<QLabel>("lblKindHidden");
    QCOMPARE(hidden->text(), QString());
    flow.find<QCheckBox>("chkKindD")->setChecked(false);
    for (int i = 0; i < flow.rowCount(); ++i)
        QCOMPARE(view->isRowHidden(i, QModelIndex()), codes[i].startsWith(QLatin1Char('D')));
    QCOMPARE(hidden->text(), QStringLiteral("已隐藏 1 个车次"));
    flow.find<QCheckBox>("chkKindGC")->setChecked(false);
    int fast = 0;
    for (const QString& code : std::as_const(codes))
        fast += code.startsWith(QLatin1Char('G')) || code.startsWith(QLatin1Char('D'));
    QVERIFY(fast < codes.size()); // a K train leaves then too, and stays shown
    QCOMPARE(hidden->text(), QStringLiteral("已隐藏 %1 个车次").arg(fast));
    // The list asked again keeps hiding them.
    flow.queryTrains();
    QCOMPARE(hidden->text(), QStringLiteral("已隐藏 %1 个车次").arg(fast));
    for (const char* kind : {"chkKindGC", "chkKindD"})
        flow.find<QCheckBox>(kind)->setChecked(true);
    QCOMPARE(hidden->text(), QString());
    for (int i = 0; i < flow.rowCount(); ++i)
        QVERIFY(!view->isRowHidden(i, QModelIndex()));
}

// 全部加入 adds the trains the list shows, in its order; the first with seats books. Moved up,
// another entry books first.
void WatchTest::addAllAndOrderChooseTheEntry() {
    Flow flow;
    upToTrain(flow);
    flow.find<QCheckBox>("chkKindD")->setChecked(false);
    flow.click("cmdWatchAddAll");
    auto* list = flow.find<QListWidget>("lstWatchTrains");
    QStringList shown;
    for (int i = 0; i < flow.rowCount(); ++i) {
        if (!flow.cell(i, 5).startsWith(QLatin1Char('D')))
            shown << flow.cell(i, 5);
    }
    QCOMPARE(list->count(), shown.size());
    QVERIFY(shown.size() >= 3);
    const QString day = flow.find<QDateEdit>("dtpDate")->date().toString(QStringLiteral("MM-dd "));
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(list->item(i)->text(), day + shown[i] + QStringLiteral("：任一有票席别"));
    const auto bookedWhenWatched = [&] {
        QTest::qWait(int(kMinGapMs));
        tick(flow);
        return QTest::qWaitFor([&] { return !flow.window().watch().isWatching(); }, 15000) &&
               SettlingApplication::settle();
    };
    QVERIFY(bookedWhenWatched());
    auto orders = RequestsTo(flow.server(), "submutOrderRequest");
    QCOMPARE(orders.size(), 1);
    QCOMPARE(bodyField(orders[0], "station_train_code"), shown[0]);
    flow.click("cmdCancel");
    // The third entry moved to the top books first.
    list->setCurrentRow(2);
    flow.click("cmdWatchUp");
    flow.click("cmdWatchUp");
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(flow.window().watch().watchList().first().key.trainCode, shown[2]);
    flow.click("cmdWatchDown");
    flow.click("cmdWatchUp");
    QCOMPARE(list->item(0)->text(), day + shown[2] + QStringLiteral("：任一有票席别"));
    QCOMPARE(list->item(1)->text(), day + shown[0] + QStringLiteral("：任一有票席别"));
    QVERIFY(bookedWhenWatched());
    orders = RequestsTo(flow.server(), "submutOrderRequest");
    QCOMPARE(orders.size(), 2);
    QCOMPARE(bodyField(orders[1], "station_train_code"), shown[2]);
}

ZEMBRIT_TEST_MAIN(WatchTest)
#include "tst_watch.moc"
