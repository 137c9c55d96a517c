#include "base/query/QueryParsers.h"

#include "base/text/StripTags.h"
#include "base/text/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString TrainListBody(const QString& date, const QString& fromCode, const QString& toCode,
                      const QString& timeRange) {
    return UrlEscape(QStringLiteral("date=") + date + QStringLiteral("&fromstation=") + fromCode +
                     QStringLiteral("&tostation=") + toCode + QStringLiteral("&starttime=") +
                     timeRange);
}

QString LeftTicketQuery(const QString& date, const QString& fromCode, const QString& toCode,
                        const QString& trainNo) {
    return UrlEscape(QStringLiteral("orderRequest.train_date=") + date +
                     QStringLiteral("&orderRequest.from_station_telecode=") + fromCode +
                     QStringLiteral("&orderRequest.to_station_telecode=") + toCode +
                     QStringLiteral("&orderRequest.train_no=") + trainNo +
                     QStringLiteral("&trainPassType=QB&trainClass=QB#D#Z#T#K#QT#&includeStudent=00&"
                                    "seatTypeAndNum=&orderRequest.start_time_str=00:00--24:00"));
}

namespace {
// The rows of a train list as its reader builds them: a record inserts its row at its own index,
// possibly many times, and writes only that row. Rows before the record's index never move
// again; rows from it on are kept last-first, so that each insert is a push, however many.
class RowsBuilder {
  public:
    // Makes `i`, never smaller than before, the index inserts and writes go to.
    void moveTo(qsizetype i) {
        while (m_fixed.size() < i && !m_fromIndex.empty()) {
            m_fixed.append(std::move(m_fromIndex.back()));
            m_fromIndex.pop_back();
        }
    }
    qsizetype size() const { return m_fixed.size() + qsizetype(m_fromIndex.size()); }
    // Only at the current index, once size() allows it.
    void insert(TrainRow row) { m_fromIndex.push_back(std::move(row)); }
    TrainRow& current() { return m_fromIndex.back(); }
    QVector<TrainRow> take() {
        QVector<TrainRow> rows = std::move(m_fixed);
        rows.reserve(rows.size() + qsizetype(m_fromIndex.size()));
        for (auto it = m_fromIndex.rbegin(); it != m_fromIndex.rend(); ++it)
            rows.append(std::move(*it));
        m_fromIndex.clear();
        return rows;
    }

  private:
    QVector<TrainRow> m_fixed;
    std::vector<TrainRow> m_fromIndex;
};
} // namespace

TrainListParse ParseTrainList(const QString& answer) {
    TrainListParse result;
    const qsizetype open = answer.indexOf(QLatin1Char('['));
    if (open < 0) {
        result.failed = true;
        result.error = QStringLiteral("车次列表应答中没有“[”");
        return result;
    }
    const qsizetype close = answer.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0)
        return result;
    const QString array = answer.mid(open, close - open + 1);

    RowsBuilder rows;
    const QStringList records = array.split(QStringLiteral("},"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        rows.moveTo(i);
        const QStringList fields = records[i].split(QLatin1Char(','));
        for (QString field : fields) {
            field.replace(QStringLiteral("\":\""), QStringLiteral(","));
            field.remove(QLatin1Char('"'));
            field.remove(QLatin1Char('['));
            field.remove(QLatin1Char('{'));
            const QStringList pair = field.split(QLatin1Char(','));
            if (pair.size() < 2)
                continue;
            const QString& key = pair[0];
            QString value = pair[1];

            if (key == QLatin1StringView("end_station_name")) {
                if (i > rows.size()) {
                    result.failed = true;
                    result.error = QStringLiteral("第%1条车次记录无法插入：列表只有%2行")
                                       .arg(i + 1)
                                       .arg(rows.size());
                    result.rows = rows.take();
                    return result;
                }
                TrainRow row;
                row.id = QString::number(i + 1);
                row.endStation = value;
                rows.insert(std::move(row));
                continue;
            }

            QString TrainRow::*target = nullptr;
            if (key == QLatin1StringView("end_time")) {
                target = &TrainRow::endTime;
            } else if (key == QLatin1StringView("id")) {
                target = &TrainRow::trainNo;
            } else if (key == QLatin1StringView("start_station_name")) {
                target = &TrainRow::startStation;
            } else if (key == QLatin1StringView("start_time")) {
                target = &TrainRow::startTime;
            } else if (key == QLatin1StringView("value")) {
                // The last record still carries the closing "}]" of the array.
                value.remove(QLatin1Char('}'));
                value.remove(QLatin1Char(']'));
                target = &TrainRow::trainCode;
            } else {
                continue;
            }
            if (i >= rows.size()) {
                result.failed = true;
                result.error =
                    QStringLiteral("第%1条车次记录的“%2”出现在该行建立之前").arg(i + 1).arg(key);
                result.rows = rows.take();
                return result;
            }
            rows.current().*target = value;
        }
    }
    result.rows = rows.take();
    return result;
}

TrainStringParse ParseTrainString(const QString& answer) {
    TrainStringParse result;
    const QString marker = QStringLiteral("javascript:getSelected('");
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return result;
    result.found = true;
    const qsizetype start = at + marker.size();
    const qsizetype end = answer.indexOf(QLatin1Char('\''), start);
    if (end < 0) {
        result.failed = true;
        result.error = QStringLiteral("车次描述缺少结束引号");
        return result;
    }
    const QString trainString = answer.mid(start, end - start);
    // An empty string describes no part at all, not one empty part.
    if (!trainString.isEmpty())
        result.parts = trainString.split(QLatin1Char('#'));
    constexpr qsizetype kParts = 14;
    if (result.parts.size() > kParts)
        result.parts.resize(kParts);
    if (result.parts.size() < kParts) {
        result.failed = true;
        result.error =
            QStringLiteral("车次描述只有%1段，应有%2段").arg(result.parts.size()).arg(kParts);
    }
    return result;
}

namespace {
// When every "<" is closed by a ">" before the next "<" and every ">" closes one, removing each
// tag text everywhere, first tag first, is the same as dropping every <...> in one pass: each copy
// of a tag text is itself one of those spans, and nothing left can join into a new tag. The
// "&nbsp;"s of what is left go in the same pass: "&nbsp;" cannot overlap itself, so dropping each
// one as its last character arrives, never reaching back before the last one dropped, removes
// exactly what a later pass over the stripped text would.
// Where the cells of a text begin and how many there are, counted as its commas are met.
struct CellBounds {
    static constexpr qsizetype kKept = 16; // cells 0 to 15: as far as the list shows
    qsizetype commas[kKept] = {};
    qsizetype count = 1;
    void comma(qsizetype at) {
        if (count <= kKept)
            commas[count - 1] = at;
        ++count;
    }
};

// How many of the characters at `p` (at most eight) come before the first that is one of the
// given ones. Eight at a time where the processor can; most of an answer is only copied or skipped.
template <char16_t... Wanted> qsizetype runBefore(const char16_t* p, qsizetype left) {
#if defined(__SSE2__)
    if (left >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chars, _mm_set1_epi16(short(Wanted))))), ...);
        const int bits = _mm_movemask_epi8(hits);
        return bits ? __builtin_ctz(unsigned(bits)) / 2 : 8;
    }
#endif
    const qsizetype limit = std::min<qsizetype>(left, 8);
    for (qsizetype k = 0; k < limit; ++k)
        if (((p[k] == Wanted) || ...))
            return k;
    return limit;
}

bool StripSimpleTagsAndBlanks(const QString& text, QString* out, CellBounds* cells) {
    static constexpr char16_t kBlank[] = u"&nbsp;";
    constexpr qsizetype kBlankSize = 6;
    const qsizetype n = text.size();
    const auto* src = reinterpret_cast<const char16_t*>(text.constData());
    QString result(n, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(result.data());
    qsizetype written = 0;
    qsizetype floor = 0;
    for (qsizetype i = 0; i < n;) {
        const qsizetype run = runBefore<u',', u';', u'<', u'>'>(src + i, n - i);
        if (run > 0) {
            std::memcpy(dst + written, src + i, size_t(run) * sizeof(char16_t));
            written += run;
            i += run;
            continue;
        }
        const char16_t c = src[i];
        if (c == u'>')
            return false;
        if (c == u'<') {
            qsizetype j = i + 1;
            for (qsizetype skip; j < n && (skip = runBefore<u'<', u'>'>(src + j, n - j)) > 0;)
                j += skip;
            if (j == n || src[j] == u'<')
                return false;
            i = j + 1;
            continue;
        }
        // A dropped "&nbsp;" holds no comma: a comma's place stays where it was written.
        if (c == u',')
            cells->comma(written);
        dst[written++] = c;
        ++i;
        if (c == u';' && written - floor >= kBlankSize &&
            std::equal(kBlank, kBlank + kBlankSize, dst + written - kBlankSize)) {
            written -= kBlankSize;
            floor = written;
        }
    }
    result.truncate(written);
    *out = std::move(result);
    return true;
}

} // namespace

SeatCellsParse ParseSeatCells(const QString& answer) {
    SeatCellsParse result;
    QString text;
    CellBounds bounds;
    if (!StripSimpleTagsAndBlanks(answer, &text, &bounds)) {
        bounds = CellBounds();
        if (!StripTagsOneByOne(answer, &text)) {
            result.tagsOk = false;
            result.cleaned = answer;
            result.failed = true;
            result.error = QStringLiteral("余票应答中的“>”不在“<”之后");
            return result;
        }
        text.remove(QStringLiteral("&nbsp;"));
        const auto* chars = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i)
            if (chars[i] == u',')
                bounds.comma(i);
    }
    result.cleaned = text;

    // Only the cells shown are copied out.
    constexpr qsizetype kFirst = 4;
    constexpr qsizetype kLast = 15;
    static_assert(kLast < CellBounds::kKept);
    QStringList columns;
    for (qsizetype c = kFirst; c <= kLast && c < bounds.count; ++c) {
        const qsizetype start = bounds.commas[c - 1] + 1;
        const qsizetype end = c < bounds.count - 1 ? bounds.commas[c] : text.size();
        columns.append(text.mid(start, end - start));
    }
    result.cellCount = bounds.count;
    if (result.cellCount < 2)
        return result;
    result.columns = columns;
    if (result.cellCount <= kLast) {
        result.failed = true;
        result.error = QStringLiteral("余票应答只有%1个单元格，应至少有%2个")
                           .arg(result.cellCount)
                           .arg(kLast + 1);
    }
    return result;
}
