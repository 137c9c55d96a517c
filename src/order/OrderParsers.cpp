/*
 * Turns a booking into request bodies and paths, and picks values out of the service's answers by
 * plain text search. For a body, values are escaped one by one, Form joins them into pairs, and
 * the finished text is percent-encoded as a whole. The check, confirm and payment bodies share
 * OrderFormBody and differ only in how times are escaped and in one extra pair.
 * ParseUnfinishedOrders turns a page into a list that FindLostOrder can search. No function keeps
 * state between calls.
 */
#include "order/OrderParsers.h"

#include "net/Addresses.h"
#include "order/Travellers.h"
#include "text/TextHelpers.h"

#include <QStringList>

#include <algorithm>

namespace {

// Joins name=value pairs with '&'. Values are inserted as given.
class Form {
  public:
    // The caller escapes the value first: a raw '&' in it would start a new pair. Adding a=1 and
    // then b=2 gives a=1&b=2, the separator going in only when something is already there.
    Form& add(QByteArrayView name, const QString& value) {
        if (!body_.isEmpty())
            body_ += QLatin1Char('&');
        body_ += QLatin1StringView(name);
        body_ += QLatin1Char('=');
        body_ += value;
        return *this;
    }
    // For constants in Latin-1 that need no escaping. Other text has to go through add as a
    // QString, as the textfield pair does.
    Form& fixed(QByteArrayView name, const char* value) {
        return add(name, QLatin1StringView(value));
    }
    const QString& text() const { return body_; }

  private:
    QString body_;
};

QString E(const QString& value) {
    return EscapeFormValue(value);
}

// Takes characters by count and does not look for a closing quote. If the answer ends early the
// result is shorter or even empty, so a returned value proves only that the marker was there.
std::optional<QString> textAfter(const QString& answer, const QString& marker, qsizetype skip,
                                 qsizetype length) {
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    return answer.mid(at + marker.size() + skip, length);
}

} // namespace

QString OrderRequestBody(const BookingContext& c, const QString& fromBoxText,
                         const QString& toBoxText) {
    Form form;
    // Pairs go out in the order of these calls. TrainDate is sent twice, as train_date and as
    // round_train_date.
    form.add("station_train_code", E(c.StationTrainCode))
        .add("train_date", E(c.TrainDate))
        .fixed("seattype_num", "")
        .add("from_station_telecode", E(c.From_Station_TeleCode))
        .add("to_station_telecode", E(c.To_Station_TeleCode))
        .fixed("include_student", "00")
        .add("from_station_telecode_name", E(fromBoxText))
        .add("to_station_telecode_name", E(toBoxText))
        .add("round_train_date", E(c.TrainDate))
        .fixed("round_start_time_str", "00:00--24:00")
        .fixed("single_round_type", "1")
        .fixed("train_pass_type", "QB")
        .fixed("train_class_arr", "QB#D#Z#T#K#QT#")
        .fixed("start_time_str", "00:00--24:00")
        .add("lishi", E(c.LiShi))
        .add("train_start_time", E(c.Train_Start_Time))
        .add("trainno4", E(c.TrainNO4))
        .add("arrive_time", E(c.Arrive_Time))
        .add("from_station_name", E(c.From_Station_TeleCodeName))
        .add("to_station_name", E(c.To_Station_TeleCodeName))
        .add("from_station_no", E(c.From_Station_NO))
        .add("to_station_no", E(c.To_Station_NO))
        .add("ypInfoDetail", E(c.ypInfoDetail))
        .add("mmStr", E(c.mmStr))
        .add("locationCode", E(c.LocationCode));
    return Utf8PercentEncode(form.text());
}

QList<Passenger> TravellingPassengers(const BookingContext& c) {
    if (!c.Passengers.isEmpty())
        return c.Passengers;
    // The result therefore has at least one entry, even if its fields are empty, and OrderFormBody
    // fills at least the first slot.
    return {{c.PassEngerName, c.PassEngerCardNO, c.MobileNO}};
}

// Returns the form before percent-encoding so that OrderCheckBody can still append its own pair;
// each caller has to encode the result once.
QString OrderFormBody(const BookingContext& c, const QString& captcha, bool escapeTimes) {
    // The commas inside the two passenger lists are sent already percent-encoded.
    const QString comma = QStringLiteral("%2C");

    Form form;
    form.add("org.apache.struts.taglib.html.TOKEN", E(c.Token))
        .add("leftTicketStr", E(c.LeftTicketStr))
        .add("textfield", QStringLiteral("中文或拼音首字母"))
        .fixed("checkbox0", "0")
        .add("orderRequest.train_date", E(c.TrainDate))
        .add("orderRequest.train_no", E(c.TrainNO))
        .add("orderRequest.station_train_code", E(c.StationTrainCode))
        .add("orderRequest.from_station_telecode", E(c.From_Station_TeleCode))
        .add("orderRequest.to_station_telecode", E(c.To_Station_TeleCode))
        .fixed("orderRequest.seat_type_code", "")
        .fixed("orderRequest.ticket_type_order_num", "")
        .fixed("orderRequest.bed_level_order_num", "000000000000000000000000000000")
        .add("orderRequest.start_time",
             escapeTimes ? UrlEscape(c.Train_Start_Time) : E(c.Train_Start_Time))
        .add("orderRequest.end_time", escapeTimes ? UrlEscape(c.Arrive_Time) : E(c.Arrive_Time))
        .add("orderRequest.from_station_name", E(c.From_Station_TeleCodeName))
        .add("orderRequest.to_station_name", E(c.To_Station_TeleCodeName))
        .fixed("orderRequest.cancel_flag", "1")
        .fixed("orderRequest.id_mode", "Y");
    // Five slots: the travelling passengers in order, the rest empty.
    const QList<Passenger> passengers = TravellingPassengers(c);
    // Counts the slots filled so far, and the padding loop carries on from it. With two passengers
    // it ends at 2, and three empty slots follow.
    int slot = 0;
    for (const Passenger& p : passengers) {
        // Passengers beyond the last slot are left out of the form.
        if (slot == kOrderSlots)
            break;
        // The increment comes first, so field names count from 1: the first passenger gets
        // passenger_1_seat.
        const QByteArray k = QByteArray::number(++slot);
        const QString name = E(p.name);
        const QString cardNo = E(p.cardNo);
        const QString mobile = E(p.mobile);
        // For seat S, name N, card C and mobile M this gives S%2C0%2C1%2CN%2C1%2CC%2CM%2CY, and
        // oldPassengers gives N%2C1%2CC. The order of the parts carries their meaning, as nothing
        // else labels them.
        form.add("passengerTickets", E(c.SeatTypeCode) + QStringLiteral("%2C0%2C1%2C") + name +
                                         comma + QStringLiteral("1") + comma + cardNo + comma +
                                         mobile + QStringLiteral("%2CY"))
            .add("oldPassengers", name + comma + QStringLiteral("1") + comma + cardNo)
            .add("passenger_" + k + "_seat", E(c.SeatTypeCode))
            .fixed("passenger_" + k + "_ticket", "1")
            .add("passenger_" + k + "_name", name)
            .fixed("passenger_" + k + "_cardtype", "1")
            .add("passenger_" + k + "_cardno", cardNo)
            .add("passenger_" + k + "_mobileno", mobile)
            .fixed("checkbox9", "Y");
    }
    // An empty slot sends two pairs where a filled one sends nine, which is why each further
    // passenger adds seven.
    for (; slot < kOrderSlots; ++slot)
        form.fixed("oldPassengers", "").fixed("checkbox9", "Y");
    form.add("randCode", E(captcha)).fixed("orderRequest.reserve_flag", "A");
    return form.text();
}

QString OrderCheckBody(const BookingContext& c, const QString& captcha) {
    // The extra pair is joined on before encoding, so it goes through the same step as the rest.
    return Utf8PercentEncode(OrderFormBody(c, captcha, false) + QStringLiteral("&tFlag=dc"));
}

QString ConfirmBody(const BookingContext& c, const QString& captcha) {
    // The only body that asks for URL-escaped times.
    return Utf8PercentEncode(OrderFormBody(c, captcha, true));
}

QString PaymentBody(const BookingContext& c, const QString& captcha) {
    return Utf8PercentEncode(OrderFormBody(c, captcha, false));
}

QString OrderCheckPath(const QString& captcha) {
    return addr::OrderCheckPrefix + E(captcha);
}

QString QueueCountPath(const BookingContext& c) {
    // The date follows the prefix directly, so the prefix has to end exactly where that value
    // begins. The same holds for OrderCheckPath and PaymentPath.
    return addr::QueueCountPrefix + E(c.TrainDate) + QStringLiteral("&train_no=") + E(c.TrainNO) +
           QStringLiteral("&station=") + E(c.StationTrainCode) + QStringLiteral("&seat=") +
           E(c.SeatTypeCode) + QStringLiteral("&from=") + E(c.From_Station_TeleCode) +
           QStringLiteral("&to=") + E(c.To_Station_TeleCode) + QStringLiteral("&ticket=") +
           E(c.LeftTicketStr);
}

QString PaymentPath(const QString& orderId) {
    return addr::PaymentPrefix + E(orderId);
}

// Masks both the single passenger's fields and the list, since TravellingPassengers may take an
// order's passengers from either.
BookingContext MaskedForLog(const BookingContext& c) {
    BookingContext copy = c;
    copy.PassEngerCardNO = MaskedNumber(c.PassEngerCardNO);
    copy.MobileNO = MaskedNumber(c.MobileNO);
    // The loop changes the copy's own list; the caller's context keeps the full numbers that the
    // request bodies need.
    for (Passenger& p : copy.Passengers) {
        p.cardNo = MaskedNumber(p.cardNo);
        p.mobile = MaskedNumber(p.mobile);
    }
    return copy;
}

std::optional<QString> FindFormToken(const QString& answer) {
    // The marker runs up to the opening quote of the value, so nothing has to be skipped.
    return textAfter(answer, QStringLiteral("org.apache.struts.taglib.html.TOKEN\" value=\""), 0,
                     32);
}

LeftTicketFind FindLeftTicket(const QString& answer) {
    LeftTicketFind found;
    // Ten characters (a line break, a blank and `value="`) separate the marker from the value.
    const auto value =
        textAfter(answer, QStringLiteral("name=\"leftTicketStr\" id=\"left_ticket\""), 10, 40);
    if (value) {
        // Kept apart from the value so that a caller can tell a marker followed by nothing from a
        // page without the marker.
        found.markerFound = true;
        found.value = *value;
    } else {
        found.message =
            ExtractBetween(answer, QStringLiteral("var message = \""), QStringLiteral("\""));
    }
    return found;
}

QString OrderRequestMessage(const QString& answer) {
    return ExtractBetween(answer, QStringLiteral("var message ="), QStringLiteral("\""));
}

std::optional<QString> FindOrderId(const QString& answer) {
    // In orderId":"E123456789" the marker is ten characters long and the ten after it are
    // E123456789.
    return textAfter(answer, QStringLiteral("orderId\":\""), 0, 10);
}

QString WaitTimeMessage(const QString& answer) {
    return ExtractBetween(answer, QStringLiteral("msg\":\""), QStringLiteral("\""));
}

namespace {

// The text of one cell: tags dropped, the common entities undone, blanks trimmed.
QString cellText(QStringView html) {
    QString out;
    // The output cannot outgrow the input, as tags are dropped and each entity is replaced by a
    // single character.
    out.reserve(html.size());
    bool inTag = false;
    for (const QChar c : html) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    // Entities are undone after the tags are gone, so a decoded '<' is not taken for a tag. The
    // ampersand comes last: &amp;lt; ends as &lt;, whereas decoding it first would turn it into
    // '<'.
    static const std::pair<const char16_t*, const char16_t*> entities[] = {
        {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&quot;", u"\""}, {u"&#39;", u"'"}, {u"&amp;", u"&"}};
    for (const auto& [from, to] : entities)
        out.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    return out.trimmed();
}

// The cells of one row ("<tr…>…" up to the next row), th and td alike.
QStringList rowCells(QStringView row) {
    QStringList cells;
    // End of the last cell read; openings before it are used up.
    qsizetype at = 0;
    // Each kind of opening is looked for again only once passed, so a row is read in one sweep.
    qsizetype td = row.indexOf(u"<td", 0, Qt::CaseInsensitive);
    qsizetype th = row.indexOf(u"<th", 0, Qt::CaseInsensitive);
    for (;;) {
        // A negative position means that no further opening of this kind exists, so it is not
        // searched for again.
        if (td >= 0 && td < at)
            td = row.indexOf(u"<td", at, Qt::CaseInsensitive);
        if (th >= 0 && th < at)
            th = row.indexOf(u"<th", at, Qt::CaseInsensitive);
        // Takes the earlier of the two openings, which keeps mixed th and td cells in page order;
        // negative when neither is left.
        const qsizetype open = td < 0 ? th : (th < 0 ? td : std::min(td, th));
        if (open < 0)
            break;
        const qsizetype start = row.indexOf(u'>', open);
        if (start < 0)
            break;
        // Matches the end of a td or th, but also of the row or table, so a last cell without its
        // own closing tag still ends there.
        qsizetype end = row.indexOf(u"</t", start, Qt::CaseInsensitive);
        if (end < 0)
            end = row.size();
        // For <td>G1</td> start is 3 and end is 6, so two characters from position 4 are taken:
        // G1.
        cells << cellText(row.mid(start + 1, end - start - 1));
        // The end lies beyond the opening just read, so each round moves forward and the loop
        // finishes.
        at = end;
    }
    return cells;
}

} // namespace

UnfinishedOrders ParseUnfinishedOrders(const QString& page) {
    UnfinishedOrders result;
    const QStringView text(page);
    // A value of -1 marks a column not found, as indexOf reports it. Number, date and train are
    // required; seat and people may be missing.
    int number = -1, date = -1, train = -1, seat = -1, people = -1;
    qsizetype at = text.indexOf(u"<tr", 0, Qt::CaseInsensitive);
    while (at >= 0) {
        // Searching from three characters on steps past this row's own opening. The last row runs
        // to the end of the page.
        const qsizetype next = text.indexOf(u"<tr", at + 3, Qt::CaseInsensitive);
        const QStringList cells = rowCells(text.mid(at, (next < 0 ? text.size() : next) - at));
        // Moved on before the checks below, so that each continue goes to the next row instead of
        // repeating this one.
        at = next;
        if (!result.readable) {
            // A heading has to equal the whole trimmed cell. Rows are tried until one names the
            // three required columns; that row becomes the header and those after it are read as
            // data.
            number = int(cells.indexOf(QStringLiteral("订单号")));
            date = int(cells.indexOf(QStringLiteral("乘车日期")));
            train = int(cells.indexOf(QStringLiteral("车次")));
            seat = int(cells.indexOf(QStringLiteral("席别")));
            people = int(cells.indexOf(QStringLiteral("旅客")));
            result.readable = number >= 0 && date >= 0 && train >= 0;
            continue;
        }
        // The highest required column decides: with columns 0, 1 and 2 a row needs three cells, so
        // a single cell spanning the table is passed over.
        const int needed = std::max({number, date, train});
        if (cells.size() <= needed)
            continue; // "您没有未完成的订单。" and the like
        // The values follow the member order of UnfinishedOrder, so reordering that struct means
        // reordering them here. A missing optional cell becomes an empty string.
        UnfinishedOrder order{cells[number], cells[date], cells[train],
                              seat >= 0 && seat < cells.size() ? cells[seat] : QString(),
                              people >= 0 && people < cells.size() ? cells[people] : QString()};
        if (!order.orderNumber.isEmpty())
            result.orders << order;
    }
    return result;
}

// Returns the first match in page order. Dates and train codes are compared as text, so the
// caller's must be written the way the page writes them. An unreadable page also gives nullopt;
// only list.readable tells that from an order that is not listed.
std::optional<UnfinishedOrder> FindLostOrder(const UnfinishedOrders& list, const QString& trainCode,
                                             const QString& date, const QStringList& knownNumbers) {
    for (const UnfinishedOrder& order : list.orders) {
        if (order.trainCode == trainCode && order.date == date &&
            !knownNumbers.contains(order.orderNumber))
            return order;
    }
    return std::nullopt;
}
