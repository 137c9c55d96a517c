#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>

// What a typed station can be matched against; the lists are paired by position.
struct StationKeys {
    QStringList names, pinyins, initials;
};

// Positions of the stations whose name, full pinyin or initials the typed text matches: exact
// matches first, then those the text begins, each group in list order, a name listed twice once,
// at most `limit`. Latin letters match either case.
QList<int> MatchStations(const StationKeys& keys, QStringView typed, int limit);

// The position of the one station whose name, full pinyin or initials equals the text; -1 when
// no station or more than one does.
int UniqueStation(const StationKeys& keys, QStringView typed);
