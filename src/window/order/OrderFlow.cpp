#include "window/order/OrderFlow.h"

#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/steps/BookingPort.h"
#include "base/steps/OrderCheck.h"
#include "base/steps/OrderConfirmation.h"
#include "base/steps/OrderRequest.h"
#include "window/captcha/CaptchaImages.h"
#include "window/order/OrderPanel.h"
#include "window/ui/RunningStep.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// One second of the confirmation's delay.
int secondMs() {
    return int(SecondMs(Waits::Confirmation));
}

// After a passed queue count the order is confirmed this many seconds later; a refusal that a
// retry may mend is tried again as late.
constexpr int kConfirmDelaySeconds = 3;
// A confirmation proven not taken (busy, or dropped before the service acted) goes again at the
// window's pace: a second after its answer.
constexpr int kPaceSeconds = 1;

StepNotice notice(const QString& text) {
    return StepNotice::of(StepNotice::Notice, text);
}
} // namespace

OrderFlow::OrderFlow(OrderPanel& panel, WebExchange& exchange, CaptchaImages& captcha,
                     OrderSteps& steps, BookingPort& port, const QString& baseAddress,
                     QObject* parent)
    : QObject(parent), m_panel(panel), m_exchange(exchange), m_captcha(captcha), m_steps(steps),
      m_port(port), m_base(baseAddress),
      m_confirmation(new OrderConfirmation(exchange, baseAddress, port, this)),
      m_timer(new QTimer(this)), m_countdown(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("tmrConfirrmControl"));
    // A coarse timer may fire a twentieth early: the armed delay and the pace are whole seconds.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &OrderFlow::tmrConfirrmControl_Timer);
    connect(m_countdown, &QTimer::timeout, this, &OrderFlow::showRetryCountdown);
    connect(&m_panel, &OrderPanel::cancelClicked, this, &OrderFlow::cmdCancel_Click);
    connect(&m_panel, &OrderPanel::submitClicked, this, &OrderFlow::cmdPostOrder_Click);
    connect(&m_panel, &OrderPanel::confirmClicked, this, &OrderFlow::cmdConfirmOrder_Click);
    connect(&m_panel, &OrderPanel::terminateClicked, this, &OrderFlow::cmdTermination_Click);
    connect(&m_panel, &OrderPanel::autoTryClicked, this, [this](bool on) {
        m_autoTryChoice = on;
        emit autoTryChosen(on);
    });
}

bool OrderFlow::stopRequested() const {
    return m_confirmation->stopRequested();
}

QCoro::Task<> OrderFlow::cmdOrder_Click() {
    QPointer<OrderFlow> alive(this);
    const bool opened = co_await RequestOrder();
    // The code is typed next, as after the watch's booking.
    if (alive && opened)
        co_await PrepareCaptchaForTyping();
}

bool OrderFlow::mayRequest() {
    if (!m_steps.accountReady()) {
        m_port.tell(notice(QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！")));
        return false;
    }
    // Checks that only inform come first; nothing is touched before the exchange is free.
    return !m_exchange.refuseWhileBusy(RetryOwner::Order);
}

QCoro::Task<bool> OrderFlow::RequestOrder(Opener opener) {
    const RunningStep step;
    if (!mayRequest())
        co_return false;
    if (!m_steps.routeReady())
        co_return false;
    // Only the train the list shows, with the seats shown for it, is booked.
    const std::optional<DescribedTrain> train = m_steps.describedTrain();
    if (!train) {
        m_port.tell(notice(QStringLiteral("请先选择车次！")));
        co_return false;
    }
    // Named first: a temporary inside a co_await is destroyed twice by this compiler.
    const SeatChoice seat = m_steps.chosenClass();
    const RouteChoice route = m_steps.route();
    co_return co_await requestOrder(*train, seat, route, opener);
}

QCoro::Task<bool> OrderFlow::RequestOrderOf(DescribedTrain train, SeatChoice seat) {
    const RunningStep step;
    if (!mayRequest())
        co_return false;
    const RouteChoice route = m_steps.routeOf(train.key);
    co_return co_await requestOrder(train, seat, route, Opener::Watch);
}

QCoro::Task<bool> OrderFlow::requestOrder(DescribedTrain train, SeatChoice seat, RouteChoice route,
                                          Opener opener) {
    // The class and the travellers go with this order: a later change of the boxes changes
    // nothing it sends.
    const DraftedOrder drafted = DraftOrder(train, seat, m_steps.travellers(), m_draft);
    if (!drafted.draft) {
        m_port.tell(notice(drafted.refusal));
        if (drafted.classMissing)
            m_steps.focusClass();
        co_return false;
    }
    m_draft = *drafted.draft;
    m_opening = opener;
    emit orderDrafted(m_draft);
    QPointer<OrderFlow> alive(this);
    const std::optional<OrderPage> page =
        co_await SendOrderRequest(m_exchange, m_base, m_draft, route);
    if (!alive || !page)
        co_return false;
    co_return showOrderPage(*page);
}

bool OrderFlow::OrderAnswer(const QString& answer) {
    return showOrderPage(ReadOrderPage(m_draft, answer));
}

bool OrderFlow::showOrderPage(const OrderPage& page) {
    if (page.refused) {
        m_port.tell(notice(page.notice));
        return false;
    }
    m_draft = page.draft;
    if (!page.notice.isEmpty())
        m_port.tell(notice(page.notice));
    emit orderDrafted(m_draft);
    if (!page.ready)
        return false;
    ToggleOrderPanel();
    ShowOrderSummary();
    return m_panel.isOpen();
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
    m_check = Check::None;
    m_confirmation->forgetBaseline();
    m_held = {};
    m_statusNotTaken = false;
    m_panel.setSubmitEnabled(true);
    updateConfirmControls();
    if (open) {
        // A new booking shows nothing of an earlier one's order.
        m_panel.clearTakenOrder();
        m_panel.setTicketState(QString());
        m_panel.resetCaptcha();
        // Called by the watch, the traveller is at a sale: a busy confirmation goes again.
        m_panel.setAutoTry(m_autoTryChoice.value_or(m_opening == Opener::Watch));
        m_opening = Opener::Hand;
        emit orderPanelOpened();
    }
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
    QPointer<OrderFlow> alive(this);
    co_await m_captcha.RefreshCaptcha(CaptchaImages::Order);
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
    if (m_panel.captchaText().isEmpty()) {
        m_port.tell(StepNotice::of(StepNotice::Hint, QStringLiteral("请输入验证码！")));
        co_return;
    }
    if (m_exchange.refuseWhileBusy(RetryOwner::PostOrder))
        co_return;
    m_panel.setTicketState(QStringLiteral("正在提交数据..."));
    const QString captcha = m_panel.captchaText();
    m_panel.setSubmitEnabled(false);
    m_panel.setCancelEnabled(false);
    QPointer<OrderFlow> alive(this);
    const CheckOutcome checked =
        co_await CheckAndQueue(m_exchange, m_base, m_port, m_draft, captcha);
    if (!alive)
        co_return;
    if (checked == CheckOutcome::WrongCaptcha) {
        m_captcha.RefreshCaptcha(CaptchaImages::Order);
        co_await m_port.tell(notice(QStringLiteral("验证码输入不正确！")));
        if (!alive)
            co_return;
    } else if (checked == CheckOutcome::Passed) {
        m_check = Check::Passed;
        m_attempt = 0;
        m_held = {};
        armConfirmation(kConfirmDelaySeconds); // the confirmation follows the delay
        // The seconds left, and that 取消 still stops it.
        showRetryCountdown();
        m_countdown->start(secondMs());
        // What the unfinished orders list before the confirmation leaves.
        m_confirmation->planBaseline(*m_timer);
    }
    m_panel.setSubmitEnabled(m_check != Check::Ordered);
    m_panel.setCancelEnabled(true);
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
    if (m_check != Check::Passed) {
        disarmConfirmation();
        co_return;
    }
    QPointer<OrderFlow> alive(this);
    if (m_confirmation->baselineRunning()) {
        // The confirmation goes at its moment: the baseline's read gives way and stays unknown.
        m_attemptRunning = true;
        co_await m_confirmation->baselineGivesWay();
        if (!alive || m_exchange.isShutDown())
            co_return;
        m_attemptRunning = false;
        // 取消 or 终止 meanwhile: nothing goes.
        if (!m_panel.isOpen() || m_check == Check::None || m_confirmation->stopRequested()) {
            updateConfirmControls();
            co_return;
        }
    }
    // A tick that meets a running transfer leaves the timer armed: the next tick books.
    if (m_exchange.refuseWhileBusy())
        co_return;
    m_attemptRunning = true;
    ++m_attempt;
    const QString attempting = QStringLiteral("正在确认订单（第 %1 次）...").arg(m_attempt);
    m_panel.setTicketState(attempting);
    // What the attempt before told of its outcome is no longer the latest.
    if (std::exchange(m_statusNotTaken, false))
        m_port.show(BookingPort::Line::Status, attempting);
    const ConfirmOutcome outcome = co_await confirmAttempt();
    if (!alive || m_exchange.isShutDown())
        co_return;
    closingStep(outcome);
    m_attemptRunning = false;
    updateConfirmControls();
}

QCoro::Task<ConfirmOutcome> OrderFlow::confirmAttempt() {
    disarmConfirmation();
    // A refusal held from the attempt before is answered by this one.
    m_held = {};
    QPointer<OrderFlow> alive(this);
    const ConfirmOutcome outcome = co_await m_confirmation->confirm(m_draft, m_panel.captchaText());
    if (alive && !m_exchange.isShutDown())
        co_await tellOutcome(outcome);
    co_return outcome;
}

QCoro::Task<> OrderFlow::tellOutcome(const ConfirmOutcome& outcome) {
    switch (outcome.kind) {
    case ConfirmOutcome::Placed:
    case ConfirmOutcome::NotSent:
        break;
    case ConfirmOutcome::PlacedNoNumber:
        // One box per outcome: after the payment question the order panel and panel 3 say it.
        if (outcome.asked) {
            m_port.show(BookingPort::Line::Status, TakenNoNumberText());
            WriteLog(QStringLiteral("确认订单结果："), TakenNoNumberText());
        } else
            co_await tellOutcomeBox(outcome.kind, TakenNoNumberText(), true);
        break;
    case ConfirmOutcome::NotPlaced:
        if (outcome.refused)
            co_await refused(outcome.why);
        else
            co_await notTaken(outcome.why);
        break;
    case ConfirmOutcome::Unknown:
        // Nobody knows whether the order exists: nothing goes out again.
        m_check = Check::Unknown;
        m_held = {};
        updateConfirmControls();
        co_await tellOutcomeBox(outcome.kind, UnknownText(), true);
        break;
    }
}

QCoro::Task<> OrderFlow::refused(const QString& message, bool outcomeBox) {
    // A refusal after the order was taken (the queue dropped it) leaves panel 3 no word of it.
    if (!outcomeBox)
        m_port.show(BookingPort::Line::Status, QString());
    // While 自动重试 may repeat, a refusal goes to the panel; its box comes when the retries end.
    if (m_panel.autoTry() && !AnswerEndsRetries(message) && !m_confirmation->stopRequested() &&
        m_panel.isOpen()) {
        m_held = {message, outcomeBox};
        co_return;
    }
    m_held = {};
    if (outcomeBox)
        co_await tellOutcomeBox(ConfirmOutcome::NotPlaced, message, false);
    else
        co_await m_port.tell(notice(message));
}

QCoro::Task<> OrderFlow::notTaken(const QString& why) {
    const QString text = NotTakenText(why, m_panel.isOpen() && m_check == Check::Passed);
    m_port.show(BookingPort::Line::Status, text);
    m_statusNotTaken = true;
    WriteLog(QStringLiteral("确认订单结果："), text);
    co_await refused(text, true);
}

QCoro::Task<> OrderFlow::tellOutcomeBox(ConfirmOutcome::Kind outcome, const QString& text,
                                        bool withAddress) {
    m_port.show(BookingPort::Line::Status, text);
    m_statusNotTaken = outcome == ConfirmOutcome::NotPlaced;
    WriteLog(QStringLiteral("确认订单结果："), text);
    StepNotice box = StepNotice::of(StepNotice::Outcome, text,
                                    withAddress ? m_base + addr::UnfinishedOrders : QString());
    box.title = OutcomeTitle(outcome);
    box.warning = outcome != ConfirmOutcome::PlacedNoNumber;
    co_await m_port.tell(box);
}

QString OrderFlow::OutcomeTitle(ConfirmOutcome::Kind outcome) {
    switch (outcome) {
    case ConfirmOutcome::Placed:
        return QStringLiteral("订票成功");
    case ConfirmOutcome::PlacedNoNumber:
        return QStringLiteral("订单已提交");
    case ConfirmOutcome::NotPlaced:
        return QStringLiteral("订单未提交");
    case ConfirmOutcome::Unknown:
    case ConfirmOutcome::NotSent:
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

QString OrderFlow::PayOnPageText() {
    return QStringLiteral("订单已提交，支付请求未被受理，请在未完成订单中付款");
}

QString OrderFlow::UnknownText() {
    return QStringLiteral("确认订单的结果未知：应答丢失，无法确定是否已生成订单。为免重复订票，"
                          "不会再次确认；请在浏览器中打开以下地址查看未完成订单：");
}

void OrderFlow::closingStep(const ConfirmOutcome& outcome) {
    // A repeat only while it can succeed, and never after 终止.
    const bool mayRepeat =
        outcome.kind != ConfirmOutcome::Unknown && !AnswerEndsRetries(outcome.why);
    const bool repeat = m_panel.autoTry() && !m_confirmation->stopRequested() && mayRepeat &&
                        !checkSettled() && m_panel.isOpen();
    // Proven not taken: nothing stands between the traveller and the next try but the pace.
    const bool notTaken = outcome.kind == ConfirmOutcome::NotPlaced && !outcome.refused;
    if (repeat)
        armConfirmation(notTaken ? kPaceSeconds : kConfirmDelaySeconds);
    else
        disarmConfirmation();
    // A completed payment request leaves its success text in view.
    if (outcome.paid)
        m_panel.setTicketState(QStringLiteral("订票成功！"));
    else if (outcome.kind == ConfirmOutcome::Placed)
        m_panel.setTicketState(PayOnPageText());
    else if (repeat && !m_held.text.isEmpty()) {
        showRetryCountdown();
        m_countdown->start(secondMs());
    } else
        m_panel.setTicketState(QString());
    // Once an order is taken, or may have been, 提交 waits for a new order request.
    m_panel.setSubmitEnabled(!checkSettled());
    if (!repeat && !m_held.text.isEmpty())
        showHeldRefusal();
}

void OrderFlow::showRetryCountdown() {
    const qint64 leftMs = m_timer->isActive() ? m_timer->remainingTime() : 0;
    const qint64 seconds = std::max<qint64>(1, (leftMs + secondMs() - 1) / std::max(1, secondMs()));
    if (m_attempt == 0 && m_held.text.isEmpty()) {
        // Whole seconds as the countdown's ticks reach them; the timer may run a little late.
        const qint64 whole =
            std::max<qint64>(1, (leftMs + secondMs() / 2) / std::max(1, secondMs()));
        m_panel.setTicketState(QStringLiteral("%1 秒后确认订单，按取消可停止").arg(whole));
        return;
    }
    m_panel.setTicketState(
        QStringLiteral("%1（第 %2 次），%3 秒后重试").arg(m_held.text).arg(m_attempt).arg(seconds));
}

void OrderFlow::showHeldRefusal() {
    const HeldRefusal held = std::exchange(m_held, {});
    if (held.text.isEmpty())
        return;
    if (held.outcome)
        tellOutcomeBox(ConfirmOutcome::NotPlaced, held.text, false);
    else
        m_port.tell(notice(held.text));
}

void OrderFlow::orderTaken(const QString& orderNumber) {
    if (!orderNumber.isEmpty())
        emit orderNumberKnown(orderNumber);
    m_check = Check::Ordered;
    m_takenWhileOpen = true;
    // Told at once, before any question about it: no word of an earlier attempt stays beside it.
    m_statusNotTaken = false;
    m_port.show(BookingPort::Line::Status, orderNumber.isEmpty()
                                               ? QStringLiteral("订单已提交，正在获取订单号...")
                                               : QStringLiteral("请牢记订单号：") + orderNumber);
    // Before the number is known the page already lists the order, waiting to be paid.
    m_panel.showTakenOrder(orderNumber, m_base + addr::UnfinishedOrders);
    m_panel.setSubmitEnabled(false);
    updateConfirmControls();
}

void OrderFlow::cmdTermination_Click() {
    // A running attempt finishes; its closing step reads the request and arms nothing.
    m_confirmation->stop();
    disarmConfirmation();
    // The attempt's reads are asked no more.
    if (m_attemptRunning)
        m_exchange.stopRetries();
    // The retries end here: the refusal that kept them going is told now.
    if (!m_attemptRunning)
        showHeldRefusal();
}

void OrderFlow::armConfirmation(int seconds) {
    m_timer->setInterval(seconds * secondMs());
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
    m_panel.setConfirmControls(open, open && m_check == Check::Passed,
                               m_timer->isActive() || m_attemptRunning);
}
