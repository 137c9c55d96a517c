#include "FuzzSupport.h"

#include "base/login/LoginParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const AccountDetails details = ParseAccountDetails(FuzzText(data, size));
    // Reading stops at the first value it cannot read.
    FUZZ_REQUIRE(details.name || !details.cardNo);
    FUZZ_REQUIRE(details.cardNo || !details.mobile);
    FUZZ_REQUIRE(details.ok == details.mobile.has_value());
    return 0;
}
