#include "base/query/StationSearch.h"

#include <QSet>

namespace {
enum class Match { None, Prefix, Exact };

Match matchKey(QStringView key, QStringView typed, Qt::CaseSensitivity cs) {
    if (key.isEmpty() || !key.startsWith(typed, cs))
        return Match::None;
    return key.size() == typed.size() ? Match::Exact : Match::Prefix;
}

Match matchStation(const StationKeys& keys, qsizetype i, QStringView typed) {
    Match best = matchKey(keys.names.at(i), typed, Qt::CaseSensitive);
    for (const QStringList* latin : {&keys.pinyins, &keys.initials}) {
        if (i < latin->size())
            best = std::max(best, matchKey(latin->at(i), typed, Qt::CaseInsensitive));
    }
    return best;
}
} // namespace

QList<int> MatchStations(const StationKeys& keys, QStringView typed, int limit) {
    QList<int> exact, prefix;
    if (typed.isEmpty())
        return exact;
    QSet<QString> seen;
    for (qsizetype i = 0; i < keys.names.size(); ++i) {
        const Match m = matchStation(keys, i, typed);
        if (m == Match::None || seen.contains(keys.names.at(i)))
            continue;
        seen.insert(keys.names.at(i));
        (m == Match::Exact ? exact : prefix).append(int(i));
    }
    exact += prefix;
    if (exact.size() > limit)
        exact.resize(limit);
    return exact;
}

int UniqueStation(const StationKeys& keys, QStringView typed) {
    int found = -1;
    if (typed.isEmpty())
        return found;
    for (qsizetype i = 0; i < keys.names.size(); ++i) {
        if (matchStation(keys, i, typed) != Match::Exact)
            continue;
        if (found >= 0 && keys.names.at(found) != keys.names.at(i))
            return -1;
        if (found < 0)
            found = int(i);
    }
    return found;
}
