#include "base/order/OrderParsers.h"

#include "base/net/Addresses.h"
#include "base/order/Travellers.h"
#include "base/query/SeatClass.h"
#include "base/text/TextHelpers.h"
#include "base/text/VisibleText.h"

#include <QStringList>

#include <algorithm>

namespace {

// Joins name=value pairs with '&'. Values are inserted as given.
class Form {
  public:
    Form& add(QByteArrayView name, const QString& value) {
        if (!body_.isEmpty())
            body_ += QLatin1Char('&');
        body_ += QLatin1StringView(name);
        body_ += QLatin1Char('=');
        body_ += value;
        return *this;
    }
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

std::optional<QString> textAfter(const QString& answer, const QString& marker, qsizetype skip,
                                 qsizetype length) {
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    return answer.mid(at + marker.size() + skip, length);
}

} // namespace

QString OrderRequestBody(const OrderDraft& d, const QString& fromBoxText,
                         const QString& toBoxText) {
    const DescribedTrain& t = d.train;
    Form form;
    form.add("station_train_code", E(t.StationTrainCode))
        .add("train_date", E(t.key.date))
        .fixed("seattype_num", "")
        .add("from_station_telecode", E(t.From_Station_TeleCode))
        .add("to_station_telecode", E(t.To_Station_TeleCode))
        .fixed("include_student", "00")
        .add("from_station_telecode_name", E(fromBoxText))
        .add("to_station_telecode_name", E(toBoxText))
        .add("round_train_date", E(t.key.date))
        .fixed("round_start_time_str", "00:00--24:00")
        .fixed("single_round_type", "1")
        .fixed("train_pass_type", "QB")
        .fixed("train_class_arr", "QB#D#Z#T#K#QT#")
        .fixed("start_time_str", "00:00--24:00")
        .add("lishi", E(t.LiShi))
        .add("train_start_time", E(t.Train_Start_Time))
        .add("trainno4", E(t.TrainNO4))
        .add("arrive_time", E(t.Arrive_Time))
        .add("from_station_name", E(t.From_Station_TeleCodeName))
        .add("to_station_name", E(t.To_Station_TeleCodeName))
        .add("from_station_no", E(t.From_Station_NO))
        .add("to_station_no", E(t.To_Station_NO))
        .add("ypInfoDetail", E(t.ypInfoDetail))
        .add("mmStr", E(t.mmStr))
        .add("locationCode", E(t.LocationCode));
    return Utf8PercentEncode(form.text());
}

QList<Passenger> TravellingPassengers(const OrderDraft& d) {
    if (!d.travellers.isEmpty())
        return d.travellers;
    return {d.train.asker};
}

QString OrderFormBody(const OrderDraft& d, const QString& captcha, bool escapeTimes) {
    const DescribedTrain& t = d.train;
    // The commas inside the two passenger lists are sent already percent-encoded.
    const QString comma = QStringLiteral("%2C");

    Form form;
    form.add("org.apache.struts.taglib.html.TOKEN", E(d.token))
        .add("leftTicketStr", E(d.leftTicket))
        .add("textfield", QStringLiteral("中文或拼音首字母"))
        .fixed("checkbox0", "0")
        .add("orderRequest.train_date", E(t.key.date))
        .add("orderRequest.train_no", E(t.key.trainNo))
        .add("orderRequest.station_train_code", E(t.StationTrainCode))
        .add("orderRequest.from_station_telecode", E(t.From_Station_TeleCode))
        .add("orderRequest.to_station_telecode", E(t.To_Station_TeleCode))
        .fixed("orderRequest.seat_type_code", "")
        .fixed("orderRequest.ticket_type_order_num", "")
        .fixed("orderRequest.bed_level_order_num", "000000000000000000000000000000")
        .add("orderRequest.start_time",
             escapeTimes ? UrlEscape(t.Train_Start_Time) : E(t.Train_Start_Time))
        .add("orderRequest.end_time", escapeTimes ? UrlEscape(t.Arrive_Time) : E(t.Arrive_Time))
        .add("orderRequest.from_station_name", E(t.From_Station_TeleCodeName))
        .add("orderRequest.to_station_name", E(t.To_Station_TeleCodeName))
        .fixed("orderRequest.cancel_flag", "1")
        .fixed("orderRequest.id_mode", "Y");
    // Five slots: the travelling passengers in order, the rest empty.
    const QList<Passenger> passengers = TravellingPassengers(d);
    const QString seat = E(d.seatCode);
    int slot = 0;
    for (const Passenger& p : passengers) {
        if (slot == kOrderSlots)
            break;
        const QByteArray k = QByteArray::number(++slot);
        const QString name = E(p.name);
        const QString cardNo = E(p.cardNo);
        const QString mobile = E(p.mobile);
        const QString ticket = TicketKindCode(p.ticket);
        const QString card = CardKindCode(p.card);
        form.add("passengerTickets", seat + QStringLiteral("%2C0%2C") + ticket + comma + name +
                                         comma + card + comma + cardNo + comma + mobile +
                                         QStringLiteral("%2CY"))
            .add("oldPassengers", name + comma + card + comma + cardNo)
            .add("passenger_" + k + "_seat", seat)
            .add("passenger_" + k + "_ticket", ticket)
            .add("passenger_" + k + "_name", name)
            .add("passenger_" + k + "_cardtype", card)
            .add("passenger_" + k + "_cardno", cardNo)
            .add("passenger_" + k + "_mobileno", mobile)
            .fixed("checkbox9", "Y");
    }
    for (; slot < kOrderSlots; ++slot)
        form.fixed("oldPassengers", "").fixed("checkbox9", "Y");
    form.add("randCode", E(captcha)).fixed("orderRequest.reserve_flag", "A");
    return form.text();
}

QString OrderCheckBody(const OrderDraft& d, const QString& captcha) {
    return Utf8PercentEncode(OrderFormBody(d, captcha, false) + QStringLiteral("&tFlag=dc"));
}

QString ConfirmBody(const OrderDraft& d, const QString& captcha) {
    return Utf8PercentEncode(OrderFormBody(d, captcha, true));
}

QString PaymentBody(const OrderDraft& d, const QString& captcha) {
    return Utf8PercentEncode(OrderFormBody(d, captcha, false));
}

QString OrderCheckPath(const QString& captcha) {
    return addr::OrderCheckPrefix + E(captcha);
}

QString QueueCountPath(const OrderDraft& d) {
    const DescribedTrain& t = d.train;
    return addr::QueueCountPrefix + E(t.key.date) + QStringLiteral("&train_no=") +
           E(t.key.trainNo) + QStringLiteral("&station=") + E(t.StationTrainCode) +
           QStringLiteral("&seat=") + E(d.seatCode) + QStringLiteral("&from=") +
           E(t.From_Station_TeleCode) + QStringLiteral("&to=") + E(t.To_Station_TeleCode) +
           QStringLiteral("&ticket=") + E(d.leftTicket);
}

QString PaymentPath(const QString& orderId) {
    return addr::PaymentPrefix + E(orderId);
}

OrderDraft MaskedForLog(const OrderDraft& d) {
    OrderDraft copy = d;
    auto mask = [](Passenger& p) {
        p.cardNo = MaskedNumber(p.cardNo);
        p.mobile = MaskedNumber(p.mobile);
    };
    mask(copy.train.asker);
    for (Passenger& p : copy.travellers)
        mask(p);
    return copy;
}

std::optional<QString> FindFormToken(const QString& answer) {
    return textAfter(answer, QStringLiteral("org.apache.struts.taglib.html.TOKEN\" value=\""), 0,
                     32);
}

LeftTicketFind FindLeftTicket(const QString& answer) {
    LeftTicketFind found;
    // Ten characters (a line break, a blank and `value="`) separate the marker from the value.
    const auto value =
        textAfter(answer, QStringLiteral("name=\"leftTicketStr\" id=\"left_ticket\""), 10, 40);
    if (value) {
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
    return textAfter(answer, QStringLiteral("orderId\":\""), 0, 10);
}

QString WaitTimeMessage(const QString& answer) {
    return ExtractBetween(answer, QStringLiteral("msg\":\""), QStringLiteral("\""));
}

QStringList UnfinishedOrders::numbers() const {
    QStringList out;
    for (const UnfinishedOrder& order : orders)
        out << order.orderNumber;
    return out;
}

UnfinishedOrders ParseUnfinishedOrders(const QString& page) {
    UnfinishedOrders result;
    int number = -1, date = -1, train = -1, seat = -1, people = -1;
    auto column = [](const QStringList& cells, std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            const qsizetype at = cells.indexOf(QString::fromUtf16(name));
            if (at >= 0)
                return int(at);
        }
        return -1;
    };
    for (const QStringList& cells : VisibleTableRows(page)) {
        if (!result.readable) {
            number = column(cells, {u"订单号"});
            date = column(cells, {u"乘车日期", u"出发日期"});
            train = column(cells, {u"车次"});
            seat = column(cells, {u"席别"});
            people = column(cells, {u"旅客", u"乘车人", u"乘客"});
            result.readable = number >= 0 && date >= 0 && train >= 0 && seat >= 0 && people >= 0;
            continue;
        }
        const int needed = std::max({number, date, train, seat, people});
        if (cells.size() <= needed)
            continue; // "您没有未完成的订单。" and the like
        const QString shownDate = NormalizedDate(cells[date]);
        UnfinishedOrder order{cells[number], shownDate.isEmpty() ? cells[date] : shownDate,
                              cells[train], cells[seat], cells[people]};
        if (!order.orderNumber.isEmpty())
            result.orders << order;
    }
    return result;
}

namespace {

// "G1001", "G1001次", "g 1001" name the same train.
QString trainOf(const QString& cell) {
    QString code;
    for (const QChar c : cell) {
        if (!c.isSpace())
            code += c.toUpper();
    }
    if (code.endsWith(u'次'))
        code.chop(1);
    return code;
}

struct ListedPassenger {
    QString name, number;
};

// "张三、李四", "张三(4301**********1234)，李四" and the like.
QList<ListedPassenger> listedPassengers(const QString& cell) {
    QList<ListedPassenger> out;
    QString entry;
    auto finish = [&] {
        QString text = entry.trimmed();
        entry.clear();
        if (text.isEmpty())
            return;
        ListedPassenger p;
        qsizetype open = text.indexOf(u'(');
        if (open < 0)
            open = text.indexOf(u'（');
        if (open >= 0) {
            qsizetype close = text.indexOf(u')', open);
            if (close < 0)
                close = text.indexOf(u'）', open);
            p.number = text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
            p.name = text.left(open).trimmed();
        } else {
            // A name, then its number after a blank.
            const qsizetype blank = text.lastIndexOf(u' ');
            const QString tail = blank < 0 ? QString() : text.mid(blank + 1);
            const bool numberLike =
                tail.size() >= 4 && std::all_of(tail.begin(), tail.end(), [](QChar c) {
                    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'X' || c == u'x';
                });
            p.name = numberLike ? text.left(blank).trimmed() : text;
            p.number = numberLike ? tail : QString();
        }
        out << p;
    };
    bool inNumber = false;
    for (const QChar c : cell) {
        if (c == u'(' || c == u'（')
            inNumber = true;
        else if (c == u')' || c == u'）')
            inNumber = false;
        if (!inNumber &&
            (c == u'、' || c == u',' || c == u'，' || c == u';' || c == u'；' || c == u'/')) {
            finish();
            continue;
        }
        entry += c;
    }
    finish();
    return out;
}

// A number as the page shows it: whole, masked with "*" where it hides characters, or only its
// last characters (after "…" or nothing).
bool numberShows(QString shown, const QString& cardNo) {
    while (shown.startsWith(u'…') || shown.startsWith(u'.'))
        shown.remove(0, 1);
    if (shown.isEmpty())
        return true;
    if (shown.size() > cardNo.size())
        return false;
    const QString end = cardNo.right(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != u'*' && shown[i].toUpper() != end[i].toUpper())
            return false;
    }
    return true;
}

} // namespace

bool SamePassengers(const QString& cell, const QList<Passenger>& travellers) {
    const QList<ListedPassenger> listed = listedPassengers(cell);
    if (listed.size() != travellers.size())
        return false;
    QList<bool> used(listed.size(), false);
    for (const Passenger& traveller : travellers) {
        bool found = false;
        for (qsizetype i = 0; i < listed.size() && !found; ++i) {
            if (!used[i] && listed[i].name == traveller.name &&
                numberShows(listed[i].number, traveller.cardNo)) {
                used[i] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

std::optional<UnfinishedOrder> FindLostOrder(const UnfinishedOrders& list,
                                             const LostOrderQuery& q) {
    for (const UnfinishedOrder& order : list.orders) {
        if (q.baseline.contains(order.orderNumber) || q.known.contains(order.orderNumber))
            continue;
        if (trainOf(order.trainCode) != trainOf(q.trainCode) || order.date != q.date)
            continue;
        if (q.seatCode.isEmpty() || SeatClassCode(order.seatClass) != q.seatCode)
            continue;
        if (SamePassengers(order.passengers, q.passengers))
            return order;
    }
    return std::nullopt;
}
