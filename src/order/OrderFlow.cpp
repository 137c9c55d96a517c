#include "order/OrderFlow.h"

#include "core/BookingContext.h"
#include "core/CopyableNotice.h"
#include "core/Log.h"
#include "core/Notice.h"
#include "core/RunningStep.h"
#include "login/CaptchaImages.h"
#include "login/LoginFlow.h"
#include "net/Addresses.h"
#include "net/WebExchange.h"
#include "order/OrderPanel.h"
#include "order/OrderParsers.h"
#include "order/SeatClass.h"
#include "order/SeatClassChoice.h"
#include "query/TrainQuery.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {
// After a passed queue count the order is confirmed this many seconds later.
constexpr int kConfirmDelaySeconds = 3;

// Every step of the order sends the form's content type and claims the order page as referer.
WebRequest orderStep(const QString& base, const QString& address, const char* method,
                     const QString& body) {
    // The values are matched to WebRequest's fields by position, so their order must follow the
    // struct. ContentTypeRule is left at OwnLine; confirmAttempt changes it on its own copy.
    return {address, QString::fromLatin1(method), body,
            addr::RefererPrefix + base + addr::ConfirmInitReferer, addr::FormContentTypeLine};
}
} // namespace

// Searches for fixed phrases anywhere in the text, so a longer sentence that merely contains one
// of them counts too. refused() relies on this to clear m_mayRepeat; an empty text gives false.
bool AnswerEndsRetries(const QString& text) {
    static const QString endings[] = {
        QStringLiteral("请不要重复提交订单"),
        QStringLiteral("过期"),
        QStringLiteral("验证码"),
        QStringLiteral("您还没有登录或登录已超时"),
    };
    for (const QString& ending : endings) {
        if (text.contains(ending))
            return true;
    }
    return false;
}

// Both timers are children of this object and go with it. The button handlers that are coroutines
// are connected like plain slots: a QCoro task starts at once and runs on after its handle is
// dropped.
OrderFlow::OrderFlow(OrderPanel& panel, BookingContext& context, WebExchange& exchange,
                     CaptchaImages& captcha, LoginFlow& login, TrainQuery& query,
                     SeatClassChoice& seatChoice, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_context(context), m_exchange(exchange), m_captcha(captcha),
      m_login(login), m_query(query), m_seatChoice(seatChoice), m_base(baseAddress),
      m_timer(new QTimer(this)), m_countdown(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("tmrConfirrmControl"));
    // Only a starting value: armConfirmation sets the real delay before each start. The timer is
    // not single-shot, so it keeps ticking until disarmConfirmation stops it.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &OrderFlow::tmrConfirrmControl_Timer);
    connect(m_countdown, &QTimer::timeout, this, &OrderFlow::showRetryCountdown);
    connect(&m_panel, &OrderPanel::cancelClicked, this, &OrderFlow::cmdCancel_Click);
    connect(&m_panel, &OrderPanel::submitClicked, this, &OrderFlow::cmdPostOrder_Click);
    connect(&m_panel, &OrderPanel::confirmClicked, this, &OrderFlow::cmdConfirmOrder_Click);
    connect(&m_panel, &OrderPanel::terminateClicked, this, &OrderFlow::cmdTermination_Click);
}

QCoro::Task<> OrderFlow::cmdOrder_Click() {
    co_await RequestOrder();
}

// The checks run before anything is written to m_context here, so a click dropped by one of them
// leaves the passengers and seat code of the earlier booking in place.
QCoro::Task<bool> OrderFlow::RequestOrder() {
    const RunningStep step;
    QWidget* window = m_panel.window();
    if (!m_login.AccountReady) {
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        co_return false;
    }
    // Checks that only inform come first; nothing is touched before the exchange is free.
    if (m_exchange.refuseWhileBusy(QStringLiteral("cmdOrder")))
        co_return false;
    // RouteReady is optional: when it is unset the route counts as ready. When it answers false
    // the click ends without a notice from this method.
    if (m_query.RouteReady && !m_query.RouteReady())
        co_return false;
    // Only the train the list shows, with the seats shown for it, is booked.
    if (!m_query.CheckedTrainDescribed()) {
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        co_return false;
    }
    // Without a class nothing is sent: an order always names the class it books.
    const QString seatCode = m_seatChoice.chosenCode();
    if (seatCode.isEmpty()) {
        ShowNotice(window, QStringLiteral("请选择席别！"));
        m_seatChoice.focus();
        co_return false;
    }
    const QList<Passenger> travelling = travellingPassengers();
    if (travelling.isEmpty()) {
        ShowNotice(window, QStringLiteral("请至少勾选一位乘车人！"));
        co_return false;
    }
    if (travelling.size() > kMaxTravellers) {
        ShowNotice(window, QStringLiteral("一张订单最多%1位乘客！").arg(kMaxTravellers));
        co_return false;
    }
    // Compares each pair once, with j below i, so the notice names the earlier traveller first:
    // equal numbers at 0 and 2 are met at i=2, j=0. Two empty numbers count as equal as well.
    for (qsizetype i = 0; i < travelling.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (travelling[i].cardNo == travelling[j].cardNo) {
                ShowNotice(window, QStringLiteral("%1与%2的身份证号码相同，请只勾选其中一位！")
                                       .arg(travelling[j].name, travelling[i].name));
                co_return false;
            }
        }
    }
    // A class whose count is below the party cannot seat them together.
    if (SeatCellShowsFewer(m_seatChoice.chosenCell(), int(travelling.size()))) {
        // The two-argument arg fills %1 and %2 in one pass, which leaves %3 for the party size. A
        // cell of "2" with three travellers reads as 2 left, not enough for 3.
        ShowNotice(window, QStringLiteral("%1只剩%2张，不够%3位乘车人，请另选席别或车次！")
                               .arg(m_seatChoice.chosenName(), m_seatChoice.chosenCell().trimmed())
                               .arg(travelling.size()));
        co_return false;
    }
    // The class and the travellers go with this order: a later change of the boxes changes
    // nothing it sends.
    m_context.SeatTypeCode = seatCode;
    m_context.Passengers = travelling;
    SeatTypeName = m_seatChoice.chosenName();
    const WebRequest request{m_base + addr::OrderRequest, QStringLiteral("POST"),
                             OrderRequestBody(m_context, m_query.fromName(), m_query.toName()),
                             addr::RefererPrefix + m_base + addr::QueryInitReferer,
                             addr::FormContentTypeLine};
    QPointer<OrderFlow> alive(this);
    // The owner must be spelled as in the refuseWhileBusy call above: that is how a second click
    // on the same button stops this step's retries instead of only being refused.
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        request, {QStringLiteral("订票请求"), QStringLiteral("cmdOrder")});
    if (!alive || !answer.completed())
        co_return false;
    co_return OrderAnswer(answer.text);
}

// A message from the service is looked for first, so a refused request changes neither the token
// nor the ticket string. The panel opens only after the ticket string has been stored.
bool OrderFlow::OrderAnswer(const QString& answer) {
    const QString message = OrderRequestMessage(answer);
    if (!message.isEmpty()) {
        ShowNotice(m_panel.window(), message);
        return false;
    }
    const std::optional<QString> token = FindFormToken(answer);
    // A missing or empty token does not stop the order; the token already in the context stays in
    // use.
    if (token && !token->isEmpty())
        m_context.Token = *token;
    if (!ExtractLeftTicket(answer))
        return false;
    // This is a toggle, so it opens the panel only if it was closed. The return value therefore
    // asks the panel for its state instead of assuming it.
    ToggleOrderPanel();
    ShowOrderSummary();
    return m_panel.isOpen();
}

// Three outcomes: marker with a value stores it and goes on; marker with an empty value stops
// without a notice; no marker stops with the page's own message, or a general one if it has none.
bool OrderFlow::ExtractLeftTicket(const QString& answer) {
    const LeftTicketFind found = FindLeftTicket(answer);
    if (found.markerFound) {
        if (found.value.isEmpty())
            return false;
        m_context.LeftTicketStr = found.value;
        return true;
    }
    ShowNotice(m_panel.window(),
               found.message.isEmpty() ? QStringLiteral("预订车票失败！") : found.message);
    return false;
}

void OrderFlow::ToggleOrderPanel() {
    const bool open = !m_panel.isOpen();
    // Announced before the panel changes, so a directly connected slot that asks the panel still
    // sees the old state and must use the argument.
    emit orderPanelToggled(open);
    m_panel.setOpen(open);
    // The booked train's list row still shows the seats as they were before the order.
    if (!open && m_takenWhileOpen)
        m_query.cmdQuery_Click();
    m_takenWhileOpen = false;
    // A check passed for the train of an earlier opening says nothing about this one, and an
    // order taken then leaves this one free to be submitted.
    m_checkPassed = false;
    m_ordered = false;
    m_refusal.clear();
    m_panel.setSubmitEnabled(true);
    // Has to follow setOpen and the cleared flags, because it works out the buttons from them.
    updateConfirmControls();
    if (open) {
        m_panel.resetCaptcha();
        emit orderPanelOpened();
    }
}

// A source that returns nobody gives an empty list, which RequestOrder turns away; only a source
// that is not set falls back to the account's passenger.
QList<Passenger> OrderFlow::travellingPassengers() const {
    const Passenger account{m_context.PassEngerName, m_context.PassEngerCardNO, m_context.MobileNO};
    if (!TravellerSource)
        return {account};
    QList<Passenger> out;
    // The account's passenger goes as the last remaining-ticket query took it from its boxes.
    for (const Traveller& t : TravellerSource())
        out.append(t.account ? account : t.who);
    return out;
}

// The floor of one also covers a source with nobody ticked, so this can say 1 where RequestOrder
// would refuse the order.
int OrderFlow::TravellerCount() const {
    return TravellerSource ? std::max<int>(1, int(TravellerSource().size())) : 1;
}

// Reads the passengers stored with the order, not the tick boxes, so the panel shows what was
// actually requested even if the boxes have changed since.
void OrderFlow::ShowOrderSummary() {
    const QList<Passenger> passengers = TravellingPassengers(m_context);
    m_panel.showSummary({passengers, m_context.StationTrainCode, m_context.TrainDate,
                         m_context.From_Station_TeleCodeName, m_context.To_Station_TeleCodeName,
                         QString::number(passengers.size()), SeatTypeName});
}

QCoro::Task<> OrderFlow::PrepareCaptchaForTyping() {
    const RunningStep step;
    if (!m_panel.isOpen())
        co_return;
    // CaptchaPurpose is shared state on the captcha object, so it is set before the refresh that
    // is meant to serve the order.
    m_captcha.CaptchaPurpose = CaptchaImages::Order;
    QPointer<OrderFlow> alive(this);
    co_await m_captcha.RefreshCaptcha();
    if (alive)
        m_panel.focusCaptchaInput();
}

void OrderFlow::cmdCancel_Click() {
    // An armed confirmation leaves with the panel; one already sent goes on and is shown.
    disarmConfirmation();
    // Without this, a look-up of unfinished orders that is waiting for its retry could be sent
    // again after the panel has closed.
    m_exchange.stopRetries();
    ToggleOrderPanel();
}

QCoro::Task<> OrderFlow::cmdPostOrder_Click() {
    const RunningStep step;
    QWidget* window = m_panel.window();
    if (m_panel.captchaText().isEmpty()) {
        ShowHint(window, QStringLiteral("请输入验证码！"));
        co_return;
    }
    if (m_exchange.refuseWhileBusy(QStringLiteral("cmdPostOrder")))
        co_return;
    m_panel.setTicketState(QStringLiteral("正在提交数据..."));
    const QString captcha = m_panel.captchaText();
    m_panel.setSubmitEnabled(false);
    m_panel.setCancelEnabled(false);
    QPointer<OrderFlow> alive(this);
    auto release = [this, alive] {
        if (!alive)
            return;
        m_panel.setSubmitEnabled(!m_ordered);
        m_panel.setCancelEnabled(true);
    };

    // The typed code is on its way until the check answers: no new order picture meanwhile.
    std::optional<CaptchaImages::Posting> posting(std::in_place, m_captcha, CaptchaImages::Order);
    const WebAnswer check = co_await m_exchange.SendWebRequest(
        orderStep(m_base, m_base + OrderCheckPath(captcha), "POST",
                  OrderCheckBody(m_context, captcha)),
        {QStringLiteral("订单检查"), QStringLiteral("cmdPostOrder")});
    posting.reset();
    if (!alive || !check.completed()) {
        release();
        co_return;
    }
    if (check.text.contains(QStringLiteral("验证码"))) {
        m_captcha.CaptchaPurpose = CaptchaImages::Order;
        m_captcha.RefreshCaptcha();
        co_await Closed(ShowNotice(window, QStringLiteral("验证码输入不正确！")));
        release();
        co_return;
    }

    const WebAnswer queue = co_await m_exchange.SendWebRequest(
        orderStep(m_base, m_base + QueueCountPath(m_context), "GET", QString()),
        {QStringLiteral("排队人数"), QStringLiteral("cmdPostOrder")});
    if (!alive || !queue.completed()) {
        release();
        co_return;
    }
    WriteLog(QStringLiteral("提交完成："), queue.text);
    if (queue.text.contains(QLatin1Char('*'))) {
        m_checkPassed = true;
        m_ordered = false;
        m_attempt = 0;
        m_refusal.clear();
        armConfirmation(); // the confirmation follows the delay, on the timer
    }
    release();
}

void OrderFlow::tmrConfirrmControl_Timer() {
    // Stops the seconds display first, or its next tick would write over the text of the attempt
    // that starts here.
    m_countdown->stop();
    cmdConfirmOrder_Click();
}

QCoro::Task<> OrderFlow::cmdConfirmOrder_Click() {
    const RunningStep step;
    // One attempt at a time: a tick or click during the payment question's box waits its turn.
    if (m_attemptRunning)
        co_return;
    // One order per passed check, whatever armed the timer.
    if (m_ordered) {
        // The timer repeats by itself, so a tick that finds the order already taken has to stop
        // it.
        disarmConfirmation();
        co_return;
    }
    // A tick that meets a running transfer leaves the timer armed: the next tick books.
    if (m_exchange.refuseWhileBusy())
        co_return;
    // Set only after the guards, so a tick or click that was turned away neither counts as an
    // attempt nor resets what the last one learned.
    m_attemptRunning = true;
    m_mayRepeat = true;
    ++m_attempt;
    m_panel.setTicketState(QStringLiteral("正在确认订单（第 %1 次）...").arg(m_attempt));
    QPointer<OrderFlow> alive(this);
    const bool paid = co_await confirmAttempt();
    if (!alive || m_exchange.isShutDown())
        co_return;
    // Runs while m_attemptRunning is still set, so the buttons refreshed inside it still show a
    // running attempt. They are worked out once more after the flag is cleared.
    closingStep(paid);
    m_attemptRunning = false;
    updateConfirmControls();
}

QCoro::Task<bool> OrderFlow::confirmAttempt() {
    QPointer<OrderFlow> alive(this);
    // Keeps the repeating timer from ticking during the attempt. Only closingStep arms it again.
    disarmConfirmation();
    // A refusal held from the attempt before is answered by this one.
    m_refusal.clear();
    const QString captcha = m_panel.captchaText();
    // Identity and mobile numbers go to the log masked; built now, from what is sent.
    const QString confirmLogged = ConfirmBody(MaskedForLog(m_context), captcha);
    // Cleared at the start, so that closingStep sees only a termination asked for during this
    // attempt.
    StopRequested = false;
    WebRequest confirm =
        orderStep(m_base, m_base + addr::Confirmation, "POST", ConfirmBody(m_context, captcha));
    confirm.ContentTypeRule = WebRequest::PreviousLine;
    // Sent without a StepRetry, so the exchange never repeats it by itself: if only the answer was
    // lost, a blind second send could order twice. That case goes to lookUpLostOrder instead.
    const WebAnswer confirmation = co_await m_exchange.SendWebRequest(confirm);
    if (!alive || m_exchange.isShutDown())
        co_return false;
    if (confirmation.outcome == WebAnswer::Failed) {
        // The request may have reached the service: the order may exist.
        WriteLog(QStringLiteral("PostData:"), confirmLogged);
        WriteLog(QStringLiteral("1.确认订单的应答丢失："), confirmation.reason);
        const bool found = co_await lookUpLostOrder();
        if (!alive || m_exchange.isShutDown() || !found)
            co_return false;
    } else if (!confirmation.completed()) {
        co_return false;
    } else {
        WriteLog(QStringLiteral("PostData:"), confirmLogged);
        WriteLog(QStringLiteral("1.确认订单后返回的值："), confirmation.text);
        const bool accepted = co_await readConfirmation(confirmation.text);
        if (!alive || m_exchange.isShutDown() || !accepted)
            co_return false;
    }

    // The wait time is asked twice with the same request. The first answer is only logged; the
    // refusal message and the order number are read from the second.
    const WebRequest waitTime = orderStep(m_base, m_base + addr::WaitTime, "GET", QString());
    const WebAnswer firstWait = co_await m_exchange.SendWebRequest(waitTime);
    if (!alive || !firstWait.completed())
        co_return false;
    WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
    WriteLog(QStringLiteral("2.确认订单后返回的值："), firstWait.text);
    const WebAnswer wait = co_await m_exchange.SendWebRequest(waitTime);
    if (!alive || !wait.completed())
        co_return false;
    const QString message = WaitTimeMessage(wait.text);
    if (!message.isEmpty()) {
        co_await refused(message);
        co_return false;
    }
    WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
    WriteLog(QStringLiteral("3.确认订单后返回的值："), wait.text);
    const bool haveId = co_await ExtractOrderId(wait.text);
    if (!alive || !haveId)
        co_return false;
    // If the confirmation was already read as accepted, this is a second call, which now adds the
    // order number to the panel and to m_knownOrders. Otherwise it is the first sign that the
    // order exists, and it blocks further attempts.
    orderTaken(m_context.OrderID);

    const QString paymentLogged = PaymentBody(MaskedForLog(m_context), captcha);
    // From here a failed payment request ends the attempt but cannot cause a new order, since
    // m_ordered is already set.
    const WebRequest payment = orderStep(m_base, m_base + PaymentPath(m_context.OrderID), "POST",
                                         PaymentBody(m_context, captcha));
    const WebAnswer paid = co_await m_exchange.SendWebRequest(payment);
    if (!alive || !paid.completed())
        co_return false;
    WriteLog(QStringLiteral("PostData:"), paymentLogged);
    WriteLog(QStringLiteral("PostHostURI:"), payment.PostHostURI);
    WriteLog(QStringLiteral("4.确认订单后返回的值："), paid.text);
    emit orderState(QStringLiteral("请牢记订单号：") + m_context.OrderID);
    co_return true;
}

// False only after a refusal or when the window went. An answer that cannot be read, or one
// without an errmsg entry, lets the attempt go on to the wait time.
QCoro::Task<bool> OrderFlow::readConfirmation(const QString& answer) {
    if (!ReadJsonPairs(answer, Pairs))
        co_return true; // read as before: the wait time tells what came of it
    for (int row = 0; row < JsonPairs::Rows; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QString cell = Pairs.cells[row][column];
            // compare returns 0 for a match, so a nonzero result skips the cell.
            if (cell.isEmpty() || cell.compare(QStringLiteral("errmsg"), Qt::CaseInsensitive))
                continue;
            // The value stands in the second column of the same row. A row of "errMsg" and "Y" is
            // accepted, as case is ignored; any other value is treated as the refusal text and
            // passed to refused().
            const QString value = Pairs.cells[row][1];
            if (value.compare(QStringLiteral("y"), Qt::CaseInsensitive) != 0) {
                co_await refused(value);
                co_return false;
            }
            QPointer<OrderFlow> alive(this);
            const bool goOn = co_await orderAccepted(QString());
            if (!alive || !goOn)
                co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> OrderFlow::orderAccepted(const QString& orderNumber) {
    // Recorded before the question is shown, so no second attempt can start while the box waits
    // for an answer.
    orderTaken(orderNumber);
    QWidget* window = m_panel.window();
    auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"),
                                QStringLiteral("订票成功咯，现在是否立即去浏览器支付？"),
                                QMessageBox::Yes | QMessageBox::No, window);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->open();
    QPointer<OrderFlow> alive(this);
    const int button = co_await Closed(ask);
    if (!alive || m_exchange.isShutDown())
        co_return false;
    // Yes and No both let the attempt continue to the wait time and payment requests; the answer
    // only decides whether the browser is opened.
    if (button == QMessageBox::Yes)
        co_await OpenPaymentPage();
    co_return alive && !m_exchange.isShutDown();
}

QCoro::Task<> OrderFlow::refused(const QString& message) {
    if (AnswerEndsRetries(message))
        m_mayRepeat = false;
    // While 自动重试 may repeat, a refusal goes to the panel; its box comes when the retries end.
    if (m_panel.autoTry() && m_mayRepeat && !StopRequested && m_panel.isOpen()) {
        // Held for closingStep, which shows it beside the countdown if it arms a repeat, or as a
        // box if something else, such as an order already taken, rules the repeat out.
        m_refusal = message;
        co_return;
    }
    m_refusal.clear();
    co_await Closed(ShowNotice(m_panel.window(), message));
}

// Three results: the list cannot be read, so repeats are switched off and the traveller is asked
// to look; the order is not listed, so a repeat stays allowed; it is listed, so the attempt goes
// on as if confirmed.
QCoro::Task<bool> OrderFlow::lookUpLostOrder() {
    const QString address = m_base + addr::UnfinishedOrders;
    m_panel.setTicketState(QStringLiteral("确认订单的应答丢失，正在查询未完成订单..."));
    const WebRequest request{address,   QStringLiteral("GET"),
                             QString(), addr::RefererPrefix + m_base + addr::ConfirmInitReferer,
                             QString(), WebRequest::OutsideRecord};
    QPointer<OrderFlow> alive(this);
    // Unlike the confirmation, this request only reads a page, so the exchange may send it again
    // after a failure.
    const WebAnswer page = co_await m_exchange.SendWebRequest(
        request, {QStringLiteral("未完成订单"), QStringLiteral("cmdConfirmOrder")});
    if (!alive || m_exchange.isShutDown())
        co_return false;
    const UnfinishedOrders list =
        page.completed() ? ParseUnfinishedOrders(page.text) : UnfinishedOrders{};
    if (page.completed())
        WriteLog(QStringLiteral("未完成订单："), page.text);
    if (!list.readable) {
        // Nobody knows whether the order exists: nothing goes out again by itself.
        m_mayRepeat = false;
        m_refusal.clear();
        co_await Closed(ShowCopyableNotice(
            m_panel.window(),
            QStringLiteral("确认订单的结果未知：应答丢失，未完成订单也无法读取。"
                           "请先在浏览器中打开以下地址查看是否已有订单，再决定是否重新确认："),
            address));
        co_return false;
    }
    // The known numbers go along so that an order taken earlier in this run for the same train and
    // date can be told from the lost one.
    const std::optional<UnfinishedOrder> order =
        FindLostOrder(list, m_context.StationTrainCode, m_context.TrainDate, m_knownOrders);
    if (!order) {
        WriteLog(QStringLiteral("未完成订单："), QStringLiteral("没有本次订单，可以再次确认"));
        co_return false;
    }
    m_context.OrderID = order->orderNumber;
    const bool goOn = co_await orderAccepted(order->orderNumber);
    co_return alive&& goOn;
}

void OrderFlow::closingStep(bool paid) {
    // A repeat only while it can succeed, and never after 终止.
    const bool repeat =
        m_panel.autoTry() && !StopRequested && m_mayRepeat && !m_ordered && m_panel.isOpen();
    // Arming comes before the text, because showRetryCountdown reads the time left on the running
    // timer.
    if (repeat)
        armConfirmation();
    else
        disarmConfirmation();
    // A completed payment request leaves its success text in view.
    if (paid)
        m_panel.setTicketState(QStringLiteral("订票成功！"));
    else if (repeat && !m_refusal.isEmpty()) {
        showRetryCountdown();
        m_countdown->start(m_secondMs);
    } else
        m_panel.setTicketState(QString());
    // Once an order is taken, 提交 waits for a new order request.
    m_panel.setSubmitEnabled(!m_ordered);
    // Reached, for example, when the traveller ended the retries after the refusal was held: no
    // later attempt will report it, so it is shown now.
    if (!repeat && !m_refusal.isEmpty())
        showHeldRefusal();
}

void OrderFlow::showRetryCountdown() {
    const qint64 leftMs = m_timer->isActive() ? m_timer->remainingTime() : 0;
    // Rounds up to whole seconds: with 1000 ms to a second, 2300 ms left gives 3299 / 1000 = 3,
    // and exactly 2000 gives 2. The divisor is kept at 1 or more, and the text below never shows
    // less than 1.
    const qint64 seconds = (leftMs + m_secondMs - 1) / std::max(1, m_secondMs);
    m_panel.setTicketState(QStringLiteral("%1（第 %2 次），%3 秒后重试")
                               .arg(m_refusal)
                               .arg(m_attempt)
                               .arg(std::max<qint64>(1, seconds)));
}

void OrderFlow::showHeldRefusal() {
    const QString message = m_refusal;
    // Cleared before the box appears, so one refusal is shown once. With nothing held the call has
    // no effect, and cmdTermination_Click needs no test of its own.
    m_refusal.clear();
    if (!message.isEmpty())
        ShowNotice(m_panel.window(), message);
}

// May run twice for one order, first without a number and then with it. An empty or already listed
// number is not added.
void OrderFlow::orderTaken(const QString& orderNumber) {
    m_ordered = true;
    m_takenWhileOpen = true;
    if (!orderNumber.isEmpty() && !m_knownOrders.contains(orderNumber))
        m_knownOrders << orderNumber;
    // Before the number is known the page already lists the order, waiting to be paid.
    m_panel.showTakenOrder(orderNumber, m_base + addr::UnfinishedOrders);
    m_panel.setSubmitEnabled(false);
    updateConfirmControls();
}

QCoro::Task<bool> OrderFlow::ExtractOrderId(const QString& answer) {
    const std::optional<QString> id = FindOrderId(answer);
    if (id) {
        // The payment address is built from this number, which is why a missing one ends the
        // attempt after the box is closed.
        m_context.OrderID = *id;
        co_return true;
    }
    QWidget* window = m_panel.window();
    auto* box = new QMessageBox(QMessageBox::NoIcon, window->windowTitle(),
                                QStringLiteral("未获取到OrderID"), QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    co_await Closed(box);
    co_return false;
}

QCoro::Task<> OrderFlow::OpenPaymentPage() {
    const QString address = m_base + addr::UnfinishedOrders;
    // The box with the address to copy appears only when the system reports that it could not open
    // the page.
    if (!QDesktopServices::openUrl(QUrl(address)))
        co_await Closed(ShowCopyableNotice(
            m_panel.window(), QStringLiteral("无法打开浏览器，请手动打开以下地址付款："), address));
}

void OrderFlow::cmdTermination_Click() {
    // A running attempt finishes; its closing step reads the request and arms nothing.
    StopRequested = true;
    // Stops a delay that is still waiting. During an attempt the timer is already stopped, and
    // StopRequested is what keeps closingStep from arming it.
    disarmConfirmation();
    // The retries end here: the refusal that kept them going is told now.
    if (!m_attemptRunning)
        showHeldRefusal();
}

void OrderFlow::armConfirmation() {
    // Set on each arming because disarmConfirmation leaves the interval at 0: 3 * 1000 gives 3000
    // ms by default.
    m_timer->setInterval(kConfirmDelaySeconds * m_secondMs);
    m_timer->start();
    updateConfirmControls();
}

void OrderFlow::disarmConfirmation() {
    m_countdown->stop();
    // Stopped before the interval becomes 0: a timer still running with that interval would fire
    // on each pass of the event loop.
    m_timer->stop();
    m_timer->setInterval(0);
    updateConfirmControls();
}

// Works out the buttons afresh from the current state, so it must be called after a change to the
// panel, the check, the order, the timer or the attempt. After an order, for example, the second
// value is false although m_checkPassed is still true.
void OrderFlow::updateConfirmControls() {
    const bool open = m_panel.isOpen();
    m_panel.setConfirmControls(open, open && m_checkPassed && !m_ordered,
                               m_timer->isActive() || m_attemptRunning);
}
