// Being first when a sale opens, through the window against the stand-in: the service's clock
// read from its answers, a watch that starts at a moment of that clock, several trains and
// classes watched in turn, and an alert that lasts until the traveller comes back.
#include "SimServer.h"
#include "base/core/ServiceClock.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/watch/SeatWatch.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

using namespace testsupport;

namespace {
const QString kTrain = QStringLiteral("G6011");

void listRoute(Flow& flow) {
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(5);
    flow.signIn();
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
}

// The moment is one of the service's clock, in ms since the epoch; the field shows it as local
// date and time.
void setStart(Flow& flow, qint64 serviceMs) {
    flow.find<QCheckBox>("chkWatchStart")->setChecked(true);
    flow.find<QDateTimeEdit>("dteWatchStart")
        ->setDateTime(QDateTime::fromMSecsSinceEpoch(serviceMs));
}

// The offset the window shows, in ms (service = ours + offset).
qint64 shownOffsetMs(const QString& text, bool* ok) {
    // Group 1 says whether our clock is fast or slow, group 2 by how many seconds, always with two
    // decimals.
    static const QRegularExpression figure(
        QStringLiteral("^服务器时间 \\d\\d:\\d\\d:\\d\\d，本机(快|慢) (\\d+\\.\\d\\d) 秒$"));
    const QRegularExpressionMatch m = figure.match(text);
    *ok = m.hasMatch();
    // Without a match the capture is empty and the result is 0, which looks like a real offset, so
    // callers must check ok first. "快 7.30" gives 7300 and then -7300, because a fast clock of
    // ours means the service is behind.
    const qint64 ms = std::llround(m.captured(2).toDouble() * 1000);
    return m.captured(1) == QStringLiteral("快") ? -ms : ms;
}
} // namespace

class SaleStartTest : public QObject {
    Q_OBJECT
  private slots:
    void serviceClock_data();
    void serviceClock();
    void startsAtTheSaleSecond();
    void severalTrainsInTurn();
    void busyKeepAlive_data();
    void busyKeepAlive();
    void saleOnABusyDay_data();
    void saleOnABusyDay();
    void alertLastsUntilTheWindowIsActive();
    void keepAlivesKeepThePace();
    void calledTenMinutesBefore_data();
    void calledTenMinutesBefore();
};

// Before a sale the watch times keep-alives to sharpen the service's clock: never two requests
// of the window within a second, however the timing would have them.
void SaleStartTest::keepAlivesKeepThePace() {
    Flow flow;
    zsim::Server& server = flow.server();
    server.setClockOffsetMs(-7300);
    listRoute(flow);
    flow.clickRow(flow.rowOf(kTrain));
    // A second of the pace, shortened, yet far longer than the keep-alives' own spacing.
    constexpr qint64 kPaceMs = 400;
    SetSecondMsForTests(Waits::Retry, kPaceMs);
    const qsizetype before = server.journal().size();
    setStart(flow, server.serviceNowMs() + 40000);
    flow.click("chkWatch");
    QVERIFY(flow.window().watch().isWaitingForStart());
    // How many keep-alives come depends on how soon the clock's estimate is sharp; a loaded
    // machine may send fewer in the time, and what counts is their spacing below.
    (void)QTest::qWaitFor([&] { return CountRequests(server, "editMemberAction") >= 5; }, 30000);
    flow.click("chkWatch");
    QVERIFY(!flow.window().watch().isWatching());
    const QList<qint64> times = server.journalTimesMs();
    const QStringList lines = server.journal();
    int keepAlives = 0;
    for (qsizetype i = before; i < lines.size(); ++i) {
        keepAlives += lines[i].contains(QLatin1String("editMemberAction")) ? 1 : 0;
        if (i == before)
            continue;
        // Where they arrive, give or take the event loop's turn.
        QVERIFY2(
            times[i] - times[i - 1] >= kPaceMs * 9 / 10,
            qPrintable(QStringLiteral("%1 ms: %2").arg(times[i] - times[i - 1]).arg(lines[i])));
    }
    QVERIFY2(keepAlives >= 2, qPrintable(QString::number(keepAlives)));
}

void SaleStartTest::calledTenMinutesBefore_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("not signed in") << false;
    QTest::newRow("signed in") << true;
}

// A sign-in on a busy day takes minutes: ten minutes before the start time, a traveller not yet
// signed in is called.
void SaleStartTest::calledTenMinutesBefore() {
    QFETCH(bool, signedIn);
    Flow flow;
    if (signedIn)
        flow.signIn();
    QCOMPARE(flow.window().login().accountReady(), signedIn);
    const QString call = QStringLiteral("距开售还有 10 分钟，尚未登陆");
    setStart(flow, flow.server().serviceNowMs() + 10 * 60 * 1000 + 1500);
    QTest::qWait(300);
    QVERIFY(flow.panel(3) != call);
    if (signedIn) {
        QTest::qWait(2500);
        QVERIFY(flow.panel(3) != call);
        QVERIFY(!flow.window().watch().isAlerting());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(flow.panel(3), call, 5000);
    // Unticked, nothing is called.
    flow.find<QCheckBox>("chkWatchStart")->setChecked(false);
}

// The offsets are not whole seconds although HTTP dates are, so the clock has to find the fraction
// from several answers. The held rows widen the gap between sending and receiving, which makes
// each answer less telling.
void SaleStartTest::serviceClock_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("delay");
    QTest::newRow("7.3 s behind") << qint64(-7300) << 0;
    QTest::newRow("3.6 s ahead") << qint64(3600) << 0;
    QTest::newRow("7.3 s behind, answers held 100 ms") << qint64(-7300) << 100;
    QTest::newRow("3.6 s ahead, answers held 100 ms") << qint64(3600) << 100;
}

void SaleStartTest::serviceClock() {
    QFETCH(qint64, offset);
    QFETCH(int, delay);
    Flow flow;
    // Set before signing in, so that all the answers the clock learns from share one offset.
    flow.server().setClockOffsetMs(offset);
    auto* label = flow.find<QLabel>("lblServerTime");
    QCOMPARE(label->text(), QStringLiteral("服务器时间未知（尚无服务器应答）"));
    // Every answer is dated by the stand-in's clock, between its request and its arrival.
    int dated = 0, misdated = 0;
    // Restarted by each dated answer, so it tells how long none has come.
    QElapsedTimer quiet;
    quiet.start();
    QObject::connect(&flow.window().exchange(), &WebExchange::answerDated, label,
                     [&](qint64 sent, qint64 received, const QByteArray& date, qint64) {
                         const qint64 ms = ParseHttpDateMs(date);
                         ++dated;
                         quiet.start();
                         // The date header drops the fraction of a second, so the lower bound is
                         // cut to the whole second. If the service's clock read 12700 ms at
                         // sending and 12900 at arrival, a date of 12000 passes while 11000 and
                         // 13000 do not.
                         if (ms < (sent + offset) / 1000 * 1000 || ms > received + offset)
                             ++misdated;
                     });
    if (delay > 0) {
        flow.server().setDelayMs(delay);
        flow.server().setFault(QStringLiteral("/otsweb/"), zsim::Fault::Delay, -1);
    }
    listRoute(flow);
    flow.clickRow(flow.rowOf(kTrain));
    // A start well ahead: until then the watch only keeps the session alive, timing each
    // request to sharpen the clock.
    setStart(flow, flow.server().serviceNowMs() + 40000);
    // Taken before the watch begins; the same count afterwards proves that waiting for the start
    // asks for no tickets.
    const int queries = CountRequests(flow.server(), "queryLeftTicket");
    flow.click("chkWatch");
    QVERIFY(flow.window().watch().isWaitingForStart());
    const ServiceClock& clock = flow.window().serviceClock();
    // The keep-alives end once the clock is sure enough; the train list tops the answers up.
    QVERIFY(QTest::qWaitFor([&] { return clock.answersSeen() >= 10 || quiet.elapsed() > 2500; },
                            30000));
    QVERIFY(CountRequests(flow.server(), "editMemberAction") >= 2);
    // The wait above gives up after 30 s, inside the 40 s to the start, so a ticket query seen
    // here cannot be the watch's regular one.
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), queries);
    flow.click("chkWatch");
    QVERIFY(!flow.window().watch().isWatching());
    while (clock.answersSeen() < 10)
        flow.queryTrains();
    bool ok = false;
    const qint64 shown = shownOffsetMs(label->text(), &ok);
    QVERIFY2(ok, qPrintable(label->text()));
    QVERIFY2(std::abs(shown - offset) <= 150,
             qPrintable(QStringLiteral("shown %1 ms, truth %2 ms").arg(shown).arg(offset)));
    // Without enough dated answers, the zero below would prove nothing.
    QVERIFY(dated >= 10);
    QCOMPARE(misdated, 0);
}

void SaleStartTest::startsAtTheSaleSecond() {
    Flow flow;
    // With the service 5.3 s ahead, a watch going by our own clock would begin 5.3 s late and miss
    // the 500 ms limit below.
    flow.server().setClockOffsetMs(5300);
    listRoute(flow);
    flow.clickRow(flow.rowOf(kTrain));
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 0));
    // The sale opens at a whole second of the service's clock, some 15 s from now.
    const qint64 start = (flow.server().serviceNowMs() / 1000 + 15) * 1000;
    QVERIFY(flow.server().addTimedRelease(kTrain, QStringLiteral("O"), 5, start));
    flow.click("cmdQuery");
    QCOMPARE(flow.cell(flow.rowOf(kTrain), 11), QStringLiteral("无"));
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.server().setLeftTicketGapMs(2000);
    setStart(flow, start);
    // Drops the requests of the setup, so the counts and the first request below belong to the
    // watch alone.
    flow.server().clearRequests();
    flow.click("chkWatch");
    QVERIFY(flow.window().watch().isWaitingForStart());
    // The last digit is left open, since the countdown may have moved on from 14 by the time the
    // label is read.
    QVERIFY2(
        flow.find<QLabel>("lblWatchState")->text().startsWith(QStringLiteral("距开售 00:00:1")),
        qPrintable(flow.find<QLabel>("lblWatchState")->text()));
    QVERIFY(QTest::qWaitFor([&] { return CountRequests(flow.server(), "submutOrderRequest") > 0; },
                            40000));
    QVERIFY(SettlingApplication::settle());

    const QList<zsim::RecordedRequest> all = flow.server().requests();
    int keptAlive = 0;
    // Points into the list above, which is const and outlives it, so the pointer stays valid for
    // the checks after the loop.
    const zsim::RecordedRequest* first = nullptr;
    for (const zsim::RecordedRequest& r : all) {
        // Judged by the service's clock on arrival: a ticket query even 1 ms early fails here, and
        // a late one fails the 500 ms check.
        if (r.serviceArrivalMs < start) {
            QVERIFY2(r.target.contains("editMemberAction"), r.target.constData());
            ++keptAlive;
        } else if (!first) {
            first = &r;
        }
    }
    QVERIFY(keptAlive >= 1);
    QVERIFY(first && first->target.contains("queryLeftTicket"));
    QVERIFY2(first->serviceArrivalMs - start <= 500,
             qPrintable(QStringLiteral("%1 ms after").arg(first->serviceArrivalMs - start)));
    // One query is enough only if it arrived after the release; an early one would have found no
    // seats and needed a second.
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), 1);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
    QCOMPARE(flow.panel(3), kTrain + QStringLiteral(" 二等座有票！"));
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), QStringLiteral("二等座"));
}

void SaleStartTest::severalTrainsInTurn() {
    Flow flow;
    SeatWatch& watch = flow.window().watch();
    watch.setDrawForTests([] { return 0.0; });
    listRoute(flow);
    const QString first = QStringLiteral("一等座"), second = QStringLiteral("二等座");
    const QString third = QStringLiteral("G6113");
    for (const QString& train : {kTrain, QStringLiteral("G1001"), third})
        QVERIFY(flow.server().setSeats(train, first, 0));
    QVERIFY(flow.server().setSeats(third, second, 0));
    for (const QString& train : {kTrain, QStringLiteral("G1001"), third}) {
        flow.clickRow(flow.rowOf(train));
        QVERIFY(flow.chooseSeat(first));
        flow.click("cmdWatchAdd");
    }
    QVERIFY(flow.chooseSeat(second));
    flow.click("cmdWatchAdd");
    // The first train on the next day too, from that day's list, which the window then shows.
    auto* day = flow.find<QDateEdit>("dtpDate");
    const QDate firstDay = day->date();
    day->setDate(firstDay.addDays(1));
    flow.queryTrains();
    flow.clickRow(flow.rowOf(kTrain));
    QVERIFY(flow.chooseSeat(first));
    flow.click("cmdWatchAdd");
    auto* list = flow.find<QListWidget>("lstWatchTrains");
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(2)->text(), firstDay.toString(QStringLiteral("MM-dd ")) + third +
                                        QStringLiteral("：一等座 > 二等座"));
    QCOMPARE(list->item(3)->text(), firstDay.addDays(1).toString(QStringLiteral("MM-dd ")) +
                                        kTrain + QStringLiteral("：一等座"));
    // 二等座 appears on the third train after its first query of the watch.
    QVERIFY(flow.server().addRelease(third, QStringLiteral("O"), 5, 1));
    flow.server().setLeftTicketGapMs(2000);
    QTest::qWait(2100);
    flow.server().clearRequests();
    flow.click("chkWatch");
    QVERIFY(QTest::qWaitFor([&] { return !watch.isWatching(); }, 40000));
    QVERIFY(SettlingApplication::settle());

    const QList<zsim::RecordedRequest> asked = RequestsTo(flow.server(), "queryLeftTicket");
    const QByteArray numbers[] = {"6c000G601108", "6i000G100102", "6c000G611359", "6c000G601108"};
    QCOMPARE(asked.size(), 7);
    for (int i = 0; i < asked.size(); ++i) {
        QVERIFY2(asked[i].target.contains(numbers[i % 4]), asked[i].target.constData());
        const QDate date = i % 4 == 3 ? firstDay.addDays(1) : firstDay;
        QVERIFY2(asked[i].target.contains(date.toString(Qt::ISODate).toLatin1()),
                 asked[i].target.constData());
        if (i > 0)
            QVERIFY2(asked[i].arrivedMs - asked[i - 1].arrivedMs >= 2000,
                     qPrintable(QStringLiteral("gap %1: %2 ms")
                                    .arg(i)
                                    .arg(asked[i].arrivedMs - asked[i - 1].arrivedMs)));
    }
    QVERIFY(flow.server().journal().filter(QStringLiteral("ms since its last")).isEmpty());
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), third);
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), second);
    QCOMPARE(flow.panel(3), third + QStringLiteral(" 二等座有票！"));
    // Booked on its own day, whatever day the list shows.
    QCOMPARE(flow.find<QLabel>("lblTrainDate")->text(), firstDay.toString(Qt::ISODate));
}

enum KeepAliveAnswer { BusyPage, Busy503, CutOff, SignedOut };

void SaleStartTest::busyKeepAlive_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("busy page") << int(BusyPage);
    QTest::newRow("503") << int(Busy503);
    QTest::newRow("transfer cut off") << int(CutOff);
    QTest::newRow("signed out") << int(SignedOut);
}

// A keep-alive answered busy, with a 503 or cut off leaves the sign-in and the watch as they
// were and is tried again; only the service's own word that the sign-in is gone stops it.
void SaleStartTest::busyKeepAlive() {
    QFETCH(int, answer);
    Flow flow;
    flow.server().setClockOffsetMs(-7300);
    listRoute(flow);
    flow.clickRow(flow.rowOf(kTrain));
    setStart(flow, flow.server().serviceNowMs() + 30000);
    flow.server().clearRequests();
    switch (answer) {
    case BusyPage:
        flow.server().setBusy(QStringLiteral("account page"), 2);
        break;
    case Busy503:
        flow.server().setBusy503(QStringLiteral("account page"), 1, 0);
        break;
    case CutOff:
        flow.server().setFault(QStringLiteral("editMemberAction"), zsim::Fault::DropMidBody);
        break;
    case SignedOut:
        flow.server().expireSessions();
        break;
    }
    SeatWatch& watch = flow.window().watch();
    auto* state = flow.find<QLabel>("lblWatchState");
    flow.click("chkWatch");
    QVERIFY(watch.isWaitingForStart());
    if (answer == SignedOut) {
        QVERIFY(QTest::qWaitFor([&] { return !watch.isWatching(); }, 5000));
        QCOMPARE(state->text(), QStringLiteral("已停止：登录已失效，请重新登陆后再开始"));
        QCOMPARE(flow.panel(1), QStringLiteral("未登陆"));
        QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
        return;
    }
    const int failing = answer == BusyPage ? 2 : 1;
    // The failed ones, then one answered: the sign-in was kept all along.
    QVERIFY(QTest::qWaitFor(
        [&] { return CountRequests(flow.server(), "editMemberAction") >= failing + 1; }, 20000));
    QVERIFY(SettlingApplication::settle());
    QVERIFY(watch.isWaitingForStart());
    QVERIFY(flow.find<QCheckBox>("chkWatch")->isChecked());
    QVERIFY2(state->text().startsWith(QStringLiteral("距开售 00:00:")), qPrintable(state->text()));
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    QVERIFY(flow.window().login().accountReady());
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), 0);
    flow.click("chkWatch");
}

void SaleStartTest::saleOnABusyDay_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("leadSeconds");
    QTest::addColumn<int>("orderWithinMs");
    QTest::newRow("half busy, 20 s ahead") << 0.5 << 20 << 15000;
    // The whole last minute of keep-alives, four answers in five busy.
    QTest::newRow("four in five busy, a minute ahead") << 0.8 << 62 << 60000;
}

// A sale on a busy day: the service's clock 7.3 s ahead of ours, a share of all answers its busy
// page, two trains watched from a start time. The watch stays on through the keep-alives, asks
// at the second and the order request arrives within seconds; one order panel.
void SaleStartTest::saleOnABusyDay() {
    QFETCH(double, rate);
    QFETCH(int, leadSeconds);
    QFETCH(int, orderWithinMs);
    Flow flow;
    SeatWatch& watch = flow.window().watch();
    flow.server().setClockOffsetMs(7300);
    listRoute(flow);
    const QString other = QStringLiteral("G6113");
    const QString second = QStringLiteral("二等座");
    for (const QString& train : {other, kTrain}) {
        QVERIFY(flow.server().setSeats(train, second, 0));
        flow.clickRow(flow.rowOf(train));
        QVERIFY(flow.chooseSeat(second));
        flow.click("cmdWatchAdd");
    }
    QCOMPARE(flow.find<QListWidget>("lstWatchTrains")->count(), 2);
    const qint64 start = (flow.server().serviceNowMs() / 1000 + leadSeconds) * 1000;
    QVERIFY(flow.server().addTimedRelease(kTrain, QStringLiteral("O"), 5, start));
    flow.server().setLeftTicketGapMs(2000);
    setStart(flow, start);
    QTest::qWait(2100);
    flow.server().clearRequests();
    // Busy from now on, the first keep-alive surely.
    flow.server().setBusyRate(rate, 31);
    flow.server().setBusy(QStringLiteral("account page"), 1);
    QStringList said;
    auto* state = flow.find<QLabel>("lblWatchState");
    flow.click("chkWatch");
    QVERIFY(watch.isWaitingForStart());
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (said.isEmpty() || said.last() != state->text())
                said << state->text();
            return !flow.find<QWidget>("fraConfirmTicket")->isHidden();
        },
        (leadSeconds + 90) * 1000));
    QVERIFY(SettlingApplication::settle());
    QVERIFY2(!said.join('|').contains(QStringLiteral("已停止")), qPrintable(said.join('|')));
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));

    const QList<zsim::RecordedRequest> all = flow.server().requests();
    const QStringList journal = flow.server().journal();
    int keptAlive = 0, busyKeepAlives = 0;
    const zsim::RecordedRequest* first = nullptr;
    const zsim::RecordedRequest* ordered = nullptr;
    for (const zsim::RecordedRequest& r : all) {
        if (r.serviceArrivalMs < start) {
            QVERIFY2(r.target.contains("editMemberAction"), r.target.constData());
            ++keptAlive;
        } else if (!first) {
            first = &r;
        }
        if (!ordered && r.target.contains("submutOrderRequest"))
            ordered = &r;
    }
    for (const QString& line : journal)
        if (line.contains(QLatin1String("editMemberAction")) &&
            line.contains(QLatin1String("system busy page")))
            ++busyKeepAlives;
    // Busy keep-alives did not end the sign-in or the watch.
    QVERIFY(busyKeepAlives >= 1 && keptAlive >= busyKeepAlives);
    QVERIFY(first && first->target.contains("queryLeftTicket"));
    QVERIFY2(first->serviceArrivalMs - start <= 500,
             qPrintable(QStringLiteral("%1 ms after").arg(first->serviceArrivalMs - start)));
    QVERIFY(ordered);
    QVERIFY2(ordered->serviceArrivalMs - start <= orderWithinMs,
             qPrintable(QStringLiteral("%1 ms after").arg(ordered->serviceArrivalMs - start)));
    // One order request the service read (the others, if any, were answered busy).
    int read = 0;
    for (const QString& line : journal)
        if (line.contains(QLatin1String("submutOrderRequest")) &&
            !line.contains(QLatin1String("system busy page")))
            ++read;
    QCOMPARE(read, 1);
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), kTrain);
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), second);
    QCOMPARE(flow.panel(3), kTrain + QStringLiteral(" 二等座有票！"));
}

// The alert raises the window; its attention request repeats until the window is active,
// which here (a desktop that lets it) is at once.
void SaleStartTest::alertLastsUntilTheWindowIsActive() {
    Flow flow;
    SeatWatch& watch = flow.window().watch();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!flow.window().isActiveWindow());
    QTest::mouseClick(flow.find<QPushButton>("cmdAlertTest"), Qt::LeftButton);
    QVERIFY(flow.find<QTimer>("tmrAlert")->interval() == 30000);
    QVERIFY(QTest::qWaitForWindowActive(&flow.window()));
    QTRY_VERIFY(!watch.isAlerting());
}

ZEMBRIT_TEST_MAIN(SaleStartTest)
#include "tst_salestart.moc"
