#pragma once

#include "base/booking/Order.h"
#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/order/Travellers.h"
#include "base/query/SeatClass.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class WebExchange;

// An order ready to be requested, or the words that say why none can be.
struct DraftedOrder {
    std::optional<OrderDraft> draft;
    QString refusal;           // when there is no draft
    bool classMissing = false; // the refusal asks for a class: its box is the one to fix
};

// 预定's order of `train` in class `seat` for the ticked `travellers` (the account's row
// travelling as the remaining-ticket query asked for it). Refused, before anything is sent,
// without a class or a traveller, for more than an order carries, for the kinds the service
// refuses (see OrderKindsProblem) and for a class that shows fewer seats than travellers. The token
// and ticket string are `previous`'s until the order page gives others.
DraftedOrder DraftOrder(const DescribedTrain& train, const SeatChoice& seat,
                        const QList<Traveller>& travellers, const OrderDraft& previous);

// What an order page said of a draft.
struct OrderPage {
    // The service refused the request: `notice` says why, and the draft is as it went.
    bool refused = false;
    // With the page's token (a page without one keeps the last) and remaining-ticket string.
    OrderDraft draft;
    // The page gave the remaining-ticket string: the order can be checked and confirmed.
    bool ready = false;
    // What the traveller is told when the page is not ready; "" for nothing.
    QString notice;
};

OrderPage ReadOrderPage(OrderDraft draft, const QString& page);

// Sends the order request of `draft`, with the route boxes' names, and reads the page it leads
// to; nullopt when no page came.
QCoro::Task<std::optional<OrderPage>> SendOrderRequest(WebExchange& exchange, QString baseAddress,
                                                       OrderDraft draft, RouteChoice route);
