#include "FuzzSupport.h"

#include "base/query/QueryParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TrainStringParse parsed = ParseTrainString(FuzzText(data, size));
    FUZZ_REQUIRE(parsed.parts.size() <= 14);
    FUZZ_REQUIRE(parsed.found || (parsed.parts.isEmpty() && !parsed.failed));
    FUZZ_REQUIRE(parsed.failed == (parsed.found && parsed.parts.size() < 14));
    return 0;
}
