#include "FuzzSupport.h"

#include "base/query/QueryParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SeatCellsParse parsed = ParseSeatCells(FuzzText(data, size));
    FUZZ_REQUIRE(parsed.columns.size() <= 12);
    FUZZ_REQUIRE(parsed.columns.size() <= parsed.cellCount);
    return 0;
}
