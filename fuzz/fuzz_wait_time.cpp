#include "FuzzSupport.h"

#include "base/order/OrderParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = FuzzText(data, size);
    if (const auto orderId = FindOrderId(answer))
        FUZZ_REQUIRE(orderId->size() <= 10);
    FUZZ_REQUIRE(WaitTimeMessage(answer).size() <= answer.size() + 10);
    return 0;
}
