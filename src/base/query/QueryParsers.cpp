#include "base/query/QueryParsers.h"

#include "base/text/TextHelpers.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <functional>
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

// Node numbers by 64-bit key, in one block of memory: open addressing, linear probing.
class NodeTable {
  public:
    NodeTable() : m_slots(1024) {}
    qsizetype find(quint64 key) const {
        key = key ? key : 1;
        for (size_t i = key & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == 0)
                return -1;
            if (m_slots[i].key == key)
                return m_slots[i].node;
        }
    }
    void insert(quint64 key, qsizetype node) {
        key = key ? key : 1;
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        size_t i = key & (m_slots.size() - 1);
        while (m_slots[i].key != 0 && m_slots[i].key != key)
            i = (i + 1) & (m_slots.size() - 1);
        if (m_slots[i].key == 0)
            ++m_used;
        m_slots[i] = {key, node};
    }
    // Leaves the key in place, pointing nowhere, so that later keys are still found past it.
    void erase(quint64 key) {
        key = key ? key : 1;
        for (size_t i = key & (m_slots.size() - 1); m_slots[i].key != 0;
             i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == key) {
                m_slots[i].node = -1;
                return;
            }
        }
    }

  private:
    struct Slot {
        quint64 key = 0;
        qsizetype node = -1;
    };
    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_used = 0;
        for (const Slot& slot : old)
            if (slot.key != 0 && slot.node >= 0)
                insert(slot.key, slot.node);
    }
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// The rule for tags that are not simple: the text from the first "<" to the first ">" is a tag,
// every copy of it goes at once, and so on until no "<" is left; a ">" before the first "<"
// while a "<" remains fails. Copies never overlap and each ends at a ">", so the text is kept as
// its pieces between two ">": the front piece gives the tag, a copy is the end of a piece, and
// removing it with its ">" joins its piece to the next. The pieces that end with a tag are found
// in a tree of piece ends, cut at each "<" and read from the end, grown only as deep as a tag
// asks: each tag costs what its own text and its copies cost, never a pass over the answer.
bool StripTagsOneByOne(const QString& answer, QString* out) {
    struct Piece {
        qsizetype from = 0, size = 0; // in the answer, until the piece is changed
        QString own;                  // the piece's text once it has been changed
        bool changed = false;
        bool closed = true; // followed by a ">"; the last piece is not
        bool alive = true;
        int version = 0; // changes whenever the piece's end changes
        qsizetype next = -1;
    };
    // A piece waiting in a node; entries of one node form a list.
    struct Entry {
        qsizetype piece;
        qsizetype cut; // the piece's text from here on matches the node's path
        qsizetype next;
        int version;
    };
    struct Node {
        qsizetype here = -1;  // entries not yet placed below
        qsizetype whole = -1; // entries with no "<" before their cut: they go no deeper
        qsizetype firstChild = -1;
        qsizetype nextSibling = -1;
        quint64 key = 0;
        bool gone = false;
    };
    std::vector<Piece> pieces;
    for (qsizetype from = 0;;) {
        const qsizetype gt = answer.indexOf(QLatin1Char('>'), from);
        Piece piece;
        piece.from = from;
        piece.size = (gt < 0 ? answer.size() : gt) - from;
        piece.closed = gt >= 0;
        piece.next = qsizetype(pieces.size()) + 1;
        pieces.push_back(std::move(piece));
        if (gt < 0)
            break;
        from = gt + 1;
    }
    pieces.back().next = -1;
    auto text = [&](const Piece& p) {
        return p.changed ? QStringView(p.own) : QStringView(answer).mid(p.from, p.size);
    };
    qsizetype opens = answer.count(QLatin1Char('<'));

    // A child is found by its parent and the hash of its part. Two parts of one hash would share
    // a node, so every piece found is checked against the tag before it is taken.
    const quint64 seed = QRandomGenerator::global()->generate64();
    auto hashOf = [seed](qsizetype parent, QStringView part) {
        quint64 h = seed ^ (quint64(parent) * 0x9E3779B97F4A7C15ull);
        for (const QChar c : part)
            h = (h ^ c.unicode()) * 0x100000001B3ull;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 29);
    };
    std::vector<Node> nodes(1);
    std::vector<Entry> entries;
    NodeTable children;
    // The part of `t` from the last "<" before `cut` up to `cut`; empty when there is none.
    auto partBefore = [](QStringView t, qsizetype cut) {
        const qsizetype at = cut > 0 ? t.left(cut).lastIndexOf(QLatin1Char('<')) : -1;
        return at < 0 ? QStringView() : t.mid(at, cut - at);
    };

    // A piece can only hold a copy of a tag whose last part is its own, so a piece goes into the
    // tree only once another piece there, or the answer, shares its last part.
    std::vector<bool> inTree(pieces.size());
    auto enter = [&](qsizetype id) {
        const Piece& p = pieces[size_t(id)];
        const QStringView t = text(p);
        if (!p.closed || !t.contains(QLatin1Char('<')))
            return;
        entries.push_back({id, t.size(), nodes[0].here, p.version});
        nodes[0].here = qsizetype(entries.size()) - 1;
        inTree[size_t(id)] = true;
    };
    std::vector<std::pair<quint64, qsizetype>> byLastPart;
    for (qsizetype id = 0; id < qsizetype(pieces.size()); ++id) {
        const QStringView t = text(pieces[size_t(id)]);
        const QStringView last = partBefore(t, t.size());
        if (pieces[size_t(id)].closed && !last.isEmpty())
            byLastPart.emplace_back(hashOf(0, last), id);
    }
    std::sort(byLastPart.begin(), byLastPart.end());
    for (size_t i = 0; i < byLastPart.size(); ++i) {
        const bool shared =
            (i > 0 && byLastPart[i - 1].first == byLastPart[i].first) ||
            (i + 1 < byLastPart.size() && byLastPart[i + 1].first == byLastPart[i].first);
        if (shared)
            enter(byLastPart[i].second);
    }
    // The unchanged pieces whose last part is that of a piece just changed.
    auto enterSharing = [&](QStringView last) {
        const quint64 key = hashOf(0, last);
        auto at = std::lower_bound(byLastPart.begin(), byLastPart.end(),
                                   std::make_pair(key, qsizetype(-1)));
        for (; at != byLastPart.end() && at->first == key; ++at) {
            const Piece& p = pieces[size_t(at->second)];
            if (!inTree[size_t(at->second)] && p.alive && !p.changed)
                enter(at->second);
        }
    };
    auto live = [&](const Entry& e) {
        const Piece& p = pieces[size_t(e.piece)];
        return p.alive && p.version == e.version;
    };
    auto placeBelow = [&](qsizetype nodeId) {
        qsizetype e = nodes[size_t(nodeId)].here;
        nodes[size_t(nodeId)].here = -1;
        while (e >= 0) {
            Entry& entry = entries[size_t(e)];
            const qsizetype next = entry.next;
            if (live(entry)) {
                const QStringView part = partBefore(text(pieces[size_t(entry.piece)]), entry.cut);
                if (part.isEmpty()) {
                    entry.next = nodes[size_t(nodeId)].whole;
                    nodes[size_t(nodeId)].whole = e;
                } else {
                    entry.cut -= part.size();
                    const quint64 key = hashOf(nodeId, part);
                    qsizetype child = children.find(key);
                    if (child < 0) {
                        child = qsizetype(nodes.size());
                        Node made;
                        made.key = key;
                        made.nextSibling = nodes[size_t(nodeId)].firstChild;
                        nodes.push_back(made);
                        nodes[size_t(nodeId)].firstChild = child;
                        children.insert(key, child);
                    }
                    entry.next = nodes[size_t(child)].here;
                    nodes[size_t(child)].here = e;
                }
            }
            e = next;
        }
    };
    QString kept;
    qsizetype head = 0;
    std::vector<qsizetype> hits;
    std::vector<qsizetype> walk;
    std::vector<qsizetype> checkAgain;
    while (opens > 0) {
        const qsizetype frontId = head;
        Piece& front = pieces[size_t(head)];
        const QStringView frontText = text(front);
        const qsizetype lt = frontText.indexOf(QLatin1Char('<'));
        if (lt < 0 || !front.closed)
            return false;
        kept += frontText.left(lt);
        // The front piece is left alone from here on, so its text can stand for the tag.
        const QStringView tag = frontText.mid(lt);
        const qsizetype tagOpens = tag.count(QLatin1Char('<'));
        opens -= tagOpens;
        front.alive = false;
        head = front.next;

        // Down the tree along the tag's parts, last part first.
        qsizetype node = inTree[size_t(frontId)] ? 0 : -1;
        for (qsizetype cut = tag.size(); cut > 0 && node >= 0;) {
            placeBelow(node);
            const QStringView part = partBefore(tag, cut);
            cut -= part.size();
            node = children.find(hashOf(node, part));
        }
        // Every piece at or below that node ends with the tag, but for a shared hash.
        hits.clear();
        checkAgain.clear();
        if (node > 0) {
            walk.assign(1, node);
            while (!walk.empty()) {
                Node& n = nodes[size_t(walk.back())];
                walk.pop_back();
                if (n.gone)
                    continue;
                n.gone = true;
                children.erase(n.key);
                for (const qsizetype first : {n.here, n.whole})
                    for (qsizetype e = first; e >= 0; e = entries[size_t(e)].next)
                        if (live(entries[size_t(e)])) {
                            const qsizetype id = entries[size_t(e)].piece;
                            (text(pieces[size_t(id)]).endsWith(tag) ? hits : checkAgain)
                                .push_back(id);
                        }
                for (qsizetype child = n.firstChild; child >= 0;
                     child = nodes[size_t(child)].nextSibling)
                    walk.push_back(child);
            }
        }
        for (const qsizetype id : checkAgain)
            enter(id);
        // Every copy is cut first; then, left to right, each piece takes in the pieces after it
        // up to the first that kept its ">".
        for (const qsizetype id : hits) {
            Piece& p = pieces[size_t(id)];
            if (!p.changed) {
                p.own = text(p).toString();
                p.changed = true;
            }
            p.own.chop(tag.size());
            p.closed = false;
            opens -= tagOpens;
        }
        std::sort(hits.begin(), hits.end());
        for (const qsizetype id : hits) {
            Piece& p = pieces[size_t(id)];
            if (!p.alive)
                continue;
            ++p.version;
            while (!p.closed && p.next >= 0) {
                Piece& after = pieces[size_t(p.next)];
                p.own += text(after);
                p.closed = after.closed;
                p.next = after.next;
                after.alive = false;
                after.own.clear();
            }
        }
        for (const qsizetype id : hits) {
            if (!pieces[size_t(id)].alive)
                continue;
            enter(id);
            const QStringView t = text(pieces[size_t(id)]);
            const QStringView last = partBefore(t, t.size());
            if (pieces[size_t(id)].closed && !last.isEmpty())
                enterSharing(last);
        }
    }
    for (qsizetype id = head; id >= 0; id = pieces[size_t(id)].next) {
        kept += text(pieces[size_t(id)]);
        if (pieces[size_t(id)].closed)
            kept += QLatin1Char('>');
    }
    *out = std::move(kept);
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
