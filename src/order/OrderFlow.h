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
class SeatClassChoice;
class TrainQuery;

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

  private:
    bool confirmAttempt(); // false: stopped before the payment request completed
    void closingStep(bool paid);

    MainUi& m_ui;
    BookingContext& m_context;
    RunState& m_run;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    LoginFlow& m_login;
    TrainQuery& m_query;
    SeatClassChoice& m_seatChoice;
    QString m_base;
};
