#pragma once

#include "net/WebExchange.h"

#include <QObject>
#include <QString>

struct RunState;
struct MainUi;
class CaptchaImages;

// The two-step sign-in and the account details that fill the passenger boxes after it.
class LoginFlow : public QObject {
    Q_OBJECT
  public:
    LoginFlow(MainUi& ui, RunState& run, WebExchange& exchange, CaptchaImages& captcha,
              const QString& baseAddress, QObject* parent = nullptr);

    void cmdLogin_Click();
    void ParseLoginSeed(const QString& answer);
    void LoginCheck(const QString& answer);
    QString LoginFailureText();
    bool LoadAccountDetails();
    // The service no longer knows the sign-in: the window says so and ordering asks for a new one.
    void SessionLost();

    bool AccountReady = false;
    bool SeedPending = false;
    QString LoginSeed;
    WebRequest LoginRequest;

  private:
    MainUi& m_ui;
    RunState& m_run;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    QString m_base;
};
