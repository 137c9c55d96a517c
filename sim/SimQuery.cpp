// Train query: the train list between two cities and the remaining tickets of one train.

#include "SimService.h"

#include <QRegularExpression>

#include <algorithm>

namespace zsim::detail {

namespace {

int minutes(const QString& hhmm) {
    return hhmm.left(2).toInt() * 60 + hhmm.mid(3, 2).toInt();
}

QDate parseDate(const QByteArray& raw) {
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString text = QString::fromLatin1(raw);
    if (!shape.match(text).hasMatch())
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

bool isStationCode(const QByteArray& raw) {
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{3}$"));
    return shape.match(QString::fromLatin1(raw)).hasMatch();
}

QString seatCell(const QString& cell, bool soldOut) {
    if (cell == QLatin1String("--"))
        return cell;
    if (soldOut || cell == u("无"))
        return u("<font color='darkgray'>无</font>");
    if (cell == u("有"))
        return u("<font color='#008800'>有</font>");
    return cell;
}

} // namespace

// The body, escaped as a whole: a date, two telegraph codes, and the departure range with its
// colons as %3A. Answered with every train from any station of the departure city to any
// station of the destination city that leaves within the range.
Answer Service::trainList(const RecordedRequest& r, Session& s) {
    // The timetable is public: the first request of a visit gets its session with this answer.
    const Form f = parseForm(r.body);
    const Refusal names = wrongNames(f, {"date", "fromstation", "tostation", "starttime"});
    if (names.refused())
        return refused(badRequest(u("查询参数有误：") + names.field), names);
    const QDate date = parseDate(f[0].rawValue);
    if (!date.isValid())
        return refused(badRequest(u("查询参数有误：date")),
                       refuse(u("date"), "(yyyy-MM-dd)", f[0].rawValue));
    for (int i : {1, 2}) {
        if (!isStationCode(f[i].rawValue))
            return refused(
                badRequest(u("查询参数有误：") + QString::fromLatin1(f[i].name)),
                refuse(QString::fromLatin1(f[i].name), "(a telegraph code)", f[i].rawValue));
    }
    static const QRegularExpression range(
        QStringLiteral("^(\\d\\d)%3A(\\d\\d)--(\\d\\d)%3A(\\d\\d)$"));
    const auto m = range.match(QString::fromLatin1(f[3].rawValue));
    if (!m.hasMatch())
        return refused(badRequest(u("查询参数有误：starttime")),
                       refuse(u("starttime"), "(hh%3Amm--hh%3Amm)", f[3].rawValue));

    const QString from = f[1].value;
    const QString to = f[2].value;
    const int lo = m.captured(1).toInt() * 60 + m.captured(2).toInt();
    const int hi = m.captured(3).toInt() * 60 + m.captured(4).toInt();
    QList<const Train*> trains;
    if (dateOnSale(date)) {
        for (const Train* t : trainsBetweenCities(from, to)) {
            const int at = minutes(u(t->start));
            if (at >= lo && (at < hi || hi >= 24 * 60))
                trains.append(t);
        }
    }
    std::stable_sort(trains.begin(), trains.end(), [](const Train* a, const Train* b) {
        return minutes(u(a->start)) < minutes(u(b->start));
    });
    QStringList items;
    for (const Train* t : trains) {
        auto& routes = s.routesAsked[u(t->no)];
        if (!routes.contains(qMakePair(from, to)))
            routes.append({from, to});
        items.append(u("{\"end_station_name\":\"") + stationName(u(t->to)) +
                     u("\",\"end_time\":\"") + u(t->arrive) + u("\",\"id\":\"") + u(t->no) +
                     u("\",\"start_station_name\":\"") + stationName(u(t->from)) +
                     u("\",\"start_time\":\"") + u(t->start) + u("\",\"value\":\"") + u(t->code) +
                     u("\"}"));
    }
    return json(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'), "\"value\":\"",
                3);
}

// One line of the remaining-ticket answer: the train's own boarding and alighting stations,
// whichever stations of their cities the query named.
QString Service::leftTicketLine(const Train& t, const QDate& date) {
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
    const SeatStock& seats = stock(t, date);
    for (int column = 0; column < int(kSeatColumns.size()); ++column)
        cells << seatCell(seats.cell(column), gone);
    cells << u("--"); // 其它
    const QStringList parts = {u(t.code),  u(t.lishi),       u(t.start),  u(t.no),
                               u(t.from),  u(t.to),          u(t.arrive), from,
                               to,         u(t.fromNo),      u(t.toNo),   seats.groups(),
                               u(t.mmStr), u(t.locationCode)};
    cells << u("<a name='btn130_2' class='btn130_2' style='text-decoration:none;' "
               "onclick=javascript:getSelected('") +
                 parts.join(QLatin1Char('#')) + u("')>预") + pad + pad + u("订</a>");
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// The query, escaped as a whole: the date, two stations of the train's cities, a train of the
// timetable, and the fixed parts with "#" as %23 and the whole-day range with its colons as %3A.
// A query the service cannot answer gets an empty answer; a session it does not know, the
// time-out page. The train described becomes the one an order request must carry.
Answer Service::leftTickets(const Form& q, Session& s, bool known) {
    if (!known)
        return refused(messagePage(kNotSignedIn),
                       refuse(u("session"), "(a known session)", "(none or timed out)"));
    const Refusal names = wrongNames(
        q,
        {"orderRequest.train_date", "orderRequest.from_station_telecode",
         "orderRequest.to_station_telecode", "orderRequest.train_no", "trainPassType", "trainClass",
         "includeStudent", "seatTypeAndNum", "orderRequest.start_time_str"},
        1);
    if (names.refused())
        return refused(badRequest(u("查询参数有误：") + names.field), names);
    const Refusal fixed = wrongValue(q, {{5, "QB"},
                                         {6, "QB%23D%23Z%23T%23K%23QT%23"},
                                         {7, "00"},
                                         {8, ""},
                                         {9, "00%3A00--24%3A00"}});
    if (fixed.refused())
        return refused(badRequest(u("查询参数有误：") + fixed.field), fixed);
    const QDate date = parseDate(q[1].rawValue);
    if (!date.isValid())
        return refused(badRequest(u("查询参数有误：orderRequest.train_date")),
                       refuse(u("orderRequest.train_date"), "(yyyy-MM-dd)", q[1].rawValue));

    Answer a;
    a.cutMarker = "javascript:getSelected('";
    a.cutExtra = 20;
    const Train* t = findTrain(QString::fromLatin1(q[4].rawValue));
    if (!t)
        return refused(
            a, refuse(u("orderRequest.train_no"), "(a train of the timetable)", q[4].rawValue));
    if (!dateOnSale(date))
        return refused(a, refuse(u("orderRequest.train_date"), "(a date on sale)", q[1].rawValue));
    const QString from = QString::fromLatin1(q[2].rawValue);
    const QString to = QString::fromLatin1(q[3].rawValue);
    if (cityOf(from).isEmpty() || cityOf(from) != cityOf(u(t->from)))
        return refused(a,
                       refuse(u("orderRequest.from_station_telecode"),
                              "(a station of " + cityOf(u(t->from)).toUtf8() + ")", q[2].rawValue));
    if (cityOf(to).isEmpty() || cityOf(to) != cityOf(u(t->to)))
        return refused(a,
                       refuse(u("orderRequest.to_station_telecode"),
                              "(a station of " + cityOf(u(t->to)).toUtf8() + ")", q[3].rawValue));
    s.described = t;
    s.describedSeats = stock(*t, date).groups();
    auto& routes = s.routesAsked[u(t->no)];
    if (!routes.contains(qMakePair(from, to)))
        routes.append({from, to});
    a.body = leftTicketLine(*t, date).toUtf8();
    return a;
}

} // namespace zsim::detail
