#include "SimService.h"

#include "SimCaptcha.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace zsim::detail {

namespace {

const QByteArray kTokenName = "org.apache.struts.taglib.html.TOKEN";
const QString kNotSignedIn = QStringLiteral("您还没有登录或登录已超时，请重新登录！");

// The order form sent by the order check, the confirmation and the payment request.
const QList<QByteArray> kOrderFormNames = {
    kTokenName,
    "leftTicketStr",
    "textfield",
    "checkbox0",
    "orderRequest.train_date",
    "orderRequest.train_no",
    "orderRequest.station_train_code",
    "orderRequest.from_station_telecode",
    "orderRequest.to_station_telecode",
    "orderRequest.seat_type_code",
    "orderRequest.ticket_type_order_num",
    "orderRequest.bed_level_order_num",
    "orderRequest.start_time",
    "orderRequest.end_time",
    "orderRequest.from_station_name",
    "orderRequest.to_station_name",
    "orderRequest.cancel_flag",
    "orderRequest.id_mode",
    "passengerTickets",
    "oldPassengers",
    "passenger_1_seat",
    "passenger_1_ticket",
    "passenger_1_name",
    "passenger_1_cardtype",
    "passenger_1_cardno",
    "passenger_1_mobileno",
    "checkbox9",
    "oldPassengers",
    "checkbox9",
    "oldPassengers",
    "checkbox9",
    "oldPassengers",
    "checkbox9",
    "oldPassengers",
    "checkbox9",
    "randCode",
    "orderRequest.reserve_flag",
};
constexpr int kStartTimeField = 12;
constexpr int kEndTimeField = 13;
constexpr int kNameField = 22;
constexpr int kCardField = 24;
constexpr int kMobileField = 25;
constexpr int kRandCodeField = 35;

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString formDecode(QByteArray raw) {
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

// The first expected name that the form lacks or has out of place (or the first surplus
// name); empty when the names match one for one.
QString wrongField(const Form& form, const QList<QByteArray>& names, int from = 0) {
    for (int i = 0; i < names.size(); ++i) {
        const int at = from + i;
        if (at >= form.size() || form[at].name != names[i] || !form[at].hasValue)
            return QString::fromLatin1(names[i]);
    }
    if (form.size() > from + names.size())
        return QString::fromLatin1(form[from + names.size()].name);
    return {};
}

QByteArray hex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

QString jsonText(QString s) {
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return s;
}

QString htmlText(QString s) {
    return s.toHtmlEscaped();
}

QByteArray htmlPage(const QString& title, const QString& body) {
    return (u("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
              "<html>\r\n<head>\r\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
              "<title>") +
            title + u("</title>\r\n</head>\r\n<body>\r\n") + body + u("\r\n</body>\r\n</html>\r\n"))
        .toUtf8();
}

Answer html(const QString& title, const QString& body, QByteArray cutMarker = {},
            int cutExtra = 0) {
    Answer a;
    a.body = htmlPage(title, body);
    a.cutMarker = std::move(cutMarker);
    a.cutExtra = cutExtra;
    return a;
}

Answer json(const QString& text, QByteArray cutMarker = {}, int cutExtra = 0) {
    Answer a;
    a.contentType = "application/json;charset=UTF-8";
    a.body = text.toUtf8();
    a.cutMarker = std::move(cutMarker);
    a.cutExtra = cutExtra;
    return a;
}

Answer errMsg(const QString& text) {
    return json(u("{\"errMsg\":\"") + jsonText(text) + u("\"}"), "\"errMsg\":\"", 3);
}

Answer messagePage(const QString& text) {
    return html(u("铁路客户服务中心"),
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

Answer statusPage(int status, const QString& title, const QString& text) {
    Answer a =
        html(title, u("<h1>") + htmlText(title) + u("</h1>\r\n<p>") + htmlText(text) + u("</p>"));
    a.status = status;
    return a;
}

Answer forbidden() {
    return statusPage(403, u("403 禁止访问"), u("请求方式或来源页面不正确，服务器拒绝处理。"));
}

Answer badRequest(const QString& why) {
    return statusPage(400, u("400 请求有误"), why);
}

Answer notFound() {
    return statusPage(404, u("404 页面不存在"), u("您访问的页面不存在。"));
}

// What a signed-out visitor gets where a signed-in page was asked for.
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

// The method and Referer line the service expects for a page; no Referer check when null.
bool allowed(const RecordedRequest& r, const char* method, const char* refererPath) {
    if (r.method != method)
        return false;
    if (!refererPath)
        return true;
    const QByteArray host = r.header("Host");
    return !host.isEmpty() && r.header("Referer") == "https://" + host + refererPath;
}

bool isForm(const RecordedRequest& r) {
    return r.header("Content-Type").trimmed().startsWith("application/x-www-form-urlencoded");
}

Answer notForm() {
    return badRequest(u("表单内容类型不正确。"));
}

bool sameCaptcha(const QString& typed, const QString& issued) {
    return !issued.isEmpty() && typed.compare(issued, Qt::CaseInsensitive) == 0;
}

int minutes(const QString& hhmm) {
    return hhmm.left(2).toInt() * 60 + hhmm.mid(3, 2).toInt();
}

QDate parseDate(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

QString seatCell(const char* seats, bool soldOut) {
    const QString s = u(seats);
    if (s == QLatin1String("--"))
        return s;
    if (soldOut || s == u("无"))
        return u("<font color='darkgray'>无</font>");
    if (s == u("有"))
        return u("<font color='#008800'>有</font>");
    return s;
}

QString newToken() {
    return QString::fromLatin1(hex(16));
}

} // namespace

Form parseForm(const QByteArray& text) {
    Form out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& part : text.split('&')) {
        FormField f;
        const int eq = part.indexOf('=');
        f.hasValue = eq >= 0;
        f.name = f.hasValue ? part.left(eq) : part;
        f.rawValue = f.hasValue ? part.mid(eq + 1) : QByteArray();
        f.value = formDecode(f.rawValue);
        out.append(f);
    }
    return out;
}

Service::Service() {
    QFile file(QStringLiteral(":/sim/accounts.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList f = line.trimmed().split(QLatin1Char('|'));
            if (f.size() == 5)
                m_accounts.append({f[0], f[1], f[2], f[3], f[4]});
        }
    }
    m_nextOrderNumber = QRandomGenerator::global()->bounded(100000000u, 800000000u);
}

const Account* Service::account(const QString& user) const {
    for (const Account& a : m_accounts) {
        if (a.user == user)
            return &a;
    }
    return nullptr;
}

QString Service::nextOrderId() {
    m_nextOrderNumber += 1 + QRandomGenerator::global()->bounded(40u);
    return QLatin1Char('E') + QString::number(m_nextOrderNumber);
}

Answer Service::handle(const RecordedRequest& request) {
    QByteArray id, balancer;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& item : value.split(';')) {
            const QByteArray c = item.trimmed();
            if (c.startsWith("JSESSIONID="))
                id = c.mid(11);
            else if (c.startsWith("BIGipServerotsweb="))
                balancer = c.mid(18);
        }
    }
    auto it = m_sessions.find(id);
    const bool known = it != m_sessions.end() && !balancer.isEmpty() && it->balancer == balancer;
    if (!known) {
        Session s;
        s.id = hex(16).toUpper();
        s.balancer =
            QByteArray::number(QRandomGenerator::global()->bounded(100000000u, 4000000000u)) + '.' +
            QByteArray::number(QRandomGenerator::global()->bounded(10000u, 65000u)) + ".0000";
        it = m_sessions.insert(s.id, s);
    }
    Answer a = route(request, *it, known);
    if (!known) {
        a.headers.append(
            {QByteArray("Set-Cookie"), QByteArray("JSESSIONID=" + it->id + "; Path=/otsweb")});
        a.headers.append({QByteArray("Set-Cookie"),
                          QByteArray("BIGipServerotsweb=" + it->balancer + "; path=/")});
    }
    return a;
}

Answer Service::route(const RecordedRequest& r, Session& s, bool known) {
    const int q = r.target.indexOf('?');
    const QByteArray path = q < 0 ? r.target : r.target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    const Form qf = parseForm(query);
    const QByteArray method =
        !qf.isEmpty() && qf[0].name == "method" ? qf[0].rawValue : QByteArray();

    if (path == "/otsweb/passCodeAction.do") {
        // Fetched like a browser fetches an image: no Referer to check.
        if (r.method != "GET")
            return forbidden();
        return captchaImage(s, query);
    }
    if (path == "/otsweb/loginAction.do") {
        if (query == "method=loginAysnSuggest") {
            if (!allowed(r, "POST", "/otsweb/loginAction.do?method=login"))
                return forbidden();
            return loginSeed(s);
        }
        if (query == "method=login") {
            if (!allowed(r, "POST", "/otsweb/loginAction.do?method=init"))
                return forbidden();
            return login(r, s);
        }
    }
    if (path == "/otsweb/sysuser/editMemberAction.do" && query == "method=initEdit") {
        if (!allowed(r, "GET", "/otsweb/sysuser/editMemberAction.do?method=initEdit"))
            return forbidden();
        return accountPage(s);
    }
    static const char kQueryPage[] = "/otsweb/order/querySingleAction.do?method=init";
    static const char kOrderPage[] = "/otsweb/order/confirmPassengerAction.do?method=init";
    if (path == "/otsweb/order/querySingleAction.do") {
        if (query == "method=queryststrainall") {
            if (!allowed(r, "POST", kQueryPage))
                return forbidden();
            return trainList(r);
        }
        if (method == "queryLeftTicket") {
            if (!allowed(r, "GET", kQueryPage))
                return forbidden();
            return leftTickets(qf, known);
        }
        if (query == "method=submutOrderRequest") {
            if (!allowed(r, "POST", kQueryPage))
                return forbidden();
            return orderRequest(r, s);
        }
    }
    if (path == "/otsweb/order/confirmPassengerAction.do") {
        if (query == "method=init") {
            // Reached by following the order request's redirect, which keeps its Referer.
            if (!allowed(r, "GET", kQueryPage))
                return forbidden();
            return orderPage(s);
        }
        if (method == "checkOrderInfo") {
            if (!allowed(r, "POST", kOrderPage))
                return forbidden();
            return checkOrder(r, qf, s);
        }
        if (method == "getQueueCount") {
            if (!allowed(r, "GET", kOrderPage))
                return forbidden();
            return queueCount(qf, s);
        }
        if (query == "method=confirmSingleForQueue") {
            if (!allowed(r, "POST", kOrderPage))
                return forbidden();
            return confirmOrder(r, s);
        }
        if (method == "payOrder") {
            if (!allowed(r, "POST", kOrderPage))
                return forbidden();
            return payOrder(r, qf, s);
        }
    }
    if (path == "/otsweb/order/myOrderAction.do") {
        if (query == "method=queryOrderWaitTime&tourFlag=dc") {
            if (!allowed(r, "GET", kOrderPage))
                return forbidden();
            return waitTime(s);
        }
        if (query == "method=queryMyOrderNotComplete&leftmenu=Y") {
            // Opened in the traveller's own browser.
            if (r.method != "GET")
                return forbidden();
            return unfinishedOrders(s);
        }
    }
    return notFound();
}

Answer Service::captchaImage(Session& s, const QByteArray& query) {
    const Form f = parseForm(query);
    if (f.isEmpty() || f[0].name != "rand")
        return notFound();
    QString text = newCaptchaText();
    if (f[0].rawValue == "sjrand") {
        s.loginCaptcha = text;
        lastLoginCaptcha = text;
    } else if (f[0].rawValue == "randp") {
        s.orderCaptcha = text;
        lastOrderCaptcha = text;
    } else {
        return notFound();
    }
    Answer a;
    a.contentType = "image/png";
    a.body = drawCaptchaPng(text);
    a.headers.append({QByteArray("Cache-Control"), QByteArray("no-cache")});
    a.headers.append({QByteArray("Pragma"), QByteArray("no-cache")});
    a.headers.append({QByteArray("Expires"), QByteArray("0")});
    return a;
}

Answer Service::loginSeed(Session& s) {
    s.seed = QString::number(QRandomGenerator::global()->bounded(100, 1000));
    return json(u("{\"loginRand\":\"") + s.seed + u("\",\"randError\":\"Y\"}"), "\"loginRand\":\"",
                2);
}

Answer Service::login(const RecordedRequest& r, Session& s) {
    if (!isForm(r))
        return notForm();
    // Every attempt uses the captcha up, whatever its outcome.
    const QString captcha = s.loginCaptcha;
    s.loginCaptcha.clear();

    const Form f = parseForm(r.body);
    const QString bad = wrongField(f, {"loginRand", "refundLogin", "refundFlag",
                                       "loginUser.user_name", "nameErrorFocus", "user.password",
                                       "passwordErrorFocus", "randCode", "randErrorFocus"});
    if (!bad.isEmpty())
        return loginRefusal(u("登录信息不完整：") + bad);
    if (f[1].value != QLatin1String("N") || f[2].value != QLatin1String("Y"))
        return loginRefusal(u("登录信息不完整：refundLogin"));
    if (s.seed.isEmpty() || f[0].value != s.seed)
        return loginRefusal(u("登录请求已过期，请刷新页面后重新登录！"));
    if (!sameCaptcha(f[7].value, captcha))
        return loginRefusal(u("请输入正确的验证码!"));
    const Account* a = account(f[3].value);
    if (!a)
        return loginRefusal(u("登录名不存在!"));
    if (a->password != f[5].value)
        return loginRefusal(u("密码输入错误,如果输错次数超过4次，用户将被锁定。"));

    if (s.account != a->user) {
        s.train = nullptr;
        s.confirmedOrder = -1;
    }
    s.account = a->user;
    return html(u("我的12306"),
                u("<script type=\"text/javascript\">\nvar isLogin= true\nvar u_name = '") +
                    a->name + u("';\n</script>\n<div class=\"welcome\">欢迎您，") +
                    htmlText(a->name) + u("！</div>"),
                "var u_name = '", 1);
}

Answer Service::accountPage(const Session& s) {
    const Account* a = s.account.isEmpty() ? nullptr : account(s.account);
    if (!a)
        return loginPage();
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

Answer Service::trainList(const RecordedRequest& r) {
    // The timetable is public: the first request of a visit gets its session with this answer.
    if (!isForm(r))
        return notForm();
    const Form f = parseForm(r.body);
    const QString bad = wrongField(f, {"date", "fromstation", "tostation", "starttime"});
    if (!bad.isEmpty())
        return badRequest(u("查询参数有误：") + bad);
    static const QRegularExpression range(QStringLiteral("^(\\d\\d):(\\d\\d)--(\\d\\d):(\\d\\d)$"));
    const auto m = range.match(f[3].value);
    if (f[3].rawValue.contains(':') || !m.hasMatch())
        return badRequest(u("查询参数有误：starttime"));
    const QDate date = parseDate(f[0].value);
    if (!date.isValid())
        return badRequest(u("查询参数有误：date"));

    const int lo = m.captured(1).toInt() * 60 + m.captured(2).toInt();
    const int hi = m.captured(3).toInt() * 60 + m.captured(4).toInt();
    QList<const Train*> trains;
    if (dateOnSale(date)) {
        for (const Train* t : trainsOnRoute(f[1].value, f[2].value)) {
            const int at = minutes(u(t->start));
            if (at >= lo && (at < hi || hi >= 24 * 60))
                trains.append(t);
        }
    }
    std::sort(trains.begin(), trains.end(), [](const Train* a, const Train* b) {
        return minutes(u(a->start)) < minutes(u(b->start));
    });
    QStringList items;
    for (const Train* t : trains) {
        items.append(u("{\"end_station_name\":\"") + stationName(u(t->to)) +
                     u("\",\"end_time\":\"") + u(t->arrive) + u("\",\"id\":\"") + u(t->no) +
                     u("\",\"start_station_name\":\"") + stationName(u(t->from)) +
                     u("\",\"start_time\":\"") + u(t->start) + u("\",\"value\":\"") + u(t->code) +
                     u("\"}"));
    }
    return json(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'), "\"value\":\"",
                3);
}

QString Service::leftTicketLine(const Train& t) const {
    const QString pad = u("&nbsp;&nbsp;&nbsp;&nbsp;");
    const QString from = stationName(u(t.from));
    const QString to = stationName(u(t.to));
    const bool gone = soldOut.contains(u(t.code));
    QStringList cells;
    cells << u("0");
    cells << u("<span id='id_") + u(t.no) +
                 u("' class='base_txtdiv' onmouseover=javascript:onStopHover('") + u(t.no) +
                 QLatin1Char('#') + u(t.from) + QLatin1Char('#') + u(t.to) +
                 u("') onmouseout='onStopOut()'>") + u(t.code) + u("</span>");
    cells << u("<img src='/otsweb/images/tips/") +
                 (qstrcmp(t.fromNo, "01") == 0 ? u("first") : u("pass")) + u(".gif'>") + pad +
                 from + pad + u("<br>") + pad + u(t.start);
    cells << u("<img src='/otsweb/images/tips/") + (t.endsHere ? u("last") : u("pass")) +
                 u(".gif'>") + pad + to + pad + u("<br>") + pad + u(t.arrive);
    cells << u(t.lishi);
    for (const char* seats : t.seats)
        cells << seatCell(seats, gone);
    const QStringList parts = {u(t.code),  u(t.lishi),       u(t.start),  u(t.no),
                               u(t.from),  u(t.to),          u(t.arrive), from,
                               to,         u(t.fromNo),      u(t.toNo),   u(t.ypInfoDetail),
                               u(t.mmStr), u(t.locationCode)};
    cells << u("<a name='btn130_2' class='btn130_2' style='text-decoration:none;' "
               "onclick=javascript:getSelected('") +
                 parts.join(QLatin1Char('#')) + u("')>预") + pad + pad + u("订</a>");
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

Answer Service::leftTickets(const Form& q, bool known) {
    if (!known)
        return messagePage(u("您的操作已超时，请重新进入查询页面！"));
    const QString bad = wrongField(q,
                                   {"orderRequest.train_date", "orderRequest.from_station_telecode",
                                    "orderRequest.to_station_telecode", "orderRequest.train_no",
                                    "trainPassType", "trainClass", "includeStudent",
                                    "seatTypeAndNum", "orderRequest.start_time_str"},
                                   1);
    if (!bad.isEmpty())
        return badRequest(u("查询参数有误：") + bad);
    // The fixed parts arrive escaped exactly so.
    const QList<QPair<int, QByteArray>> fixed = {
        {5, "QB"}, {6, "QB%23D%23Z%23T%23K%23QT%23"}, {7, "00"}, {8, ""}, {9, "00%3A00--24%3A00"}};
    for (const auto& [at, raw] : fixed) {
        if (q[at].rawValue != raw)
            return badRequest(u("查询参数有误：") + QString::fromLatin1(q[at].name));
    }
    const QDate date = parseDate(QString::fromLatin1(q[1].rawValue));
    if (!date.isValid())
        return badRequest(u("查询参数有误：orderRequest.train_date"));
    const Train* t = findTrain(q[4].value);
    Answer a;
    a.cutMarker = "javascript:getSelected('";
    a.cutExtra = 20;
    if (t && dateOnSale(date) && q[2].value == QLatin1String(t->from) &&
        q[3].value == QLatin1String(t->to))
        a.body = leftTicketLine(*t).toUtf8();
    return a;
}

Answer Service::orderRequest(const RecordedRequest& r, Session& s) {
    if (s.account.isEmpty())
        return messagePage(kNotSignedIn);
    if (unfinishedOrderPending)
        return messagePage(u("您还有未处理的订单，请您到[未完成订单]进行处理!"));
    if (!isForm(r))
        return notForm();
    const Form f = parseForm(r.body);
    const QString bad = wrongField(f, {"station_train_code",
                                       "train_date",
                                       "seattype_num",
                                       "from_station_telecode",
                                       "to_station_telecode",
                                       "include_student",
                                       "from_station_telecode_name",
                                       "to_station_telecode_name",
                                       "round_train_date",
                                       "round_start_time_str",
                                       "single_round_type",
                                       "train_pass_type",
                                       "train_class_arr",
                                       "start_time_str",
                                       "lishi",
                                       "train_start_time",
                                       "trainno4",
                                       "arrive_time",
                                       "from_station_name",
                                       "to_station_name",
                                       "from_station_no",
                                       "to_station_no",
                                       "ypInfoDetail",
                                       "mmStr",
                                       "locationCode"});
    if (!bad.isEmpty())
        return messagePage(u("预订信息不完整：") + bad);

    const Train* t = findTrain(f[16].value);
    if (!t || f[0].value != QLatin1String(t->code) || f[3].value != QLatin1String(t->from) ||
        f[4].value != QLatin1String(t->to))
        return messagePage(u("预订车次不存在！"));
    const QDate date = parseDate(f[1].value);
    if (!dateOnSale(date))
        return messagePage(u("您选择的日期不在预售期范围内！"));

    const QList<QPair<int, QString>> expected = {
        {2, QString()},
        {5, u("00")},
        {8, f[1].value},
        {9, u("00:00--24:00")},
        {10, u("1")},
        {11, u("QB")},
        {12, u("QB#D#Z#T#K#QT#")},
        {13, u("00:00--24:00")},
        {14, u(t->lishi)},
        {15, u(t->start)},
        {17, u(t->arrive)},
        {18, stationName(u(t->from))},
        {19, stationName(u(t->to))},
        {20, u(t->fromNo)},
        {21, u(t->toNo)},
        {22, u(t->ypInfoDetail)},
        {23, u(t->mmStr)},
        {24, u(t->locationCode)},
    };
    for (const auto& [at, value] : expected) {
        if (f[at].value != value)
            return messagePage(u("车票信息有误，请重新查询：") + QString::fromLatin1(f[at].name));
    }
    if (f[6].value.trimmed().isEmpty() || f[7].value.trimmed().isEmpty())
        return messagePage(u("预订信息不完整：") + QString::fromLatin1(f[6].name));

    s.train = t;
    s.date = date;
    s.token.clear();
    s.leftTicketStr = u(t->leftTicketStr);
    s.confirmedOrder = -1;
    s.waitQueries = 0;

    Answer a =
        html(u("302 Found"), u("<a href=\"/otsweb/order/confirmPassengerAction.do?method="
                               "init\">/otsweb/order/confirmPassengerAction.do?method=init</a>"));
    a.status = 302;
    a.headers.append({QByteArray("Location"),
                      QByteArray("/otsweb/order/confirmPassengerAction.do?method=init")});
    return a;
}

Answer Service::orderPage(Session& s) {
    if (s.account.isEmpty())
        return messagePage(kNotSignedIn);
    if (!s.train)
        return messagePage(u("请先查询车票，再预订！"));
    const Train& t = *s.train;
    // Every rendering of the form carries a fresh token; only the latest one is honoured.
    s.token = newToken();
    const QString date = s.date.toString(QStringLiteral("yyyy-MM-dd"));
    return html(
        u("确认订单信息"),
        u("<div class=\"train_info\">") + date + u("&nbsp;") + u(t.code) + u("次&nbsp;") +
            stationName(u(t.from)) + u("（") + u(t.start) + u("开）—") + stationName(u(t.to)) +
            u("（") + u(t.arrive) + u("到）&nbsp;历时") + u(t.lishi) +
            u("</div>\r\n"
              "<form name=\"save_passenger_single\" method=\"post\" "
              "action=\"/otsweb/order/"
              "confirmPassengerAction.do?method=confirmPassengerInfoSingle\">"
              "\r\n<input type=\"hidden\" name=\"org.apache.struts.taglib.html.TOKEN\" value=\"") +
            s.token +
            u("\">\r\n<input type=\"hidden\" name=\"leftTicketStr\" id=\"left_ticket\"\r\n "
              "value=\"") +
            s.leftTicketStr +
            u("\" />\r\n<input type=\"hidden\" name=\"orderRequest.train_date\" value=\"") + date +
            u("\" />\r\n<input type=\"hidden\" name=\"orderRequest.train_no\" value=\"") + u(t.no) +
            u("\" />\r\n<input type=\"hidden\" name=\"orderRequest.station_train_code\" "
              "value=\"") +
            u(t.code) + u("\" />\r\n</form>"),
        "org.apache.struts.taglib.html.TOKEN\" value=\"", 5);
}

QString Service::orderFormFault(const Form& f, const Train& t, const QDate& date,
                                const QString& token, const QString& leftTicketStr) const {
    const QList<QPair<int, QString>> expected = {
        {0, token},
        {1, leftTicketStr},
        {2, u("中文或拼音首字母")},
        {3, u("0")},
        {4, date.toString(QStringLiteral("yyyy-MM-dd"))},
        {5, u(t.no)},
        {6, u(t.code)},
        {7, u(t.from)},
        {8, u(t.to)},
        {9, QString()},
        {10, QString()},
        {11, QString(30, QLatin1Char('0'))},
        {kStartTimeField, u(t.start)},
        {kEndTimeField, u(t.arrive)},
        {14, stationName(u(t.from))},
        {15, stationName(u(t.to))},
        {16, u("1")},
        {17, u("Y")},
        {20, u("1")},
        {21, u("1")},
        {23, u("1")},
        {26, u("Y")},
        {27, QString()},
        {28, u("Y")},
        {29, QString()},
        {30, u("Y")},
        {31, QString()},
        {32, u("Y")},
        {33, QString()},
        {34, u("Y")},
        {36, u("A")},
    };
    for (const auto& [at, value] : expected) {
        if (f[at].value != value)
            return QString::fromLatin1(f[at].name);
    }
    const QString name = f[kNameField].value;
    const QString card = f[kCardField].value;
    const QString mobile = f[kMobileField].value;
    if (name.trimmed().isEmpty())
        return QString::fromLatin1(f[kNameField].name);
    if (card.trimmed().isEmpty())
        return QString::fromLatin1(f[kCardField].name);
    const QString sep = u(",");
    if (f[18].value != u("1,0,1,") + name + u(",1,") + card + sep + mobile + u(",Y"))
        return QString::fromLatin1(f[18].name);
    if (f[19].value != name + u(",1,") + card)
        return QString::fromLatin1(f[19].name);
    return {};
}

Answer Service::checkOrder(const RecordedRequest& r, const Form& q, Session& s) {
    if (s.account.isEmpty())
        return errMsg(kNotSignedIn);
    if (!s.train)
        return errMsg(u("请先查询车票，再预订！"));
    if (!isForm(r))
        return notForm();
    if (q.size() != 2 || q[1].name != "rand" || !q[1].hasValue)
        return errMsg(u("验证码不能为空！"));
    const Form f = parseForm(r.body);
    QList<QByteArray> names = kOrderFormNames;
    names.append("tFlag");
    const QString bad = wrongField(f, names);
    if (!bad.isEmpty())
        return errMsg(u("订单信息有误：") + bad);
    if (alwaysWrongOrderCaptcha || !sameCaptcha(q[1].value, s.orderCaptcha) ||
        !sameCaptcha(f[kRandCodeField].value, s.orderCaptcha)) {
        s.orderCaptcha.clear();
        return errMsg(u("验证码不正确！"));
    }
    if (s.confirmedOrder >= 0)
        return errMsg(u("请不要重复提交订单！"));
    QString fault = orderFormFault(f, *s.train, s.date, s.token, s.leftTicketStr);
    if (fault.isEmpty() && f[37].value != QLatin1String("dc"))
        fault = u("tFlag");
    if (fault == QString::fromLatin1(kTokenName))
        return errMsg(u("页面已过期，请重新预订！"));
    if (!fault.isEmpty())
        return errMsg(u("订单信息有误：") + fault);
    return json(u("{\"checkHuimd\":\"Y\",\"check608\":\"Y\",\"msg\":\"\",\"errMsg\":\"Y\"}"),
                "\"errMsg\":\"", 0);
}

Answer Service::queueCount(const Form& q, const Session& s) {
    if (s.account.isEmpty())
        return errMsg(kNotSignedIn);
    if (!s.train)
        return errMsg(u("请先查询车票，再预订！"));
    const QString bad =
        wrongField(q, {"train_date", "train_no", "station", "seat", "from", "to", "ticket"}, 1);
    if (!bad.isEmpty())
        return errMsg(u("查询参数有误：") + bad);
    const Train& t = *s.train;
    const QList<QPair<int, QString>> expected = {{1, s.date.toString(QStringLiteral("yyyy-MM-dd"))},
                                                 {2, u(t.no)},
                                                 {3, u(t.code)},
                                                 {4, u("1")},
                                                 {5, u(t.from)},
                                                 {6, u(t.to)},
                                                 {7, s.leftTicketStr}};
    for (const auto& [at, value] : expected) {
        if (q[at].value != value)
            return errMsg(u("查询参数有误：") + QString::fromLatin1(q[at].name));
    }
    if (soldOut.contains(u(t.code)))
        return json(u("{\"countT\":0,\"count\":0,\"ticket\":\"\",\"op_1\":true,\"op_2\":false}"),
                    "\"ticket\":\"", 0);
    int waiting = 0;
    for (const OrderRecord& o : orders) {
        if (o.trainNo == QLatin1String(t.no) && o.date == expected[0].second)
            ++waiting;
    }
    return json(u("{\"countT\":0,\"count\":") + QString::number(waiting) + u(",\"ticket\":\"") +
                    s.leftTicketStr + u("\",\"op_1\":false,\"op_2\":false}"),
                "\"ticket\":\"", 4);
}

Answer Service::confirmOrder(const RecordedRequest& r, Session& s) {
    if (s.account.isEmpty())
        return errMsg(kNotSignedIn);
    if (!s.train)
        return errMsg(u("请先查询车票，再预订！"));
    if (!isForm(r))
        return notForm();
    const Form f = parseForm(r.body);
    const QString bad = wrongField(f, kOrderFormNames);
    if (!bad.isEmpty())
        return errMsg(u("订单信息有误：") + bad);
    if (s.confirmedOrder >= 0)
        return errMsg(u("请不要重复提交订单！"));
    if (f[0].value != s.token)
        return errMsg(u("页面已过期，请重新预订！"));
    if (alwaysWrongOrderCaptcha || !sameCaptcha(f[kRandCodeField].value, s.orderCaptcha))
        return errMsg(u("验证码不正确！"));
    const Train& t = *s.train;
    QString fault = orderFormFault(f, t, s.date, s.token, s.leftTicketStr);
    // The two times arrive escaped once more than the rest of the form.
    if (fault.isEmpty() && f[kStartTimeField].rawValue != QByteArray(t.start).replace(":", "%3A"))
        fault = QString::fromLatin1(f[kStartTimeField].name);
    if (fault.isEmpty() && f[kEndTimeField].rawValue != QByteArray(t.arrive).replace(":", "%3A"))
        fault = QString::fromLatin1(f[kEndTimeField].name);
    if (!fault.isEmpty())
        return errMsg(u("订单信息有误：") + fault);
    if (!confirmRefusal.isEmpty())
        return errMsg(confirmRefusal);
    if (soldOut.contains(u(t.code)))
        return errMsg(u("没有足够的票!"));

    OrderRecord o;
    o.account = s.account;
    o.passengerName = f[kNameField].value;
    o.passengerCardNo = f[kCardField].value;
    o.mobile = f[kMobileField].value;
    o.trainCode = u(t.code);
    o.trainNo = u(t.no);
    o.date = s.date.toString(QStringLiteral("yyyy-MM-dd"));
    o.fromCode = u(t.from);
    o.toCode = u(t.to);
    o.orderId = nextOrderId();
    OrderExtra x;
    x.train = &t;
    x.token = s.token;
    x.leftTicketStr = s.leftTicketStr;
    x.captcha = f[kRandCodeField].value;
    x.requestId = QRandomGenerator::global()->bounded(Q_INT64_C(1000000000000000000),
                                                      Q_INT64_C(9000000000000000000));
    orders.append(o);
    orderExtras.append(x);
    s.confirmedOrder = int(orders.size()) - 1;
    s.waitQueries = 0;
    return json(u("{\"errMsg\":\"Y\"}"), "\"errMsg\":\"", 0);
}

Answer Service::waitTime(Session& s) {
    const bool confirmed = !s.account.isEmpty() && s.confirmedOrder >= 0;
    const QString requestId = QString::number(confirmed ? orderExtras[s.confirmedOrder].requestId
                                                        : Q_INT64_C(5815733009879711790));
    if (!waitFailure.isEmpty())
        return json(u("{\"tourFlag\":\"dc\",\"waitTime\":-2,\"waitCount\":0,\"requestId\":") +
                        requestId + u(",\"msg\":\"") + jsonText(waitFailure) + u("\",\"count\":0}"),
                    "\"msg\":\"", 3);
    if (!confirmed)
        return json(u("{\"tourFlag\":\"dc\",\"waitTime\":-3,\"waitCount\":0,\"count\":0}"),
                    "\"waitTime\":", 1);
    if (s.waitQueries++ == 0)
        return json(u("{\"tourFlag\":\"dc\",\"waitTime\":4,\"waitCount\":1,\"requestId\":") +
                        requestId + u(",\"count\":0}"),
                    "\"waitTime\":", 1);
    return json(u("{\"tourFlag\":\"dc\",\"waitTime\":-1,\"waitCount\":0,\"orderId\":\"") +
                    orders[s.confirmedOrder].orderId + u("\",\"requestId\":") + requestId +
                    u(",\"count\":0}"),
                "\"orderId\":\"", 4);
}

Answer Service::payOrder(const RecordedRequest& r, const Form& q, const Session& s) {
    if (s.account.isEmpty())
        return messagePage(kNotSignedIn);
    if (!isForm(r))
        return notForm();
    if (q.size() != 2 || q[1].name != "orderSequence_no")
        return messagePage(u("订单不存在！"));
    int index = -1;
    for (int i = 0; i < orders.size(); ++i) {
        if (orders[i].orderId == q[1].value && orders[i].account == s.account)
            index = i;
    }
    if (index < 0)
        return messagePage(u("订单不存在！"));
    OrderRecord& o = orders[index];
    const OrderExtra& x = orderExtras[index];
    const Form f = parseForm(r.body);
    QString fault = wrongField(f, kOrderFormNames);
    if (fault.isEmpty())
        fault = orderFormFault(f, *x.train, QDate::fromString(o.date, QStringLiteral("yyyy-MM-dd")),
                               x.token, x.leftTicketStr);
    if (fault.isEmpty() &&
        (f[kNameField].value != o.passengerName || f[kCardField].value != o.passengerCardNo ||
         f[kMobileField].value != o.mobile))
        fault = u("passengerTickets");
    if (fault.isEmpty() && f[kStartTimeField].rawValue != QByteArray(x.train->start))
        fault = QString::fromLatin1(f[kStartTimeField].name);
    if (fault.isEmpty() && f[kEndTimeField].rawValue != QByteArray(x.train->arrive))
        fault = QString::fromLatin1(f[kEndTimeField].name);
    if (fault.isEmpty() && !sameCaptcha(f[kRandCodeField].value, x.captcha))
        fault = QString::fromLatin1(f[kRandCodeField].name);
    if (!fault.isEmpty())
        return messagePage(u("支付请求有误：") + fault);

    o.paymentRequested = true;
    return html(u("网上支付"), u("<h2>订单 ") + o.orderId +
                                   u(" 已提交，请在45分钟内完成支付。</h2>\r\n"
                                     "<table class=\"order_list\">\r\n<tr><td>") +
                                   o.date + u("</td><td>") + o.trainCode + u("</td><td>") +
                                   stationName(o.fromCode) + u("—") + stationName(o.toCode) +
                                   u("</td><td>") + htmlText(o.passengerName) +
                                   u("</td><td>待支付</td></tr>\r\n</table>"));
}

Answer Service::unfinishedOrders(const Session& s) {
    if (s.account.isEmpty())
        return loginPage();
    QString rows;
    for (const OrderRecord& o : orders) {
        if (o.account != s.account)
            continue;
        rows += u("<tr><td>") + o.orderId + u("</td><td>") + o.date + u("</td><td>") + o.trainCode +
                u("</td><td>") + stationName(o.fromCode) + u("—") + stationName(o.toCode) +
                u("</td><td>") + htmlText(o.passengerName) + u("</td><td>待支付</td></tr>\r\n");
    }
    if (rows.isEmpty())
        rows = u("<tr><td colspan=\"6\">您没有未完成的订单。</td></tr>\r\n");
    return html(u("未完成订单"),
                u("<table class=\"order_list\">\r\n<tr><th>订单号</th><th>乘车日期</th>"
                  "<th>车次</th><th>区间</th><th>旅客</th><th>状态</th></tr>\r\n") +
                    rows + u("</table>"));
}

} // namespace zsim::detail
