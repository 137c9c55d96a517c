// 席别 through the window against the stand-in: every class can be booked and goes out in its
// three places, the first seated class with seats is preselected (无座 only when it alone has
// any), and what
// 预定 took is what every later step sends, whatever happens to the box afterwards.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainColumns.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include <optional>

using namespace testsupport;

namespace {
const QString kBlanks(10, QLatin1Char(' '));

// Signed in, the trains of a route listed, and one train's seats queried.
int trainChosen(Flow& flow, const QString& from, const QString& to, const QString& train) {
    flow.signIn();
    flow.chooseRoute(from, to);
    flow.queryTrains();
    const int row = flow.rowOf(train);
    if (row >= 0)
        flow.clickRow(row);
    return row;
}

QComboBox* seatBox(const Flow& flow) {
    return flow.find<QComboBox>("cmbSeatType");
}

QStringList seatItems(const Flow& flow) {
    QStringList items;
    for (int i = 0; i < seatBox(flow)->count(); ++i)
        items << seatBox(flow)->itemText(i);
    return items;
}

// The picture came with the panel.
void submitOrder(Flow& flow) {
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    flow.click("cmdPostOrder");
}

// Where an order names its class: the head of pair 19, pair 21, and "seat=" of the queue count.
struct SentCodes {
    QStringList tickets, seats; // per order form sent: check, confirmation, payment
    QStringList queue;
};

SentCodes sentCodes(Flow& flow) {
    SentCodes sent;
    for (const char* path : {"checkOrderInfo", "confirmSingleForQueue", "payOrder"}) {
        for (const auto& request : RequestsTo(flow.server(), path)) {
            const FormPairs pairs = FormDecode(QString::fromUtf8(request.body));
            sent.tickets << pairs.value(18).second.section(QLatin1Char(','), 0, 0);
            sent.seats << pairs.value(20).second;
        }
    }
    for (const auto& request : RequestsTo(flow.server(), "getQueueCount")) {
        const QString target = QString::fromLatin1(request.target);
        sent.queue << target.section(QStringLiteral("&seat="), 1).section(QLatin1Char('&'), 0, 0);
    }
    return sent;
}

QList<int> classCounts(Flow& flow, const QString& train) {
    QList<int> counts;
    for (const SeatClass& seat : kSeatClasses)
        counts << flow.server().seatsLeft(train, QString::fromUtf8(seat.name));
    return counts;
}

QString expectedCell(int left) {
    return left == 0     ? QStringLiteral("无")
           : left >= 100 ? QStringLiteral("有")
                         : QString::number(left);
}
} // namespace

class SeatClassTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void everyClassIsBooked_data();
    void everyClassIsBooked();
    void defaultClass_data();
    void defaultClass();
    void preselection_data();
    void preselection();
    void refilledListEmptiesTheChoice();
    void hiddenTrainIsNotBooked_data();
    void hiddenTrainIsNotBooked();
    void changeWhilePanelIsOpenChangesNothingSent();
    void chosenByKeyboardAlone();
    void soldOutClass_data();
    void soldOutClass();

  private:
    std::optional<ScopedUrlCatcher> m_urls;
};

void SeatClassTest::init() {
    m_urls.emplace();
}

void SeatClassTest::cleanup() {
    m_urls.reset();
}

void SeatClassTest::everyClassIsBooked_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("train");
    QTest::addColumn<QString>("seat");
    QTest::addColumn<QString>("code");

    const QString csq = QStringLiteral("长沙南"), szb = QStringLiteral("深圳北");
    const QString bjx = QStringLiteral("北京西"), zzd = QStringLiteral("郑州东");
    const QString shq = QStringLiteral("上海虹桥"), hzd = QStringLiteral("杭州东");
    QTest::newRow("商务座") << csq << szb << "G1001"
                            << "商务座"
                            << "9";
    QTest::newRow("特等座") << bjx << zzd << "G89"
                            << "特等座"
                            << "P";
    QTest::newRow("一等座") << csq << szb << "G6113"
                            << "一等座"
                            << "M";
    QTest::newRow("二等座") << csq << szb << "G6011"
                            << "二等座"
                            << "O";
    QTest::newRow("高级软卧") << bjx << zzd << "Z35"
                              << "高级软卧"
                              << "6";
    QTest::newRow("软卧") << bjx << zzd << "Z35"
                          << "软卧"
                          << "4";
    QTest::newRow("硬卧") << bjx << zzd << "Z35"
                          << "硬卧"
                          << "3";
    QTest::newRow("软座") << shq << hzd << "K8355"
                          << "软座"
                          << "2";
    QTest::newRow("硬座") << shq << hzd << "K8355"
                          << "硬座"
                          << "1";
    QTest::newRow("无座") << csq << szb << "G6113"
                          << "无座"
                          << "1";
}

// Chosen, booked to the payment request: the code in all three places of every step, the order
// taken from that class and no other, the panel naming it, the list showing the new count.
void SeatClassTest::everyClassIsBooked() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, train);
    QFETCH(QString, seat);
    QFETCH(QString, code);
    Flow flow;
    const int row = trainChosen(flow, from, to, train);
    QVERIFY(row >= 0);
    QVERIFY2(flow.chooseSeat(seat), qPrintable(seatItems(flow).join(' ')));
    const QList<int> before = classCounts(flow, train);
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), seat);
    QCOMPARE(flow.window().context().SeatTypeCode, code);
    submitOrder(flow);
    QVERIFY(flow.waitForConfirmation());
    QVERIFY(QTest::qWaitFor([&] { return CountRequests(flow.server(), "payOrder") == 1; }, 5000));

    const SentCodes sent = sentCodes(flow);
    QCOMPARE(sent.tickets, QStringList(3, code));
    QCOMPARE(sent.seats, QStringList(3, code));
    QCOMPARE(sent.queue, QStringList{code});
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].trainCode, train);
    QCOMPARE(orders[0].seatCode, code);
    QCOMPARE(orders[0].seatClass, seat);
    QVERIFY(orders[0].paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders[0].orderId);

    const QList<int> after = classCounts(flow, train);
    for (int i = 0; i < int(std::size(kSeatClasses)); ++i) {
        const bool booked = QString::fromUtf8(kSeatClasses[i].name) == seat;
        QCOMPARE(after[i], before[i] - (booked ? 1 : 0));
    }
    // The next remaining-ticket answer shows what is left, and the box offers it so.
    flow.click("cmdCancel");
    flow.click("cmdQuery");
    const int left = flow.server().seatsLeft(train, seat);
    QVERIFY2(seatItems(flow).contains(seat + QStringLiteral("（") + expectedCell(left) +
                                      QStringLiteral("）")),
             qPrintable(seatItems(flow).join(' ')));
    QCOMPARE(seatBox(flow)->currentText().section(QStringLiteral("（"), 0, 0), seat);
}

// A row's cells in the list's columns: 商务座 … 无座, by name.
QStringList rowWith(const QList<QPair<QString, QString>>& cells) {
    QStringList row(int(std::size(kTrainColumns)));
    for (const auto& [name, cell] : cells)
        for (int column = 0; column < int(std::size(kTrainColumns)); ++column)
            for (const SeatClass& seat : kSeatClasses)
                if (QString::fromUtf8(seat.name) == name &&
                    qstrcmp(kTrainColumns[column].key, seat.columnKey) == 0)
                    row[column] = cell;
    return row;
}

void SeatClassTest::defaultClass_data() {
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("chosen");
    using Cells = QList<QPair<QString, QString>>;
    const QString none;
    QTest::newRow("二等座 has seats beside 无座")
        << rowWith(Cells{{"一等座", "无"}, {"二等座", "4"}, {"无座", "有"}}) << "二等座";
    QTest::newRow("first in column order")
        << rowWith(Cells{{"商务座", "3"}, {"一等座", "有"}, {"二等座", "有"}}) << "商务座";
    QTest::newRow("sold-out classes passed over")
        << rowWith(Cells{{"软卧", "无"}, {"硬卧", "无"}, {"硬座", "有"}, {"无座", "有"}}) << "硬座";
    QTest::newRow("a count of 0 is none")
        << rowWith(Cells{{"一等座", "0"}, {"二等座", "2"}}) << "二等座";
    QTest::newRow("sleepers") << rowWith(Cells{{"高级软卧", "4"}, {"软卧", "16"}, {"硬卧", "有"}})
                              << "高级软卧";
    QTest::newRow("无座 alone has seats")
        << rowWith(Cells{{"一等座", "无"}, {"二等座", "无"}, {"无座", "有"}}) << "无座";
    QTest::newRow("无座 alone, by count")
        << rowWith(Cells{{"硬座", "无"}, {"无座", "7"}}) << "无座";
    QTest::newRow("nothing has seats")
        << rowWith(Cells{{"一等座", "无"}, {"二等座", "无"}, {"无座", "无"}}) << none;
    QTest::newRow("cells that are no count")
        << rowWith(Cells{{"一等座", "*"}, {"二等座", "--"}, {"无座", ""}}) << none;
    QTest::newRow("nothing offered") << rowWith(Cells{}) << none;
}

// The class 席别 starts on for a row.
void SeatClassTest::defaultClass() {
    QFETCH(QStringList, row);
    QFETCH(QString, chosen);
    const QList<SeatChoice> choices = SeatChoices(row);
    const int index = PreselectedSeatChoice(choices);
    QCOMPARE(index < 0 ? QString() : choices.at(index).name, chosen);
}

void SeatClassTest::preselection_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("train");
    QTest::addColumn<QStringList>("soldOut"); // classes the stand-in has none of
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("硬卧 before 硬座 and 无座")
        << "北京西"
        << "郑州东"
        << "K599" << QStringList()
        << QStringList{"软卧（无）", "硬卧（23）", "硬座（有）", "无座（有）"} << "硬卧（23）";
    QTest::newRow("软座 before 硬座")
        << "上海虹桥"
        << "杭州东"
        << "K8355" << QStringList() << QStringList{"软座（36）", "硬座（有）", "无座（有）"}
        << "软座（36）";
    QTest::newRow("二等座 rather than 无座")
        << "长沙南"
        << "深圳北"
        << "G6011" << QStringList()
        << QStringList{"特等座（无）", "一等座（无）", "二等座（4）", "无座（有）"}
        << "二等座（4）";
    QTest::newRow("无座 alone has seats")
        << "长沙南"
        << "深圳北"
        << "G6011" << QStringList{"二等座"}
        << QStringList{"特等座（无）", "一等座（无）", "二等座（无）", "无座（有）"}
        << "无座（有）";
    QTest::newRow("商务座 first") << "北京西"
                                  << "郑州东"
                                  << "G651" << QStringList()
                                  << QStringList{"商务座（3）", "一等座（有）", "二等座（有）",
                                                 "无座（无）"}
                                  << "商务座（3）";
    QTest::newRow("nothing has seats")
        << "北京西"
        << "郑州东"
        << "G71" << QStringList{"一等座", "二等座"}
        << QStringList{"商务座（无）", "一等座（无）", "二等座（无）"} << QString();
    QTest::newRow("sleepers only")
        << "北京西"
        << "郑州东"
        << "Z35" << QStringList() << QStringList{"高级软卧（4）", "软卧（16）", "硬卧（有）"}
        << "高级软卧（4）";
}

// What the box offers and preselects; with nothing chosen 预定 says so, puts the focus on the
// box and sends nothing.
void SeatClassTest::preselection() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, train);
    QFETCH(QStringList, soldOut);
    QFETCH(QStringList, items);
    QFETCH(QString, chosen);
    Flow flow;
    for (const QString& name : soldOut)
        QVERIFY(flow.server().setSeats(train, name, 0));
    QVERIFY(trainChosen(flow, from, to, train) >= 0);
    QCOMPARE(seatItems(flow), items);
    QCOMPARE(seatBox(flow)->currentText(), chosen);
    flow.click("cmdOrder");
    if (chosen.isEmpty()) {
        QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("请选择席别！") + kBlanks});
        // The focus the window gives back once the notice is gone.
        flow.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&flow.window()));
        QTRY_VERIFY(seatBox(flow)->hasFocus());
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
        QVERIFY(flow.window().context().SeatTypeCode.isEmpty());
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    } else {
        QVERIFY2(flow.modals().seen.isEmpty(), qPrintable(flow.modals().texts().join('|')));
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
        const QString name = chosen.section(QStringLiteral("（"), 0, 0);
        QCOMPARE(flow.window().context().SeatTypeCode, SeatClassCode(name));
        QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), name);
    }
}

// A new list, or a row checked whose seats are not yet known, leaves no class to book; without
// a checked train 预定 asks for the train first.
void SeatClassTest::refilledListEmptiesTheChoice() {
    Flow flow;
    QVERIFY(trainChosen(flow, QStringLiteral("长沙南"), QStringLiteral("深圳北"),
                        QStringLiteral("G6011")) >= 0);
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.queryTrains();
    QCOMPARE(seatBox(flow)->count(), 0);
    QCOMPARE(seatBox(flow)->currentIndex(), -1);
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("请先选择车次！") + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
    // Another train: its own classes, not the one chosen before.
    flow.clickRow(flow.rowOf(QStringLiteral("G6113")));
    QCOMPARE(seatItems(flow), (QStringList{"一等座（18）", "二等座（有）", "无座（有）"}));
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("一等座（18）"));
    // The same train asked again keeps the class chosen.
    QVERIFY(flow.chooseSeat(QStringLiteral("无座")));
    flow.click("cmdQuery");
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("无座（有）"));
}

// The box changed after 预定, by hand or by a new remaining-ticket answer: the panel, the
// context and every request keep the class 预定 took.
void SeatClassTest::hiddenTrainIsNotBooked_data() {
    QTest::addColumn<QString>("train");
    QTest::addColumn<QByteArray>("kind"); // the box unticked
    QTest::addColumn<bool>("hidesChecked");
    QTest::newRow("its own kind") << QStringLiteral("G6011") << QByteArray("chkKindGC") << true;
    QTest::newRow("a D train's kind") << QStringLiteral("D927") << QByteArray("chkKindD") << true;
    QTest::newRow("another kind") << QStringLiteral("G6113") << QByteArray("chkKindD") << false;
}

// A kind unticked while its train is checked unchecks it: 预定 books no train the traveller no
// longer sees. Ticked again, the row shows unchecked until clicked.
void SeatClassTest::hiddenTrainIsNotBooked() {
    QFETCH(QString, train);
    QFETCH(QByteArray, kind);
    QFETCH(bool, hidesChecked);
    Flow flow;
    const int row = trainChosen(flow, QStringLiteral("长沙南"), QStringLiteral("深圳北"), train);
    QVERIFY(row >= 0);
    QVERIFY(seatBox(flow)->count() > 0);
    auto* view = flow.find<QTreeView>("lstvCheCi");
    const auto checkState = [&] {
        return view->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
    };
    QCOMPARE(checkState(), Qt::Checked);
    auto* box = flow.find<QCheckBox>(kind.constData());
    box->click();
    QVERIFY(!box->isChecked());
    QCOMPARE(view->isRowHidden(row, QModelIndex()), hidesChecked);
    flow.click("cmdOrder");
    QVERIFY(SettlingApplication::settle());
    if (hidesChecked) {
        QCOMPARE(checkState(), Qt::Unchecked);
        QCOMPARE(seatBox(flow)->count(), 0);
        QCOMPARE(seatBox(flow)->currentIndex(), -1);
        QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("请先选择车次！") + kBlanks});
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
        box->click();
        QVERIFY(!view->isRowHidden(row, QModelIndex()));
        QCOMPARE(checkState(), Qt::Unchecked);
    } else {
        QCOMPARE(checkState(), Qt::Checked);
        QVERIFY2(flow.modals().seen.isEmpty(), qPrintable(flow.modals().texts().join('|')));
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
        QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
        QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), train);
    }
}

void SeatClassTest::changeWhilePanelIsOpenChangesNothingSent() {
    Flow flow;
    flow.modals().questionAnswer = QMessageBox::No;
    QVERIFY(trainChosen(flow, QStringLiteral("长沙南"), QStringLiteral("深圳北"),
                        QStringLiteral("G6011")) >= 0);
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.chooseSeat(QStringLiteral("无座")));
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    // Changed again while the order check waits.
    flow.server().setDelayMs(600);
    flow.server().setFault(QStringLiteral("checkOrderInfo"), zsim::Fault::Delay);
    QTimer::singleShot(200, [&] { flow.chooseSeat(QStringLiteral("特等座")); });
    flow.click("cmdPostOrder");
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("特等座（无）"));
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), QStringLiteral("二等座"));
    QCOMPARE(flow.window().context().SeatTypeCode, QStringLiteral("O"));
    const SentCodes sent = sentCodes(flow);
    QCOMPARE(sent.tickets, QStringList(3, QStringLiteral("O")));
    QCOMPARE(sent.seats, QStringList(3, QStringLiteral("O")));
    QCOMPARE(sent.queue, QStringList{QStringLiteral("O")});
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.server().orders()[0].seatClass, QStringLiteral("二等座"));
}

// Tab from 查询 reaches 席别, the arrow keys change the class, Tab reaches 预定, Space books.
void SeatClassTest::chosenByKeyboardAlone() {
    Flow flow;
    QVERIFY(trainChosen(flow, QStringLiteral("长沙南"), QStringLiteral("深圳北"),
                        QStringLiteral("G6011")) >= 0);
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("二等座（4）"));
    auto* query = flow.find<QPushButton>("cmdQuery");
    query->setFocus();
    QVERIFY(query->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), seatBox(flow));
    QTest::keyClick(seatBox(flow), Qt::Key_Down);
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("无座（有）"));
    QTest::keyClick(seatBox(flow), Qt::Key_Up);
    QCOMPARE(seatBox(flow)->currentText(), QStringLiteral("二等座（4）"));
    QTest::keyClick(seatBox(flow), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdOrder"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QCOMPARE(flow.find<QLabel>("lblSeatType1")->text(), QStringLiteral("二等座"));
    QCOMPARE(flow.window().context().SeatTypeCode, QStringLiteral("O"));
}

void SeatClassTest::soldOutClass_data() {
    QTest::addColumn<bool>("beforeQueue"); // sold before the queue count, else before confirming
    QTest::newRow("queue count sold out") << true;
    QTest::newRow("confirmation: 没有足够的票!") << false;
}

// The chosen class sells out on the way: the queue count arms nothing, or the confirmation
// answers "没有足够的票!"; no order is taken and no other class is touched.
void SeatClassTest::soldOutClass() {
    QFETCH(bool, beforeQueue);
    Flow flow;
    const QString g6011 = QStringLiteral("G6011");
    QVERIFY(trainChosen(flow, QStringLiteral("长沙南"), QStringLiteral("深圳北"), g6011) >= 0);
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    if (beforeQueue)
        QVERIFY(flow.server().setSeats(g6011, QStringLiteral("O"), 0));
    const QList<int> before = classCounts(flow, g6011);
    submitOrder(flow);
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    if (beforeQueue) {
        QVERIFY(!timer->isActive());
        const QStringList logged = flow.folder().logEntries(QStringLiteral("提交完成："));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].contains(QStringLiteral("\"op_1\":true")), qPrintable(logged[0]));
        QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
    } else {
        QVERIFY(timer->isActive());
        QVERIFY(flow.server().setSeats(g6011, QStringLiteral("O"), 0));
        QVERIFY(flow.waitForConfirmation());
        QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("没有足够的票!") + kBlanks});
        QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 0);
    }
    QVERIFY(flow.server().orders().isEmpty());
    QList<int> expected = before;
    if (!beforeQueue)
        expected[3] = 0; // 二等座, emptied by the test itself
    QCOMPARE(classCounts(flow, g6011), expected);
    QCOMPARE(sentCodes(flow).queue, QStringList{QStringLiteral("O")});
}

ZEMBRIT_TEST_MAIN(SeatClassTest)
#include "tst_seatclass.moc"
