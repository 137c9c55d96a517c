#pragma once

#include "base/core/BookingContext.h"
#include "window/app/AppSettings.h"
#include "window/app/FlowLinks.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QPointer>

class WebExchange;
class RouteSelection;
class CaptchaImages;
class LoginFlow;
class LoginPanel;
class TrainQuery;
class TrainPanel;
class OrderFlow;
class OrderPanel;
class PassengerPanel;
class SeatClassChoice;
class SeatWatch;
class ServiceClock;
class ChoiceSettings;
class RememberedChoices;
class StatusPanel;
class TrainListModel;
class WindowPort;
class Rehearsal;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

// The one window: the panels, the tabs, the status bar and the parameter view, wired to the
// flow of each subsystem.
class frmMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmMain(const AppSettings& settings, QWidget* parent = nullptr);
    ~frmMain() override;

    // The parameter view's record, written only from the steps' values.
    const BookingContext& context() const { return m_context; }
    // Tests only: every field of the view at once.
    void setRecordForTests(const BookingContext& record) { m_context = record; }
    WebExchange& exchange() { return *m_exchange; }
    LoginFlow& login() { return *m_login; }
    OrderFlow& order() { return *m_order; }
    TrainQuery& query() { return *m_query; }
    CaptchaImages& captcha() { return *m_captcha; }
    SeatClassChoice& seatChoice() { return *m_seatChoice; }
    SeatWatch& watch() { return *m_watch; }
    TrainListModel& trains() { return *m_trains; }
    // The answer the debug box shows: the last one, as a reader cleaned it.
    const QString& shownAnswer() const { return m_shownAnswer; }
    ServiceClock& serviceClock() { return *m_clock; }
    Rehearsal& rehearsal() { return *m_rehearsal; }
    // Null when the window remembers no choice.
    ChoiceSettings* choices();

    void tmrLisen_Timer();
    void showServerTime();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks first while closing would end something under way (a watch, a wait for a retry, an
    // open order panel).
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildUi();
    QWidget* buildParameterTab();
    void placeOrderPanel();
    void wire();
    void Form_Load();
    QString underWay() const;
    QCoro::Task<> askToClose(QString what);
    void showAnswer(const QString& text);

    AppSettings m_settings;
    BookingContext m_context;
    RunState m_run;
    TrainListModel* m_trains = nullptr;
    FlowLinks m_links;
    QString m_shownAnswer;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_tab0 = nullptr;
    LoginPanel* m_loginPanel = nullptr;
    TrainPanel* m_trainPanel = nullptr;
    OrderPanel* m_orderPanel = nullptr;
    PassengerPanel* m_passengerPanel = nullptr;
    QPlainTextEdit* m_txtParameter = nullptr;
    QPlainTextEdit* m_txtDebugPrint = nullptr;
    StatusPanel* m_panel1 = nullptr;
    StatusPanel* m_panel2 = nullptr;
    StatusPanel* m_panel3 = nullptr;
    QLabel* m_lblRequestRate = nullptr;
    QTimer* m_tmrLisen = nullptr;
    WebExchange* m_exchange = nullptr;
    RouteSelection* m_route = nullptr;
    CaptchaImages* m_captcha = nullptr;
    LoginFlow* m_login = nullptr;
    TrainQuery* m_query = nullptr;
    WindowPort* m_port = nullptr;
    OrderFlow* m_order = nullptr;
    SeatClassChoice* m_seatChoice = nullptr;
    SeatWatch* m_watch = nullptr;
    ServiceClock* m_clock = nullptr;
    RememberedChoices* m_remembered = nullptr;
    QPushButton* m_cmdRehearsal = nullptr;
    QLabel* m_lblRehearsal = nullptr;
    Rehearsal* m_rehearsal = nullptr;
    QPointer<QMessageBox> m_closeQuestion;
    bool m_closeAgreed = false;
    bool m_orderOpen = false; // opened by the order flow, not the design state's panel
};
