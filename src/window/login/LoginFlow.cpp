#include "window/login/LoginFlow.h"

#include "base/core/Log.h"
#include "base/login/LoginParsers.h"
#include "base/login/LoginRequests.h"
#include "base/net/Addresses.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginPanel.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"

#include <QPointer>

#include <algorithm>
#include <optional>

namespace {
// The button whose click stops the sign-in's retries.
constexpr RetryOwner kOwner = RetryOwner::Login;

// Only the space character is a blank here; tabs, no-break and ideographic spaces are text.
bool blank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' '; });
}
} // namespace

LoginFlow::LoginFlow(LoginPanel& panel, WebExchange& exchange, CaptchaImages& captcha,
                     const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_exchange(exchange), m_captcha(captcha),
      m_base(baseAddress) {
    connect(&m_panel, &LoginPanel::loginRequested, this, &LoginFlow::cmdLogin_Click);
    connect(&m_exchange, &WebExchange::answerReceived, this,
            [this](const QString&, const QString& answer) {
                if (AnswerSaysSessionLost(answer))
                    SessionLost();
            });
}

void LoginFlow::SessionLost() {
    const bool wasSignedIn = m_accountReady;
    emit signInState(QStringLiteral("未登陆"));
    m_accountReady = false;
    // Nothing sent from now on can succeed before a new sign-in.
    m_exchange.stopRetries();
    emit sessionLost();
    // A new sign-in is asked for where it is typed: the password again, then a new captcha.
    if (wasSignedIn)
        m_panel.focusPassword();
}

QCoro::Task<> LoginFlow::cmdLogin_Click() {
    const RunningStep step;
    // Refused as a whole during a wait: each field check moves the focus or refreshes the captcha.
    if (m_exchange.refuseWhileBusy(kOwner))
        co_return;
    QWidget* window = m_panel.window();
    if (blank(m_panel.captchaText())) {
        ShowNotice(window, QStringLiteral("验证码暂时不支持自动识别，请输入验证码！"));
        m_captcha.RefreshCaptcha(CaptchaImages::Login);
        co_return;
    }
    if (blank(m_panel.user())) {
        ShowNotice(window, QStringLiteral("请输入用户名！"));
        m_panel.focusUser();
        co_return;
    }
    if (blank(m_panel.password())) {
        ShowNotice(window, QStringLiteral("请输入密码！"));
        m_panel.focusPassword();
        co_return;
    }
    const QString user = m_panel.user();
    const QString password = m_panel.password();
    // Taken now: a picture still on its way empties the box when it comes.
    const QString code = m_panel.captchaText();
    QPointer<LoginFlow> alive(this);
    // From the seed to the login's answer the typed code is on its way: no new login picture.
    std::optional<CaptchaImages::Posting> posting(std::in_place, m_captcha, CaptchaImages::Login);

    const WebAnswer seed = co_await m_exchange.SendWebRequest(
        LoginSeedRequest(m_base, m_seedContentType), {QStringLiteral("登陆种子"), kOwner, true});
    if (!alive || !seed.completed())
        co_return;
    const SeedParse parsed = ParseLoginSeedText(seed.text);
    if (parsed.failed)
        WriteLog(QStringLiteral("获取POSTData"), parsed.error);
    else if (!parsed.seed.isEmpty())
        LoginSeed = parsed.seed;
    if (LoginSeed.isEmpty()) {
        ShowNotice(window, QStringLiteral("登陆种子获取失败！"));
        co_return;
    }
    m_panel.setSeed(LoginSeed);

    // The form holds the password: it lives only in this request.
    m_seedContentType = addr::LoginContentTypeLine;
    const WebAnswer login = co_await m_exchange.SendWebRequest(
        LoginPostRequest(m_base, LoginFormBody(LoginSeed, user, password, code)),
        {QStringLiteral("登陆"), kOwner, true});
    if (!alive || !login.completed())
        co_return;
    posting.reset();
    if (!LoginCheck(login.text)) {
        const FailureText failure = LoginFailureText(login.text);
        emit signInState(failure.text);
        if (failure.failed)
            co_return;
        co_await m_captcha.RefreshCaptcha(CaptchaImages::Login);
        if (!alive || m_exchange.isShutDown())
            co_return;
        // A wrong password is typed again first; the picture's box would take the cursor.
        if (RefusalConcernsPassword(failure.text))
            m_panel.selectPassword();
        co_return;
    }
    emit signInState(QStringLiteral("登陆成功！"));

    m_accountReady = true;
    const bool details = co_await LoadAccountDetails();
    if (!alive || m_exchange.isShutDown())
        co_return;
    if (!details) {
        ShowNotice(window, QStringLiteral("获取帐户信息失败！"));
        m_accountReady = false;
    }
}

FailureText LoginFlow::LoginFailureText(const QString& answer) {
    FailureText result = LoginFailureTextOf(answer);
    if (result.failed) {
        WriteLog(QStringLiteral("登陆错误"), result.error);
        result.text.clear();
    }
    return result;
}

QCoro::Task<LoginFlow::KeepAliveOutcome> LoginFlow::KeepAlive() {
    const RunningStep step;
    if (m_exchange.isBusy())
        co_return KeepAliveOutcome::NotSent;
    WebRequest request = AccountPageRequest(m_base);
    // Not one of the booking's steps: the content-type line they share stays theirs.
    request.ContentTypeRule = WebRequest::OutsideRecord;
    QPointer<LoginFlow> alive(this);
    const WebAnswer page = co_await m_exchange.SendWebRequest(request);
    if (!alive || !page.completed())
        co_return KeepAliveOutcome::Failed;
    if (ParseAccountDetails(page.text).ok)
        co_return KeepAliveOutcome::SignedIn;
    // Only the service's own words (or its sign-in form instead of the account) end a sign-in;
    // a busy page, a 503 or any other page says nothing about it.
    if (!AnswerSaysSessionLost(page.text) && !AnswerIsSignInForm(page.text))
        co_return KeepAliveOutcome::Failed;
    if (m_accountReady)
        SessionLost();
    co_return KeepAliveOutcome::SignedOut;
}

QCoro::Task<bool> LoginFlow::LoadAccountDetails() {
    const WebAnswer page = co_await m_exchange.SendWebRequest(
        AccountPageRequest(m_base), {QStringLiteral("帐户信息"), kOwner, true});
    if (!page.completed())
        co_return false;
    const AccountDetails details = ParseAccountDetails(page.text);
    m_panel.setPassenger(details.name, details.cardNo, details.mobile);
    if (details.ok)
        emit accountPassenger(m_panel.passenger());
    co_return details.ok;
}
