// 自动重试 at a sale: the panel the watch opened starts with it ticked, a confirmation proven not
// taken (busy, dropped before the service acted) is sent again by itself at the pace, one whose
// outcome nobody knows never is, and the panel's line, panel 3 and the boxes tell the latest
// outcome only. Through the window against the stand-in.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/order/OrderFlow.h"
#include "window/watch/SeatWatch.h"

#include <QtTest>

using namespace testsupport;

namespace {
const QString kTrain = QStringLiteral("G6011");
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");
const QString kBusyNotTaken =
    QStringLiteral("服务繁忙，确认订单未被受理，没有生成订单。可以点击“确定订单”再试一次。");

int confirmations(Flow& flow) {
    return CountRequests(flow.server(), "confirmSingleForQueue");
}

// Signed in, G6011 checked with 二等座 sold out; the watch finds five seats at its first query
// and opens the order panel with its captcha picture.
void watchOpensPanel(Flow& flow) {
    // No browser here: the payment page is not opened.
    flow.modals().questionAnswer = QMessageBox::No;
    SetSecondMsForTests(Waits::Watch, 100);
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(5);
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    const int row = flow.rowOf(kTrain);
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 0));
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("无座"), 0));
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    QVERIFY(flow.server().addRelease(kTrain, QStringLiteral("O"), 5, 1));
    flow.click("chkWatch");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !flow.window().watch().isWatching() &&
                   !flow.find<QWidget>("fraConfirmTicket")->isHidden() &&
                   !flow.find<QLabel>("picPostRandCode")->pixmap().isNull() &&
                   !flow.window().exchange().isBusy();
        },
        15000));
}

void submit(Flow& flow) {
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    flow.click("cmdPostOrder");
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
}

// What panel 3 and the panel's line said whenever a box came up, beside its text.
struct SeenBeside {
    QStringList boxes, panel3, line;
};

void lookBesideBoxes(Flow& flow, SeenBeside& seen) {
    flow.modals().inspect = [&flow, &seen](QMessageBox* box) {
        seen.boxes << box->text();
        seen.panel3 << flow.panel(3);
        seen.line << flow.find<QLabel>("lblTicketState")->text();
    };
}

bool saysNotTaken(const QString& text) {
    return text.contains(QStringLiteral("没有生成订单")) ||
           text.contains(QStringLiteral("未被受理"));
}
} // namespace

class AutoTryTest : public QObject {
    Q_OBJECT
  private slots:
    void openerSetsTheTick();
    void notTakenIsAskedAgain_data();
    void notTakenIsAskedAgain();
    void retryWaitInterrupted_data();
    void retryWaitInterrupted();
    void busyPaymentIsNoSuccess();
};

// The watch's panel starts ticked, a panel opened by hand unticked; once the traveller clicks
// the box, that choice holds for every opening.
void AutoTryTest::openerSetsTheTick() {
    Flow flow;
    watchOpensPanel(flow);
    auto* autoTry = flow.find<QCheckBox>("chkAutoTry");
    QVERIFY(autoTry->isChecked());
    flow.click("cmdCancel");
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!autoTry->isChecked());
    // Ticked by hand: the next opening by hand keeps it.
    flow.click("chkAutoTry");
    QVERIFY(autoTry->isChecked());
    flow.click("cmdCancel");
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(autoTry->isChecked());
    // Unticked by hand: the watch's next opening keeps that too.
    flow.click("chkAutoTry");
    QVERIFY(!autoTry->isChecked());
    flow.click("cmdCancel");
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000));
    QVERIFY(flow.server().addRelease(kTrain, QStringLiteral("O"), 5, 1));
    QVERIFY(flow.server().setSeats(kTrain, QStringLiteral("二等座"), 0));
    flow.click("chkWatch");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !flow.window().watch().isWatching() &&
                   !flow.find<QWidget>("fraConfirmTicket")->isHidden() &&
                   !flow.window().exchange().isBusy();
        },
        15000));
    QVERIFY(!autoTry->isChecked());
}

enum NotTakenCase { BusyPage, DroppedBeforeActing, LostUnknown };

void AutoTryTest::notTakenIsAskedAgain_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("busy page") << int(BusyPage);
    QTest::newRow("dropped before the service acted") << int(DroppedBeforeActing);
    QTest::newRow("answer lost, list unreadable: unknown") << int(LostUnknown);
}

void AutoTryTest::notTakenIsAskedAgain() {
    QFETCH(int, kind);
    Flow flow;
    SetSecondMsForTests(Waits::Retry, 5);
    watchOpensPanel(flow);
    QVERIFY(flow.find<QCheckBox>("chkAutoTry")->isChecked());
    switch (kind) {
    case BusyPage:
        flow.server().setBusy(QStringLiteral("confirmation"), 1);
        break;
    case DroppedBeforeActing:
        flow.server().setDrop(QStringLiteral("confirmation"), 1);
        break;
    case LostUnknown:
        flow.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
        flow.server().setWaitTimeKnowsNoOrder(true);
        flow.server().setFault(QStringLiteral("queryMyOrderNotComplete"), zsim::Fault::DropMidBody,
                               -1);
        break;
    }
    SeenBeside seen;
    lookBesideBoxes(flow, seen);
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    // The retry's delay as it is armed: the pace, not the check's three seconds.
    int retryInterval = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, timer, [&] {
        if (retryInterval < 0 && confirmations(flow) == 1 && timer->isActive())
            retryInterval = timer->interval();
    });
    look.start(1);
    submit(flow);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (kind == LostUnknown || !flow.server().orders().isEmpty()) &&
                   confirmations(flow) >= 1 && !timer->isActive() &&
                   !flow.window().exchange().isBusy() && !QApplication::activeModalWidget();
        },
        30000));
    // A repeat would have been sent by now.
    QTest::qWait(5 * Flow::kConfirmSecondMs);
    QVERIFY(!timer->isActive());
    if (kind == LostUnknown) {
        // Nobody knows whether the order exists: nothing goes again, and the box says so.
        QCOMPARE(confirmations(flow), 1);
        QCOMPARE(seen.boxes.filter(QStringLiteral("确认订单的结果未知")).size(), 1);
        QVERIFY(flow.panel(3).startsWith(QStringLiteral("确认订单的结果未知")));
        QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
        return;
    }
    QCOMPARE(confirmations(flow), 2);
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(retryInterval, 1 * Flow::kConfirmSecondMs);
    // No box for the attempt that made no order: the retry answered it.
    QCOMPARE(seen.boxes, QStringList{kPayQuestion});
    // Beside the order taken, no word of the attempt before.
    QVERIFY2(!saysNotTaken(seen.panel3.first()), qPrintable(seen.panel3.first()));
    QVERIFY2(!saysNotTaken(seen.line.first()), qPrintable(seen.line.first()));
    const QString number = flow.server().orders().first().orderId;
    // Taken, its number to come from the wait time.
    QCOMPARE(seen.panel3.first(), QStringLiteral("订单已提交，正在获取订单号..."));
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + number);
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(), QStringLiteral("订票成功！"));
    QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), number);
}

enum Interruption { Cancel, Untick, Terminate };

void AutoTryTest::retryWaitInterrupted_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("取消") << int(Cancel);
    QTest::newRow("自动重试 unticked") << int(Untick);
    QTest::newRow("终止") << int(Terminate);
}

// The service stays busy; the traveller acts while the next attempt waits for its second.
void AutoTryTest::retryWaitInterrupted() {
    QFETCH(int, how);
    Flow flow;
    // Long enough a second that the traveller's click lands inside it.
    SetSecondMsForTests(Waits::Confirmation, 400);
    watchOpensPanel(flow);
    flow.server().setBusy(QStringLiteral("confirmation"), 100);
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    int actedAt = -1;
    qsizetype boxesThen = -1;
    QString lineThen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, timer, [&] {
        if (actedAt >= 0 || confirmations(flow) != 1 || !timer->isActive())
            return;
        actedAt = confirmations(flow);
        lineThen = flow.find<QLabel>("lblTicketState")->text();
        boxesThen = flow.modals().seen.size();
        if (how == Cancel)
            flow.click("cmdCancel");
        else if (how == Untick)
            flow.click("chkAutoTry");
        else
            flow.click("cmdTermination");
    });
    look.start(1);
    submit(flow);
    QVERIFY(QTest::qWaitFor([&] { return actedAt >= 0; }, 15000));
    // The wait counted the attempt in the line.
    QVERIFY2(lineThen.startsWith(kBusyNotTaken + QStringLiteral("（第 1 次），")),
             qPrintable(lineThen));
    QCOMPARE(boxesThen, 0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !timer->isActive() && !flow.window().exchange().isBusy() &&
                   !QApplication::activeModalWidget();
        },
        15000));
    QTest::qWait(4 * 400);
    QVERIFY(!timer->isActive());
    QVERIFY(flow.server().orders().isEmpty());
    switch (how) {
    case Cancel:
        // Nothing armed leaves with the panel.
        QCOMPARE(confirmations(flow), 1);
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
        break;
    case Untick:
        // The attempt armed while it was ticked is the last; its outcome is told in its box.
        QCOMPARE(confirmations(flow), 2);
        QCOMPARE(flow.modals().texts(), QStringList{kBusyNotTaken});
        QCOMPARE(flow.panel(3), kBusyNotTaken);
        QVERIFY(flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
        break;
    case Terminate:
        // The retries end at once; the outcome that kept them going is told now.
        QCOMPARE(confirmations(flow), 1);
        QCOMPARE(flow.modals().texts(), QStringList{kBusyNotTaken});
        QVERIFY(flow.window().order().stopRequested());
        break;
    }
}

// The order is taken, then the payment request is answered with the busy page: the order stays
// in view, and the line does not claim a payment the service never read.
void AutoTryTest::busyPaymentIsNoSuccess() {
    Flow flow;
    watchOpensPanel(flow);
    flow.server().setBusy(QStringLiteral("payment"), 1);
    submit(flow);
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 1);
    QVERIFY(!flow.server().orders().first().paymentRequested);
    const QString number = flow.server().orders().first().orderId;
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + number);
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(), OrderFlow::PayOnPageText());
    QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), number);
    QCOMPARE(confirmations(flow), 1);
}

ZEMBRIT_TEST_MAIN(AutoTryTest)
#include "tst_autotry.moc"
