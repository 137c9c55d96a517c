#include "base/steps/OrderConfirmation.h"

#include "base/core/Awaiting.h"
#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/RetryRules.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/steps/BookingPort.h"
#include "base/steps/FormStep.h"
#include "base/text/TextHelpers.h"

#include <QPointer>
#include <QTimer>

namespace {
// One second of the reads around the confirmation.
int secondMs() {
    return int(SecondMs(Waits::Confirmation));
}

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

// What a completed confirmation answer says.
struct ConfirmationReading {
    enum Kind { Accepted, Refused, Busy, Lost } kind;
    QString message; // the refusal's
};

ConfirmationReading readConfirmation(const WebAnswer& answer) {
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

ConfirmOutcome outcomeOf(ConfirmOutcome::Kind kind, const QString& number = QString()) {
    ConfirmOutcome outcome;
    outcome.kind = kind;
    outcome.number = number;
    return outcome;
}

ConfirmOutcome notPlaced(const QString& why, bool refused) {
    ConfirmOutcome outcome = outcomeOf(ConfirmOutcome::NotPlaced);
    outcome.why = why;
    outcome.refused = refused;
    return outcome;
}

WebRequest unfinishedOrdersRequest(const QString& base) {
    return {base + addr::UnfinishedOrders,
            QStringLiteral("GET"),
            QString(),
            addr::RefererPrefix + base + addr::ConfirmInitReferer,
            QString(),
            WebRequest::OutsideRecord};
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

OrderConfirmation::OrderConfirmation(WebExchange& exchange, const QString& baseAddress,
                                     BookingPort& port, QObject* parent)
    : QObject(parent), m_exchange(exchange), m_base(baseAddress), m_port(port) {}

void OrderConfirmation::planBaseline(const QTimer& armedDelay) {
    m_baseline.reset();
    const int generation = ++m_baselineGeneration;
    const QPointer<const QTimer> delay(&armedDelay);
    QTimer::singleShot(kBaselineAfterSeconds * secondMs(), this, [this, generation, delay] {
        // Only for the armed delay it was planned for, and never in another step's way.
        if (generation == m_baselineGeneration && delay && delay->isActive() && !m_confirming &&
            !m_exchange.isBusy())
            readBaseline(generation);
    });
}

void OrderConfirmation::forgetBaseline() {
    m_baseline.reset();
    ++m_baselineGeneration;
}

QCoro::Task<> OrderConfirmation::readBaseline(int generation) {
    m_baselineRunning = true;
    QPointer<OrderConfirmation> alive(this);
    const WebAnswer page = co_await m_exchange.SendWebRequest(unfinishedOrdersRequest(m_base));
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

QCoro::Task<> OrderConfirmation::baselineGivesWay() {
    m_confirming = true;
    ++m_baselineGeneration;
    m_baseline.reset();
    m_exchange.abortRunning();
    QPointer<OrderConfirmation> alive(this);
    if (m_baselineRunning)
        co_await Emitted(this, &OrderConfirmation::baselineSettled);
    if (alive)
        m_confirming = false;
}

QCoro::Task<ConfirmOutcome> OrderConfirmation::confirm(OrderDraft draft, QString captcha) {
    m_stopRequested = false;
    m_confirming = true;
    QPointer<OrderConfirmation> alive(this);
    const ConfirmOutcome outcome = co_await attempt(draft, captcha);
    if (alive)
        m_confirming = false;
    co_return outcome;
}

QCoro::Task<ConfirmOutcome> OrderConfirmation::attempt(const OrderDraft& draft,
                                                       const QString& captcha) {
    QPointer<OrderConfirmation> alive(this);
    const ConfirmOutcome ended = outcomeOf(ConfirmOutcome::NotSent);
    // Identity and mobile numbers go to the log masked; built now, from what is sent.
    const QString confirmLogged = ConfirmBody(MaskedForLog(draft), captcha);
    WebRequest confirm =
        FormStep(m_base, m_base + addr::Confirmation, "POST", ConfirmBody(draft, captcha));
    confirm.ContentTypeRule = WebRequest::PreviousLine;
    confirm.creates = true;
    const WebAnswer confirmation = co_await m_exchange.SendWebRequest(confirm);
    if (!alive || m_exchange.isShutDown() || confirmation.outcome == WebAnswer::Refused)
        co_return ended;
    WriteLog(QStringLiteral("PostData:"), confirmLogged);
    if (confirmation.completed())
        WriteLog(QStringLiteral("1.确认订单后返回的值："), confirmation.text);
    else
        WriteLog(QStringLiteral("1.确认订单的应答丢失："), confirmation.reason);

    const ConfirmationReading reading = confirmation.completed()
                                            ? readConfirmation(confirmation)
                                            : ConfirmationReading{ConfirmationReading::Lost, {}};
    // The service did not act: no order exists.
    if (reading.kind == ConfirmationReading::Busy)
        co_return notPlaced(QStringLiteral("服务繁忙，确认订单未被受理"), false);
    if (reading.kind == ConfirmationReading::Refused)
        co_return notPlaced(reading.message, true);
    QString number;
    if (reading.kind == ConfirmationReading::Lost) {
        const ConfirmOutcome settled = co_await settleLostAnswer(draft);
        if (!alive || m_exchange.isShutDown())
            co_return ended;
        if (settled.kind != ConfirmOutcome::Placed &&
            settled.kind != ConfirmOutcome::PlacedNoNumber)
            co_return settled;
        number = settled.number;
        if (!number.isEmpty()) {
            // Not inside the condition: a co_await there runs whatever the left side says.
            const bool goesOn = co_await accepted(number);
            if (!goesOn)
                co_return ended;
        }
    } else {
        if (!co_await accepted(QString()))
            co_return ended;
        // The wait time names the order once it is out of the queue.
        const WebRequest waitTime = FormStep(m_base, m_base + addr::WaitTime, "GET", QString());
        const StepRetry waitRetry{QStringLiteral("排队状态"), RetryOwner::Terminate};
        const WebAnswer firstWait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
        if (!alive || m_exchange.isShutDown())
            co_return ended;
        WebAnswer wait = firstWait;
        if (firstWait.completed()) {
            WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
            WriteLog(QStringLiteral("2.确认订单后返回的值："), firstWait.text);
            wait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
            if (!alive || m_exchange.isShutDown())
                co_return ended;
            if (wait.completed()) {
                WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
                WriteLog(QStringLiteral("3.确认订单后返回的值："), wait.text);
            }
        }
        if (wait.completed()) {
            const QString message = WaitTimeMessage(wait.text);
            if (!message.isEmpty())
                co_return notPlaced(message, true);
            number = FindOrderId(wait.text).value_or(QString());
        }
        if (number.isEmpty()) {
            // Taken, its number not told: the unfinished orders may list it.
            const PageFind listed = co_await findOnPage(
                draft, QStringLiteral("订单已提交，正在从未完成订单中查找订单号..."));
            if (!alive || m_exchange.isShutDown())
                co_return ended;
            number = listed.number.value_or(QString());
        }
    }
    if (number.isEmpty()) {
        m_port.orderTaken(QString());
        ConfirmOutcome taken = outcomeOf(ConfirmOutcome::PlacedNoNumber);
        // A lost answer asks about payment only once its number is known.
        taken.asked = reading.kind != ConfirmationReading::Lost;
        co_return taken;
    }
    remember(number);
    m_port.orderTaken(number);
    // The number stays in view whatever comes of the payment request.
    m_port.show(BookingPort::Line::Status, QStringLiteral("请牢记订单号：") + number);
    ConfirmOutcome placed = outcomeOf(ConfirmOutcome::Placed, number);
    placed.paid = co_await requestPayment(draft, number, captcha);
    co_return placed;
}

QCoro::Task<bool> OrderConfirmation::accepted(const QString& number) {
    remember(number);
    m_port.orderTaken(number);
    QPointer<OrderConfirmation> alive(this);
    const bool pay = co_await m_port.ask(QStringLiteral("订票成功咯，现在是否立即去浏览器支付？"));
    if (!alive || m_exchange.isShutDown())
        co_return false;
    const QString address = m_base + addr::UnfinishedOrders;
    if (!pay)
        co_return true;
    // Not inside a condition: a co_await there runs whatever the left side says.
    const bool opened = co_await m_port.openPage(address);
    if (!alive || m_exchange.isShutDown())
        co_return false;
    if (!opened)
        co_await m_port.tell(
            StepNotice::of(StepNotice::Copyable,
                           QStringLiteral("无法打开浏览器，请手动打开以下地址付款："), address));
    co_return alive && !m_exchange.isShutDown();
}

QCoro::Task<bool> OrderConfirmation::requestPayment(const OrderDraft& draft, const QString& number,
                                                    const QString& captcha) {
    QPointer<OrderConfirmation> alive(this);
    const QString paymentLogged = PaymentBody(MaskedForLog(draft), captcha);
    const WebRequest payment =
        FormStep(m_base, m_base + PaymentPath(number), "POST", PaymentBody(draft, captcha));
    const WebAnswer paid = co_await m_exchange.SendWebRequest(payment);
    if (!alive || !paid.completed())
        co_return false;
    WriteLog(QStringLiteral("PostData:"), paymentLogged);
    WriteLog(QStringLiteral("PostHostURI:"), payment.PostHostURI);
    WriteLog(QStringLiteral("4.确认订单后返回的值："), paid.text);
    m_port.show(BookingPort::Line::Status, QStringLiteral("请牢记订单号：") + number);
    // A busy page is no answer to it: the order waits to be paid on the service's page.
    co_return RetryCauseOf(true, paid.status, paid.text) == RetryCause::None;
}

QCoro::Task<OrderConfirmation::PageFind> OrderConfirmation::findOnPage(const OrderDraft& draft,
                                                                       const QString& state) {
    QPointer<OrderConfirmation> alive(this);
    PageFind find;
    // Without the rows listed before, no row can be told to be this booking's.
    if (!m_baseline)
        co_return find;
    const LostOrderQuery query{draft.train.StationTrainCode, draft.train.key.date, draft.seatCode,
                               TravellingPassengers(draft),  *m_baseline,          m_knownOrders};
    for (int read = 0; read < kPageReads; ++read) {
        if (read > 0) {
            // A page may list a new order a little late.
            QTimer gap;
            gap.setSingleShot(true);
            gap.start(kPageReadGapSeconds * secondMs());
            co_await Emitted(&gap, &QTimer::timeout);
            if (!alive || m_exchange.isShutDown())
                co_return PageFind{};
        }
        if (m_stopRequested)
            co_return PageFind{}; // stopped before the page had its time
        m_port.show(BookingPort::Line::Step, state);
        const WebAnswer page = co_await m_exchange.SendWebRequest(
            unfinishedOrdersRequest(m_base), {QStringLiteral("未完成订单"), RetryOwner::Terminate});
        if (!alive || m_exchange.isShutDown())
            co_return PageFind{};
        if (page.completed())
            WriteLog(QStringLiteral("未完成订单："), page.text);
        const UnfinishedOrders list =
            page.completed() ? ParseUnfinishedOrders(page.text) : UnfinishedOrders{};
        find.lastRead = list.readable;
        if (!list.readable)
            continue;
        if (const std::optional<UnfinishedOrder> order = FindLostOrder(list, query)) {
            find.number = order->orderNumber;
            co_return find;
        }
    }
    co_return find;
}

QCoro::Task<ConfirmOutcome> OrderConfirmation::settleLostAnswer(const OrderDraft& draft) {
    QPointer<OrderConfirmation> alive(this);
    const ConfirmOutcome ended = outcomeOf(ConfirmOutcome::NotSent);
    // The wait time names the session's queued order, if there is one.
    m_port.show(BookingPort::Line::Step, QStringLiteral("确认订单的应答丢失，正在查询排队状态..."));
    const WebRequest waitTime = FormStep(m_base, m_base + addr::WaitTime, "GET", QString());
    const StepRetry waitRetry{QStringLiteral("排队状态"), RetryOwner::Terminate};
    bool queued = false;
    // Only a wait-time answer read as one says that the queue holds no order of this session.
    bool namesNone = false;
    for (int ask = 0; ask < 2; ++ask) {
        const WebAnswer wait = co_await m_exchange.SendWebRequest(waitTime, waitRetry);
        if (!alive || m_exchange.isShutDown())
            co_return ended;
        if (!wait.completed())
            break;
        WriteLog(QStringLiteral("PostData:"), waitTime.PostData);
        WriteLog(QStringLiteral("2.确认订单后返回的值："), wait.text);
        const std::optional<QString> id = FindOrderId(wait.text);
        if (id && !id->isEmpty())
            co_return outcomeOf(ConfirmOutcome::Placed, *id);
        // Still in the queue: it is taken, and its number comes at the next answer.
        queued = waitTimeValue(wait.text).value_or(-1) >= 0 && WaitTimeMessage(wait.text).isEmpty();
        namesNone = !queued && waitTimeValue(wait.text).has_value();
        if (!queued)
            break;
    }
    const PageFind found =
        co_await findOnPage(draft, QStringLiteral("确认订单的应答丢失，正在查询未完成订单..."));
    if (!alive || m_exchange.isShutDown())
        co_return ended;
    if (found.number)
        co_return outcomeOf(ConfirmOutcome::Placed, *found.number);
    if (queued)
        co_return outcomeOf(ConfirmOutcome::PlacedNoNumber); // taken; its number not known yet
    // Nobody knows whether the order exists: nothing goes out again.
    if (!found.lastRead || !m_baseline || !namesNone)
        co_return outcomeOf(ConfirmOutcome::Unknown);
    co_return notPlaced(QStringLiteral("确认订单的应答丢失，未完成订单中没有本次订单"), false);
}

void OrderConfirmation::remember(const QString& number) {
    if (!number.isEmpty() && !m_knownOrders.contains(number))
        m_knownOrders << number;
}
