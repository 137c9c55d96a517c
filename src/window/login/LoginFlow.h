#pragma once

#include "base/booking/Passenger.h"
#include "base/login/KeepAlive.h"
#include "base/login/LoginParsers.h"
#include "base/net/WebExchange.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

class CaptchaImages;
class LoginPanel;

// The sign-in: captcha, seed, login, account page. The account page fills the passenger boxes.
//
// While a step waits: 登陆 (and Return in its boxes) is refused with the busy notice in panel 2
// and changes nothing; a captcha click fetches its picture beside the exchange.
class LoginFlow : public QObject {
    Q_OBJECT
  public:
    LoginFlow(LoginPanel& panel, WebExchange& exchange, CaptchaImages& captcha,
              const QString& baseAddress, QObject* parent = nullptr);

    // Started by 登陆 (or Return in its boxes); done when the sign-in has run its course.
    QCoro::Task<> cmdLogin_Click();
    // The service no longer knows the sign-in: the window says so and ordering asks for a new one.
    void SessionLost();
    // Asks the account page only to keep the sign-in alive; a lost sign-in is said at once.
    using KeepAliveOutcome = ::KeepAliveOutcome;
    QCoro::Task<KeepAliveOutcome> KeepAlive();

    // Signed in, the account page read: what ordering and the watch ask for.
    bool accountReady() const { return m_accountReady; }
    QString LoginSeed;

  signals:
    // The text of status panel 1.
    void signInState(const QString& text);
    // The account page named the account's own passenger.
    void accountPassenger(const Passenger& passenger);
    // An answer said the session is lost: whatever would send must stop.
    void sessionLost();

  private:
    QCoro::Task<bool> LoadAccountDetails();
    // The refusal's text; empty, after a log entry, when it cannot be read.
    FailureText LoginFailureText(const QString& answer);

    LoginPanel& m_panel;
    WebExchange& m_exchange;
    CaptchaImages& m_captcha;
    QString m_base;
    QString m_seedContentType;
    bool m_accountReady = false;
};
