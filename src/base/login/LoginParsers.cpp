#include "base/login/LoginParsers.h"

#include "base/text/TextHelpers.h"

namespace {

const QString kCaptchaComplaint = QStringLiteral("请输入正确的验证码");

bool isDecimalRun(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The value that starts `skip` characters after the end of `marker` and runs up to `end`.
std::optional<QString> valueAfter(const QString& page, const QString& marker, qsizetype skip,
                                  const QString& end) {
    const qsizetype at = page.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size() + skip;
    if (from > page.size())
        return std::nullopt;
    const qsizetype stop = page.indexOf(end, from);
    if (stop < 0)
        return std::nullopt;
    return page.mid(from, stop - from);
}

} // namespace

SeedParse ParseLoginSeedText(const QString& answer) {
    SeedParse result;
    const qsizetype colon = answer.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        result.failed = true;
        result.error = QStringLiteral("登陆种子应答中没有“:”");
        return result;
    }
    // Skips the opening quote of the value.
    const qsizetype start = colon + 2;
    const qsizetype end = start > answer.size() ? -1 : answer.indexOf(QStringLiteral("\","), start);
    if (end < 0) {
        result.failed = true;
        result.error = QStringLiteral("登陆种子应答中找不到种子的结束标记“\",”");
        return result;
    }
    const QString candidate = answer.mid(start, end - start);
    if (isDecimalRun(candidate))
        result.seed = candidate;
    return result;
}

bool LoginCheck(const QString& answer) {
    return answer.contains(QStringLiteral("var isLogin= true"));
}

FailureText LoginFailureTextOf(const QString& answer) {
    FailureText result;
    if (answer.contains(kCaptchaComplaint)) {
        result.text = kCaptchaComplaint + QStringLiteral("！");
        return result;
    }
    if (answer.isEmpty())
        return result;
    const QString marker = QStringLiteral("var message =");
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return result;
    // One blank and the opening quote stand between the marker and the message.
    const qsizetype start = at + marker.size() + 2;
    const qsizetype end = start > answer.size() ? -1 : answer.indexOf(QLatin1Char('"'), start);
    if (end < 0) {
        result.failed = true;
        result.error = QStringLiteral("登陆应答的提示信息缺少结束引号");
        return result;
    }
    result.text = answer.mid(start, end - start);
    return result;
}

bool RefusalConcernsPassword(const QString& text) {
    return !text.contains(kCaptchaComplaint) && text.contains(QStringLiteral("密码"));
}

QString LoginFormBody(const QString& seed, const QString& user, const QString& password,
                      const QString& captcha) {
    return QStringLiteral("loginRand=") + EscapeFormValue(seed) +
           QStringLiteral("&refundLogin=N&refundFlag=Y&loginUser.user_name=") +
           EscapeFormValue(user) + QStringLiteral("&nameErrorFocus=&user.password=") +
           EscapeFormValue(password) + QStringLiteral("&passwordErrorFocus=&randCode=") +
           EscapeFormValue(captcha) + QStringLiteral("&randErrorFocus=");
}

AccountDetails ParseAccountDetails(const QString& page) {
    AccountDetails details;
    // Between each label and its value stand "</td>", a line break, three tabs and "<td>".
    constexpr qsizetype kCellGap = 14;
    details.name = valueAfter(page, QStringLiteral("var u_name = '"), 0, QStringLiteral("'"));
    if (!details.name)
        return details;
    details.cardNo =
        valueAfter(page, QStringLiteral("证件号码："), kCellGap, QStringLiteral("</td>"));
    if (!details.cardNo)
        return details;
    details.mobile =
        valueAfter(page, QStringLiteral("手机号："), kCellGap, QStringLiteral("</td>"));
    details.ok = details.mobile.has_value();
    return details;
}

bool AnswerSaysSessionLost(const QString& answer) {
    return answer.contains(QStringLiteral("您还没有登录或登录已超时，请重新登录！"));
}
