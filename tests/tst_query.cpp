// Train list and remaining tickets through the window against the stand-in.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/query/TrainQuery.h"

#include <QtTest>

using namespace testsupport;

namespace {
QList<int> checkedRows(Flow& flow) {
    QList<int> rows;
    auto* list = flow.find<QTreeView>("lstvCheCi");
    for (int i = 0; i < list->model()->rowCount(); ++i)
        if (list->model()->index(i, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
            Qt::Checked)
            rows << i;
    return rows;
}

} // namespace

// Each slot builds its own Flow and drives it from the start, which is what the exact request
// counts below rely on.
class QueryTest : public QObject {
    Q_OBJECT
  private slots:
    void trainListFillsRows();
    void clickingARowQueriesItsSeats();
    void clickingTheCheckedBoxAgainKeepsItChecked();
    void noCheckedRowSendsNothing();
    void contentTypeFollowsThePreviousRequest();
    void remainingTicketsAlwaysAskTheWholeDay();
};

void QueryTest::trainListFillsRows() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    QVERIFY(!flow.find<QPushButton>("cmdQuery")->isEnabled());
    flow.queryTrains();
    QVERIFY(flow.find<QPushButton>("cmdQuery")->isEnabled());
    QVERIFY(flow.rowCount() >= 3);
    auto* list = flow.find<QTreeView>("lstvCheCi");
    QSet<QString> keys;
    for (int i = 0; i < flow.rowCount(); ++i) {
        QCOMPARE(flow.cell(i, 0), QString::number(i + 1));
        QCOMPARE(list->model()->index(i, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
        QVERIFY(!flow.cell(i, 5).isEmpty());
        QVERIFY(!flow.cell(i, 5).contains(QLatin1Char('}')) && !flow.cell(i, 5).contains(']'));
        QCOMPARE(flow.cell(i, 6).size(), 12);
        QVERIFY(flow.cell(i, 3).contains(QLatin1Char(':')));
        QVERIFY(flow.cell(i, 7).isEmpty());
        const QString key = list->model()->index(i, 0).data(Qt::UserRole + 1).toString();
        QVERIFY(key.startsWith(QLatin1Char('h')));
        keys.insert(key);
    }
    QCOMPARE(keys.size(), flow.rowCount());
    const auto posts = RequestsTo(flow.server(), "queryststrainall");
    QCOMPARE(posts.size(), 1);
    const QByteArray body = posts[0].body;
    QVERIFY(body.startsWith("date=" + flow.window().context().TrainDate.toLatin1()));
    QVERIFY(body.contains("&fromstation=CWQ&tostation=IOQ&"));
    QVERIFY(body.endsWith("&starttime=00%3A00--24%3A00"));
    QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(posts[0].header("Referer").endsWith("/otsweb/order/querySingleAction.do?method=init"));
    auto* none = flow.find<QLabel>("lblNoTrains");
    QVERIFY(!none->isVisible());
    // A route the service does not run gives an empty list, which says so.
    flow.chooseRoute(QStringLiteral("天津"), QStringLiteral("西安北"));
    flow.queryTrains();
    QCOMPARE(flow.rowCount(), 0);
    QVERIFY(none->isVisible());
    QCOMPARE(none->text(), QStringLiteral("没有找到 %1 天津 → 西安北 的车次。")
                               .arg(flow.window().context().TrainDate));
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() >= 3);
    QVERIFY(!none->isVisible());
}

void QueryTest::clickingARowQueriesItsSeats() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(1);
    QCOMPARE(checkedRows(flow), QList<int>{1});
    QCOMPARE(flow.window().query().CheckedRow(), 2);
    for (int column = 7; column < 19; ++column)
        QVERIFY2(!flow.cell(1, column).isEmpty(), qPrintable(QString::number(column)));
    QVERIFY(flow.cell(0, 7).isEmpty());
    const BookingContext& c = flow.window().context();
    QCOMPARE(c.StationTrainCode, flow.cell(1, 5));
    QCOMPARE(c.TrainNO, flow.cell(1, 6));
    QCOMPARE(c.LiShi, flow.cell(1, 7));
    QCOMPARE(c.From_Station_TeleCode, QStringLiteral("CWQ"));
    QCOMPARE(c.To_Station_TeleCodeName, kTo);
    for (const QString* field :
         {&c.TrainNO4, &c.Train_Start_Time, &c.Arrive_Time, &c.From_Station_NO, &c.To_Station_NO,
          &c.ypInfoDetail, &c.mmStr, &c.LocationCode})
        QVERIFY(!field->isEmpty());
    QCOMPARE(c.PassEngerName, QStringLiteral("王小明"));
    QCOMPARE(c.PassEngerCardNO, flow.find<QLineEdit>("txtPassEngerCardNO")->text());
    QCOMPARE(c.MobileNO, flow.find<QLineEdit>("txtMobileNO")->text());
    // The debug box holds the answer without its markup.
    QVERIFY(!flow.window().shownAnswer().contains(QLatin1Char('<')));
    // Another row moves the single check mark.
    flow.clickRow(0);
    QCOMPARE(checkedRows(flow), QList<int>{0});
    QCOMPARE(flow.window().context().StationTrainCode, flow.cell(0, 5));
}

void QueryTest::clickingTheCheckedBoxAgainKeepsItChecked() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRowCheckBox(2);
    QCOMPARE(checkedRows(flow), QList<int>{2});
    // A click on a checked box would normally clear it. Here the mark has to stay, and the click
    // still counts as a new query, hence two requests.
    flow.clickRowCheckBox(2);
    QCOMPARE(checkedRows(flow), QList<int>{2});
    QCOMPARE(RequestsTo(flow.server(), "queryLeftTicket").size(), 2);
    QVERIFY(flow.modals().seen.isEmpty());
}

void QueryTest::noCheckedRowSendsNothing() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.click("cmdQuery");
    // The ten trailing spaces belong to the message, and the texts are compared untrimmed.
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("请先选择车次！") + QString(10, QLatin1Char(' '))});
    QCOMPARE(RequestsTo(flow.server(), "queryLeftTicket").size(), 0);
}

void QueryTest::contentTypeFollowsThePreviousRequest() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.signIn(); // its account page request leaves no content-type line behind
    // The order of the calls is the point: this click follows the sign-in, the next one follows a
    // train list POST. The first query must therefore lack the header and the second must carry
    // the form type, although both are the same kind of request.
    flow.clickRow(0);
    flow.queryTrains();
    flow.clickRow(0);
    const auto queries = RequestsTo(flow.server(), "queryLeftTicket");
    QCOMPARE(queries.size(), 2);
    QVERIFY(!queries[0].hasHeader("Content-Type"));
    QCOMPARE(queries[1].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(queries[0].method, QByteArray("GET"));
}

void QueryTest::remainingTicketsAlwaysAskTheWholeDay() {
    Flow flow;
    auto* range = flow.find<QComboBox>("cmbShiJian");
    range->setCurrentIndex(range->findText(QStringLiteral("06:00--12:00")));
    QVERIFY(range->currentIndex() > 0);
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    const auto lists = RequestsTo(flow.server(), "queryststrainall");
    QVERIFY(lists[0].body.endsWith("&starttime=06%3A00--12%3A00"));
    QVERIFY(flow.rowCount() > 0);
    flow.clickRow(0);
    const auto queries = RequestsTo(flow.server(), "queryLeftTicket");
    QCOMPARE(queries.size(), 1);
    const QByteArray target = queries[0].target;
    QVERIFY(target.contains("orderRequest.train_no=" + flow.cell(0, 6).toLatin1() + "&"));
    QVERIFY(target.contains("&trainPassType=QB&trainClass=QB%23D%23Z%23T%23K%23QT%23&"
                            "includeStudent=00&seatTypeAndNum=&"));
    QVERIFY(target.endsWith("orderRequest.start_time_str=00%3A00--24%3A00"));
    QVERIFY(
        target.contains("orderRequest.train_date=" + flow.window().context().TrainDate.toLatin1()));
}

// The Q_OBJECT class is declared in this source file, so the moc output has to be included after
// it.
ZEMBRIT_TEST_MAIN(QueryTest)
#include "tst_query.moc"
