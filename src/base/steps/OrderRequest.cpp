#include "base/steps/OrderRequest.h"

#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"

DraftedOrder DraftOrder(const DescribedTrain& train, const SeatChoice& seat,
                        const QList<Traveller>& travellers, const OrderDraft& previous) {
    // Without a class nothing is sent: an order always names the class it books.
    if (seat.code.isEmpty())
        return {std::nullopt, QStringLiteral("请选择席别！"), true};
    QList<Passenger> travelling;
    // The account's passenger goes as the remaining-ticket query took it from its boxes, with
    // the fare chosen on its row.
    for (const Traveller& t : travellers) {
        Passenger p = t.account ? train.asker : t.who;
        p.ticket = t.who.ticket;
        travelling.append(p);
    }
    auto refused = [](const QString& why) { return DraftedOrder{std::nullopt, why}; };
    if (travelling.isEmpty())
        return refused(QStringLiteral("请至少勾选一位乘车人！"));
    if (travelling.size() > kMaxTravellers)
        return refused(QStringLiteral("一张订单最多%1位乘客！").arg(kMaxTravellers));
    const QString kinds = OrderKindsProblem(travelling, seat.code);
    if (!kinds.isEmpty())
        return refused(kinds);
    // A class whose count is below the party cannot seat them together.
    if (SeatCellShowsFewer(seat.cell, int(travelling.size())))
        return refused(QStringLiteral("%1只剩%2张，不够%3位乘车人，请另选席别或车次！")
                           .arg(seat.name, seat.cell.trimmed())
                           .arg(travelling.size()));
    return {
        OrderDraft{train, seat.code, seat.name, travelling, previous.token, previous.leftTicket},
        QString()};
}

OrderPage ReadOrderPage(OrderDraft draft, const QString& page) {
    OrderPage read;
    const QString message = OrderRequestMessage(page);
    if (!message.isEmpty()) {
        read.refused = true;
        read.notice = message;
        read.draft = std::move(draft);
        return read;
    }
    const std::optional<QString> token = FindFormToken(page);
    if (token && !token->isEmpty())
        draft.token = *token;
    const LeftTicketFind found = FindLeftTicket(page);
    if (!found.markerFound)
        read.notice = found.message.isEmpty() ? QStringLiteral("预订车票失败！") : found.message;
    else if (!found.value.isEmpty()) {
        draft.leftTicket = found.value;
        read.ready = true;
    }
    read.draft = std::move(draft);
    return read;
}

QCoro::Task<std::optional<OrderPage>> SendOrderRequest(WebExchange& exchange, QString baseAddress,
                                                       OrderDraft draft, RouteChoice route) {
    const WebRequest request{baseAddress + addr::OrderRequest, QStringLiteral("POST"),
                             OrderRequestBody(draft, route.fromName, route.toName),
                             addr::RefererPrefix + baseAddress + addr::QueryInitReferer,
                             addr::FormContentTypeLine};
    const WebAnswer answer = co_await exchange.SendWebRequest(
        request, {QStringLiteral("订票请求"), RetryOwner::Order, true});
    if (!answer.completed())
        co_return std::nullopt;
    co_return ReadOrderPage(std::move(draft), answer.text);
}
