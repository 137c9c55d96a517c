#include "FuzzSupport.h"

#include "base/login/LoginParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SeedParse parsed = ParseLoginSeedText(FuzzText(data, size));
    for (const QChar ch : parsed.seed)
        FUZZ_REQUIRE(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'));
    FUZZ_REQUIRE(!parsed.failed || parsed.seed.isEmpty());
    return 0;
}
