/*
 * Every builder fills an Answer by value, and the page builders all go through html(), which wraps
 * a body in one document frame and encodes it as UTF-8. Status stays 200 unless a builder changes
 * it afterwards. Text is escaped for the place it lands in, script or markup, before it is joined
 * to the page. Builders that carry a message also set where a shortened body ends; the rest leave
 * the marker empty.
 */
#include "SimPages.h"

namespace zsim::detail {

// A namespace-level const is local to its file by default; the extern declaration in the header is
// what lets other files link to it.
const QString kNotSignedIn = QStringLiteral("您还没有登录或登录已超时，请重新登录！");

Answer refused(Answer a, const Refusal& why) {
    a.refusal = why;
    return a;
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString jsonText(QString s) {
    // Backslashes go first: a quote becomes \" in the next step, and doubling backslashes after
    // that would turn it into \\", which ends the string early.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return s;
}

QString htmlText(QString s) {
    return s.toHtmlEscaped();
}

namespace {

// The body goes in as markup, unescaped, so callers escape any plain text in it beforehand.
QByteArray htmlPage(const QString& title, const QString& body) {
    return (u("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
              "<html>\r\n<head>\r\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
              "<title>") +
            title + u("</title>\r\n</head>\r\n<body>\r\n") + body + u("\r\n</body>\r\n</html>\r\n"))
        .toUtf8();
}

Answer statusPage(int status, const QString& title, const QString& text) {
    Answer a =
        html(title, u("<h1>") + htmlText(title) + u("</h1>\r\n<p>") + htmlText(text) + u("</p>"));
    a.status = status;
    return a;
}

} // namespace

Answer html(const QString& title, const QString& body, QByteArray cutMarker, int cutExtra) {
    Answer a;
    a.body = htmlPage(title, body);
    a.cutMarker = std::move(cutMarker);
    a.cutExtra = cutExtra;
    return a;
}

Answer json(const QString& text, QByteArray cutMarker, int cutExtra) {
    Answer a;
    a.contentType = "application/json;charset=UTF-8";
    a.body = text.toUtf8();
    a.cutMarker = std::move(cutMarker);
    a.cutExtra = cutExtra;
    return a;
}

Answer errMsg(const QString& text) {
    // The cut falls 3 bytes past the marker, one Chinese character in UTF-8: 系统忙 is cut to
    // {"errMsg":"系, leaving the string and object open.
    return json(u("{\"errMsg\":\"") + jsonText(text) + u("\"}"), "\"errMsg\":\"", 3);
}

Answer messagePage(const QString& text) {
    // The text appears twice, escaped differently for each place. Its quotes never survive
    // unescaped, so it cannot imitate the marker, and the last match stays the script's own.
    return html(u("消息提示"),
                u("<script type=\"text/javascript\">\nvar message = \"") + jsonText(text) +
                    u("\";\n</script>\n<div class=\"error_text\">") + htmlText(text) + u("</div>"),
                "var message = \"", 3);
}

Answer loginRefusal(const QString& text) {
    return html(u("用户登录"),
                u("<script type=\"text/javascript\">\nvar isLogin= false\nvar message = \"") +
                    jsonText(text) + u("\";\n</script>\n<div class=\"error_text\">") +
                    htmlText(text) + u("</div>"),
                "var message = \"", 3);
}

Answer forbidden() {
    return statusPage(403, u("403 禁止访问"), u("请求方式或来源页面不正确，服务器拒绝处理。"));
}

Answer badRequest(const QString& why) {
    return statusPage(400, u("400 请求有误"), why);
}

Answer busyPage() {
    Answer a = html(u("系统忙"),
                    u("<h1>系统忙，请稍后再试！</h1>\r\n<p>请求过于频繁，请稍后再查询。</p>"));
    a.status = 500;
    return a;
}

Answer notFound() {
    return statusPage(404, u("404 页面不存在"), u("您访问的页面不存在。"));
}

Answer loginPage() {
    return html(u("用户登录"),
                u("<script type=\"text/javascript\">\nvar isLogin= false\n</script>\n"
                  "<form name=\"loginForm\" method=\"post\" "
                  "action=\"/otsweb/loginAction.do?method=login\">\n"
                  "<p>登录名：<input type=\"text\" name=\"loginUser.user_name\"></p>\n"
                  "<p>密　码：<input type=\"password\" name=\"user.password\"></p>\n"
                  "<p>验证码：<input type=\"text\" name=\"randCode\" maxlength=\"4\">"
                  "<img src=\"/otsweb/passCodeAction.do?rand=sjrand\"></p>\n"
                  "<p><input type=\"submit\" value=\"登录\"></p>\n</form>"));
}

} // namespace zsim::detail
