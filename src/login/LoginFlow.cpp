#include "login/LoginFlow.h"

#include "core/BookingContext.h"
#include "core/Log.h"
#include "core/MainUi.h"
#include "core/Notice.h"
#include "login/CaptchaImages.h"
#include "login/LoginParsers.h"
#include "net/Addresses.h"

#include <algorithm>

namespace {
// Only the space character is a blank here; tabs, no-break and ideographic spaces are text.
bool blank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' '; });
}
} // namespace

LoginFlow::LoginFlow(MainUi& ui, RunState& run, WebExchange& exchange, CaptchaImages& captcha,
                     const QString& baseAddress, QObject* parent)
    : QObject(parent), m_ui(ui), m_run(run), m_exchange(exchange), m_captcha(captcha),
      m_base(baseAddress) {
    connect(m_ui.cmdLogin, &QPushButton::clicked, this, &LoginFlow::cmdLogin_Click);
    m_exchange.registerReader(1001, [this](const QString& text) { ParseLoginSeed(text); });
    connect(&m_exchange, &WebExchange::answerDispatched, this,
            [this](int, const QString&, const QString& answer) {
                if (AnswerSaysSessionLost(answer))
                    SessionLost();
            });
}

void LoginFlow::SessionLost() {
    m_ui.SB_Panel1->setText(QStringLiteral("未登陆"));
    m_run.LoginOk = false;
    AccountReady = false;
}

void LoginFlow::cmdLogin_Click() {
    // Refused as a whole during a wait: each field check moves the focus or refreshes the captcha.
    if (m_exchange.refuseWhileBusy())
        return;
    QWidget* window = m_ui.cmdLogin->window();
    if (blank(m_ui.txtRandCode->text())) {
        ShowNotice(window, QStringLiteral("验证码暂时不支持自动识别，请输入验证码！"));
        m_captcha.CaptchaPurpose = CaptchaImages::Login;
        m_captcha.RefreshCaptcha();
        return;
    }
    if (blank(m_ui.txtUID->text())) {
        ShowNotice(window, QStringLiteral("请输入用户名！"));
        m_ui.txtUID->setFocus();
        return;
    }
    if (blank(m_ui.txtPWD->text())) {
        ShowNotice(window, QStringLiteral("请输入密码！"));
        m_ui.txtPWD->setFocus();
        return;
    }
    const QString user = m_ui.txtUID->text();
    const QString password = m_ui.txtPWD->text();

    SeedPending = true;
    m_captcha.CaptchaPurpose = CaptchaImages::None;
    m_run.RequestCode = 1001;
    LoginRequest.PostData.clear();
    LoginRequest.PostHostURI = m_base + addr::LoginSeed;
    LoginRequest.RefererLine = addr::RefererPrefix + m_base + addr::LoginReferer;
    WebRequest seedRequest = LoginRequest;
    seedRequest.Method = QStringLiteral("POST");
    if (!m_exchange.SendWebRequest(seedRequest))
        return;

    if (LoginSeed.isEmpty()) {
        ShowNotice(window, QStringLiteral("登陆种子获取失败！"));
        return;
    }

    m_ui.lblTorrent->setText(LoginSeed);
    const QString captchaText = m_ui.txtRandCode->text();
    SeedPending = false;
    m_run.RequestCode = 1003;
    LoginRequest.PostData = LoginFormBody(LoginSeed, user, password, captchaText);
    LoginRequest.PostHostURI = m_base + addr::LoginPost;
    LoginRequest.RefererLine = addr::RefererPrefix + m_base + addr::LoginInitReferer;
    LoginRequest.ContentTypeLine = addr::LoginContentTypeLine;
    WebRequest loginPost = LoginRequest;
    loginPost.Method = QStringLiteral("POST");
    const bool sent = m_exchange.SendWebRequest(loginPost);
    // The form held the password: it must not outlive the send.
    LoginRequest.PostData.clear();
    if (!sent)
        return;

    LoginCheck(m_exchange.responseText());
    if (m_run.LoginOk) {
        m_ui.SB_Panel1->setText(QStringLiteral("登陆成功！"));
        AccountReady = true;
        if (!LoadAccountDetails()) {
            ShowNotice(window, QStringLiteral("获取帐户信息失败！"));
            AccountReady = false;
        }
    } else {
        m_ui.SB_Panel1->setText(LoginFailureText());
    }
}

void LoginFlow::ParseLoginSeed(const QString& answer) {
    if (!SeedPending)
        return;
    const SeedParse parsed = ParseLoginSeedText(answer);
    if (parsed.failed) {
        WriteLog(QStringLiteral("获取POSTData"), parsed.error);
        return;
    }
    if (!parsed.seed.isEmpty())
        LoginSeed = parsed.seed;
}

void LoginFlow::LoginCheck(const QString& answer) {
    m_run.LoginOk = ::LoginCheck(answer);
}

QString LoginFlow::LoginFailureText() {
    m_captcha.CaptchaPurpose = CaptchaImages::Login;
    const FailureText result = LoginFailureTextOf(m_exchange.responseText());
    if (result.failed) {
        WriteLog(QStringLiteral("登陆错误"), result.error);
        return QString();
    }
    m_captcha.RefreshCaptcha();
    return result.text;
}

bool LoginFlow::LoadAccountDetails() {
    m_run.RequestCode = 1004;
    WebRequest& request = m_exchange.SharedRequest;
    request.PostData.clear();
    request.PostHostURI = m_base + addr::AccountPage;
    request.RefererLine = addr::RefererPrefix + m_base + addr::AccountPage;
    request.Method = QStringLiteral("GET");
    request.ContentTypeLine.clear();
    if (!m_exchange.SendWebRequest(request))
        return false;
    const AccountDetails details = ParseAccountDetails(m_exchange.responseText());
    if (details.name)
        m_ui.txtPassEngerName->setText(*details.name);
    if (details.cardNo)
        m_ui.txtPassEngerCardNO->setText(*details.cardNo);
    if (details.mobile)
        m_ui.txtMobileNO->setText(*details.mobile);
    return details.ok;
}
