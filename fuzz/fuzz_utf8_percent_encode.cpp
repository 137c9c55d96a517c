#include "FuzzSupport.h"

#include "base/text/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString encoded = Utf8PercentEncode(FuzzText(data, size));
    for (const QChar ch : encoded)
        FUZZ_REQUIRE(ch.unicode() < 0x80);
    return 0;
}
