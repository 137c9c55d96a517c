#include "base/text/TextHelpers.h"

#include "base/core/Log.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// Named once here so another platform can swap the converter in one place.
const char* const kDoubleByteCodePage = "GBK";

const QString kCaptchaComplaint = QStringLiteral("请输入正确的验证码");

QString hexByte(uint value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

bool isUrlReserved(char16_t c) {
    static constexpr char16_t reserved[] = u"!\"#$%'()*+,/:;<>?@[\\]^`{|}~";
    for (char16_t r : reserved) {
        if (r != 0 && r == c)
            return true;
    }
    return false;
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString withoutQuotes(QString text) {
    return text.remove(QLatin1Char('"'));
}
} // namespace

QByteArray ToGbk(const QString& text, bool* ok) {
    // Stateless, so a high surrogate at the very end is reported instead of being held back.
    QStringEncoder encoder(kDoubleByteCodePage, QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) {
        if (ok)
            *ok = false;
        return {};
    }
    QByteArray bytes = encoder.encode(text);
    if (ok)
        *ok = !encoder.hasError();
    return bytes;
}

QString FromGbk(const QByteArray& bytes) {
    QStringDecoder decoder(kDoubleByteCodePage);
    if (!decoder.isValid())
        return {};
    return decoder.decode(bytes);
}

QString UrlEscape(const QString& text) {
    bool converterUsable = false;
    ToGbk(QString(), &converterUsable);
    if (!converterUsable)
        return {};
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            if (c == u' ')
                result += QLatin1Char('+');
            else if (isUrlReserved(c))
                result += QLatin1Char('%') + hexByte(c);
            else
                result += ch;
            continue;
        }
        // Each unit on its own: a surrogate half has no GBK form and passes unchanged.
        bool written = false;
        const QByteArray bytes = ToGbk(QString(ch), &written);
        if (written && bytes.size() == 2) {
            result += QLatin1Char('%') + hexByte(uchar(bytes.at(0))) + QLatin1Char('%') +
                      hexByte(uchar(bytes.at(1)));
        } else {
            // Single-byte forms (such as the euro sign) and unwritable characters stay as they are.
            result += ch;
        }
    }
    return result;
}

QString Utf8PercentEncode(const QString& text) {
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const uint u = ch.unicode();
        if (u < 128) {
            result += ch;
        } else if (u < 2048) {
            result +=
                QLatin1Char('%') + hexByte(192 + u / 64) + QLatin1Char('%') + hexByte(128 + u % 64);
        } else {
            result += QLatin1Char('%') + hexByte(224 + u / 4096) + QLatin1Char('%') +
                      hexByte(128 + (u / 64) % 64) + QLatin1Char('%') + hexByte(128 + u % 64);
        }
    }
    return result;
}

QString ExtractBetween(const QString& text, const QString& startMarker, const QString& endMarker) {
    if (text.contains(kCaptchaComplaint))
        return kCaptchaComplaint + QStringLiteral("！");
    if (text.isEmpty())
        return {};
    const qsizetype start = text.indexOf(startMarker);
    if (start < 0)
        return {};
    const qsizetype p = start + startMarker.size();
    const qsizetype end = text.indexOf(endMarker, p);
    if (end < 0) {
        WriteLog(QStringLiteral("错误："),
                 QStringLiteral("在“%1”之后找不到结束标记“%2”").arg(startMarker, endMarker));
        return {};
    }
    return trimBlanks(text.mid(p, end - p));
}

QString EscapeFormValue(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case u'%':
            result += QStringLiteral("%25");
            break;
        case u'&':
            result += QStringLiteral("%26");
            break;
        case u'=':
            result += QStringLiteral("%3D");
            break;
        case u'+':
            result += QStringLiteral("%2B");
            break;
        case u'#':
            result += QStringLiteral("%23");
            break;
        case u'?':
            result += QStringLiteral("%3F");
            break;
        case u' ':
            result += QStringLiteral("%20");
            break;
        default:
            result += ch;
        }
    }
    return result;
}

bool ReadJsonPairs(const QString& text, JsonPairs& table) {
    // A row left over from an earlier answer must never be read as part of this one.
    table = JsonPairs{};
    qsizetype row = 0;
    qsizetype open = text.indexOf(QLatin1Char('{'));
    while (open >= 0) {
        const qsizetype b = open + 1;
        const qsizetype close = text.indexOf(QLatin1Char('}'), b);
        if (close < 0)
            break;
        const QStringList parts = text.mid(b, close - b).split(QLatin1Char(':'));
        if (parts.size() >= 2) {
            if (row >= JsonPairs::Rows) {
                WriteLog(QStringLiteral("JSON错误："),
                         QStringLiteral("键值对超过%1个，其余内容未读取").arg(JsonPairs::Rows));
                return false;
            }
            table.cells[row][0] = withoutQuotes(parts.at(0));
            table.cells[row][1] = withoutQuotes(parts.at(1));
        }
        ++row;
        open = text.indexOf(QLatin1Char('{'), close + 1);
    }
    return true;
}

namespace {
bool hiddenCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

namespace {
// Where a cut to `limit` characters ends: never between the halves of a pair.
qsizetype readableEnd(QStringView text, qsizetype limit) {
    if (text.size() <= limit)
        return text.size();
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return end;
}
} // namespace

QString ReadableLength(QStringView text) {
    const qsizetype end = readableEnd(text, kReadableChars);
    if (end == text.size())
        return text.toString();
    return text.first(end).toString() + QChar(0x2026);
}

QString ShownText(QStringView whole) {
    // A huge answer would stall the label and hold its whole layout in memory.
    const qsizetype end = readableEnd(whole, kReadableChars);
    return HiddenMarked(whole.first(end)) +
           (end < whole.size() ? QString(QChar(0x2026)) : QString());
}

QString HiddenMarked(QStringView text) {
    QString shown;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (hiddenCharacter(c)) {
            if (shown.isEmpty())
                shown.reserve(text.size() + 16);
            shown.append(text.sliced(copied, i - copied));
            shown.append(QStringLiteral("[U+%1]")
                             .arg(uint(c), c > 0xFFFF ? 5 : 4, 16, QLatin1Char('0'))
                             .toUpper());
            copied = i + width;
        }
        i += width;
    }
    if (copied == 0)
        return text.toString();
    shown.append(text.sliced(copied));
    return shown;
}
