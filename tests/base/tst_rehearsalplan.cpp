// A rehearsal's plan turned into the stand-in's options, the plans refused, and its timeline
// read from the stand-in's journal lines.
#include "base/rehearsal/Rehearsal.h"

#include <QDateTime>
#include <QtTest>

namespace {
qint64 at(const char* dateTime) {
    return QDateTime::fromString(QString::fromLatin1(dateTime),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toMSecsSinceEpoch();
}
const char* kQuery =
    "GET /otsweb/order/querySingleAction.do?method=queryLeftTicket&orderRequest.train_date=x";
const char* kOrder = "POST /otsweb/order/querySingleAction.do?method=submutOrderRequest";
const char* kConfirm = "POST /otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue";
QString line(const char* time, const char* outcome, const char* request, const char* note = "") {
    return QStringLiteral("%1 %2 %3%4")
        .arg(QLatin1String(time), QLatin1String(outcome), QLatin1String(request),
             QLatin1String(note));
}
} // namespace

class RehearsalPlanTest : public QObject {
    Q_OBJECT
  private slots:
    void options();
    void problems_data();
    void problems();
    void timeline_data();
    void timeline();
};

void RehearsalPlanTest::options() {
    RehearsalPlan plan;
    plan.saleMs = at("2027-01-05 23:59:30.000");
    plan.clockOffsetMs = -7300;
    plan.busyPercent = 30;
    plan.busySeed = 17;
    plan.trains = {{QStringLiteral("G6011"), QStringLiteral("二等座"), true},
                   {QStringLiteral("G6113"), QStringLiteral("一等座"), false}};
    QCOMPARE(RehearsalOptions(plan),
             (QStringList{"--clock-offset", "-7.300", "--busy-rate", "0.30", "--busy-seed", "17",
                          "--no-seats", "G6011", "--release", "G6011:O:5:@2027-01-05T23:59:30",
                          "--no-seats", "G6113"}));
}

void RehearsalPlanTest::problems_data() {
    QTest::addColumn<qint64>("leadMs");
    QTest::addColumn<qint64>("offsetMs");
    QTest::addColumn<int>("busy");
    QTest::addColumn<bool>("released");
    QTest::addColumn<QString>("word");
    const QString tooNear = QStringLiteral("开售时间太近：请选一分钟以后的时间（服务器时间）。");
    QTest::newRow("a minute ahead") << qint64(60000) << qint64(0) << 30 << true << QString();
    QTest::newRow("59 s ahead") << qint64(59000) << qint64(0) << 30 << true << tooNear;
    QTest::newRow("a minute of ours, its clock a second ahead")
        << qint64(60000) << qint64(1000) << 30 << true << tooNear;
    QTest::newRow("59 s of ours, its clock a second behind")
        << qint64(59000) << qint64(-1000) << 30 << true << QString();
    QTest::newRow("too busy") << qint64(90000) << qint64(0) << 91 << true
                              << QStringLiteral("系统忙的比例须在 0 到 90 之间。");
    QTest::newRow("no train gets seats") << qint64(90000) << qint64(0) << 0 << false
                                         << QStringLiteral("请至少选择一个开售时放票的车次。");
}

void RehearsalPlanTest::problems() {
    QFETCH(qint64, leadMs);
    QFETCH(qint64, offsetMs);
    QFETCH(int, busy);
    QFETCH(bool, released);
    QFETCH(QString, word);
    const qint64 now = at("2027-01-05 10:00:00.000");
    RehearsalPlan plan;
    plan.saleMs = now + leadMs;
    plan.clockOffsetMs = offsetMs;
    plan.busyPercent = busy;
    plan.trains = {{QStringLiteral("G6011"), QStringLiteral("二等座"), released}};
    QCOMPARE(RehearsalPlanProblem(plan, now), word);
}

void RehearsalPlanTest::timeline_data() {
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("queried, ordered, taken")
        << "2027-01-05 10:00:00.000"
        << QStringList{line("09:59:58.100", "ok",
                            "GET /otsweb/sysuser/editMemberAction.do?method=initEdit"),
                       line("10:00:00.210", "ok", kQuery), line("10:00:00.300", "ok", kOrder),
                       line("10:00:05.000", "ok", kConfirm)}
        << true
        << QStringList{"首次查询：开售后 0.21 秒（10:00:00.210）",
                       "提交订单请求：开售后 0.30 秒（10:00:00.300）",
                       "订单已取得：开售后 5.00 秒（10:00:05.000）"};
    QTest::newRow("busy answers are arrivals, not steps read")
        << "2027-01-05 10:00:00.000"
        << QStringList{line("09:59:59.900", "ok", kQuery),
                       line("10:00:00.050", "ok", kQuery,
                            " (answer replaced by the fault switch: system busy page)"),
                       line("10:00:01.000", "ok", kOrder,
                            " (answer replaced by the fault switch: system busy page)"),
                       line("10:00:03.000", "ok", kOrder),
                       line("10:00:04.000", "refused", kConfirm,
                            " field=randCode expected=\"x\" received=\"y\"")}
        << true
        << QStringList{"首次查询：开售后 0.05 秒（10:00:00.050）",
                       "提交订单请求：开售后 3.00 秒（10:00:03.000）", "订单已取得：没有发生"};
    QTest::newRow("a sale just before midnight")
        << "2027-01-05 23:59:59.000" << QStringList{line("00:00:00.500", "ok", kQuery)} << false
        << QStringList{"首次查询：开售后 1.50 秒（00:00:00.500）", "提交订单请求：没有发生",
                       "订单已取得：没有发生"};
}

void RehearsalPlanTest::timeline() {
    QFETCH(QString, sale);
    QFETCH(QStringList, lines);
    QFETCH(bool, taken);
    QFETCH(QStringList, said);
    RehearsalTimeline timeline(at(qPrintable(sale)));
    for (const QString& l : std::as_const(lines))
        timeline.addJournalLine(l);
    if (taken)
        timeline.orderTaken();
    QCOMPARE(timeline.lines(), said);
}

QTEST_GUILESS_MAIN(RehearsalPlanTest)
#include "tst_rehearsalplan.moc"
