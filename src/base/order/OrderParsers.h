#pragma once

#include "base/booking/Order.h"
#include "base/booking/Passenger.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Builders of the ordering requests and readers of their answers. They only compute: the
// caller stores the results, shows notices and logs.

// The order request's 25 pairs, values escaped, then UTF-8 percent-encoded as a whole. The
// station names are those the route boxes show, which need not be the train's own.
QString OrderRequestBody(const OrderDraft& d, const QString& fromBoxText, const QString& toBoxText);

// The order form's passenger slots.
constexpr int kOrderSlots = 5;

// The passengers an order carries, in slot order: the draft's travellers, or without any the
// passenger the remaining-ticket query went out for.
QList<Passenger> TravellingPassengers(const OrderDraft& d);

// The order form (37 pairs with one passenger, seven more for each further one), before its UTF-8
// percent-encoding. With `escapeTimes` the departure and arrival times go out URL-escaped, as the
// confirmation sends them. Each passenger's ticket and card kind go as their codes.
QString OrderFormBody(const OrderDraft& d, const QString& captcha, bool escapeTimes);

QString OrderCheckBody(const OrderDraft& d, const QString& captcha);
QString ConfirmBody(const OrderDraft& d, const QString& captcha);
QString PaymentBody(const OrderDraft& d, const QString& captcha);

// Paths after the base address, with their values escaped.
QString OrderCheckPath(const QString& captcha);
QString QueueCountPath(const OrderDraft& d);
QString PaymentPath(const QString& orderId);

// A copy fit for the log: every identity-card and mobile number keeps only its last four
// characters.
OrderDraft MaskedForLog(const OrderDraft& d);

// The (up to) 32 characters after the form-token marker of the order page; nullopt without it.
std::optional<QString> FindFormToken(const QString& answer);

struct LeftTicketFind {
    bool markerFound = false;
    QString value;   // up to 40 characters, ten characters after the marker
    QString message; // the service's message, looked for only when the marker is missing
};

LeftTicketFind FindLeftTicket(const QString& answer);

// The refusal message that an order page may carry; "" lets the page be read.
QString OrderRequestMessage(const QString& answer);

// The (up to) 10 characters of the order number in a wait-time answer; nullopt without it.
std::optional<QString> FindOrderId(const QString& answer);

// The failure message of a wait-time answer, or "".
QString WaitTimeMessage(const QString& answer);

// One row of the unfinished-orders page, as a browser shows it.
struct UnfinishedOrder {
    QString orderNumber;
    QString date; // yyyy-MM-dd when the cell holds a date, else the cell's text
    QString trainCode, seatClass, passengers;
};
struct UnfinishedOrders {
    bool readable = false; // the page held the orders table (maybe empty)
    QList<UnfinishedOrder> orders;
    QStringList numbers() const;
};
// Reads the table whose header names 订单号, 乘车日期, 车次, 席别 and 旅客; columns are found by
// their header, so an added or moved column changes nothing. Only what the page shows counts:
// rows in comments, scripts or hidden elements are not read.
UnfinishedOrders ParseUnfinishedOrders(const QString& page);

// What tells this booking's order from any other.
struct LostOrderQuery {
    QString trainCode;
    QString date; // yyyy-MM-dd
    QString seatCode;
    QList<Passenger> passengers; // the ticked travellers
    QStringList baseline;        // numbers listed before the confirmation left
    QStringList known;           // numbers of orders taken in this run
};

// The passengers' cell names exactly these travellers: each once, nobody else; an identity
// number the cell shows (masked with "*" or whole) must be the traveller's.
bool SamePassengers(const QString& cell, const QList<Passenger>& travellers);

// The listed order that is this booking's: a row not in the baseline nor known, of this train,
// date and class, whose passengers are exactly the travellers; nullopt when none is.
std::optional<UnfinishedOrder> FindLostOrder(const UnfinishedOrders& list,
                                             const LostOrderQuery& query);
