#include "base/text/StripTags.h"

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace {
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
} // namespace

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
