#pragma once

#include "app/AppSettings.h"
#include "core/BookingContext.h"
#include "core/MainUi.h"

#include <QMainWindow>

class WebExchange;
class RouteSelection;
class CaptchaImages;
class LoginFlow;
class TrainQuery;
class OrderFlow;
class SeatClassChoice;

// The one window. It builds the controls, owns the booking context and wires each control to
// the controller of its subsystem.
class frmMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmMain(const AppSettings& settings, QWidget* parent = nullptr);
    // Shuts the exchange down, then rejects visible dialogs, while the panels and m_context still
    // exist.
    ~frmMain() override;

    BookingContext& context() { return m_context; }
    RunState& run() { return m_run; }
    const MainUi& ui() const { return m_ui; }
    WebExchange& exchange() { return *m_exchange; }
    LoginFlow& login() { return *m_login; }
    OrderFlow& order() { return *m_order; }
    TrainQuery& query() { return *m_query; }
    CaptchaImages& captcha() { return *m_captcha; }
    SeatClassChoice& seatChoice() { return *m_seatChoice; }

    void tmrLisen_Timer();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUi();
    QWidget* buildTab0();
    QWidget* buildTab1();
    void buildConfirmPanel(QWidget* page);
    void placeConfirmPanel();
    void applyDesignState();
    void wire();
    void Form_Load();

    AppSettings m_settings;
    BookingContext m_context;
    RunState m_run;
    MainUi m_ui;
    WebExchange* m_exchange = nullptr;
    RouteSelection* m_route = nullptr;
    CaptchaImages* m_captcha = nullptr;
    LoginFlow* m_login = nullptr;
    TrainQuery* m_query = nullptr;
    OrderFlow* m_order = nullptr;
    SeatClassChoice* m_seatChoice = nullptr;
    QWidget* m_tab0 = nullptr;
};
