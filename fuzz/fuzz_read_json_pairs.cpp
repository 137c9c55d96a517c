#include "FuzzSupport.h"

#include "base/text/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonPairs table;
    // A table full of an earlier answer must not change what this one reads.
    for (auto& row : table.cells)
        row[0] = row[1] = QStringLiteral("stale");
    const QString text = FuzzText(data, size);
    const bool ok = ReadJsonPairs(text, table);
    JsonPairs fresh;
    FUZZ_REQUIRE(ReadJsonPairs(text, fresh) == ok);
    for (int r = 0; r < JsonPairs::Rows; ++r)
        FUZZ_REQUIRE(table.cells[r][0] == fresh.cells[r][0] &&
                     table.cells[r][1] == fresh.cells[r][1]);
    return 0;
}
