#pragma once

#include "base/booking/Order.h"
#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/order/Travellers.h"
#include "base/query/SeatClass.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class CaptchaImages;
class OrderConfirmation;
class OrderPanel;
class QTimer;
class BookingPort;
class WebExchange;
struct OrderPage;

// What the order asks of the rest of the window.
class OrderSteps {
  public:
    virtual ~OrderSteps() = default;
    virtual bool accountReady() const = 0;
    // Typed station names choose their stations; false, after a notice, when a box names none.
    virtual bool routeReady() = 0;
    virtual RouteChoice route() const = 0;
    // The route of `key` with the names its stations have in the boxes: the boxes' own texts
    // when they show its stations.
    virtual RouteChoice routeOf(const TrainKey& key) const = 0;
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
// which an attempt is the confirmation, the wait time and the payment. The steps themselves are
// the base library's; this reads the panel for them, tells their outcomes and keeps the panel's
// buttons, the armed delay and 自动重试's repeats.
//
// While a step waits: 预定 and 提交 are refused with the busy notice in panel 2; a tick of the
// armed delay or 确定订单 that meets a transfer leaves the delay armed, one that meets a running
// attempt (its payment question included) does nothing, and after an order no attempt runs
// again for the same check; 终止 is read by the attempt's closing step.
class OrderFlow : public QObject {
    Q_OBJECT
  public:
    OrderFlow(OrderPanel& panel, WebExchange& exchange, CaptchaImages& captcha, OrderSteps& steps,
              BookingPort& port, const QString& baseAddress, QObject* parent = nullptr);

    // Who asked for the order panel: the traveller's 预定, or the watch that found seats.
    enum class Opener { Hand, Watch };

    QCoro::Task<> cmdOrder_Click();
    // 预定's request; true when the order panel opened for it.
    QCoro::Task<bool> RequestOrder(Opener opener = Opener::Hand);
    // The same for a train the list may not show (another date), as its remaining-ticket answer
    // described it, in class `seat` as that answer showed it; only the watch asks so.
    QCoro::Task<bool> RequestOrderOf(DescribedTrain train, SeatChoice seat);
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
    // The service took this check's order (the port says so as it happens): no attempt may
    // follow it, and the panel keeps it (its number once known).
    void orderTaken(const QString& orderNumber);

    // 终止 was clicked since the attempt began.
    bool stopRequested() const;
    // The traveller's own choice of 自动重试 (kept from an earlier run, or clicked in this one)
    // holds at every opening of the panel; without one, a panel the watch opened starts ticked.
    void keepAutoTry(bool on) { m_autoTryChoice = on; }

    // Each outcome of a confirmation is told in its own words.
    static QString OutcomeTitle(ConfirmOutcome::Kind outcome);
    // "订单已提交，订单号暂未取到，请在未完成订单中查看".
    static QString TakenNoNumberText();
    // No order was made; says whether 确定订单 may try again.
    static QString NotTakenText(const QString& why, bool mayTryAgain);
    static QString UnknownText();
    // The order is taken and its payment request went unanswered.
    static QString PayOnPageText();

  signals:
    void orderPanelOpened();
    // The panel opened or closed: the frames under it are greyed while it is open.
    void orderPanelToggled(bool open);
    // 预定 made the order's values: the class and travellers, then the order page's token and
    // ticket string.
    void orderDrafted(const OrderDraft& draft);
    // The service named the order's number.
    void orderNumberKnown(const QString& number);
    // The traveller ticked or unticked 自动重试.
    void autoTryChosen(bool on);

  private:
    // Signed in and the exchange free, or the traveller is told why not.
    bool mayRequest();
    QCoro::Task<bool> requestOrder(DescribedTrain train, SeatChoice seat, RouteChoice route,
                                   Opener opener);
    // Where this opening's check stands: none passed, passed (an attempt may follow), an order
    // taken for it, or an attempt whose outcome nobody knows.
    enum class Check { None, Passed, Ordered, Unknown };
    // A refusal held while 自动重试 repeats, told once the retries end; empty text for none.
    struct HeldRefusal {
        QString text;
        bool outcome = false; // told in the not-taken outcome's box
    };

    // What the order page said: a notice, or the panel opened for the draft it completed.
    bool showOrderPage(const OrderPage& page);
    void ShowOrderSummary();
    // One attempt, its outcome told.
    QCoro::Task<ConfirmOutcome> confirmAttempt();
    QCoro::Task<> tellOutcome(const ConfirmOutcome& outcome);
    // A refusal: a box, or while 自动重试 may repeat, a line in the panel until retries end.
    // With `outcomeBox` the box is the not-taken outcome's.
    QCoro::Task<> refused(const QString& message, bool outcomeBox = false);
    // The confirmation made no order: its words, in the panel while 自动重试 repeats.
    QCoro::Task<> notTaken(const QString& why);
    // Every outcome but the plain success: a box with its icon and title, the same words in
    // panel 3 and the log.
    QCoro::Task<> tellOutcomeBox(ConfirmOutcome::Kind outcome, const QString& text,
                                 bool withAddress);
    void showRetryCountdown();
    void showHeldRefusal();
    void closingStep(const ConfirmOutcome& outcome);
    // An order was taken for this check, or may have been: nothing is confirmed again.
    bool checkSettled() const { return m_check == Check::Ordered || m_check == Check::Unknown; }
    // 确定订单, 终止 and 自动重试 follow the panel, the check, the timer and the attempt.
    void updateConfirmControls();
    void armConfirmation(int seconds);
    void disarmConfirmation();

    OrderPanel& m_panel;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    OrderSteps& m_steps;
    BookingPort& m_port;
    QString m_base;
    // The order 预定 made: the train, its class, the travellers, the page's token and ticket
    // string. 提交 and the confirmation send it; nothing changes it but the next 预定.
    OrderDraft m_draft;
    OrderConfirmation* m_confirmation;
    QTimer* m_timer;
    QTimer* m_countdown; // the held refusal's seconds to the next attempt
    Check m_check = Check::None;
    bool m_takenWhileOpen = false; // an order was taken since the panel last opened
    bool m_attemptRunning = false;
    int m_attempt = 0;
    HeldRefusal m_held;
    Opener m_opening = Opener::Hand; // who asked for the panel now opening
    std::optional<bool> m_autoTryChoice;
    bool m_statusNotTaken = false; // panel 3 tells that an attempt made no order
};
