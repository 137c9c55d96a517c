// Ordering through the window against the stand-in: order request, check and queue,
// confirmation and payment, and the whole booking from a fresh window.
#include "SimServer.h"
#include "login/LoginFlow.h"
#include "net/WebExchange.h"
#include "order/OrderFlow.h"
#include "support/TestSupport.h"

#include <QDesktopServices>
#include <QtTest>

using namespace testsupport;

namespace {
const QString kFrom = QStringLiteral("长沙南");
const QString kTo = QStringLiteral("深圳北");
const QString kBlanks(10, QLatin1Char(' '));
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");

// Signed in, a train chosen and its seats queried, the order panel open.
void upToOrderPanel(Flow& flow, int row = 0) {
    flow.signIn();
    QVERIFY(flow.window().login().AccountReady);
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > row);
    flow.clickRow(row);
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
}

void typeOrderCaptcha(Flow& flow) {
    QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
}

// Waits for the armed confirmation timer to run its attempt.
bool waitForAttempt(Flow& flow, int waitRequestsBefore) {
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    return QTest::qWaitFor(
        [&] {
            return !timer->isActive() && !flow.window().exchange().isBusy() &&
                   (CountRequests(flow.server(), "confirmSingleForQueue") > waitRequestsBefore);
        },
        15000);
}

void verifyClosingState(Flow& flow, const QString& ticketState) {
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(), ticketState);
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 0);
}

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};
} // namespace

class OrderTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void wholeBooking();
    void orderWithoutSignInSendsNothing();
    void orderPanelAndCancel();
    void orderRefusalShowsTheServiceText();
    void base64CheckTextReachesTheServiceIntact();
    void emptyOrderCaptchaSendsNothing();
    void wrongOrderCaptchaBringsANewOne();
    void soldOutArmsNothing();
    void confirmationRefused();
    void waitFailureMessageShown();
    void noOrderNumber();
    void staleAnswerNeverAsksThePaymentQuestion();
    void timerDuringOrderCheckWaitStopsCleanly();

  private:
    UrlCatcher* m_urls = nullptr;
};

void OrderTest::init() {
    m_urls = new UrlCatcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), m_urls, "open");
}

void OrderTest::cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    delete m_urls;
}

void OrderTest::wholeBooking() {
    Flow flow;
    // Sign in with the captcha the user reads off the picture.
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
    flow.click("cmdLogin");
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    // Route, tomorrow, trains, one train.
    flow.chooseRoute(kFrom, kTo);
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->date(), QDate::currentDate().addDays(1));
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    flow.clickRow(0);
    const QString train = flow.cell(0, 5);
    // Order, order captcha, submit.
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!flow.find<QWidget>("fraCheCi")->isEnabled());
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), train);
    QCOMPARE(flow.find<QLabel>("lblTicketNumber")->text(), QStringLiteral("1"));
    QCOMPARE(flow.window().context().Token.size(), 32);
    QCOMPARE(flow.window().context().LeftTicketStr.size(), 40);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(), QStringLiteral("正在提交数据..."));
    QCOMPARE(flow.find<QTimer>("tmrConfirrmControl")->interval(), 3000);
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The timer confirms; the payment question is answered Yes.
    QVERIFY(waitForAttempt(flow, 0));
    QVERIFY(flow.modals().texts().contains(kPayQuestion));
    QCOMPARE(m_urls->urls.size(), 1);
    QCOMPARE(m_urls->urls[0].toString(),
             flow.server().baseAddress() +
                 "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y");
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].passengerName, QStringLiteral("王小明"));
    QCOMPARE(orders[0].trainCode, train);
    QVERIFY(orders[0].paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders[0].orderId);
    QCOMPARE(flow.window().context().OrderID, orders[0].orderId);
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 2);
    QVERIFY(RequestsTo(flow.server(), "payOrder")
                .last()
                .target.endsWith("orderSequence_no=" + orders[0].orderId.toLatin1()));
    verifyClosingState(flow, QStringLiteral("订票成功！"));
    // The log holds the nine lines of the attempt, with the personal numbers masked.
    const QString card = flow.window().context().PassEngerCardNO;
    const QString mobile = flow.window().context().MobileNO;
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostData:")).size(), 4);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("4.确认订单后返回的值：")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostHostURI:")).size(), 1);
    QVERIFY(!flow.folder().logText().contains(card));
    QVERIFY(!flow.folder().logText().contains(mobile));
    QVERIFY(flow.folder().logText().contains(QString(14, QLatin1Char('*')) + card.right(4)));
    QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
}

void OrderTest::orderWithoutSignInSendsNothing() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    const int code = flow.window().run().RequestCode;
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！") + kBlanks});
    QCOMPARE(flow.window().run().RequestCode, code);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
}

void OrderTest::orderPanelAndCancel() {
    Flow flow;
    upToOrderPanel(flow);
    for (const char* frame : {"fraLogin", "fraOrder", "fraCheCi"})
        QVERIFY(!flow.find<QWidget>(frame)->isEnabled());
    const BookingContext& c = flow.window().context();
    QCOMPARE(flow.find<QLabel>("lblPassEngerName1")->text(), c.PassEngerName);
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO1")->text(), c.PassEngerCardNO);
    QCOMPARE(flow.find<QLabel>("lblMobileNO1")->text(), c.MobileNO);
    QCOMPARE(flow.find<QLabel>("lblTrainDate")->text(), c.TrainDate);
    QCOMPARE(flow.find<QLabel>("lblFromStation")->text(), kFrom);
    QCOMPARE(flow.find<QLabel>("lblToStation")->text(), kTo);
    flow.click("cmdCancel");
    for (const char* frame : {"fraLogin", "fraOrder", "fraCheCi"})
        QVERIFY(flow.find<QWidget>(frame)->isEnabled());
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    // Twice more restores the same way.
    flow.window().order().ToggleOrderPanel();
    flow.window().order().ToggleOrderPanel();
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.find<QWidget>("fraLogin")->isEnabled());
    // The request carried the station names as UTF-8 escapes and the fixed texts as they are.
    const QByteArray body = RequestsTo(flow.server(), "submutOrderRequest").last().body;
    QVERIFY(body.contains("from_station_telecode_name=%E9%95%BF%E6%B2%99%E5%8D%97&"));
    QVERIFY(body.contains("&train_class_arr=QB#D#Z#T#K#QT#&start_time_str=00:00--24:00&"));
}

void OrderTest::orderRefusalShowsTheServiceText() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.server().setUnfinishedOrderPending(true);
    flow.click("cmdOrder");
    QCOMPARE(
        flow.modals().texts(),
        QStringList{QStringLiteral("您还有未处理的订单，请您到[未完成订单]进行处理!") + kBlanks});
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.window().context().Token.isEmpty());
}

void OrderTest::base64CheckTextReachesTheServiceIntact() {
    Flow flow;
    // The second train's check text is base64 with "+" and a closing "=".
    upToOrderPanel(flow, 1);
    const QString mmStr = flow.window().context().mmStr;
    QVERIFY(mmStr.contains(QLatin1Char('+')) && mmStr.endsWith(QLatin1Char('=')));
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.server().orders()[0].trainCode, flow.window().context().StationTrainCode);
}

void OrderTest::emptyOrderCaptchaSendsNothing() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().clearRequests();
    flow.click("cmdPostOrder");
    QCOMPARE(flow.modals().seen.size(), 1);
    QCOMPARE(flow.modals().seen[0].text, QStringLiteral("请输入验证码！"));
    QCOMPARE(flow.modals().seen[0].title, QStringLiteral("提示"));
    QCOMPARE(flow.server().requests().size(), 0);
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QLabel>("lblTicketState")->text().isEmpty());
}

void OrderTest::wrongOrderCaptchaBringsANewOne() {
    Flow flow;
    upToOrderPanel(flow);
    QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
    const QString first = flow.server().currentOrderCaptcha();
    flow.type("txtPostRandCode",
              QStringLiteral("ZZZZ") == first ? QStringLiteral("YYYY") : QStringLiteral("ZZZZ"));
    flow.click("cmdPostOrder");
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("验证码输入不正确！") + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), 2);
    QVERIFY(flow.find<QLineEdit>("txtPostRandCode")->text().isEmpty());
    QCOMPARE(CountRequests(flow.server(), "getQueueCount"), 0);
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The captcha went out twice: raw in the address and in the form.
    const auto check = RequestsTo(flow.server(), "checkOrderInfo").last();
    QVERIFY(check.target.endsWith("&rand=ZZZZ") || check.target.endsWith("&rand=YYYY"));
    QVERIFY(check.body.endsWith("&orderRequest.reserve_flag=A&tFlag=dc"));
}

void OrderTest::soldOutArmsNothing() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setSoldOut(flow.window().context().StationTrainCode, true);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    const QStringList logged = flow.folder().logEntries(QStringLiteral("提交完成："));
    QCOMPARE(logged.size(), 1);
    QVERIFY(!logged[0].contains(QLatin1Char('*')));
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
    const QByteArray target = RequestsTo(flow.server(), "getQueueCount").last().target;
    QVERIFY(target.contains("&train_no=" + flow.window().context().TrainNO.toLatin1() + "&"));
    QVERIFY(target.contains("&station=" + flow.window().context().StationTrainCode.toLatin1() +
                            "&seat=1&"));
}

void OrderTest::confirmationRefused() {
    Flow flow;
    upToOrderPanel(flow);
    const QString refusal =
        QStringLiteral("对不起，由于您取消次数过多，今日将不能继续受理您的订票请求！");
    flow.server().setConfirmRefusal(refusal);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.modals().texts(), QStringList{refusal + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 0);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostData:")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("1.确认订单后返回的值：")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("2.确认订单后返回的值：")).size(), 0);
    QVERIFY(flow.server().orders().isEmpty());
    verifyClosingState(flow, QString());
    QVERIFY(m_urls->urls.isEmpty());
}

void OrderTest::waitFailureMessageShown() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setWaitFailure(QStringLiteral("没有足够的票!"));
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.modals().texts(),
             (QStringList{kPayQuestion, QStringLiteral("没有足够的票!") + kBlanks}));
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 2);
    QCOMPARE(CountRequests(flow.server(), "payOrder"), 0);
    QVERIFY(flow.panel(3).isEmpty());
    verifyClosingState(flow, QString());
}

void OrderTest::noOrderNumber() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Http500, 2);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.modals().seen.last().text, QStringLiteral("未获取到OrderID"));
    QCOMPARE(flow.modals().seen.last().icon, QMessageBox::NoIcon);
    QCOMPARE(CountRequests(flow.server(), "payOrder"), 0);
    QVERIFY(flow.window().context().OrderID.isEmpty());
    verifyClosingState(flow, QString());
}

void OrderTest::staleAnswerNeverAsksThePaymentQuestion() {
    Flow flow;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.modals().texts().count(kPayQuestion), 1);
    // A later confirmation whose answer is no JSON at all must not ask again.
    flow.server().setFault(QStringLiteral("confirmSingleForQueue"), zsim::Fault::Http500);
    flow.click("cmdPostOrder");
    QVERIFY(waitForAttempt(flow, 1));
    QCOMPARE(flow.modals().texts().count(kPayQuestion), 1);
    QCOMPARE(m_urls->urls.size(), 1);
}

void OrderTest::timerDuringOrderCheckWaitStopsCleanly() {
    Flow flow;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The second check waits past the timer's three seconds.
    flow.server().setDelayMs(4500);
    flow.server().setFault(QStringLiteral("checkOrderInfo"), zsim::Fault::Delay);
    flow.click("cmdPostOrder");
    // The tick that met the running check changed nothing; the check completed and re-armed.
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
    QCOMPARE(CountRequests(flow.server(), "getQueueCount"), 2);
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    QVERIFY(waitForAttempt(flow, 0));
    QCOMPARE(flow.server().orders().size(), 1);
    verifyClosingState(flow, QStringLiteral("订票成功！"));
}

QTEST_MAIN(OrderTest)
#include "tst_order.moc"
