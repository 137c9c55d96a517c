#include "window/order/OrderFlow.h"

#include "base/core/Awaiting.h"
#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/RetryRules.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/text/TextHelpers.h"
#include "window/login/CaptchaImages.h"
#include "window/order/OrderPanel.h"
#include "window/ui/CopyableNotice.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {
// One second of the confirmation's delay and of the reads around it.
int secondMs() {
    return int(SecondMs(Waits::Confirmation));
}

// After a passed queue count the order is confirmed this many seconds later.
constexpr int kConfirmDelaySeconds = 3;
// The unfinished orders are read for the baseline this long after the queue count's answer: one
// request a second.
constexpr int kBaselineAfterSeconds = 1;
// A page that may list a lost confirmation's order late is read this many times, this far apart.
constexpr int kPageReads = 3;
constexpr int kPageReadGapSeconds = 2;

// The wait time's "waitTime" value: at least 0 while an order of the session waits in the queue.
std::optional<int> waitTimeValue(const QString& answer) {
    static const QString marker = QStringLiteral("\"waitTime\":");
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + marker.size();
    if (end < answer.size() && answer[end] == u'-')
        ++end;
    while (end < answer.size() && answer[end].isDigit() && answer[end].unicode() < 128)
        ++end;
    bool ok = false;
    const int value = answer.mid(at + marker.size(), end - at - marker.size()).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Every step of the order sends the form's content type and claims the order page as referer.
WebRequest orderStep(const QString& base, const QString& address, const char* method,
                     const QString& body) {
    return {address, QString::fromLatin1(method), body,
            addr::RefererPrefix + base + addr::ConfirmInitReferer, addr::FormContentTypeLine};
}
} // namespace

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

OrderFlow::OrderFlow(OrderPanel& panel, WebExchange& exchange, CaptchaImages& captcha,
                     OrderSteps& steps, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_exchange(exchange), m_captcha(captcha), m_steps(steps),
      m_base(baseAddress), m_timer(new QTimer(this)), m_countdown(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("tmrConfirrmControl"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &OrderFlow::tmrConfirrmControl_Timer);
    connect(m_countdown, &QTimer::timeout, this, &OrderFlow::showRetryCountdown);
    connect(&m_panel, &OrderPanel::cancelClicked, this, &OrderFlow::cmdCancel_Click);
    connect(&m_panel, &OrderPanel::submitClicked, this, &OrderFlow::cmdPostOrder_Click);
    connect(&m_panel, &OrderPanel::confirmClicked, this, &OrderFlow::cmdConfirmOrder_Click);
    connect(&m_panel, &OrderPanel::terminateClicked, this, &OrderFlow::cmdTermination_Click);
}

QCoro::Task<> OrderFlow::cmdOrder_Click() {
    QPointer<OrderFlow> alive(this);
    const bool opened = co_await RequestOrder();
    // The code is typed next, as after the watch's booking.
    if (alive && opened)
        co_await PrepareCaptchaForTyping();
}

QCoro::Task<bool> OrderFlow::RequestOrder() {
    const RunningStep step;
    QWidget* window = m_panel.window();
    if (!m_steps.accountReady()) {
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        co_return false;
    }
    // Checks that only inform come first; nothing is touched before the exchange is free.
    if (m_exchange.refuseWhileBusy(RetryOwner::Order))
        co_return false;
    if (!m_steps.routeReady())
        co_return false;
    // Only the train the list shows, with the seats shown for it, is booked.
    const std::optional<DescribedTrain> train = m_steps.describedTrain();
    if (!train) {
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        co_return false;
    }
    // Without a class nothing is sent: an order always names the class it books.
    const SeatChoice seat = m_steps.chosenClass();
    if (seat.code.isEmpty()) {
        ShowNotice(window, QStringLiteral("请选择席别！"));
        m_steps.focusClass();
        co_return false;
    }
    const QList<Passenger> travelling = travellingPassengers(*train);
    if (travelling.isEmpty()) {
        ShowNotice(window, QStringLiteral("请至少勾选一位乘车人！"));
        co_return false;
    }
    if (travelling.size() > kMaxTravellers) {
        ShowNotice(window, QStringLiteral("一张订单最多%1位乘客！").arg(kMaxTravellers));
        co_return false;
    }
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
    if (SeatCellShowsFewer(seat.cell, int(travelling.size()))) {
        ShowNotice(window, QStringLiteral("%1只剩%2张，不够%3位乘车人，请另选席别或车次！")
                               .arg(seat.name, seat.cell.trimmed())
                               .arg(travelling.size()));
        co_return false;
    }
    // The class and the travellers go with this order: a later change of the boxes changes
    // nothing it sends. A page without a token leaves the one the service gave last.
    m_draft = {*train, seat.code, seat.name, travelling, m_draft.token, m_draft.leftTicket};
    emit orderDrafted(m_draft);
    const RouteChoice route = m_steps.route();
    const WebRequest request{m_base + addr::OrderRequest, QStringLiteral("POST"),
                             OrderRequestBody(m_draft, route.fromName, route.toName),
                             addr::RefererPrefix + m_base + addr::QueryInitReferer,
                             addr::FormContentTypeLine};
    QPointer<OrderFlow> alive(this);
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        request, {QStringLiteral("订票请求"), RetryOwner::Order});
    if (!alive || !answer.completed())
        co_return false;
    co_return OrderAnswer(answer.text);
}

bool OrderFlow::OrderAnswer(const QString& answer) {
    const QString message = OrderRequestMessage(answer);
    if (!message.isEmpty()) {
        ShowNotice(m_panel.window(), message);
        return false;
    }
    const std::optional<QString> token = FindFormToken(answer);
    if (token && !token->isEmpty())
        m_draft.token = *token;
    const bool found = ExtractLeftTicket(answer);
    emit orderDrafted(m_draft);
    if (!found)
        return false;
    ToggleOrderPanel();
    ShowOrderSummary();
    return m_panel.isOpen();
}

bool OrderFlow::ExtractLeftTicket(const QString& answer) {
    const LeftTicketFind found = FindLeftTicket(answer);
    if (found.markerFound) {
        if (found.value.isEmpty())
            return false;
        m_draft.leftTicket = found.value;
        return true;
    }
    ShowNotice(m_panel.window(),
               found.message.isEmpty() ? QStringLiteral("预订车票失败！") : found.message);
    return false;
}

void OrderFlow::ToggleOrderPanel() {
    const bool open = !m_panel.isOpen();
    emit orderPanelToggled(open);
    m_panel.setOpen(open);
    // The booked train's list row still shows the seats as they were before the order.
    if (!open && m_takenWhileOpen)
        m_steps.querySeatsAgain();
    m_takenWhileOpen = false;
    // A check passed for the train of an earlier opening says nothing about this one, and an
    // order taken then leaves this one free to be submitted.
    m_checkPassed = false;
    m_ordered = false;
    m_unknown = false;
    m_baseline.reset();
    ++m_baselineGeneration;
    m_refusal.clear();
    m_panel.setSubmitEnabled(true);
    updateConfirmControls();
    if (open) {
        // A new booking shows nothing of an earlier one's order.
        m_panel.clearTakenOrder();
        m_panel.setTicketState(QString());
        m_panel.resetCaptcha();
        emit orderPanelOpened();
    }
}

QList<Passenger> OrderFlow::travellingPassengers(const DescribedTrain& train) const {
    QList<Passenger> out;
    // The account's passenger goes as the remaining-ticket query took it from its boxes.
    for (const Traveller& t : m_steps.travellers())
        out.append(t.account ? train.asker : t.who);
    return out;
}

void OrderFlow::ShowOrderSummary() {
    const QList<Passenger> passengers = TravellingPassengers(m_draft);
    const DescribedTrain& train = m_draft.train;
    m_panel.showSummary({passengers, train.StationTrainCode, train.key.date,
                         train.From_Station_TeleCodeName, train.To_Station_TeleCodeName,
                         QString::number(passengers.size()), m_draft.seatName});
}

QCoro::Task<> OrderFlow::PrepareCaptchaForTyping() {
    const RunningStep step;
    if (!m_panel.isOpen())
        co_return;
    m_captcha.CaptchaPurpose = CaptchaImages::Order;
    QPointer<OrderFlow> alive(this);
    co_await m_captcha.RefreshCaptcha();
    if (alive)
        m_panel.focusCaptchaInput();
}

void OrderFlow::cmdCancel_Click() {
    // An armed confirmation leaves with the panel; one already sent goes on and is shown.
    disarmConfirmation();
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
    if (m_exchange.refuseWhileBusy(RetryOwner::PostOrder))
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
    const WebAnswer check =
        co_await m_exchange.SendWebRequest(orderStep(m_base, m_base + OrderCheckPath(captcha),
                                                     "POST", OrderCheckBody(m_draft, captcha)),
                                           {QStringLiteral("订单检查"), RetryOwner::PostOrder});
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
        orderStep(m_base, m_base + QueueCountPath(m_draft), "GET", QString()),
        {QStringLiteral("排队人数"), RetryOwner::PostOrder});
    if (!alive || !queue.completed()) {
        release();
        co_return;
    }
    WriteLog(QStringLiteral("提交完成："), queue.text);
    if (queue.text.contains(QLatin1Char('*'))) {
        m_checkPassed = true;
        m_ordered = false;
        m_unknown = false;
        m_attempt = 0;
        m_refusal.clear();
        armConfirmation(); // the confirmation follows the delay, on the timer
        // The seconds left, and that 取消 still stops it.
        showRetryCountdown();
        m_countdown->start(secondMs());
        // What the unfinished orders list before the confirmation leaves.
        m_baseline.reset();
        const int generation = ++m_baselineGeneration;
        QTimer::singleShot(kBaselineAfterSeconds * secondMs(), this,
                           [this, generation] { readBaseline(generation); });
    }
    release();
}

void OrderFlow::tmrConfirrmControl_Timer() {
    m_countdown->stop();
    cmdConfirmOrder_Click();
}

QCoro::Task<> OrderFlow::cmdConfirmOrder_Click() {
    const RunningStep step;
    // One attempt at a time: a tick or click during the payment question's box waits its turn.
    if (m_attemptRunning)
        co_return;
    // One order per passed check, whatever armed the timer; none while an attempt's outcome is
    // unknown.
    if (m_ordered || m_unknown || !m_checkPassed) {
        disarmConfirmation();
        co_return;
    }
    QPointer<OrderFlow> alive(this);
    if (m_baselineRunning) {
        // The confirmation goes at its moment: the baseline's read gives way and stays unknown.
        m_attemptRunning = true;
        ++m_baselineGeneration;
        m_baseline.reset();
        m_exchange.abortRunning();
        if (m_baselineRunning)
            co_await Emitted(this, &OrderFlow::baselineSettled);
        if (!alive || m_exchange.isShutDown())
            co_return;
        m_attemptRunning = false;
        // 取消 or 终止 meanwhile: nothing goes.
        if (!m_panel.isOpen() || !m_checkPassed || m_stopRequested) {
            updateConfirmControls();
            co_return;
        }
    }
    // A tick that meets a running transfer leaves the timer armed: the next tick books.
    if (m_exchange.refuseWhileBusy())
        co_return;
    m_attemptRunning = true;
    m_mayRepeat = true;
    ++m_attempt;
    m_panel.setTicketState(QStringLiteral("正在确认订单（第 %1 次）...").arg(m_attempt));
    const bool paid = co_await confirmAttempt();
    if (!alive || m_exchange.isShutDown())
        co_return;
    closingStep(paid);
    m_attemptRunning = false;
    updateConfirmControls();
}

QCoro::Task<bool> OrderFlow::confirmAttempt() {
    QPointer<OrderFlow> alive(this);
    disarmConfirmation();
    // A refusal held from the attempt before is answered by this one.
    m_refusal.clear();
    const QString captcha = m_panel.captchaText();
    // Identity and mobile numbers go to the log masked; built now, from what is sent.
    const QString confirmLogged = ConfirmBody(MaskedForLog(m_draft), captcha);
    m_stopRequested = false;
    WebRequest confirm =
        orderStep(m_base, m_base + addr::Confirmation, "POST", ConfirmBody(m_draft, captcha));
    confirm.ContentTypeRule = WebRequest::PreviousLine;
    const WebAnswer confirmation = co_await m_exchange.SendWebRequest(confirm);
    if (!alive || m_exchange.isShutDown() || confirmation.outcome == WebAnswer::Refused)
        co_return false;
    WriteLog(QStringLiteral("PostData:"), confirmLogged);
    if (confirmation.completed())
        WriteLog(QStringLiteral("1.确认订单后返回的值："), confirmation.text);
    else
        WriteLog(QStringLiteral("1.确认订单的应答丢失："), confirmation.reason);

    const WebRequest waitTime = orderStep(m_base, m_base + addr::WaitTime, "GET", QString());
    const StepRetry waitRetry{QStringLiteral("排队状态"), RetryOwner::Terminate};
    QString number;
    const ConfirmationReading reading = confirmation.completed()
                                            ? readConfirmation(confirmation)
                                            : ConfirmationReading{ConfirmationReading::Lost, {}};
    if (reading.kind == ConfirmationReading::Busy) {
        // The service did not act: no order exists.
        co_await notTaken(QStringLiteral("服务繁忙，确认订单未被受理"));
        co_return false;
    }
    if (reading.kind == ConfirmationReading::Refused) {
        co_await refused(reading.message);
        co_return false;
    }
    if (reading.kind == ConfirmationReading::Lost) {
        const std::optional<QString> taken = co_await settleLostAnswer();
        if (!alive || m_exchange.isShutDown() || !taken)
            co_return false;
        number = *taken;
        if (!number.isEmpty()) {
            emit orderNumberKnown(number);
            const bool goOn = co_await orderAccepted(number);
            if (!alive || !goOn)
                co_return false;
        }
    } else {
        const bool goOn = co_await orderAccepted(QString());
        if (!alive || !goOn)
            co_return false;
        // The wait time names the order once it is out of the queue.
        const WebAnswer firstWait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
        if (!alive || m_exchange.isShutDown())
            co_return false;
        WebAnswer wait = firstWait;
        if (firstWait.completed()) {
            WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
            WriteLog(QStringLiteral("2.确认订单后返回的值："), firstWait.text);
            wait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
            if (!alive || m_exchange.isShutDown())
                co_return false;
            if (wait.completed()) {
                WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
                WriteLog(QStringLiteral("3.确认订单后返回的值："), wait.text);
            }
        }
        if (wait.completed()) {
            const QString message = WaitTimeMessage(wait.text);
            if (!message.isEmpty()) {
                co_await refused(message);
                co_return false;
            }
            number = FindOrderId(wait.text).value_or(QString());
        }
        if (number.isEmpty()) {
            // Taken, its number not told: the unfinished orders may list it.
            const std::optional<QString> listed =
                co_await findOnPage(QStringLiteral("订单已提交，正在从未完成订单中查找订单号..."));
            if (!alive || m_exchange.isShutDown())
                co_return false;
            number = listed.value_or(QString());
        }
    }
    if (number.isEmpty()) {
        orderTaken(QString());
        co_await tellOutcome(Outcome::TakenNoNumber, TakenNoNumberText(), true);
        co_return false;
    }
    emit orderNumberKnown(number);
    orderTaken(number);
    // The number stays in view whatever comes of the payment request.
    emit orderState(QStringLiteral("请牢记订单号：") + number);
    co_return co_await requestPayment(number, captcha);
}

QCoro::Task<bool> OrderFlow::requestPayment(const QString& number, const QString& captcha) {
    QPointer<OrderFlow> alive(this);
    const QString paymentLogged = PaymentBody(MaskedForLog(m_draft), captcha);
    const WebRequest payment =
        orderStep(m_base, m_base + PaymentPath(number), "POST", PaymentBody(m_draft, captcha));
    const WebAnswer paid = co_await m_exchange.SendWebRequest(payment);
    if (!alive || !paid.completed())
        co_return false;
    WriteLog(QStringLiteral("PostData:"), paymentLogged);
    WriteLog(QStringLiteral("PostHostURI:"), payment.PostHostURI);
    WriteLog(QStringLiteral("4.确认订单后返回的值："), paid.text);
    emit orderState(QStringLiteral("请牢记订单号：") + number);
    co_return true;
}

OrderFlow::ConfirmationReading OrderFlow::readConfirmation(const WebAnswer& answer) {
    if (RetryCauseOf(true, answer.status, answer.text) != RetryCause::None)
        return {ConfirmationReading::Busy, {}};
    JsonPairs pairs;
    if (!ReadJsonPairs(answer.text, pairs))
        return {ConfirmationReading::Lost, {}}; // unreadable: as good as lost
    for (int row = 0; row < JsonPairs::Rows; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QString cell = pairs.cells[row][column];
            if (cell.isEmpty() || cell.compare(QStringLiteral("errmsg"), Qt::CaseInsensitive))
                continue;
            const QString value = pairs.cells[row][1];
            if (value.compare(QStringLiteral("y"), Qt::CaseInsensitive) != 0)
                return {ConfirmationReading::Refused, value};
            return {ConfirmationReading::Accepted, {}};
        }
    }
    return {ConfirmationReading::Lost, {}};
}

QCoro::Task<bool> OrderFlow::orderAccepted(const QString& orderNumber) {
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
    if (button == QMessageBox::Yes)
        co_await OpenPaymentPage();
    co_return alive && !m_exchange.isShutDown();
}

QCoro::Task<> OrderFlow::refused(const QString& message, bool outcomeBox) {
    if (AnswerEndsRetries(message))
        m_mayRepeat = false;
    // While 自动重试 may repeat, a refusal goes to the panel; its box comes when the retries end.
    if (m_panel.autoTry() && m_mayRepeat && !m_stopRequested && m_panel.isOpen()) {
        m_refusal = message;
        m_refusalIsOutcome = outcomeBox;
        co_return;
    }
    m_refusal.clear();
    if (outcomeBox)
        co_await tellOutcome(Outcome::NotTaken, message, false);
    else
        co_await Closed(ShowNotice(m_panel.window(), message));
}

QCoro::Task<> OrderFlow::notTaken(const QString& why) {
    const QString text = NotTakenText(why, m_panel.isOpen() && m_checkPassed && !m_ordered);
    emit orderState(text);
    WriteLog(QStringLiteral("确认订单结果："), text);
    co_await refused(text, true);
}

WebRequest OrderFlow::unfinishedOrdersRequest() const {
    return {m_base + addr::UnfinishedOrders,
            QStringLiteral("GET"),
            QString(),
            addr::RefererPrefix + m_base + addr::ConfirmInitReferer,
            QString(),
            WebRequest::OutsideRecord};
}

QCoro::Task<> OrderFlow::readBaseline(int generation) {
    // Only for the armed delay it was planned for, and never in another step's way.
    if (generation != m_baselineGeneration || !m_timer->isActive() || m_attemptRunning ||
        m_exchange.isBusy())
        co_return;
    m_baselineRunning = true;
    QPointer<OrderFlow> alive(this);
    const WebAnswer page = co_await m_exchange.SendWebRequest(unfinishedOrdersRequest());
    if (!alive)
        co_return;
    m_baselineRunning = false;
    if (generation == m_baselineGeneration && page.completed()) {
        const UnfinishedOrders list = ParseUnfinishedOrders(page.text);
        if (list.readable)
            m_baseline = list.numbers();
    }
    emit baselineSettled();
}

QCoro::Task<std::optional<QString>> OrderFlow::findOnPage(const QString& state) {
    QPointer<OrderFlow> alive(this);
    m_lastPageRead = false;
    // Without the rows listed before, no row can be told to be this booking's.
    if (!m_baseline)
        co_return std::nullopt;
    const LostOrderQuery query{m_draft.train.StationTrainCode,
                               m_draft.train.key.date,
                               m_draft.seatCode,
                               TravellingPassengers(m_draft),
                               *m_baseline,
                               m_knownOrders};
    for (int read = 0; read < kPageReads; ++read) {
        if (read > 0) {
            // A page may list a new order a little late.
            QTimer gap;
            gap.setSingleShot(true);
            gap.start(kPageReadGapSeconds * secondMs());
            co_await Emitted(&gap, &QTimer::timeout);
            if (!alive || m_exchange.isShutDown())
                co_return std::nullopt;
        }
        if (m_stopRequested) {
            m_lastPageRead = false; // stopped before the page had its time
            co_return std::nullopt;
        }
        m_panel.setTicketState(state);
        const WebAnswer page = co_await m_exchange.SendWebRequest(
            unfinishedOrdersRequest(), {QStringLiteral("未完成订单"), RetryOwner::Terminate});
        if (!alive || m_exchange.isShutDown())
            co_return std::nullopt;
        if (page.completed())
            WriteLog(QStringLiteral("未完成订单："), page.text);
        const UnfinishedOrders list =
            page.completed() ? ParseUnfinishedOrders(page.text) : UnfinishedOrders{};
        m_lastPageRead = list.readable;
        if (!list.readable)
            continue;
        if (const std::optional<UnfinishedOrder> order = FindLostOrder(list, query))
            co_return order->orderNumber;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderFlow::settleLostAnswer() {
    QPointer<OrderFlow> alive(this);
    // The wait time names the session's queued order, if there is one.
    m_panel.setTicketState(QStringLiteral("确认订单的应答丢失，正在查询排队状态..."));
    const WebRequest waitTime = orderStep(m_base, m_base + addr::WaitTime, "GET", QString());
    const StepRetry waitRetry{QStringLiteral("排队状态"), RetryOwner::Terminate};
    bool queued = false;
    // Only a wait-time answer read as one says that the queue holds no order of this session.
    bool namesNone = false;
    for (int ask = 0; ask < 2; ++ask) {
        const WebAnswer wait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
        if (!alive || m_exchange.isShutDown())
            co_return std::nullopt;
        if (!wait.completed())
            break;
        WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
        WriteLog(QStringLiteral("2.确认订单后返回的值："), wait.text);
        const std::optional<QString> id = FindOrderId(wait.text);
        if (id && !id->isEmpty())
            co_return *id;
        // Still in the queue: it is taken, and its number comes at the next answer.
        queued = waitTimeValue(wait.text).value_or(-1) >= 0 && WaitTimeMessage(wait.text).isEmpty();
        namesNone = !queued && waitTimeValue(wait.text).has_value();
        if (!queued)
            break;
    }
    const std::optional<QString> found =
        co_await findOnPage(QStringLiteral("确认订单的应答丢失，正在查询未完成订单..."));
    if (!alive || m_exchange.isShutDown())
        co_return std::nullopt;
    if (found)
        co_return *found;
    if (queued)
        co_return QString(); // taken; its number not known yet
    if (!m_lastPageRead || !m_baseline || !namesNone) {
        // Nobody knows whether the order exists: nothing goes out again.
        m_unknown = true;
        m_mayRepeat = false;
        m_refusal.clear();
        updateConfirmControls();
        co_await tellOutcome(Outcome::Unknown, UnknownText(), true);
        co_return std::nullopt;
    }
    co_await notTaken(QStringLiteral("确认订单的应答丢失，未完成订单中没有本次订单"));
    co_return std::nullopt;
}

QCoro::Task<> OrderFlow::tellOutcome(Outcome outcome, const QString& text, bool withAddress) {
    emit orderState(text);
    WriteLog(QStringLiteral("确认订单结果："), text);
    const QString address = m_base + addr::UnfinishedOrders;
    const QMessageBox::Icon icon =
        outcome == Outcome::TakenNoNumber ? QMessageBox::Information : QMessageBox::Warning;
    auto* box = new QMessageBox(icon, OutcomeTitle(outcome),
                                withAddress ? text + QLatin1Char('\n') + address : text,
                                QMessageBox::Ok, m_panel.window());
    box->setObjectName(QStringLiteral("msgOrderOutcome"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
    co_await Closed(box);
}

QString OrderFlow::OutcomeTitle(Outcome outcome) {
    switch (outcome) {
    case Outcome::TakenWithNumber:
        return QStringLiteral("订票成功");
    case Outcome::TakenNoNumber:
        return QStringLiteral("订单已提交");
    case Outcome::NotTaken:
        return QStringLiteral("订单未提交");
    case Outcome::Unknown:
        break;
    }
    return QStringLiteral("订单结果未知");
}

QString OrderFlow::TakenNoNumberText() {
    return QStringLiteral("订单已提交，订单号暂未取到，请在未完成订单中查看");
}

QString OrderFlow::NotTakenText(const QString& why, bool mayTryAgain) {
    return why + QStringLiteral("，没有生成订单。") +
           (mayTryAgain ? QStringLiteral("可以点击“确定订单”再试一次。")
                        : QStringLiteral("请重新预定。"));
}

QString OrderFlow::UnknownText() {
    return QStringLiteral("确认订单的结果未知：应答丢失，无法确定是否已生成订单。为免重复订票，"
                          "不会再次确认；请在浏览器中打开以下地址查看未完成订单：");
}

void OrderFlow::closingStep(bool paid) {
    // A repeat only while it can succeed, and never after 终止.
    const bool repeat = m_panel.autoTry() && !m_stopRequested && m_mayRepeat && !m_ordered &&
                        !m_unknown && m_panel.isOpen();
    if (repeat)
        armConfirmation();
    else
        disarmConfirmation();
    // A completed payment request leaves its success text in view.
    if (paid)
        m_panel.setTicketState(QStringLiteral("订票成功！"));
    else if (repeat && !m_refusal.isEmpty()) {
        showRetryCountdown();
        m_countdown->start(secondMs());
    } else
        m_panel.setTicketState(QString());
    // Once an order is taken, or may have been, 提交 waits for a new order request.
    m_panel.setSubmitEnabled(!m_ordered && !m_unknown);
    if (!repeat && !m_refusal.isEmpty())
        showHeldRefusal();
}

void OrderFlow::showRetryCountdown() {
    const qint64 leftMs = m_timer->isActive() ? m_timer->remainingTime() : 0;
    const qint64 seconds = std::max<qint64>(1, (leftMs + secondMs() - 1) / std::max(1, secondMs()));
    if (m_attempt == 0 && m_refusal.isEmpty()) {
        // Whole seconds as the countdown's ticks reach them; the timer may run a little late.
        const qint64 whole =
            std::max<qint64>(1, (leftMs + secondMs() / 2) / std::max(1, secondMs()));
        m_panel.setTicketState(QStringLiteral("%1 秒后确认订单，按取消可停止").arg(whole));
        return;
    }
    m_panel.setTicketState(
        QStringLiteral("%1（第 %2 次），%3 秒后重试").arg(m_refusal).arg(m_attempt).arg(seconds));
}

void OrderFlow::showHeldRefusal() {
    const QString message = m_refusal;
    const bool outcome = m_refusalIsOutcome;
    m_refusal.clear();
    if (message.isEmpty())
        return;
    if (outcome)
        tellOutcome(Outcome::NotTaken, message, false);
    else
        ShowNotice(m_panel.window(), message);
}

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

QCoro::Task<> OrderFlow::OpenPaymentPage() {
    const QString address = m_base + addr::UnfinishedOrders;
    if (!QDesktopServices::openUrl(QUrl(address)))
        co_await Closed(ShowCopyableNotice(
            m_panel.window(), QStringLiteral("无法打开浏览器，请手动打开以下地址付款："), address));
}

void OrderFlow::cmdTermination_Click() {
    // A running attempt finishes; its closing step reads the request and arms nothing.
    m_stopRequested = true;
    disarmConfirmation();
    // The attempt's reads are asked no more.
    if (m_attemptRunning)
        m_exchange.stopRetries();
    // The retries end here: the refusal that kept them going is told now.
    if (!m_attemptRunning)
        showHeldRefusal();
}

void OrderFlow::armConfirmation() {
    m_timer->setInterval(kConfirmDelaySeconds * secondMs());
    m_timer->start();
    updateConfirmControls();
}

void OrderFlow::disarmConfirmation() {
    m_countdown->stop();
    m_timer->stop();
    m_timer->setInterval(0);
    updateConfirmControls();
}

void OrderFlow::updateConfirmControls() {
    const bool open = m_panel.isOpen();
    m_panel.setConfirmControls(open, open && m_checkPassed && !m_ordered && !m_unknown,
                               m_timer->isActive() || m_attemptRunning);
}
