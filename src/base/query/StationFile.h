#pragma once

#include <QString>
#include <QStringList>

// Whole file as one text: GBK decoded, every line end (CR LF, CR, LF) dropped, lines joined with
// nothing. Missing file → "" and *error = "文件不存在！"; read error → "" and *error = description.
QString ReadTextFile(const QString& path, QString* error = nullptr);

struct StationRecords {
    QStringList names, codes;      // paired by position
    QStringList pinyins, initials; // fields 3 and 4 ("" where a record has none), same positions
    bool ok = false;
    QString error;
};

// Splits the joined text into "@"-records and takes field 1 (name), field 2 (telegraph code),
// field 3 (full pinyin) and field 4 (initials) of each. Text before the first "@" is ignored; the
// first record loses the character before the second "@"; the text after the last "@" counts only
// when it has at least three fields. A record with fewer than three fields stops the reading: what
// was read stays, ok is false.
StationRecords ParseStationRecords(const QString& text);
