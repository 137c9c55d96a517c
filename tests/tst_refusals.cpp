// The service's refusals, step by step, through the window: what the user sees (notices, status
// panels, the order panel and the boxes) and what the booking context keeps afterwards.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/query/SeatClassChoice.h"

#include <QTreeView>
#include <QtTest>

#include <optional>

using namespace testsupport;

namespace {

// Expected both from a refused order request and from the confirmation steps once the session has
// been lost.
const QString kNotSignedIn = QStringLiteral("您还没有登录或登录已超时，请重新登录！");
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");
const QString kRefusal =
    QStringLiteral("对不起，由于您取消次数过多，今日将不能继续受理您的订票请求！");
const QString kBusy = QStringLiteral("system busy page");

// How far the user gets: each step runs only when the one before it does.
enum Step { Login = 1, TrainList, LeftTickets, OrderRequest, OrderCheck, Confirmation };

// Prepares the stand-in for a row; `wrongCaptcha` is set for rows that type a wrong one.
void prepare(zsim::Server& server, const QString& setup, bool* wrongLoginCaptcha,
             bool* wrongOrderCaptcha) {
    // Splits a setup such as "train list: busy page" at its first colon into the step "train list"
    // and the refusal "busy page"; the space after the colon is trimmed.
    const QString step = setup.section(QLatin1Char(':'), 0, 0);
    const QString what = setup.section(QLatin1Char(':'), 1).trimmed();
    // Names the request that belongs to each step, for serving the busy page in its place. A new
    // step name needs an entry here, as value() would answer an unknown key with an empty string
    // and no warning.
    static const QHash<QString, QString> paths = {
        {QStringLiteral("login"), QStringLiteral("method=login$")},
        {QStringLiteral("account"), QStringLiteral("editMemberAction")},
        {QStringLiteral("train list"), QStringLiteral("queryststrainall")},
        {QStringLiteral("left tickets"), QStringLiteral("queryLeftTicket")},
        {QStringLiteral("order request"), QStringLiteral("submutOrderRequest")},
        {QStringLiteral("check"), QStringLiteral("checkOrderInfo")},
        {QStringLiteral("queue"), QStringLiteral("getQueueCount")},
        {QStringLiteral("confirmation"), QStringLiteral("confirmSingleForQueue")},
        {QStringLiteral("wait"), QStringLiteral("queryOrderWaitTime")},
        {QStringLiteral("payment"), QStringLiteral("payOrder")},
    };
    // The request after which the session times out, so that the step's request is the
    // first one of a signed-out visitor.
    static const QHash<QString, QPair<QString, int>> before = {
        {QStringLiteral("account"), {QStringLiteral("method=login$"), 1}},
        {QStringLiteral("train list"), {QStringLiteral("editMemberAction"), 1}},
        {QStringLiteral("left tickets"), {QStringLiteral("queryststrainall"), 1}},
        {QStringLiteral("order request"), {QStringLiteral("queryLeftTicket"), 1}},
        {QStringLiteral("check"), {QStringLiteral("0.17311632469010196"), 1}},
        {QStringLiteral("queue"), {QStringLiteral("checkOrderInfo"), 1}},
        {QStringLiteral("confirmation"), {QStringLiteral("getQueueCount"), 1}},
        {QStringLiteral("wait"), {QStringLiteral("confirmSingleForQueue"), 1}},
        {QStringLiteral("payment"), {QStringLiteral("queryOrderWaitTime"), 2}},
    };
    // A step that is asked again meets the busy page at every retry too, so that what the
    // window makes of it shows once the retries end; the wait time, a read asked again, meets
    // it twice and is then answered.
    static const QStringList sentOnce = {QStringLiteral("confirmation"), QStringLiteral("wait"),
                                         QStringLiteral("payment")};
    // Steps that are asked again get -1, which keeps the busy page up through all retries. The
    // others get a count: 2 for the wait, 1 for confirmation and payment. Wrong captchas change
    // nothing in the server; they only set the flag for the captcha field that the test fills in
    // later.
    if (what == QLatin1String("busy page"))
        server.setFault(paths.value(step), zsim::Fault::Http500,
                        !sentOnce.contains(step)        ? -1
                        : step == QLatin1String("wait") ? 2
                                                        : 1);
    else if (what == QLatin1String("timed out"))
        server.expireSessionsAfter(before.value(step).first, before.value(step).second);
    else if (what == QLatin1String("wrong captcha"))
        *(step == QLatin1String("login") ? wrongLoginCaptcha : wrongOrderCaptcha) = true;
    else if (what == QLatin1String("unfinished order"))
        server.setUnfinishedOrderPending(true);
    else if (what == QLatin1String("sold out"))
        server.setSoldOut(QStringLiteral("G6011"), true);
    else if (what == QLatin1String("refused"))
        server.setConfirmRefusal(kRefusal);
    else if (what == QLatin1String("failed"))
        server.setWaitFailure(QStringLiteral("没有足够的票!"));
    else
        qFatal("unknown setup %s", qPrintable(setup));
}

// Notices can be padded with spaces at the end, which the expected lists leave out.
QStringList trimmed(const QStringList& texts) {
    QStringList out;
    for (const QString& t : texts)
        out << t.trimmed();
    return out;
}

} // namespace

// One data-driven test: each row names a refusal, and the test walks through the booking up to the
// step concerned, then compares window, context and server with the row.
class RefusalTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void refusalShowsAndKeeps_data();
    void refusalShowsAndKeeps();

  private:
    // Optional, so that init and cleanup can create and destroy the catcher around each data row
    // instead of once for the whole class.
    std::optional<ScopedUrlCatcher> m_urls;
};

void RefusalTest::init() {
    // Qt Test calls init before every data row, so each one starts with a new catcher.
    m_urls.emplace();
}

void RefusalTest::cleanup() {
    // Ends the catcher with its row, also when a check in the row has failed and the test function
    // returned early.
    m_urls.reset();
}

void RefusalTest::refusalShowsAndKeeps_data() {
    QTest::addColumn<QString>("setup"); // "step: refusal"
    QTest::addColumn<int>("lastStep");  // how far the user goes
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<bool>("accountReady");
    QTest::addColumn<bool>("listed");     // the train list has rows
    QTest::addColumn<bool>("described");  // the context holds a train
    QTest::addColumn<bool>("panelShown"); // the confirmation panel, frames disabled
    QTest::addColumn<bool>("token");      // the context holds a form token
    QTest::addColumn<bool>("armed");      // the check armed the confirmation timer
    QTest::addColumn<bool>("orderId");    // the context and panel 3 hold an order number
    QTest::addColumn<bool>("paid");       // the service took the payment request
    QTest::addColumn<int>("captchas");    // captcha pictures fetched
    QTest::addColumn<QString>("journal"); // what the stand-in's journal names

    const QString ok = QStringLiteral("登陆成功！");
    // An answer saying the sign-in was lost signs the window out.
    const QString out = QStringLiteral("未登陆");
    const QString session = QStringLiteral("field=session");
    const QStringList none;
    auto row = [](const char* setup) {
        return &(QTest::newRow(setup) << QString::fromUtf8(setup));
    };

    // clang-format off
    //                                     last step     notices                       panel 1   ready  list   train  panel  token  armed  order  paid  pictures journal
    *row("login: wrong captcha")        << int(Login)        << none                    << QStringLiteral("请输入正确的验证码！") << false << false << false << false << false << false << false << false << 2 << QStringLiteral("field=randCode");
    *row("login: busy page")            << int(Login)        << none                    << QString() << false << false << false << false << false << false << false << false << 2 << kBusy;
    *row("account: timed out")          << int(Login)        << QStringList{QStringLiteral("获取帐户信息失败！")} << ok << false << false << false << false << false << false << false << false << 1 << session;
    *row("account: busy page")          << int(Login)        << QStringList{QStringLiteral("获取帐户信息失败！")} << ok << false << false << false << false << false << false << false << false << 1 << kBusy;
    *row("train list: timed out")       << int(TrainList)    << none                    << ok << true << true  << false << false << false << false << false << false << 1 << QString();
    *row("train list: busy page")       << int(TrainList)    << none                    << ok << true << false << false << false << false << false << false << false << 1 << kBusy;
    *row("left tickets: timed out")     << int(LeftTickets)  << none                    << out << false << true  << false << false << false << false << false << false << 1 << session;
    *row("left tickets: busy page")     << int(LeftTickets)  << none                    << ok << true << true  << false << false << false << false << false << false << 1 << kBusy;
    *row("order request: timed out")    << int(OrderRequest) << QStringList{kNotSignedIn} << out << false << true << true << false << false << false << false << false << 1 << session;
    *row("order request: unfinished order") << int(OrderRequest) << QStringList{QStringLiteral("您还有未处理的订单，请您到[未完成订单]进行处理!")} << ok << true << true << true << false << false << false << false << false << 1 << QStringLiteral("field=account");
    *row("order request: busy page")    << int(OrderRequest) << QStringList{QStringLiteral("预订车票失败！")} << ok << true << true << true << false << false << false << false << false << 1 << kBusy;
    *row("check: wrong captcha")        << int(OrderCheck)   << QStringList{QStringLiteral("验证码输入不正确！")} << ok << true << true << true << true << true << false << false << false << 3 << QStringLiteral("field=rand");
    *row("check: timed out")            << int(OrderCheck)   << none                    << out << false << true << true << true << true << false << false << false << 2 << session;
    *row("check: busy page")            << int(OrderCheck)   << none                    << ok << true << true << true << true << true << true  << false << false << 2 << kBusy;
    *row("queue: sold out")             << int(OrderCheck)   << none                    << ok << true << true << true << true << true << false << false << false << 2 << QStringLiteral("field=ticket");
    *row("queue: timed out")            << int(OrderCheck)   << none                    << out << false << true << true << true << true << false << false << false << 2 << session;
    *row("queue: busy page")            << int(OrderCheck)   << none                    << ok << true << true << true << true << true << false << false << false << 2 << kBusy;
    *row("confirmation: refused")       << int(Confirmation) << QStringList{kRefusal}   << ok << true << true << true << true << true << true << false << false << 2 << QStringLiteral("field=account");
    *row("confirmation: timed out")     << int(Confirmation) << QStringList{kNotSignedIn} << out << false << true << true << true << true << true << false << false << 2 << session;
    *row("confirmation: busy page")     << int(Confirmation) << QStringList{QStringLiteral("服务繁忙，确认订单未被受理，没有生成订单。可以点击“确定订单”再试一次。")} << ok << true << true << true << true << true << true << false << false << 2 << kBusy;
    *row("wait: failed")                << int(Confirmation) << QStringList{kPayQuestion, QStringLiteral("没有足够的票!")} << ok << true << true << true << true << true << true << false << false << 2 << QStringLiteral("field=queue");
    *row("wait: timed out")             << int(Confirmation) << QStringList{kPayQuestion, kNotSignedIn} << out << false << true << true << true << true << true << false << false << 2 << session;
    *row("wait: busy page")             << int(Confirmation) << QStringList{kPayQuestion} << ok << true << true << true << true << true << true << true << true << 2 << kBusy;
    *row("payment: timed out")          << int(Confirmation) << QStringList{kPayQuestion} << out << false << true << true << true << true << true << true << false << 2 << session;
    *row("payment: busy page")          << int(Confirmation) << QStringList{kPayQuestion} << ok << true << true << true << true << true << true << true << false << 2 << kBusy;
    // clang-format on
}

void RefusalTest::refusalShowsAndKeeps() {
    QFETCH(QString, setup);
    QFETCH(int, lastStep);
    QFETCH(QStringList, notices);
    QFETCH(QString, panel1);
    QFETCH(bool, accountReady);
    QFETCH(bool, listed);
    QFETCH(bool, described);
    QFETCH(bool, panelShown);
    QFETCH(bool, token);
    QFETCH(bool, armed);
    QFETCH(bool, orderId);
    QFETCH(bool, paid);
    QFETCH(int, captchas);
    QFETCH(QString, journal);

    Flow flow;
    bool wrongLoginCaptcha = false;
    bool wrongOrderCaptcha = false;
    prepare(flow.server(), setup, &wrongLoginCaptcha, &wrongOrderCaptcha);

    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode",
              wrongLoginCaptcha ? QStringLiteral("0000") : flow.server().currentLoginCaptcha());
    flow.click("cmdLogin");
    if (lastStep >= TrainList) {
        flow.chooseRoute(QStringLiteral("长沙南"), QStringLiteral("深圳北"));
        flow.queryTrains();
    }
    if (lastStep >= LeftTickets)
        flow.clickRow(0);
    if (lastStep >= OrderRequest) {
        // A train that shows no seats preselects no class: the traveller picks one.
        if (flow.window().seatChoice().chosenName().isEmpty())
            QVERIFY(flow.chooseSeat(QStringLiteral("无座")));
        flow.click("cmdOrder");
    }
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    if (lastStep >= OrderCheck) {
        // The picture came with the panel.
        flow.type("txtPostRandCode",
                  wrongOrderCaptcha ? QStringLiteral("0000") : flow.server().currentOrderCaptcha());
        flow.click("cmdPostOrder");
        QCOMPARE(timer->isActive(), armed);
        if (armed)
            QCOMPARE(timer->interval(), 3 * Flow::kConfirmSecondMs);
        // The armed delay counts down; a check that arms nothing leaves the submission's text.
        QCOMPARE(flow.find<QLabel>("lblTicketState")->text(),
                 armed ? QStringLiteral("3 秒后确认订单，按取消可停止")
                       : QStringLiteral("正在提交数据..."));
    }
    if (lastStep >= Confirmation) {
        QVERIFY(flow.waitForConfirmation({.postEnabled = true}));
        QTest::qWait(100); // the last notice is answered
        QVERIFY(flow.find<QLabel>("lblTicketState")->text() != QStringLiteral("正在提交数据..."));
    }

    // What the user sees.
    QCOMPARE(trimmed(flow.modals().texts()), notices);
    QCOMPARE(flow.panel(1), panel1);
    QCOMPARE(flow.rowCount() > 0, listed);
    QCOMPARE(!flow.find<QWidget>("fraConfirmTicket")->isHidden(), panelShown);
    for (const char* frame : {"fraLogin", "fraCheCi", "fraOrder"})
        QCOMPARE(flow.find<QWidget>(frame)->isEnabled(), !panelShown);
    const auto orders = flow.server().orders();
    if (panelShown) {
        // Once an order is taken, 提交 waits for a new order request.
        QCOMPARE(flow.find<QPushButton>("cmdPostOrder")->isEnabled(), orders.isEmpty());
        QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
    }
    const BookingContext& c = flow.window().context();
    // A confirmation that made no order says so in panel 3 in its box's words.
    const bool noOrderTold = setup == QLatin1String("confirmation: busy page");
    QCOMPARE(flow.panel(3), orderId ? QStringLiteral("请牢记订单号：") + orders.value(0).orderId
                            : noOrderTold ? notices.value(0)
                                          : QString());
    // What the context keeps.
    QCOMPARE(flow.window().login().accountReady(), accountReady);
    QCOMPARE(!c.StationTrainCode.isEmpty(), described);
    QCOMPARE(c.Token.size() == 32, token);
    QCOMPARE(!c.OrderID.isEmpty(), orderId);
    if (orderId)
        QCOMPARE(c.OrderID, orders.value(0).orderId);
    QCOMPARE(!orders.isEmpty() && orders.first().paymentRequested, paid);
    QCOMPARE(CountRequests(flow.server(), "passCodeAction"), captchas);
    // The service's journal names the refused field, or the page that replaced the answer.
    const QStringList lines = flow.server().journal();
    if (journal.isEmpty()) {
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("ok ")), qPrintable(line));
    } else {
        bool named = false;
        for (const QString& line : lines)
            named = named || line.contains(journal);
        QVERIFY2(named, qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

// The moc output is included after this line because the Q_OBJECT class is declared in this source
// file.
ZEMBRIT_TEST_MAIN(RefusalTest)
#include "tst_refusals.moc"
