#include "FuzzSupport.h"

#include "base/text/TextHelpers.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // text NUL start NUL end: the first two NUL bytes split the input.
    const auto* begin = reinterpret_cast<const char*>(data);
    const char* const finish = begin + size;
    const char* firstNul = static_cast<const char*>(std::memchr(begin, 0, size));
    const char* secondNul =
        firstNul
            ? static_cast<const char*>(std::memchr(firstNul + 1, 0, size_t(finish - firstNul - 1)))
            : nullptr;
    // "ab NUL c NUL d" gives "ab", "c" and "d"; with no NUL the whole input is text and both
    // delimiters are empty.
    const char* textEnd = firstNul ? firstNul : finish;
    const char* startBegin = firstNul ? firstNul + 1 : finish;
    const char* startEnd = secondNul ? secondNul : finish;
    const char* endBegin = secondNul ? secondNul + 1 : finish;

    const QString text = QString::fromUtf8(begin, textEnd - begin);
    const QString start = QString::fromUtf8(startBegin, startEnd - startBegin);
    const QString end = QString::fromUtf8(endBegin, finish - endBegin);
    const QString found = ExtractBetween(text, start, end);
    FUZZ_REQUIRE(found.size() <= text.size() || found == QStringLiteral("请输入正确的验证码！"));
    return 0;
}
