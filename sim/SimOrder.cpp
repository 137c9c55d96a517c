// Ordering: the order request and its page, the order check, the queue count, the
// confirmation, the wait time, the payment request and the list of unfinished orders.

#include "SimService.h"

#include <QRandomGenerator>

#include <algorithm>

namespace zsim::detail {

namespace {

// Pair 0 of the order form. checkOrder compares a refusal's field with this name to tell an
// outdated page from any other fault, so the form list and that test must share the constant.
const QByteArray kTokenName = "org.apache.struts.taglib.html.TOKEN";

// The order form sent by the order check, the confirmation and the payment request: these
// pairs, then five passenger slots, then the captcha and the reserve flag.
const QList<QByteArray> kOrderFormHead = {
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
};
constexpr int kSlots = 5;
// The pairs orderFormNames writes for a filled slot: two lists, six passenger pairs and the check
// box. orderFormFault steps by this number, so it must change together with that list.
constexpr int kFilledSlotPairs = 9;
// The form head takes indexes 0 to 17 and the first slot's two lists 18 and 19, so the seat
// follows at 20. A pair added to the head moves it.
constexpr int kSeatField = 20; // passenger_1_seat

// A filled slot: the passenger lists, the six passenger pairs and its check box; an empty one:
// an empty list and its check box. Slots are filled from the first.
QList<QByteArray> orderFormNames(int passengers) {
    // The length depends on the passengers: one gives 18 + 9 + 4 × 2 + 2 = 37 names, five give 18
    // + 45 + 2 = 65. Callers count the passengers first and check the names before they index the
    // form.
    QList<QByteArray> names = kOrderFormHead;
    for (int k = 1; k <= kSlots; ++k) {
        if (k > passengers) {
            names << "oldPassengers"
                  << "checkbox9";
            continue;
        }
        const QByteArray p = "passenger_" + QByteArray::number(k);
        names << "passengerTickets"
              << "oldPassengers" << p + "_seat" << p + "_ticket" << p + "_name" << p + "_cardtype"
              << p + "_cardno" << p + "_mobileno"
              << "checkbox9";
    }
    names << "randCode"
          << "orderRequest.reserve_flag";
    return names;
}

// Looked up in the name list rather than computed, so it follows any change to the slots. One
// passenger puts the captcha at 35, two at 42, five at 63; the reserve flag comes right after it.
int randCodeField(int passengers) {
    return int(orderFormNames(passengers).indexOf("randCode"));
}

// How many slots a form fills, as its passenger lists say (1 to 5; the names check the rest).
int passengersIn(const Form& f) {
    // The clamp keeps odd forms within what orderFormNames can describe. With no passenger list it
    // returns 1, and the name check then finds the first list missing; with six it returns 5, and
    // the sixth no longer fits the names.
    int count = 0;
    for (const FormField& field : f)
        count += field.name == "passengerTickets" ? 1 : 0;
    return std::clamp(count, 1, kSlots);
}

// Refusal text of a class the ordered train does not sell.
const char kNoSuchSeat[] = "本次列车不发售您所选的席别，请重新选择！";

// The order is part of the contract: orderRequest addresses these pairs by number, from 0 for the
// train code to 24 for locationCode. Inserting or moving a name means renumbering its expected
// values.
const QList<QByteArray> kOrderRequestNames = {"station_train_code",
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
                                              "locationCode"};

// A resident identity number: 17 digits, a check character, a real birth date.
bool validIdentity(const QString& n) {
    // The length goes first because the loop and the check character index the text directly.
    if (n.size() != 18)
        return false;
    // Each of the first 17 digits is multiplied by its weight; the sum modulo 11 then picks the
    // check character. A sum of 167 leaves 2, which picks "X", and a sum of 165 leaves 0, which
    // picks "1".
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        // isDigit also accepts the digits of other scripts, such as full-width ones, which would
        // spoil the subtraction of '0' below; the upper bound keeps ASCII digits alone.
        if (!n[i].isDigit() || n[i].unicode() > '9')
            return false;
        sum += (n[i].unicode() - '0') * weights[i];
    }
    // The birth date is the eight digits from index 6. An impossible day, such as 30 February,
    // gives an invalid date and fails the test below.
    const QDate birth = QDate::fromString(n.mid(6, 8), QStringLiteral("yyyyMMdd"));
    // The check character must match exactly, so a lower-case "x" is refused where the remainder
    // calls for "X".
    return birth.isValid() && birth.year() >= 1900 && birth <= QDate::currentDate() &&
           n[17] == QLatin1StringView("10X98765432").at(sum % 11);
}

// ASCII digits only, and an empty text is not a number. The Hong Kong and Macau branch of
// validPaper passes the rest of the text after its capital letter.
bool digitsOnly(const QString& n) {
    for (const QChar c : n) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return !n.isEmpty();
}

// A number as its paper's kind writes it: the resident identity card above; the old one 15
// digits with its birth date; the Hong Kong and Macau pass a capital and 8 digits; the Taiwan
// pass 8 digits; a passport 5 to 17 capitals and digits.
bool validPaper(const QString& card, const QString& n) {
    if (card == QLatin1String("1"))
        return validIdentity(n);
    if (card == QLatin1String("2")) {
        // The old number has a two-digit year, so "19" is put in front of the six digits from
        // index 6. A text too short to hold them yields an invalid date instead of a read past its
        // end, which is why the length can be tested afterwards.
        const QDate birth = QDate::fromString(u("19") + n.mid(6, 6), QStringLiteral("yyyyMMdd"));
        return n.size() == 15 && digitsOnly(n) && birth.isValid() && birth <= QDate::currentDate();
    }
    if (card == QLatin1String("C"))
        return n.size() == 9 && n[0].unicode() >= 'A' && n[0].unicode() <= 'Z' &&
               digitsOnly(n.mid(1));
    if (card == QLatin1String("G"))
        return n.size() == 8 && digitsOnly(n);
    // Lower-case letters are refused, as are letters and digits outside ASCII.
    if (card == QLatin1String("B")) {
        if (n.size() < 5 || n.size() > 17)
            return false;
        for (const QChar c : n) {
            if (!(c.unicode() >= 'A' && c.unicode() <= 'Z') &&
                !(c.unicode() >= '0' && c.unicode() <= '9'))
                return false;
        }
        return true;
    }
    // A kind without a branch above is refused whatever its number, so a new code needs both a
    // branch here and an entry in kCardCodes.
    return false;
}

// The fares sold and the papers taken.
const QStringList kTicketCodes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4")};
const QStringList kCardCodes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("C"),
                                QStringLiteral("G"), QStringLiteral("B")};
// The classes sold at student fare: 硬座 and 无座 (code 1) and 二等座.
const QStringList kStudentClasses = {QStringLiteral("1"), QStringLiteral("O")};

// This text and the next go into Refusal::words. checkOrder and confirmOrder show such words as
// they are, in place of their general message with the field's name.
const char kChildAlone[] = "儿童票不能单独购买，须与成人票同时购买！";
const char kStudentClass[] = "学生票只发售硬座、二等座和无座，请另选席别！";

// Works on the raw bytes, before any decoding, so it splits at the escaped comma alone.
// "O%2C0%2C1" gives "O", "0" and "1"; an empty input gives one empty part. A "%2C" that someone
// typed goes out as "%252C" and does not split.
QList<QByteArray> splitOnComma(const QByteArray& raw) {
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (qsizetype at = raw.indexOf("%2C"); at >= 0; at = raw.indexOf("%2C", from)) {
        parts.append(raw.mid(from, at - from));
        // Skips the three bytes of "%2C". Two separators in a row therefore give an empty part
        // between them, which keeps the later parts at their positions.
        from = at + 3;
    }
    parts.append(raw.mid(from));
    return parts;
}

// For the constant UTF-8 texts of a Train, given the bytes an order body must carry for them.
QByteArray ov(const char* value) {
    return orderValue(QString::fromUtf8(value));
}

// The one spelling of a date here: forms are compared with it, OrderRecord::date stores it, and
// payOrder parses that text back. A different format would break all three together.
QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The order captcha: case does not matter to the person who reads it, the escaping does.
bool sameCaptcha(const FormField& typed, const QString& issued) {
    // An empty issued text matches nothing, not even an empty answer, so a session that has no
    // captcha, or whose captcha was used up, cannot pass.
    return !issued.isEmpty() && typed.value.compare(issued, Qt::CaseInsensitive) == 0 &&
           typed.rawValue == formValue(typed.value);
}

// Only words the refusal; the caller has already decided that the captcha is wrong.
Refusal wrongCaptcha(const FormField& typed, const QString& issued, const QString& field) {
    return refuse(field, issued.isEmpty() ? "(no captcha issued)" : formValue(issued),
                  typed.rawValue);
}

// Sixteen random bytes written as 32 hex digits. The text is plain ASCII without characters that
// need escaping, so it looks the same on the page and in the form that returns it.
QString newToken() {
    QByteArray raw(16, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace

// The 25 pairs of the order request, each carrying the train the last remaining-ticket answer
// of this session described, UTF-8 percent-encoded; pairs 7 and 8 name the stations a train
// list or remaining-ticket query asked for, which may differ from the train's own. Answered
// with a redirect to the order page.
Answer Service::orderRequest(const RecordedRequest& r, Session& s) {
    if (s.account.isEmpty())
        return refused(messagePage(kNotSignedIn),
                       refuse(u("session"), "(signed in)", "(signed out)"));
    // Tested before the body is read, so while this switch is on even a faulty request gets this
    // answer.
    if (unfinishedOrderPending)
        return refused(messagePage(u("您还有未处理的订单，请您到[未完成订单]进行处理!")),
                       refuse(u("account"), "(no unfinished order)", "(an unfinished order)"));
    const Form f = parseForm(r.body);
    // Names and count must hold before anything below, since the rest of the method reads f[0] to
    // f[24] without checking the size.
    const Refusal names = wrongNames(f, kOrderRequestNames);
    if (names.refused())
        return refused(messagePage(u("预订信息不完整：") + names.field), names);
    if (!s.described)
        return refused(messagePage(u("请先查询车票，再预订！")),
                       refuse(u("station_train_code"),
                              "(a train described by a remaining-ticket answer)", f[0].rawValue));
    const Train& t = *s.described;
    // The travel date is the user's to change after the query; it must be one on sale.
    const QDate travel =
        QDate::fromString(QString::fromLatin1(f[1].rawValue), QStringLiteral("yyyy-MM-dd"));
    // The date is parsed, tested for sale and then written back and compared, so a text that
    // merely parses to the right day is not enough. An unparsable text gives an invalid date,
    // whose text is empty.
    if (!dateOnSale(travel) || f[1].rawValue != orderValue(dateText(travel)))
        return refused(messagePage(u("您选择的日期不在预售期范围内！")),
                       refuse(u("train_date"), "(a date on sale, yyyy-MM-dd)", f[1].rawValue));
    // The return date in pair 8 has to repeat the travel date of pair 1, though no return trip is
    // ordered.
    const QByteArray date = orderValue(dateText(travel));
    // Pairs 6 and 7 are left out on purpose and judged below against the routes asked for. Pair 22
    // must be the seat text this session was given, not the stock as it is now.
    const Refusal wrong = wrongValue(f, {{0, ov(t.code)},
                                         {1, date},
                                         {2, ""},
                                         {3, ov(t.from)},
                                         {4, ov(t.to)},
                                         {5, "00"},
                                         {8, date},
                                         {9, "00:00--24:00"},
                                         {10, "1"},
                                         {11, "QB"},
                                         {12, "QB#D#Z#T#K#QT#"},
                                         {13, "00:00--24:00"},
                                         {14, ov(t.lishi)},
                                         {15, ov(t.start)},
                                         {16, ov(t.no)},
                                         {17, ov(t.arrive)},
                                         {18, orderValue(stationName(u(t.from)))},
                                         {19, orderValue(stationName(u(t.to)))},
                                         {20, ov(t.fromNo)},
                                         {21, ov(t.toNo)},
                                         {22, orderValue(s.describedSeats)},
                                         {23, ov(t.mmStr)},
                                         {24, ov(t.locationCode)}});
    if (wrong.refused())
        return refused(messagePage(u("车票信息有误，请重新查询：") + wrong.field), wrong);
    // Pairs 7 and 8: the stations of one route asked for, as the station boxes name them.
    const auto routes = s.routesAsked.value(u(t.no));
    bool routeFound = false;
    // Both names must come from the same route. After queries for A to B and C to D, the pair A
    // and D matches neither and is not found here.
    for (const auto& [from, to] : routes) {
        if (f[6].rawValue == orderValue(stationName(from)) &&
            f[7].rawValue == orderValue(stationName(to)))
            routeFound = true;
    }
    // Text the user typed into a station box without choosing a station goes out as typed;
    // only a station other than the one asked for is wrong.
    const auto typed = [&f](int at) {
        // Applies to text that is no station's name but is still escaped as an order value. An
        // empty box does not count as typed, and neither does the name of a real station.
        return !f[at].value.isEmpty() && !isStationName(f[at].value) &&
               f[at].rawValue == orderValue(f[at].value);
    };
    // The second chance looks at the latest route alone. Each box may hold that route's station or
    // typed text, independently of the other. Without any route for this train there is nothing to
    // compare with, and the request is refused.
    if (!routeFound && !routes.isEmpty()) {
        const auto& [from, to] = routes.last();
        routeFound = (typed(6) || f[6].rawValue == orderValue(stationName(from))) &&
                     (typed(7) || f[7].rawValue == orderValue(stationName(to)));
    }
    if (!routeFound) {
        // With no route asked for, both names are empty, so the structured binding still has
        // something to hold and last() is not called on an empty list.
        const auto& [from, to] = routes.isEmpty() ? qMakePair(QString(), QString()) : routes.last();
        const bool fromWrong = f[6].rawValue != orderValue(stationName(from));
        const int at = fromWrong ? 6 : 7;
        return refused(
            messagePage(u("车票信息有误，请重新查询：") + QString::fromLatin1(f[at].name)),
            refuse(QString::fromLatin1(f[at].name), orderValue(stationName(fromWrong ? from : to)),
                   f[at].rawValue));
    }

    // The session changes only from here on, after every check has passed; a refused request
    // leaves an earlier booking as it was. s.train is a plain pointer to the described train, so
    // that Train has to outlive the session's use of it.
    s.train = &t;
    s.date = travel;
    s.token.clear();
    // A snapshot of the stock. The order page hands it out, and the check, queue count,
    // confirmation and payment must send back this very text, even if seats are sold in between.
    s.leftTicketStr = stock(t, travel).leftTicketStr();
    // The class and passengers accepted by a check belong to the earlier booking. Left in place,
    // they would bind the queue count and confirmation of the new one to the old choice.
    s.seatCode.clear();
    s.passengers.clear();
    // Reopens the session for a further order, since checkOrder and confirmOrder refuse while this
    // index is 0 or more. The order already confirmed stays in the service's list.
    s.confirmedOrder = -1;
    s.waitQueries = 0;

    Answer a =
        html(u("302 Found"), u("<a href=\"/otsweb/order/confirmPassengerAction.do?method="
                               "init\">/otsweb/order/confirmPassengerAction.do?method=init</a>"));
    // html() is used for the page itself; the status and Location are then set on top, so the body
    // link and the header must name the same target.
    a.status = 302;
    a.headers.append({QByteArray("Location"),
                      QByteArray("/otsweb/order/confirmPassengerAction.do?method=init")});
    return a;
}

// The order page: a fresh form token at every rendering, the remaining-ticket string.
Answer Service::orderPage(Session& s) {
    if (s.account.isEmpty())
        return refused(messagePage(kNotSignedIn),
                       refuse(u("session"), "(signed in)", "(signed out)"));
    // The train is dereferenced below, and it is set by a successful orderRequest; opening this
    // page directly ends here.
    if (!s.train)
        return refused(messagePage(u("请先查询车票，再预订！")),
                       refuse(u("session"), "(an order request)", "(none)"));
    const Train& t = *s.train;
    // Only the latest token is honoured.
    s.token = newToken();
    const QString date = dateText(s.date);
    // The token and the remaining-ticket string are written into hidden inputs from the session,
    // the same values orderFormFault compares the returned form with.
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

// The order form, UTF-8 percent-encoded: the token and remaining-ticket string issued, the fixed
// texts, the ordered train; then the passengers, each in all places of its slot with "%2C"
// between the parts of its two lists and the class booked at the head of the first and in its
// seat pair. The two times go with their colons as they are, or as %3A where the confirmation
// escapes them. A passenger is the account's own (at any fare) or one whose number its paper's
// kind allows, no paper twice but a child's beside the adult who holds it; a child travels with
// an adult, a student only in the classes sold at student fare; once a check accepted a list,
// the same list in the same order.
Refusal Service::orderFormFault(const Form& f, const Account& p, const Train& t, const QDate& date,
                                const QString& token, const QString& leftTicketStr,
                                const QString& seatCode, bool timesEscaped,
                                const QList<FormPassenger>& accepted,
                                QList<FormPassenger>* read) const {
    // For a time of 08:30 this expects "08%3A30" when escaped and "08:30" otherwise.
    auto time = [&](const char* hhmm) { return timesEscaped ? urlEscaped(u(hhmm)) : ov(hhmm); };
    // The indexes are those of kOrderFormHead. The token comes first in the list, so an outdated
    // page is reported as such before any difference in the other pairs.
    Refusal fault = wrongValue(f, {{0, orderValue(token)},
                                   {1, orderValue(leftTicketStr)},
                                   {2, orderValue(u("中文或拼音首字母"))},
                                   {3, "0"},
                                   {4, orderValue(dateText(date))},
                                   {5, ov(t.no)},
                                   {6, ov(t.code)},
                                   {7, ov(t.from)},
                                   {8, ov(t.to)},
                                   {9, ""},
                                   {10, ""},
                                   {11, QByteArray(30, '0')},
                                   {12, time(t.start)},
                                   {13, time(t.arrive)},
                                   {14, orderValue(stationName(u(t.from)))},
                                   {15, orderValue(stationName(u(t.to)))},
                                   {16, "1"},
                                   {17, "Y"}});
    if (fault.refused())
        return fault;

    // The slot count follows the accepted list where there is one. The caller must have checked
    // the names with the same count, because the loop below indexes the form without testing its
    // size.
    const int n = accepted.isEmpty() ? passengersIn(f) : int(accepted.size());
    // One class for the whole order: this value is expected at the head of every passenger's list
    // and in every seat pair.
    const QByteArray seat = orderValue(seatCode);
    const FormPassenger own{p.name, p.idNumber, p.mobile};
    // Writes a passenger back into the slot's first list: class, "0", fare, name, paper, number,
    // mobile, "Y". Used both to test what was received and to show what was expected.
    auto lists = [&seat](const FormPassenger& x) {
        return seat + "%2C0%2C" + x.ticket.toUtf8() + "%2C" + orderValue(x.name) + "%2C" +
               x.card.toUtf8() + "%2C" + orderValue(x.cardNo) + "%2C" + orderValue(x.mobile) +
               "%2CY";
    };
    // Kind and number together identify a paper, so equal digits on two kinds are two papers. Name
    // and fare play no part.
    auto samePaper = [](const FormPassenger& a, const FormPassenger& b) {
        return a.card == b.card && a.cardNo == b.cardNo;
    };
    QList<FormPassenger> found;
    QList<Expect> expected;
    // Index of the current slot's first pair. Two passengers move it 18, 27, 36, then 38, 40 and
    // 42 over the three empty slots, which leaves it on the captcha.
    int at = int(kOrderFormHead.size());
    for (int k = 0; k < kSlots; ++k) {
        // An empty slot still sends its list, empty, and a check box of "Y"; it takes two pairs
        // instead of nine.
        if (k >= n) {
            expected.append({at, ""});
            expected.append({at + 1, "Y"});
            at += 2;
            continue;
        }
        // The passenger is read from the first list of the slot; every other pair must agree.
        const QByteArray raw = f[at].rawValue;
        const QList<QByteArray> parts = splitOnComma(raw);
        // Decodes one part, and may be called only with an index the split produced. The size test
        // below therefore stands first in its condition, ahead of part(2) and part(4).
        auto part = [&parts](int i) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(i)));
        };
        const QString shape = u("(class%2C0%2Cfare%2Cname%2Cpaper%2Cnumber%2Cmobile%2CY)");
        if (parts.size() != 8 || !kTicketCodes.contains(part(2)) || !kCardCodes.contains(part(4)))
            return refuse(u("passengerTickets"), shape.toUtf8(), raw);
        // The list's order differs from the struct's: the fare is part 2 and the paper's kind part
        // 4, but both come last here.
        const FormPassenger x{part(3), part(5), part(6), part(2), part(4)};
        // Writing the passenger back and comparing the bytes covers what was not read: the class,
        // the "0", the closing "Y" and the exact escaping of each part.
        if (lists(x) != raw)
            return refuse(u("passengerTickets"), lists(x), raw);
        // Compared place by place, so the same passengers in another order are refused too.
        if (!accepted.isEmpty() && !(x == accepted.at(k)))
            return refuse(u("passengerTickets"), lists(accepted.at(k)), raw);
        // The account's own passenger, at any fare, or one whose number its paper's kind allows.
        const bool own = x.name == p.name && x.cardNo == p.idNumber && x.mobile == p.mobile &&
                         x.card == QLatin1String("1");
        if (!own && x.name.isEmpty())
            return refuse(u("passengerTickets"), "(" + lists(x) + " with a name)", raw);
        // A child may travel on the account passenger's own paper.
        const bool ownPaper = x.card == QLatin1String("1") && x.cardNo == p.idNumber &&
                              x.ticket == QLatin1String("2");
        // The account's own passenger is exempt from the number test, so an account whose identity
        // number has no valid check character can still order.
        if (!own && !ownPaper && !validPaper(x.card, x.cardNo)) {
            Refusal bad =
                refuse(u("passengerTickets"), "(a number of paper " + x.card.toUtf8() + ")", raw);
            // Gives the refusal words of its own, so the user reads which passenger's number is
            // wrong instead of a field name.
            bad.words = u("乘车人%1的证件号码与证件类型不符，请核对！").arg(x.name);
            return bad;
        }
        found.append(x);
        // The remaining eight pairs of the slot repeat the values taken from its first list. They
        // are only noted here; wrongValue compares them after all slots are read, so faults in the
        // passengers themselves are reported first.
        const QByteArray name = orderValue(x.name);
        const QByteArray card = orderValue(x.cardNo);
        expected.append({at + 1, name + "%2C" + x.card.toUtf8() + "%2C" + card});
        expected.append({at + 2, seat});
        expected.append({at + 3, x.ticket.toUtf8()});
        expected.append({at + 4, name});
        expected.append({at + 5, x.card.toUtf8()});
        expected.append({at + 6, card});
        expected.append({at + 7, orderValue(x.mobile)});
        expected.append({at + 8, "Y"});
        at += kFilledSlotPairs;
    }
    // A paper goes once, but children may travel on the paper of an adult beside them.
    bool adult = false, child = false, student = false;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const FormPassenger& x = found[i];
        adult = adult || x.ticket == QLatin1String("1");
        child = child || x.ticket == QLatin1String("2");
        student = student || x.ticket == QLatin1String("3");
        // Compares with earlier passengers only, which visits each pair once.
        for (qsizetype j = 0; j < i; ++j) {
            if (!samePaper(found[j], x))
                continue;
            // Looks through the whole list, so the adult may stand before or after the child who
            // shares the paper.
            bool held = false;
            for (const FormPassenger& y : found)
                held = held || (samePaper(y, x) && y.ticket == QLatin1String("1"));
            // An adult and two children on one paper pass. Two adults on it fail because neither
            // is a child, and two children on it fail when no adult ticket carries that paper,
            // even with an adult on another paper in the order.
            const bool aChild =
                x.ticket == QLatin1String("2") || found[j].ticket == QLatin1String("2");
            if (!aChild || !held)
                return refuse(u("passengerTickets"), "(a number not given twice)", f[at].rawValue);
        }
    }
    // Only fare 1 counts as an adult here, so a child beside a student alone is refused as well.
    if (child && !adult) {
        Refusal alone =
            refuse(u("passengerTickets"), "(an adult ticket beside a child's)", "(children only)");
        alone.words = u(kChildAlone);
        return alone;
    }
    // Since the order has a single class, one student restricts everyone in it: an adult
    // travelling along cannot take another class in the same order.
    if (student && !kStudentClasses.contains(seatCode)) {
        Refusal dear = refuse(u("passengerTickets"), "(a student ticket in class 1 or O)", seat);
        dear.words = u(kStudentClass);
        return dear;
    }
    // The index now stands on the captcha, 35 for one passenger, and the reserve flag at 36 must
    // be "A". The captcha itself is left to the callers, which compare it with different issued
    // texts.
    expected.append({at + 1, "A"}); // after the captcha
    fault = wrongValue(f, expected);
    // The caller's list is written only on success. payOrder passes null, as it already holds the
    // passengers.
    if (!fault.refused() && read)
        *read = found;
    return fault;
}

Refusal Service::wrongSeat(const Form& f, const Train& t, const QDate& date,
                           const QString& accepted) {
    // Reads the first passenger's seat alone; orderFormFault then requires the same class of the
    // others. The names must have been checked, or the index may not exist.
    const FormField& seat = f[kSeatField];
    const SeatStock& seats = stock(t, date);
    // A class accepted earlier is binding, and the train's range of classes is not consulted
    // again.
    if (!accepted.isEmpty()) {
        if (seat.rawValue != orderValue(accepted))
            return refuse(u("passenger_1_seat"), orderValue(accepted), seat.rawValue);
        return {};
    }
    // Asks whether the train sells the class, not whether seats are left. That comes later, in
    // queueCount and confirmOrder.
    if (!seats.sellsCode(seat.value) || seat.rawValue != orderValue(seat.value)) {
        QByteArray codes;
        for (int column = 0; column < int(kSeatColumns.size()); ++column) {
            const char code = kSeatColumns[column].code;
            // Two columns can share a code, as 硬座 and 无座 do with 1, so a code already listed is
            // skipped. Columns with the codes 1, O and 1 are shown as "1 O".
            if (seats.sells(column) && !codes.contains(code))
                codes += codes.isEmpty() ? QByteArray(1, code) : QByteArray(" ") + code;
        }
        return refuse(u("passenger_1_seat"),
                      "(a class of " + QByteArray(t.code) + ": " + codes + ")", seat.rawValue);
    }
    return {};
}

// The order check: the captcha issued after "rand=" and in pair 36, the order form with its
// times unescaped, and "tFlag=dc" after it.
Answer Service::checkOrder(const RecordedRequest& r, const Form& q, Session& s) {
    const Account* p = account(s.account);
    if (!p)
        return refused(errMsg(kNotSignedIn), refuse(u("session"), "(signed in)", "(signed out)"));
    if (!s.train)
        return refused(errMsg(u("请先查询车票，再预订！")),
                       refuse(u("session"), "(an order request)", "(none)"));
    // Pair 0 of the address is the method, so exactly one more pair, the captcha, may follow.
    if (q.size() != 2 || q[1].name != "rand" || !q[1].hasValue)
        return refused(errMsg(u("验证码不能为空！")),
                       refuse(u("rand"), "rand=", q.size() > 1 ? q[1].name : "(missing)"));
    const Form f = parseForm(r.body);
    const int n = passengersIn(f);
    const int randCode = randCodeField(n);
    QList<QByteArray> names = orderFormNames(n);
    // "tFlag" follows the reserve flag, at the captcha's index plus 2, and the check alone expects
    // it; confirmOrder and payOrder use the list without it.
    names.append("tFlag");
    const Refusal badNames = wrongNames(f, names);
    if (badNames.refused())
        return refused(errMsg(u("订单信息有误：") + badNames.field), badNames);
    // Both copies of the captcha must match. When the switch forces the failure although both do,
    // the refusal names "randCode".
    if (alwaysWrongOrderCaptcha || !sameCaptcha(q[1], s.orderCaptcha) ||
        !sameCaptcha(f[randCode], s.orderCaptcha)) {
        const bool inAddress = !sameCaptcha(q[1], s.orderCaptcha);
        const Refusal why = wrongCaptcha(inAddress ? q[1] : f[randCode], s.orderCaptcha,
                                         inAddress ? u("rand") : u("randCode"));
        // A wrong answer uses the captcha up, so a new picture is needed. The refusal is built
        // before this because it quotes the issued text. A right answer leaves the captcha in
        // place, since confirmOrder compares with it again.
        s.orderCaptcha.clear();
        return refused(errMsg(u("验证码不正确！")), why);
    }
    if (s.confirmedOrder >= 0)
        return refused(errMsg(u("请不要重复提交订单！")),
                       refuse(u("session"), "(an open order)", "(the order was confirmed)"));
    // No accepted class is passed, nor an accepted list below, so a repeated check may change both
    // the class and the passengers.
    const Refusal seat = wrongSeat(f, *s.train, s.date, {});
    if (seat.refused())
        return refused(errMsg(u(kNoSuchSeat)), seat);
    const QString seatCode = f[kSeatField].value;
    QList<FormPassenger> passengers;
    Refusal fault = orderFormFault(f, *p, *s.train, s.date, s.token, s.leftTicketStr, seatCode,
                                   /*timesEscaped=*/false, {}, &passengers);
    if (!fault.refused())
        fault = wrongValue(f, {{randCode + 2, "dc"}});
    // The token is singled out first, because the remedy is another order page and not a corrected
    // field.
    if (fault.field == QString::fromLatin1(kTokenName))
        return refused(errMsg(u("页面已过期，请重新预订！")), fault);
    if (!fault.words.isEmpty())
        return refused(errMsg(fault.words), fault);
    if (fault.refused())
        return refused(errMsg(u("订单信息有误：") + fault.field), fault);
    // Stored only once the whole form has passed. From then on queueCount is held to this class
    // and confirmOrder to both; a failed repeat of the check leaves the earlier values standing.
    s.seatCode = seatCode;
    s.passengers = passengers;
    return json(u("{\"checkHuimd\":\"Y\",\"check608\":\"Y\",\"msg\":\"\",\"errMsg\":\"Y\"}"),
                "\"errMsg\":\"", 0);
}

// The queue count: the ordered train, date and stations, the class the check accepted (or any
// class the train sells) and the remaining-ticket string issued, in the address. Answered with
// the train's seats left, or sold out when the class has none.
Answer Service::queueCount(const Form& q, const Session& s) {
    if (s.account.isEmpty())
        return refused(errMsg(kNotSignedIn), refuse(u("session"), "(signed in)", "(signed out)"));
    if (!s.train)
        return refused(errMsg(u("请先查询车票，再预订！")),
                       refuse(u("session"), "(an order request)", "(none)"));
    // The 1 skips the method pair, so the values below are numbered from 1 for the date to 7 for
    // the ticket string.
    const Refusal names =
        wrongNames(q, {"train_date", "train_no", "station", "seat", "from", "to", "ticket"}, 1);
    if (names.refused())
        return refused(errMsg(u("查询参数有误：") + names.field), names);
    const Train& t = *s.train;
    // Pair 4, the class, is missing here because it is judged below by its own rule.
    const Refusal wrong = wrongValue(q, {{1, formValue(dateText(s.date))},
                                         {2, formValue(u(t.no))},
                                         {3, formValue(u(t.code))},
                                         {5, formValue(u(t.from))},
                                         {6, formValue(u(t.to))},
                                         {7, formValue(s.leftTicketStr)}});
    if (wrong.refused())
        return refused(errMsg(u("查询参数有误：") + wrong.field), wrong);
    SeatStock& seats = stock(t, s.date);
    const QString seatCode = q[4].value;
    // The conditional binds more loosely than "||": with an accepted class only the first
    // comparison applies, and without one both tests after the colon do.
    if (!s.seatCode.isEmpty() ? q[4].rawValue != formValue(s.seatCode)
                              : !seats.sellsCode(seatCode) || q[4].rawValue != formValue(seatCode))
        return refused(errMsg(u(kNoSuchSeat)),
                       refuse(u("seat"),
                              s.seatCode.isEmpty() ? QByteArray("(a class of ") + t.code + ")"
                                                   : formValue(s.seatCode),
                              q[4].rawValue));
    // Sold out can come from the switch for this train or from a stock of zero. It is a normal
    // answer in shape, with "op_1" true and an empty ticket text, but is recorded as a refusal.
    if (soldOut.contains(u(t.code)) || seats.leftForCode(seatCode) == 0)
        return refused(
            json(u("{\"countT\":0,\"count\":0,\"ticket\":\"\",\"op_1\":true,\"op_2\":false}"),
                 "\"ticket\":\"", 0),
            refuse(u("ticket"), "(tickets left)", "(sold out)"));
    // Counts the confirmed orders for the same train and day from every account, this session's
    // own included.
    int waiting = 0;
    for (const OrderRecord& o : orders) {
        if (o.trainNo == QLatin1String(t.no) && o.date == dateText(s.date))
            ++waiting;
    }
    // The ticket text is the stock as it stands now, which can differ from the snapshot the
    // request had to carry.
    return json(u("{\"countT\":0,\"count\":") + QString::number(waiting) + u(",\"ticket\":\"") +
                    seats.leftTicketStr() + u("\",\"op_1\":false,\"op_2\":false}"),
                "\"ticket\":\"", 4);
}

// The confirmation: the order form as the check sent it, but the two times with their colons
// as %3A and no "tFlag".
Answer Service::confirmOrder(const RecordedRequest& r, Session& s) {
    const Account* p = account(s.account);
    if (!p)
        return refused(errMsg(kNotSignedIn), refuse(u("session"), "(signed in)", "(signed out)"));
    if (!s.train)
        return refused(errMsg(u("请先查询车票，再预订！")),
                       refuse(u("session"), "(an order request)", "(none)"));
    const Form f = parseForm(r.body);
    // The passengers the check accepted, or as many as the form carries.
    const int n = s.passengers.isEmpty() ? passengersIn(f) : int(s.passengers.size());
    const int randCode = randCodeField(n);
    const Refusal names = wrongNames(f, orderFormNames(n));
    if (names.refused())
        return refused(errMsg(u("订单信息有误：") + names.field), names);
    // One confirmation per order request. Sending the same form twice neither takes seats nor
    // creates a second order.
    if (s.confirmedOrder >= 0)
        return refused(errMsg(u("请不要重复提交订单！")),
                       refuse(u("session"), "(an open order)", "(the order was confirmed)"));
    // Here the token is tested before the captcha, so an outdated page is reported even if the
    // captcha is wrong as well. Unlike the check, a wrong captcha is not used up here.
    if (f[0].rawValue != orderValue(s.token))
        return refused(errMsg(u("页面已过期，请重新预订！")),
                       refuse(QString::fromLatin1(kTokenName), orderValue(s.token), f[0].rawValue));
    if (alwaysWrongOrderCaptcha || !sameCaptcha(f[randCode], s.orderCaptcha))
        return refused(errMsg(u("验证码不正确！")),
                       wrongCaptcha(f[randCode], s.orderCaptcha, u("randCode")));
    const Train& t = *s.train;
    // Without an earlier check the accepted class is empty, and any class the train sells will do.
    const Refusal seat = wrongSeat(f, t, s.date, s.seatCode);
    if (seat.refused())
        return refused(errMsg(u(kNoSuchSeat)), seat);
    const QString seatCode = f[kSeatField].value;
    QList<FormPassenger> passengers;
    const Refusal fault = orderFormFault(f, *p, t, s.date, s.token, s.leftTicketStr, seatCode,
                                         /*timesEscaped=*/true, s.passengers, &passengers);
    if (!fault.words.isEmpty())
        return refused(errMsg(fault.words), fault);
    if (fault.refused())
        return refused(errMsg(u("订单信息有误：") + fault.field), fault);
    // The refusals set by switch come after the form checks, so a faulty form is still reported by
    // its own fault, and before any seat is taken.
    if (!confirmRefusal.isEmpty())
        return refused(errMsg(confirmRefusal),
                       refuse(u("account"), "(allowed to order)", confirmRefusal.toUtf8()));
    // Only a confirmation that passed everything above uses up one of the planned failures.
    if (confirmFails > 0) {
        --confirmFails;
        return refused(errMsg(u("没有足够的票!")),
                       refuse(u("ticket"), "(tickets left)", "(refused on purpose)"));
    }
    SeatStock& seats = stock(t, s.date);
    // Every passenger takes a seat of the class, or none does.
    if (soldOut.contains(u(t.code)) || seats.leftForCode(seatCode) < passengers.size())
        return refused(errMsg(u("没有足够的票!")),
                       refuse(u("ticket"), QByteArray::number(passengers.size()) + " tickets left",
                              soldOut.contains(u(t.code))
                                  ? QByteArray("(sold out)")
                                  : QByteArray::number(seats.leftForCode(seatCode)) + " left"));

    // take() is called once per passenger and its first result, an index into kSeatColumns, names
    // the order's class. The stock test above and a list of at least one passenger are what keep
    // the index from staying at -1.
    int column = -1;
    for (qsizetype i = 0; i < passengers.size(); ++i) {
        const int taken = seats.take(seatCode);
        if (column < 0)
            column = taken;
    }
    OrderRecord o;
    o.account = s.account;
    // The single fields hold the first passenger; the lists below hold all of them, the first
    // included.
    o.passengerName = passengers.first().name;
    o.passengerCardNo = passengers.first().cardNo;
    o.mobile = passengers.first().mobile;
    for (const FormPassenger& x : passengers) {
        o.passengerNames.append(x.name);
        o.passengerCardNos.append(x.cardNo);
    }
    o.trainCode = u(t.code);
    o.trainNo = u(t.no);
    o.date = dateText(s.date);
    o.fromCode = u(t.from);
    o.toCode = u(t.to);
    o.orderId = nextOrderId();
    o.seatCode = seatCode;
    o.seatClass = u(kSeatColumns[column].name);
    // What payOrder needs to check the form again. It is copied out of the session, which may have
    // moved on to another booking by then.
    OrderExtra x;
    x.train = &t;
    x.token = s.token;
    x.leftTicketStr = s.leftTicketStr;
    // Kept as it was typed; the later comparison ignores case, so either spelling passes at
    // payment.
    x.captcha = f[randCode].value;
    x.seatCode = seatCode;
    x.passengers = passengers;
    // The lower bound is included and the upper one is not, so the number has 19 digits and fits a
    // signed 64-bit integer.
    x.requestId = QRandomGenerator::global()->bounded(Q_INT64_C(1000000000000000000),
                                                      Q_INT64_C(9000000000000000000));
    // The two lists run in parallel, and one index serves both in waitTime and payOrder. An entry
    // added to or removed from one alone would pair orders with the wrong details.
    orders.append(o);
    orderExtras.append(x);
    s.confirmedOrder = int(orders.size()) - 1;
    s.waitQueries = 0;
    // After 3 reads and a delay of 2 this stores 6: reads 4 and 5 leave the order out and read 6
    // shows it.
    if (orderListedLate > 0)
        listedFromRead.insert(o.orderId, unfinishedReads + orderListedLate + 1);
    return json(u("{\"errMsg\":\"Y\"}"), "\"errMsg\":\"", 0);
}

// The wait time: still queued at the first query after a confirmation, the order number at the
// next; a failure text when the queue gave up.
Answer Service::waitTime(Session& s) {
    // The switch makes a confirmed order look unknown, so the query ends in the answer for a
    // session without one.
    const bool confirmed = !s.account.isEmpty() && s.confirmedOrder >= 0 && !waitTimeKnowsNoOrder;
    // The choice also guards the lookup: without a confirmed order the index may be -1, and a
    // fixed number is used instead.
    const QString requestId = QString::number(confirmed ? orderExtras[s.confirmedOrder].requestId
                                                        : Q_INT64_C(5815733009879711790));
    auto failed = [&](const QString& msg) {
        return json(u("{\"tourFlag\":\"dc\",\"waitTime\":-2,\"waitCount\":0,\"requestId\":") +
                        requestId + u(",\"msg\":\"") + jsonText(msg) + u("\",\"count\":0}"),
                    "\"msg\":\"", 3);
    };
    if (s.account.isEmpty())
        return refused(failed(kNotSignedIn), refuse(u("session"), "(signed in)", "(signed out)"));
    // Stands before the test for a confirmed order, so a set failure text reaches a session
    // without an order as well.
    if (!waitFailure.isEmpty())
        return refused(failed(waitFailure),
                       refuse(u("queue"), "(an order in the queue)", waitFailure.toUtf8()));
    if (!confirmed)
        return refused(json(u("{\"tourFlag\":\"dc\",\"waitTime\":-3,\"waitCount\":0,\"count\":0}"),
                            "\"waitTime\":", 1),
                       refuse(u("session"), "(a confirmed order)", "(none)"));
    // The increment follows the comparison: the first query sees 0 and is told to wait, the second
    // sees 1 and goes on to the order number, and so do all later ones until a confirmation or
    // order request resets the count.
    if (s.waitQueries++ == 0)
        return json(u("{\"tourFlag\":\"dc\",\"waitTime\":4,\"waitCount\":1,\"requestId\":") +
                        requestId + u(",\"count\":0}"),
                    "\"waitTime\":", 1);
    return json(u("{\"tourFlag\":\"dc\",\"waitTime\":-1,\"waitCount\":0,\"orderId\":\"") +
                    orders[s.confirmedOrder].orderId + u("\",\"requestId\":") + requestId +
                    u(",\"count\":0}"),
                "\"orderId\":\"", 4);
}

// The payment request: an order number this session's account was issued, and the order form
// as the check sent it (times unescaped, no "tFlag") with the captcha the confirmation used.
Answer Service::payOrder(const RecordedRequest& r, const Form& q, const Session& s) {
    const Account* p = account(s.account);
    if (!p)
        return refused(messagePage(kNotSignedIn),
                       refuse(u("session"), "(signed in)", "(signed out)"));
    if (q.size() != 2 || q[1].name != "orderSequence_no")
        return refused(messagePage(u("订单不存在！")),
                       refuse(u("orderSequence_no"),
                              "orderSequence_no=", q.size() > 1 ? q[1].name : "(missing)"));
    // The account is part of the match, so another account's order number gets the same answer as
    // one that does not exist.
    int index = -1;
    for (int i = 0; i < orders.size(); ++i) {
        if (q[1].rawValue == formValue(orders[i].orderId) && orders[i].account == s.account)
            index = i;
    }
    if (index < 0)
        return refused(messagePage(u("订单不存在！")),
                       refuse(u("orderSequence_no"),
                              s.confirmedOrder >= 0
                                  ? formValue(orders[s.confirmedOrder].orderId)
                                  : QByteArray("(an order number issued to this account)"),
                              q[1].rawValue));
    // A reference, not a copy, because the payment mark below has to reach the stored order.
    OrderRecord& o = orders[index];
    const OrderExtra& x = orderExtras[index];
    const Form f = parseForm(r.body);
    const int n = int(x.passengers.size());
    // Each step runs only if the ones before found nothing. The order matters: the later steps
    // index the form and rely on its names having been checked.
    Refusal fault = wrongNames(f, orderFormNames(n));
    // Compares with the values stored at confirmation rather than the session's, so an order can
    // still be paid after a new booking has begun.
    if (!fault.refused())
        fault = orderFormFault(
            f, *p, *x.train, QDate::fromString(o.date, QStringLiteral("yyyy-MM-dd")), x.token,
            x.leftTicketStr, x.seatCode, /*timesEscaped=*/false, x.passengers, nullptr);
    if (!fault.refused() && !sameCaptcha(f[randCodeField(n)], x.captcha))
        fault = wrongCaptcha(f[randCodeField(n)], x.captcha, u("randCode"));
    if (fault.refused())
        return refused(messagePage(u("支付请求有误：") + fault.field), fault);

    // Set once everything matches. A repeated request passes the same checks again and gets the
    // same page.
    o.paymentRequested = true;
    return html(u("网上支付"), u("<h2>订单 ") + o.orderId +
                                   u(" 已提交，请在45分钟内完成支付。</h2>\r\n"
                                     "<table class=\"order_list\">\r\n<tr><td>") +
                                   o.date + u("</td><td>") + o.trainCode + u("</td><td>") +
                                   stationName(o.fromCode) + u("—") + stationName(o.toCode) +
                                   u("</td><td>") + htmlText(o.passengerNames.join(u("、"))) +
                                   u("</td><td>待支付</td></tr>\r\n</table>"));
}

namespace {
// The class an order's seat came from; an order recorded without it shows its code's class
// (code 1: 硬座).
QString seatClassOf(const OrderRecord& o) {
    if (!o.seatClass.isEmpty())
        return o.seatClass;
    // The first column with the code wins, so this cannot tell classes that share a code apart;
    // the stored class name above can.
    for (const SeatColumn& column : kSeatColumns) {
        if (o.seatCode == QString(QLatin1Char(column.code)))
            return u(column.name);
    }
    return o.seatCode;
}
} // namespace

namespace {

// One row of the page: its cells as the spelling writes them.
QString orderRow(const QStringList& cells, OrderPageSpelling spelling) {
    QString row = u("<tr>");
    for (int i = 0; i < cells.size(); ++i) {
        // The escaped text is the default; the spellings below wrap it or replace it. Their
        // indexes count from 0: 1 is the date, 2 the train and 5 the passengers.
        QString cell = htmlText(cells[i]);
        // Writes each character as a decimal reference, so "G" becomes "&#71;". It starts from the
        // unescaped cell, as escaping first would encode the escapes too. The separator between
        // names stays a plain character.
        if (spelling == OrderPageSpelling::Entities && (i == 2 || i == 5)) {
            cell.clear();
            for (const QChar c : cells[i])
                cell += c == u'、' ? QString(c) : u("&#") + QString::number(c.unicode()) + u(";");
        } else if (spelling == OrderPageSpelling::Nbsp) {
            // The date cell ends directly in its "&nbsp;"; the other cells have a blank before it
            // and a line break after.
            cell = u("\r\n  &nbsp;") + cell + (i == 1 ? u("&nbsp;") : u(" &nbsp;\r\n"));
        } else if (spelling == OrderPageSpelling::LongDate && i == 1) {
            const QDate d = QDate::fromString(cells[i], QStringLiteral("yyyy-MM-dd"));
            // The numbers carry no leading zeros, so month 03 is written as 3月.
            cell = u("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
        } else if (spelling == OrderPageSpelling::AttributeGt && i == 2) {
            // Puts ">" inside both a double-quoted and a single-quoted attribute, where it does
            // not end the tag. A reader that cuts at the first ">" would take part of the
            // attribute for the cell's text.
            cell = u("<a href=\"/otsweb/order/trainInfo.do?code=") + cell +
                   u("&amp;go=>\" title='车次>详情'>") + cell + u("</a>");
        }
        row += u("<td>") + cell + u("</td>");
    }
    return row + u("</tr>\r\n");
}

// For the booking in progress, which has a class code but no order record yet. An unknown code is
// returned as it is.
QString seatClassName(const QString& code) {
    for (const SeatColumn& column : kSeatColumns) {
        if (code == QString(QLatin1Char(column.code)))
            return u(column.name);
    }
    return code;
}

} // namespace

// The session's unfinished orders, in the spelling set; a late order waits for its read, and a
// decoy row of the booking in progress joins them.
Answer Service::unfinishedOrders(const Session& s) {
    if (s.account.isEmpty())
        return refused(loginPage(), refuse(u("session"), "(signed in)", "(signed out)"));
    // Counted for the whole service, not per session, and only for signed-in reads. Late orders
    // and decoys are both timed by it, so a read by any session moves them on.
    const int read = ++unfinishedReads;
    // "rows" goes inside the visible table, "after" behind its end.
    QString rows, after;
    // Keeps the cells in the order of the page's headings, which orderRow relies on when it picks
    // cells by index.
    auto cellsOf = [this](const QString& number, const QString& date, const QString& train,
                          const QString& seat, const QString& from, const QString& to,
                          const QStringList& names) {
        return QStringList{number,
                           date,
                           train,
                           seat,
                           stationName(from) + u("—") + stationName(to),
                           names.join(u("、")),
                           u("待支付")};
    };
    // The booking in progress, as the check accepted it.
    if (orderPageDecoy != OrderPageDecoy::None && s.train && !s.passengers.isEmpty()) {
        QStringList names;
        for (const FormPassenger& p : s.passengers)
            names << p.name;
        const QString seat = seatClassName(s.seatCode);
        const QString date = dateText(s.date);
        // With decoyFromRead at 4, read 5 is still without the decoy and read 6 is the first to
        // carry it.
        const bool fromSecond = read >= decoyFromRead + 2;
        const QString from = u(s.train->from), to = u(s.train->to), code = u(s.train->code);
        // The row the booking would have as a real order, under a number of its own. The three
        // decoys that use it place it where a browser shows no row.
        const QStringList ours = cellsOf(u("E000000001"), date, code, seat, from, to, names);
        switch (orderPageDecoy) {
        // Appears from the first read on, unlike the other decoys, and differs from the booking in
        // nothing but its order number.
        case OrderPageDecoy::OlderOrder:
            rows += orderRow(cellsOf(u("E000000002"), date, code, seat, from, to, names),
                             orderPageSpelling);
            break;
        case OrderPageDecoy::OtherPassenger:
            if (fromSecond)
                rows += orderRow(cellsOf(u("E000000003"), date, code, seat, from, to, {u("赵六")}),
                                 orderPageSpelling);
            break;
        // A booking in 一等座 gets a row in 二等座, and a booking in any other class one in 一等座, so the
        // class differs in every case.
        case OrderPageDecoy::OtherClass:
            if (fromSecond)
                rows += orderRow(cellsOf(u("E000000004"), date, code,
                                         seat == u("一等座") ? u("二等座") : u("一等座"), from, to,
                                         names),
                                 orderPageSpelling);
            break;
        case OrderPageDecoy::InComment:
            if (fromSecond)
                rows += u("<!-- ") + orderRow(ours, orderPageSpelling) + u(" -->\r\n");
            break;
        // The row's line breaks are removed because a quoted script string may not run over a line
        // end.
        case OrderPageDecoy::InScript:
            if (fromSecond)
                rows += u("<script type=\"text/javascript\">var lastRow = '") +
                        orderRow(ours, orderPageSpelling).remove(u("\r\n")) + u("';</script>\r\n");
            break;
        case OrderPageDecoy::HiddenTable:
            if (fromSecond)
                after = u("<table class=\"order_list\" style=\"display: none\">\r\n") +
                        orderRow(ours, orderPageSpelling) + u("</table>\r\n");
            break;
        case OrderPageDecoy::None:
            break;
        }
    }
    // Real orders follow the decoys. An order without an entry in listedFromRead has the default 0
    // and shows at once. Orders with a payment request stay listed, as the mark is not looked at.
    for (const OrderRecord& o : orders) {
        if (o.account != s.account || read < listedFromRead.value(o.orderId, 0))
            continue;
        rows += orderRow(cellsOf(o.orderId, o.date, o.trainCode, seatClassOf(o), o.fromCode,
                                 o.toCode, o.passengerNames),
                         orderPageSpelling);
    }
    // The hidden table is not part of "rows", so with that decoy alone the page says there are no
    // orders and still carries the hidden row behind it.
    if (rows.isEmpty())
        rows = u("<tr><td colspan=\"7\">您没有未完成的订单。</td></tr>\r\n");
    return html(u("未完成订单"),
                u("<table class=\"order_list\">\r\n<tr><th>订单号</th><th>乘车日期</th>"
                  "<th>车次</th><th>席别</th><th>区间</th><th>旅客</th><th>状态</th></tr>\r\n") +
                    rows + u("</table>\r\n") + after);
}

} // namespace zsim::detail
