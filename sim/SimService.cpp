#include "SimService.h"

#include "SimCaptcha.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <optional>
#include <utility>

namespace zsim::detail {

namespace {

// The load balancer's cookie beside the session's; the name is the stand-in's own.
const QByteArray kBalancerCookie = "zsroute";

// Gives two hex digits for each random byte, so hex(16) is 32 characters long. The buffer starts
// uninitialized, so the loop has to fill every byte.
QByteArray hex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

enum class ContentType {
    None,   // no Content-Type header
    Form,   // application/x-www-form-urlencoded
    Either, // the request keeps whatever line the one before it left
    Any     // not the client's to choose (a redirect followed by the HTTP client)
};

// The shape every request of an endpoint has: method, Referer line, body, Content-Type.
// A wrong method or Referer gets the 403 page, a wrong body or Content-Type the 400 page.
std::optional<Answer> wrongShape(const RecordedRequest& r, const char* method,
                                 const char* refererPath, bool hasBody, ContentType type) {
    // The checks run in a fixed order and stop at the first mismatch, so a request wrong in
    // several ways is journaled with only the first: method, then Referer, body and Content-Type.
    if (r.method != method)
        return refused(forbidden(), refuse(u("method"), method, r.method));
    if (refererPath) {
        // The expected Referer is built from the request's own Host header, so it fits whichever
        // port the server listens on. The comparison is exact, down to the case and the query.
        const QByteArray expected = "https://" + r.header("Host") + refererPath;
        if (!r.hasHeader("Referer") || r.header("Referer") != expected)
            return refused(forbidden(),
                           refuse(u("Referer"), expected,
                                  r.hasHeader("Referer") ? r.header("Referer") : "(none)"));
    }
    // Only an unexpected body is refused here; an empty body where one is due passes on to the
    // handler. The journal gets at most the first 80 bytes of it.
    if (!hasBody && !r.body.isEmpty())
        return refused(badRequest(u("此请求不应带有内容。")),
                       refuse(u("body"), "(none)", r.body.left(80)));
    static const QByteArray form = "application/x-www-form-urlencoded";
    // Presence is kept apart from the value because a missing header and an empty one are judged
    // differently: Either accepts a request without the header but refuses one whose value is
    // empty.
    const bool has = r.hasHeader("Content-Type");
    const QByteArray ct = r.header("Content-Type");
    bool good = true;
    switch (type) {
    case ContentType::None:
        good = !has;
        break;
    case ContentType::Form:
        good = has && ct == form;
        break;
    case ContentType::Either:
        good = !has || ct == form;
        break;
    case ContentType::Any:
        break;
    }
    if (!good)
        return refused(badRequest(u("表单内容类型不正确。")),
                       refuse(u("Content-Type"), type == ContentType::None ? "(none)" : form,
                              has ? ct : QByteArray("(none)")));
    // No value means the shape is right and the handler may run.
    return std::nullopt;
}

// A secret's bytes with only its escapes left readable.
QByteArray maskSecret(const QByteArray& raw) {
    // The result is as long as the input: "ab%21c" becomes "**%21*". A '%' with fewer than two
    // characters after it is masked like any other byte, so "a%2" becomes "***".
    QByteArray out;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out += raw.mid(i, 3);
            i += 2;
        } else {
            out += '*';
        }
    }
    return out;
}

// Which requests of a path an endpoint takes: any, those with exactly this query, or those whose
// query starts with this "method" pair (the pairs after it are the endpoint's fields).
enum class Key { AnyQuery, Query, Method };

// Holds references to locals of route() and to the stored session, so it is valid only while the
// handler runs and must not be kept.
struct Call {
    const RecordedRequest& request;
    const QByteArray& query;
    const Form& form; // the query's pairs
    Session& session;
    bool known; // false: the session was opened for this request
};

// One row of the routing table. For Key::Query the value is the whole query, such as
// "method=login"; for Key::Method it is only the value of the leading pair, such as
// "queryLeftTicket"; for Key::AnyQuery it is null and not read.
struct Endpoint {
    const char* path;
    Key key;
    const char* value; // the query or the method, by the key
    // The request's shape, as wrongShape checks it.
    const char* httpMethod;
    // Null skips the Referer check; otherwise a path with its query, to which wrongShape adds
    // scheme and host.
    const char* referer;
    bool hasBody;
    ContentType contentType;
    Answer (*handler)(Service&, const Call&);
};

} // namespace

// Each usable account line has exactly five fields split by '|': user, password, name, id number
// and mobile. Lines with another field count are skipped, and if the resource can't be opened the
// account list stays empty.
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
    // Starts at a random nine-digit number, which leaves ample room to count up before a tenth
    // digit is needed.
    m_nextOrderNumber = QRandomGenerator::global()->bounded(100000000u, 800000000u);
}

// The pointer leads into m_accounts and holds only while that list is unchanged; null means there
// is no such user.
const Account* Service::account(const QString& user) const {
    for (const Account& a : m_accounts) {
        if (a.user == user)
            return &a;
    }
    return nullptr;
}

SeatStock& Service::stock(const Train& train, const QDate& date) {
    if (date.isValid()) {
        const auto dated = m_datedStock.find(u(train.code) + QLatin1Char('|') +
                                             date.toString(QStringLiteral("yyyy-MM-dd")));
        if (dated != m_datedStock.end())
            return *dated;
    }
    auto it = m_stock.find(u(train.code));
    if (it == m_stock.end())
        it = m_stock.insert(u(train.code), SeatStock::fromGroups(u(train.seats)));
    return *it;
}

QString Service::newCaptcha() const {
    return fixedCaptcha.isEmpty() ? newCaptchaText() : fixedCaptcha;
}

QString Service::nextOrderId() {
    // Steps by 1 to 40, so ids rise strictly and never repeat within one Service, yet are not
    // consecutive.
    m_nextOrderNumber += 1 + QRandomGenerator::global()->bounded(40u);
    return QLatin1Char('E') + QString::number(m_nextOrderNumber);
}

void Service::record(const RecordedRequest& r, const Refusal& why, const QString& note) {
    QString line = (why.refused() ? u("refused ") : u("ok ")) + QString::fromLatin1(r.method) +
                   QLatin1Char(' ') + QString::fromLatin1(r.target);
    if (why.refused()) {
        const QByteArray expected = why.masked ? maskSecret(why.expected) : why.expected;
        const QByteArray received = why.masked ? maskSecret(why.received) : why.received;
        line += u(" field=") + why.field + u(" expected=\"") + QString::fromUtf8(expected) +
                u("\" received=\"") + QString::fromUtf8(received) + QLatin1Char('"');
    }
    if (!note.isEmpty())
        line += u(" (") + note + QLatin1Char(')');
    journal.append(line);
    journalTimesMs.append(r.serviceArrivalMs);
    while (journal.size() > recordCap) {
        journal.removeFirst();
        journalTimesMs.removeFirst();
    }
    if (onJournal)
        onJournal(line);
}

// The empty refusal makes the line start with "ok". No session is looked up, and neither the
// pending journal note nor the expiry countdown is touched.
void Service::noteReplaced(const RecordedRequest& r, const QString& what) {
    record(r, {}, u("answer replaced by the fault switch: ") + what);
}

Answer Service::handle(const RecordedRequest& request) {
    QByteArray id, balancer;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // One Cookie header may carry several pairs split by ';', and the header itself may occur
        // more than once; the last value of a name wins.
        for (const QByteArray& item : value.split(';')) {
            const QByteArray c = item.trimmed();
            if (c.startsWith("JSESSIONID="))
                id = c.mid(11);
            else if (c.startsWith(kBalancerCookie + '='))
                balancer = c.mid(kBalancerCookie.size() + 1);
        }
    }
    auto it = m_sessions.find(id);
    // Both cookies must fit: a valid session id with a missing or different balancer value counts
    // as a stranger and gets a new session, while the stored one stays as it was.
    const bool known = it != m_sessions.end() && !balancer.isEmpty() && it->balancer == balancer;
    if (!known) {
        Session s;
        s.id = hex(16).toUpper();
        s.balancer =
            QByteArray::number(QRandomGenerator::global()->bounded(100000000u, 4000000000u)) + '.' +
            QByteArray::number(QRandomGenerator::global()->bounded(10000u, 65000u)) + ".0000";
        it = m_sessions.insert(s.id, s);
    }
    // The handler gets a reference into m_sessions, so nothing may insert into or clear that hash
    // while route() runs; this is why expiry waits until the end.
    Answer a = route(request, *it, known);
    if (!known) {
        a.headers.append(
            {QByteArray("Set-Cookie"), QByteArray("JSESSIONID=" + it->id + "; Path=/otsweb")});
        a.headers.append({QByteArray("Set-Cookie"),
                          QByteArray(kBalancerCookie + '=' + it->balancer + "; path=/")});
    }
    // Taking the note out with exchange leaves it empty, so it marks this one line and not the
    // next.
    record(request, a.refusal, std::exchange(nextJournalNote, {}));
    if (!expireAfter.isEmpty()) {
        const QString target = QString::fromLatin1(request.target);
        const bool matches = expireAfter.endsWith(QLatin1Char('$'))
                                 ? target.endsWith(expireAfter.chopped(1))
                                 : target.contains(expireAfter);
        // The count drops only on a match. With a count of 2, the first match leaves 1 and the
        // second reaches 0 and clears all sessions; that second request still gets its normal
        // answer.
        if (matches && --expireAfterCount <= 0) {
            expireAfter.clear();
            expireSessions();
        }
    }
    return a;
}

// Counted after the answer is made: seats released after the n-th query show in the next one.
void Service::releaseSeats(const Train& t) {
    const QString code = u(t.code);
    const int answered = ++leftTicketAnswers[code];
    for (const SeatRelease& release : std::as_const(releases)) {
        if (release.trainCode != code || release.after != answered)
            continue;
        addReleased(t, release.date, release.seatClass, release.count);
    }
}

// Seats released for one date go to that date alone: it gets a stock of its own.
void Service::addReleased(const Train& t, const QDate& date, const QString& seatClass, int count) {
    SeatStock* seats = &stock(t);
    if (date.isValid()) {
        const QString key =
            u(t.code) + QLatin1Char('|') + date.toString(QStringLiteral("yyyy-MM-dd"));
        auto it = m_datedStock.find(key);
        if (it == m_datedStock.end())
            it = m_datedStock.insert(key, *seats);
        seats = &*it;
    }
    const int column = seats->columnOf(seatClass);
    if (column >= 0)
        seats->set(column, seats->left(column) + count);
}

qint64 Service::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs;
}

// Timed releases due by a query's arrival are on sale for it.
void Service::releaseDueSeats(qint64 arrivalMs) {
    for (qsizetype i = timedReleases.size() - 1; i >= 0; --i) {
        const TimedRelease release = timedReleases.at(i);
        const Train* train = findTrainByCode(release.trainCode);
        if (release.atMs > arrivalMs || !train)
            continue;
        timedReleases.removeAt(i);
        addReleased(*train, release.date, release.seatClass, release.count);
    }
}

// A loaded service turns away a session that asks again too soon.
Answer Service::pacedLeftTickets(const RecordedRequest& r, const Form& q, Session& s, bool known) {
    const qint64 last = s.lastLeftTicketMs;
    // Stored before the check, so a refused query also restarts the wait. With a gap of 2000 ms
    // and queries at 0, 1500 and 3000, the second and the third are both refused, each 1500 ms
    // after the one before. A stored -1 means the session has not asked yet.
    s.lastLeftTicketMs = r.arrivedMs;
    if (known && leftTicketGapMs > 0 && last >= 0 && r.arrivedMs - last < leftTicketGapMs)
        return refused(busyPage(), refuse(u("session"),
                                          "(" + QByteArray::number(leftTicketGapMs) +
                                              " ms since its last remaining-ticket query)",
                                          QByteArray::number(r.arrivedMs - last) + " ms"));
    releaseDueSeats(r.serviceArrivalMs);
    Answer a = leftTickets(q, s, known);
    // Only an accepted answer counts towards the releases; a refused query leaves the train's
    // counter alone.
    if (!a.refusal.refused() && s.described)
        releaseSeats(*s.described);
    return a;
}

Answer Service::route(const RecordedRequest& r, Session& s, bool known) {
    // Splits at the first '?'; a target without one has an empty query. The method is taken only
    // from the first pair, undecoded, so a "method" pair further on selects nothing.
    const int q = r.target.indexOf('?');
    const QByteArray path = q < 0 ? r.target : r.target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    const Form qf = parseForm(query);
    const QByteArray method =
        !qf.isEmpty() && qf[0].name == "method" ? qf[0].rawValue : QByteArray();
    const Call call{r, query, qf, s, known};
    using CT = ContentType;

    // Path and query only, for the Referer column of the table.
    static constexpr char kQueryPage[] = "/otsweb/order/querySingleAction.do?method=init";
    static constexpr char kOrderPage[] = "/otsweb/order/confirmPassengerAction.do?method=init";
    // The first entry whose path and key match answers; the rest of the query is the handler's.
    static const Endpoint kEndpoints[] = {
        // Fetched like a browser fetches an image: no Referer to check.
        {"/otsweb/passCodeAction.do", Key::AnyQuery, nullptr, "GET", nullptr, false, CT::None,
         [](Service& sv, const Call& c) { return sv.captchaImage(c.session, c.query); }},
        // Before the first login post of a run the client has no content-type line yet.
        {"/otsweb/loginAction.do", Key::Query, "method=loginAysnSuggest", "POST",
         "/otsweb/loginAction.do?method=login", false, CT::Either,
         [](Service& sv, const Call& c) { return sv.loginSeed(c.session); }},
        {"/otsweb/loginAction.do", Key::Query, "method=login", "POST",
         "/otsweb/loginAction.do?method=init", true, CT::Form,
         [](Service& sv, const Call& c) { return sv.login(c.request, c.session); }},
        {"/otsweb/sysuser/editMemberAction.do", Key::Query, "method=initEdit", "GET",
         "/otsweb/sysuser/editMemberAction.do?method=initEdit", false, CT::None,
         [](Service& sv, const Call& c) { return sv.accountPage(c.session); }},
        {"/otsweb/order/querySingleAction.do", Key::Query, "method=queryststrainall", "POST",
         kQueryPage, true, CT::Form,
         [](Service& sv, const Call& c) { return sv.trainList(c.request, c.session); }},
        // Sent with whatever content-type line the request before it left.
        {"/otsweb/order/querySingleAction.do", Key::Method, "queryLeftTicket", "GET", kQueryPage,
         false, CT::Either,
         [](Service& sv, const Call& c) {
             // Goes through the pacing step, not straight to leftTickets(), and so needs the
             // request itself for its arrival times.
             return sv.pacedLeftTickets(c.request, c.form, c.session, c.known);
         }},
        {"/otsweb/order/querySingleAction.do", Key::Query, "method=submutOrderRequest", "POST",
         kQueryPage, true, CT::Form,
         [](Service& sv, const Call& c) { return sv.orderRequest(c.request, c.session); }},
        // Reached by following the order request's redirect, which keeps its Referer.
        {"/otsweb/order/confirmPassengerAction.do", Key::Query, "method=init", "GET", kQueryPage,
         false, CT::Any, [](Service& sv, const Call& c) { return sv.orderPage(c.session); }},
        {"/otsweb/order/confirmPassengerAction.do", Key::Method, "checkOrderInfo", "POST",
         kOrderPage, true, CT::Form,
         [](Service& sv, const Call& c) { return sv.checkOrder(c.request, c.form, c.session); }},
        {"/otsweb/order/confirmPassengerAction.do", Key::Method, "getQueueCount", "GET", kOrderPage,
         false, CT::Form,
         [](Service& sv, const Call& c) { return sv.queueCount(c.form, c.session); }},
        {"/otsweb/order/confirmPassengerAction.do", Key::Query, "method=confirmSingleForQueue",
         "POST", kOrderPage, true, CT::Form,
         [](Service& sv, const Call& c) { return sv.confirmOrder(c.request, c.session); }},
        {"/otsweb/order/confirmPassengerAction.do", Key::Method, "payOrder", "POST", kOrderPage,
         true, CT::Form,
         [](Service& sv, const Call& c) { return sv.payOrder(c.request, c.form, c.session); }},
        {"/otsweb/order/myOrderAction.do", Key::Query, "method=queryOrderWaitTime&tourFlag=dc",
         "GET", kOrderPage, false, CT::Form,
         [](Service& sv, const Call& c) { return sv.waitTime(c.session); }},
        // Opened in the traveller's own browser: only the method is the client's.
        {"/otsweb/order/myOrderAction.do", Key::Query, "method=queryMyOrderNotComplete&leftmenu=Y",
         "GET", nullptr, true, CT::Any,
         [](Service& sv, const Call& c) { return sv.unfinishedOrders(c.session); }},
    };

    // The first row that matches decides, even if the shape is then wrong: a GET to the login
    // post's address gets the 403 page and is not tried against later rows.
    for (const Endpoint& e : kEndpoints) {
        if (path != e.path || (e.key == Key::Query && query != e.value) ||
            (e.key == Key::Method && method != e.value))
            continue;
        if (auto bad = wrongShape(r, e.httpMethod, e.referer, e.hasBody, e.contentType))
            return *bad;
        return e.handler(*this, call);
    }
    // Reached when no row matches, which includes a known path whose query has an extra pair where
    // the row wants the exact query.
    return refused(notFound(), refuse(u("address"), "(a page of the service)", r.target));
}

} // namespace zsim::detail
