#include "FuzzSupport.h"

#include "base/query/StationFile.h"
#include "base/text/TextHelpers.h"

namespace {
void check(const QString& text) {
    const StationRecords records = ParseStationRecords(text);
    FUZZ_REQUIRE(records.names.size() == records.codes.size());
    FUZZ_REQUIRE(!records.ok || records.error.isEmpty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The file as the window reads it: GBK, line ends dropped.
    QString fromFile = FromGbk(bytes);
    fromFile.remove(QLatin1Char('\r'));
    fromFile.remove(QLatin1Char('\n'));
    check(fromFile);
    check(FuzzText(data, size));
    return 0;
}
