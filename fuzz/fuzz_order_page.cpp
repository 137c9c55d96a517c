#include "FuzzSupport.h"

#include "base/order/OrderParsers.h"
#include "base/text/VisibleText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString page = FuzzText(data, size);
    if (const auto token = FindFormToken(page))
        FUZZ_REQUIRE(token->size() <= 32);
    const LeftTicketFind left = FindLeftTicket(page);
    FUZZ_REQUIRE(left.value.size() <= 40);
    FUZZ_REQUIRE(!left.markerFound || left.message.isEmpty());
    FUZZ_REQUIRE(OrderRequestMessage(page).size() <= page.size() + 10);

    // The unfinished orders: only rows of a readable table, each with its number; the lost order,
    // when found, is one of them, never one of the baseline.
    const UnfinishedOrders list = ParseUnfinishedOrders(page);
    FUZZ_REQUIRE(list.readable || list.orders.isEmpty());
    for (const UnfinishedOrder& order : list.orders)
        FUZZ_REQUIRE(!order.orderNumber.isEmpty());
    const LostOrderQuery query{
        QStringLiteral("G6011"),
        QStringLiteral("2026-12-19"),
        QStringLiteral("O"),
        {{QStringLiteral("王小明"), QStringLiteral("11010519491231002X"), QString()}},
        list.numbers().mid(0, 1),
        {}};
    if (const auto found = FindLostOrder(list, query)) {
        FUZZ_REQUIRE(list.numbers().contains(found->orderNumber));
        FUZZ_REQUIRE(!query.baseline.contains(found->orderNumber));
    }
    const QString date = NormalizedDate(page);
    FUZZ_REQUIRE(date.isEmpty() || date.size() == 10);
    FUZZ_REQUIRE(CollapsedBlanks(DecodeHtmlEntities(page)).size() <= page.size());
    return 0;
}
