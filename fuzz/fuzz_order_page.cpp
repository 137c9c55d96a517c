/*
 * Runs the order page parsers over one decoded input and requires bounded results, with no message
 * once the left-ticket marker was found.
 */
#include "FuzzSupport.h"

#include "order/OrderParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString page = FuzzText(data, size);
    if (const auto token = FindFormToken(page))
        FUZZ_REQUIRE(token->size() <= 32);
    const LeftTicketFind left = FindLeftTicket(page);
    FUZZ_REQUIRE(left.value.size() <= 40);
    FUZZ_REQUIRE(!left.markerFound || left.message.isEmpty());
    FUZZ_REQUIRE(OrderRequestMessage(page).size() <= page.size() + 10);
    return 0;
}
