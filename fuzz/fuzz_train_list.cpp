#include "FuzzSupport.h"

#include "base/query/QueryParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TrainListParse parsed = ParseTrainList(FuzzText(data, size));
    FUZZ_REQUIRE(!parsed.failed || !parsed.error.isEmpty());
    return 0;
}
