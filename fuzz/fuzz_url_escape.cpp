#include "FuzzSupport.h"

#include "base/text/TextHelpers.h"

namespace {
bool isHex(QChar ch) {
    return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
           (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}

// No bare blank, and every '%' opens an escape of two hex digits.
void requireEscaped(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        FUZZ_REQUIRE(text.at(i) != QLatin1Char(' '));
        if (text.at(i) == QLatin1Char('%'))
            FUZZ_REQUIRE(i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2)));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = FuzzText(data, size);
    const QString escaped = UrlEscape(text);
    // Nothing shrinks: every unit is kept, replaced by '+' or grows into an escape.
    FUZZ_REQUIRE(escaped.isEmpty() || escaped.size() >= text.size());
    requireEscaped(escaped);

    const QString value = EscapeFormValue(text);
    requireEscaped(value);
    for (const QChar ch : value) {
        FUZZ_REQUIRE(ch != QLatin1Char('&') && ch != QLatin1Char('=') && ch != QLatin1Char('+') &&
                     ch != QLatin1Char('#') && ch != QLatin1Char('?'));
    }
    return 0;
}
