// A whole booking through the window on a route between two cities, where the train chosen
// leaves from and arrives at other stations of those cities than the route boxes name.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"

#include <QTreeView>
#include <QtTest>

using namespace testsupport;

namespace {

QString valueOf(const FormPairs& pairs, int number) {
    return pairs.value(number - 1).second;
}

} // namespace

class CityWideTest : public QObject {
    Q_OBJECT
  private slots:
    void bookingCarriesTheTrainsOwnStations();
    void queriesAskTheRouteNotTheLastTrain();
};

void CityWideTest::bookingCarriesTheTrainsOwnStations() {
    ScopedUrlCatcher urls;
    Flow flow;
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    flow.chooseRoute(QStringLiteral("北京"), QStringLiteral("上海"));
    flow.queryTrains();

    // The list holds the trains of every station of both cities.
    int row = -1;
    QStringList boarding;
    for (int i = 0; i < flow.rowCount(); ++i) {
        boarding << flow.cell(i, 1);
        if (flow.cell(i, 5) == QLatin1String("G1"))
            row = i;
    }
    QVERIFY(boarding.contains(QStringLiteral("北京南")));
    QVERIFY(boarding.contains(QStringLiteral("北京")));
    QVERIFY(row >= 0);
    QCOMPARE(flow.cell(row, 2), QStringLiteral("上海虹桥"));

    flow.clickRow(row);
    const BookingContext& c = flow.window().context();
    QCOMPARE(c.From_Station_TeleCode, QStringLiteral("VNP"));
    QCOMPARE(c.To_Station_TeleCode, QStringLiteral("AOH"));
    QCOMPARE(c.From_Station_TeleCodeName, QStringLiteral("北京南"));
    QCOMPARE(c.To_Station_TeleCodeName, QStringLiteral("上海虹桥"));
    // The boxes keep the user's choice.
    QCOMPARE(flow.find<QComboBox>("cmbFrom")->currentText(), QStringLiteral("北京"));
    QCOMPARE(flow.find<QComboBox>("cmbTo")->currentText(), QStringLiteral("上海"));

    flow.orderAndSubmit();
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QCOMPARE(flow.find<QLabel>("lblFromStation")->text(), QStringLiteral("北京南"));
    QCOMPARE(flow.find<QLabel>("lblToStation")->text(), QStringLiteral("上海虹桥"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !flow.server().orders().isEmpty() &&
                   flow.panel(3).startsWith(QStringLiteral("请牢记订单号："));
        },
        15000));

    // The order request: the boxes' texts in pairs 7 and 8, the train's own stations elsewhere.
    const auto orderRequests = RequestsTo(flow.server(), "submutOrderRequest");
    QCOMPARE(orderRequests.size(), 1);
    const QByteArray body = orderRequests[0].body;
    QVERIFY(body.contains("&from_station_telecode=VNP&to_station_telecode=AOH&"));
    QVERIFY(body.contains("&from_station_telecode_name=%E5%8C%97%E4%BA%AC&"
                          "to_station_telecode_name=%E4%B8%8A%E6%B5%B7&"));
    const FormPairs order = FormDecode(QString::fromLatin1(body));
    QCOMPARE(valueOf(order, 7), QStringLiteral("北京"));
    QCOMPARE(valueOf(order, 8), QStringLiteral("上海"));
    QCOMPARE(valueOf(order, 19), QStringLiteral("北京南"));
    QCOMPARE(valueOf(order, 20), QStringLiteral("上海虹桥"));

    // The order form and the queue count carry the train's own stations and numbers.
    const FormPairs check =
        FormDecode(QString::fromLatin1(RequestsTo(flow.server(), "checkOrderInfo")[0].body));
    QCOMPARE(valueOf(check, 8), QStringLiteral("VNP"));
    QCOMPARE(valueOf(check, 9), QStringLiteral("AOH"));
    QCOMPARE(valueOf(check, 15), QStringLiteral("北京南"));
    QCOMPARE(valueOf(check, 16), QStringLiteral("上海虹桥"));
    QVERIFY(RequestsTo(flow.server(), "getQueueCount")[0].target.contains(
        "&train_no=24000000G173&station=G1&seat=" +
        flow.window().context().SeatTypeCode.toLatin1() + "&from=VNP&to=AOH&"));

    const zsim::OrderRecord booked = flow.server().orders().first();
    QCOMPARE(booked.trainCode, QStringLiteral("G1"));
    QCOMPARE(booked.fromCode + booked.toCode, QStringLiteral("VNPAOH"));
    QVERIFY(booked.paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + booked.orderId);
    // The service refused nothing on the way.
    for (const QString& line : flow.server().journal())
        QVERIFY2(line.startsWith(QStringLiteral("ok ")), qPrintable(line));
}

// A train described leaves from 北京南; the list and the remaining tickets are still asked for the
// route the boxes show, whatever the last train's stations were.
void CityWideTest::queriesAskTheRouteNotTheLastTrain() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(QStringLiteral("北京"), QStringLiteral("上海"));
    flow.queryTrains();
    int row = -1;
    for (int i = 0; i < flow.rowCount(); ++i)
        if (flow.cell(i, 5) == QLatin1String("G1"))
            row = i;
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QCOMPARE(flow.window().context().From_Station_TeleCode, QStringLiteral("VNP"));
    const QByteArray from = flow.find<QComboBox>("cmbFromCode")->currentText().toLatin1();
    const QByteArray to = flow.find<QComboBox>("cmbToCode")->currentText().toLatin1();
    QVERIFY(!from.isEmpty() && from != "VNP" && !to.isEmpty() && to != "AOH");

    flow.clickRow(row);
    const auto queries = RequestsTo(flow.server(), "queryLeftTicket");
    QCOMPARE(queries.size(), 2);
    for (const auto& query : queries) {
        QVERIFY2(query.target.contains(from) && query.target.contains(to),
                 query.target.constData());
        QVERIFY2(!query.target.contains("VNP") && !query.target.contains("AOH"),
                 query.target.constData());
    }
    flow.queryTrains();
    const auto lists = RequestsTo(flow.server(), "queryststrainall");
    QCOMPARE(lists.size(), 2);
    QVERIFY2(lists.last().body.contains(from) && lists.last().body.contains(to),
             lists.last().body.constData());
    QVERIFY2(!lists.last().body.contains("VNP"), lists.last().body.constData());
}

ZEMBRIT_TEST_MAIN(CityWideTest)
#include "tst_citywide.moc"
