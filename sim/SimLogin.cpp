// Sign-in: the captcha pictures, the login seed, the login post and the account page.

#include "SimCaptcha.h"
#include "SimService.h"

#include <QRandomGenerator>

namespace zsim::detail {

namespace {

// Captchas are read by people, who do not mind the letter case.
bool sameCaptcha(const FormField& typed, const QString& issued) {
    return !issued.isEmpty() && typed.value.compare(issued, Qt::CaseInsensitive) == 0 &&
           typed.rawValue == formValue(typed.value);
}

} // namespace

// The two picture addresses are fixed texts, the order one with its constant number.
Answer Service::captchaImage(Session& s, const QByteArray& query) {
    const QString text = newCaptcha();
    if (query == "rand=sjrand") {
        s.loginCaptcha = text;
        lastLoginCaptcha = text;
    } else if (query == "rand=randp&0.17311632469010196") {
        s.orderCaptcha = text;
        lastOrderCaptcha = text;
    } else {
        return refused(notFound(),
                       refuse(u("address"),
                              query.startsWith("rand=randp") ? "rand=randp&0.17311632469010196"
                                                             : "rand=sjrand",
                              query));
    }
    Answer a;
    a.contentType = "image/png";
    a.body = drawCaptchaPng(text);
    a.headers.append({QByteArray("Cache-Control"), QByteArray("no-cache")});
    a.headers.append({QByteArray("Pragma"), QByteArray("no-cache")});
    a.headers.append({QByteArray("Expires"), QByteArray("0")});
    return a;
}

// The seed request carries no body; every call issues a new seed.
Answer Service::loginSeed(Session& s) {
    s.seed = QString::number(QRandomGenerator::global()->bounded(100, 1000));
    return json(u("{\"loginRand\":\"") + s.seed + u("\",\"randError\":\"Y\"}"), "\"loginRand\":\"",
                2);
}

// The login form: nine pairs in their order; the seed just issued; the fixed N and Y; the three
// focus fields empty; the captcha of this session; a known user and that account's password,
// each escaped as a form value and nothing more.
Answer Service::login(const RecordedRequest& r, Session& s) {
    // Every attempt uses the captcha up, whatever its outcome.
    const QString captcha = s.loginCaptcha;
    s.loginCaptcha.clear();

    const Form f = parseForm(r.body);
    const Refusal names = wrongNames(f, {"loginRand", "refundLogin", "refundFlag",
                                         "loginUser.user_name", "nameErrorFocus", "user.password",
                                         "passwordErrorFocus", "randCode", "randErrorFocus"});
    if (names.refused())
        return refused(loginRefusal(u("登录信息不完整：") + names.field), names);
    const Refusal fixed = wrongValue(f, {{1, "N"}, {2, "Y"}, {4, ""}, {6, ""}, {8, ""}});
    if (fixed.refused())
        return refused(loginRefusal(u("登录信息有误：") + fixed.field), fixed);
    if (s.seed.isEmpty() || f[0].rawValue != s.seed.toLatin1())
        return refused(loginRefusal(u("登录请求已过期，请刷新页面后重新登录！")),
                       refuse(u("loginRand"),
                              s.seed.isEmpty() ? "(no seed issued)" : s.seed.toLatin1(),
                              f[0].rawValue));
    if (!sameCaptcha(f[7], captcha))
        return refused(loginRefusal(u("请输入正确的验证码!")),
                       refuse(u("randCode"),
                              captcha.isEmpty() ? "(no captcha issued)" : formValue(captcha),
                              f[7].rawValue));
    const Account* a = account(f[3].value);
    if (!a)
        return refused(loginRefusal(u("登录名不存在!")),
                       refuse(u("loginUser.user_name"), "(a known account)", f[3].rawValue));
    if (f[3].rawValue != formValue(a->user))
        return refused(loginRefusal(u("登录名不存在!")),
                       refuse(u("loginUser.user_name"), formValue(a->user), f[3].rawValue));
    if (f[5].rawValue != formValue(a->password)) {
        Refusal why = refuse(u("user.password"), formValue(a->password), f[5].rawValue);
        why.masked = true;
        return refused(loginRefusal(u("密码输入错误,如果输错次数超过4次，用户将被锁定。")), why);
    }

    if (s.account != a->user) {
        s.train = nullptr;
        s.described = nullptr;
        s.confirmedOrder = -1;
    }
    s.account = a->user;
    return html(u("我的账户"),
                u("<script type=\"text/javascript\">\nvar isLogin= true\nvar u_name = '") +
                    a->name + u("';\n</script>\n<div class=\"welcome\">欢迎您，") +
                    htmlText(a->name) + u("！</div>"),
                "var u_name = '", 1);
}

// Signed in: the account's own details; otherwise the login page.
Answer Service::accountPage(const Session& s) {
    const Account* a = s.account.isEmpty() ? nullptr : account(s.account);
    if (!a)
        return refused(loginPage(), refuse(u("session"), "(signed in)", "(signed out)"));
    const QString gap = u("</td>\r\n\t\t\t<td>");
    return html(u("修改个人信息"),
                u("<script>var u_name = '") + a->name +
                    u("';</script>\r\n<table class=\"table_info\">\r\n"
                      "<tr><td class=\"label\">登录名：") +
                    gap + htmlText(a->user) + u("</td></tr>\r\n<tr><td class=\"label\">姓名：") +
                    gap + htmlText(a->name) +
                    u("</td></tr>\r\n<tr><td class=\"label\">证件类型：") + gap +
                    u("二代身份证</td></tr>\r\n<tr><td class=\"label\">证件号码：") + gap +
                    a->idNumber + u("</td></tr>\r\n<tr><td class=\"label\">手机号：") + gap +
                    a->mobile + u("</td></tr>\r\n</table>"),
                "手机号：", 14 + 5);
}

} // namespace zsim::detail
