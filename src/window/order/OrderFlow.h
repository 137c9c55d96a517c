#pragma once

#include "base/booking/Order.h"
#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/order/SeatClass.h"
#include "base/order/Travellers.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class WebExchange;
class CaptchaImages;
class OrderPanel;
class QTimer;
struct WebRequest;
struct WebAnswer;

// An answer to the confirmation or the wait time after which the same attempt cannot succeed:
// the order exists already, the page or token expired, the captcha was wrong, or the session
// is lost.
bool AnswerEndsRetries(const QString& text);

// What the order asks of the rest of the window.
class OrderSteps {
  public:
    virtual ~OrderSteps() = default;
    virtual bool accountReady() const = 0;
    // Typed station names choose their stations; false, after a notice, when a box names none.
    virtual bool routeReady() = 0;
    virtual RouteChoice route() const = 0;
    // The checked train as its last remaining-ticket answer described it; nullopt when the
    // list shows no train so described.
    virtual std::optional<DescribedTrain> describedTrain() const = 0;
    virtual SeatChoice chosenClass() const = 0;
    virtual void focusClass() = 0;
    // The ticked travellers.
    virtual QList<Traveller> travellers() const = 0;
    // 查询 of the checked train: its row shows the seats left after an order.
    virtual void querySeatsAgain() = 0;
};

// 预定 opens the order panel; 提交 is the check, the queue count and the armed delay, after
// which an attempt is the confirmation, the wait time and the payment.
//
// While a step waits: 预定 and 提交 are refused with the busy notice in panel 2; a tick of the
// armed delay or 确定订单 that meets a transfer leaves the delay armed, one that meets a running
// attempt (its payment question included) does nothing, and after an order no attempt runs
// again for the same check; 终止 is read by the attempt's closing step.
class OrderFlow : public QObject {
    Q_OBJECT
  public:
    OrderFlow(OrderPanel& panel, WebExchange& exchange, CaptchaImages& captcha, OrderSteps& steps,
              const QString& baseAddress, QObject* parent = nullptr);

    QCoro::Task<> cmdOrder_Click();
    // 预定's request; true when the order panel opened for it.
    QCoro::Task<bool> RequestOrder();
    void cmdCancel_Click();
    QCoro::Task<> cmdPostOrder_Click();
    void tmrConfirrmControl_Timer();
    QCoro::Task<> cmdConfirmOrder_Click();
    void cmdTermination_Click();
    // A fresh order captcha, and the cursor in its box, for a traveller called to the panel.
    QCoro::Task<> PrepareCaptchaForTyping();
    // Reads the order page; true when the order panel opened for it.
    bool OrderAnswer(const QString& answer);
    void ToggleOrderPanel();

    // 终止 was clicked since the attempt began.
    bool stopRequested() const { return m_stopRequested; }

    // The outcome of a confirmation, each told in its own words.
    enum class Outcome { TakenWithNumber, TakenNoNumber, NotTaken, Unknown };
    static QString OutcomeTitle(Outcome outcome);
    // "订单已提交，订单号暂未取到，请在未完成订单中查看".
    static QString TakenNoNumberText();
    // No order was made; says whether 确定订单 may try again.
    static QString NotTakenText(const QString& why, bool mayTryAgain);
    static QString UnknownText();

  signals:
    void orderPanelOpened();
    // The panel opened or closed: the frames under it are greyed while it is open.
    void orderPanelToggled(bool open);
    // The text of status panel 3.
    void orderState(const QString& text);
    // The read of the unfinished orders before the confirmation ended, read or not.
    void baselineSettled();
    // 预定 made the order's values: the class and travellers, then the order page's token and
    // ticket string.
    void orderDrafted(const OrderDraft& draft);
    // The service named the order's number.
    void orderNumberKnown(const QString& number);

  private:
    QList<Passenger> travellingPassengers(const DescribedTrain& train) const;
    bool ExtractLeftTicket(const QString& answer);
    void ShowOrderSummary();
    QCoro::Task<bool> confirmAttempt(); // false: stopped before the payment request completed
    // The payment request of the order numbered so; false when it did not complete.
    QCoro::Task<bool> requestPayment(const QString& number, const QString& captcha);
    // What a completed confirmation answer says.
    struct ConfirmationReading {
        enum Kind { Accepted, Refused, Busy, Lost } kind;
        QString message; // the refusal's
    };
    ConfirmationReading readConfirmation(const WebAnswer& answer);
    // The service took the order: the panel keeps it and the traveller is asked about payment.
    // False when the window went meanwhile.
    QCoro::Task<bool> orderAccepted(const QString& orderNumber);
    // A refusal: a box, or while 自动重试 may repeat, a line in the panel until retries end.
    // With `outcomeBox` the box is the not-taken outcome's.
    QCoro::Task<> refused(const QString& message, bool outcomeBox = false);
    // The confirmation made no order: its words, in the panel while 自动重试 repeats.
    QCoro::Task<> notTaken(const QString& why);
    // The unfinished orders as they stand before the confirmation: the rows a found order must
    // not be among.
    QCoro::Task<> readBaseline(int generation);
    // The confirmation's answer was lost or unreadable: the wait time, then the unfinished
    // orders tell whether the order exists. Its number when taken ("" when not yet known);
    // nullopt when no order is proven, with m_outcome saying whether none was made.
    QCoro::Task<std::optional<QString>> settleLostAnswer();
    // This booking's order on the unfinished-orders page, asked again while it may be listed
    // late; nullopt when not found or no baseline is known, with m_lastPageRead telling whether
    // the last read was read.
    QCoro::Task<std::optional<QString>> findOnPage(const QString& state);
    WebRequest unfinishedOrdersRequest() const;
    // Every outcome but the plain success: a box with its icon and title, the same words in
    // panel 3 and the log.
    QCoro::Task<> tellOutcome(Outcome outcome, const QString& text, bool withAddress);
    void showRetryCountdown();
    void showHeldRefusal();
    QCoro::Task<> OpenPaymentPage();
    void closingStep(bool paid);
    // The service took this check's order: no attempt may follow it, and the panel keeps it
    // (its number once known).
    void orderTaken(const QString& orderNumber);
    // 确定订单, 终止 and 自动重试 follow the panel, the check, the timer and the attempt.
    void updateConfirmControls();
    void armConfirmation();
    void disarmConfirmation();

    OrderPanel& m_panel;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    OrderSteps& m_steps;
    QString m_base;
    // The order 预定 made: the train, its class, the travellers, the page's token and ticket
    // string. 提交 and the confirmation send it; nothing changes it but the next 预定.
    OrderDraft m_draft;
    bool m_stopRequested = false;
    QTimer* m_timer;
    QTimer* m_countdown;           // the held refusal's seconds to the next attempt
    bool m_checkPassed = false;    // a queue answer with "*" since the panel opened
    bool m_ordered = false;        // the service took an order for the last passed check
    bool m_takenWhileOpen = false; // an order was taken since the panel last opened
    bool m_attemptRunning = false;
    bool m_mayRepeat = true; // what the running attempt has read so far allows a repeat
    int m_attempt = 0;
    QString m_refusal; // the last refusal while 自动重试 repeats, shown when retries end
    bool m_refusalIsOutcome = false; // it is told in the not-taken outcome's box
    QStringList m_knownOrders;       // numbers of orders taken in this run
    // Numbers listed before the confirmation left; nullopt while not known.
    std::optional<QStringList> m_baseline;
    bool m_baselineRunning = false;
    int m_baselineGeneration = 0;
    bool m_unknown = false;      // an attempt's outcome is unknown: nothing is confirmed again
    bool m_lastPageRead = false; // the last read of the unfinished orders was read
};
