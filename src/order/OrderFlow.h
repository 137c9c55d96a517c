#pragma once

#include "text/TextHelpers.h"

#include <QObject>
#include <QString>

struct BookingContext;
struct RunState;
struct MainUi;
class WebExchange;
class CaptchaImages;
class LoginFlow;
class TrainQuery;
class SeatClassChoice;

// An answer to the confirmation or the wait time after which the same attempt cannot succeed:
// the order exists already, the page or token expired, the captcha was wrong, or the session
// is lost.
bool AnswerEndsRetries(const QString& text);

// Order request, order check and queue, timer-driven confirmation and payment.
class OrderFlow : public QObject {
    Q_OBJECT
  public:
    OrderFlow(MainUi& ui, BookingContext& context, RunState& run, WebExchange& exchange,
              CaptchaImages& captcha, LoginFlow& login, TrainQuery& query,
              SeatClassChoice& seatChoice, const QString& baseAddress, QObject* parent = nullptr);

    void cmdOrder_Click();
    void OrderAnswer(const QString& answer);
    void ExtractFormToken(const QString& answer);
    bool ExtractLeftTicket(const QString& answer);
    void ToggleOrderPanel();
    void ShowOrderSummary();
    void cmdCancel_Click();

    void cmdPostOrder_Click();

    void tmrConfirrmControl_Timer();
    void cmdConfirmOrder_Click();
    bool ExtractOrderId(const QString& answer);
    void OpenPaymentPage();
    void cmdTermination_Click();

    bool StopRequested = false;
    JsonPairs Pairs;
    // The name of the class booked, as 预定 took it with its code; the order panel shows it.
    QString SeatTypeName;

    // Attempts started since the last passed check.
    int attemptsSinceCheck() const { return m_attempt; }

  signals:
    void orderPanelOpened();

  private:
    bool confirmAttempt(); // false: stopped before the payment request completed
    void closingStep(bool paid);
    // 确定订单, 终止 and 自动重试 follow the panel, the check, the timer and the attempt.
    void updateConfirmControls();
    void armConfirmation();
    void disarmConfirmation();

    MainUi& m_ui;
    BookingContext& m_context;
    RunState& m_run;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    LoginFlow& m_login;
    TrainQuery& m_query;
    SeatClassChoice& m_seatChoice;
    QString m_base;
    bool m_checkPassed = false; // a queue answer with "*" since the panel opened
    bool m_ordered = false;     // the service took an order for the last passed check
    bool m_attemptRunning = false;
    bool m_mayRepeat = true; // what the running attempt has read so far allows a repeat
    int m_attempt = 0;
};
