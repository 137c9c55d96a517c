#include "base/query/StationFile.h"

#include "base/text/TextHelpers.h"

#include <QFile>
#include <QFileInfo>

QString ReadTextFile(const QString& path, QString* error) {
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("文件不存在！");
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // GBK never uses CR or LF as a trail byte, so the line ends can go after decoding.
    QString text = FromGbk(bytes);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

namespace {
constexpr qsizetype kMinFields = 3;

// Appends the record's name and code; false when it has too few fields. Only the two fields
// used become texts of their own.
bool takeRecord(QStringView record, StationRecords& result) {
    const QChar bar = QLatin1Char('|');
    const qsizetype first = record.indexOf(bar);
    const qsizetype second = first < 0 ? -1 : record.indexOf(bar, first + 1);
    if (second < 0)
        return false;
    // Each field ends at the next bar or at the record's end; a missing field reads "".
    auto field = [&](qsizetype start, qsizetype* end) {
        if (start > record.size()) {
            *end = start;
            return QString();
        }
        *end = record.indexOf(bar, start);
        if (*end < 0)
            *end = record.size();
        return record.sliced(start, *end - start).toString();
    };
    result.names.append(record.sliced(first + 1, second - first - 1).toString());
    qsizetype end = 0;
    result.codes.append(field(second + 1, &end));
    result.pinyins.append(field(end + 1, &end));
    result.initials.append(field(end + 1, &end));
    return true;
}
} // namespace

StationRecords ParseStationRecords(const QString& text) {
    StationRecords result;
    const QChar at = QLatin1Char('@');
    qsizetype a = text.indexOf(at);
    if (a < 0) {
        result.error = QStringLiteral("站点文件中没有“@”开头的站点记录");
        return result;
    }
    qsizetype recordCount = 0;
    bool first = true;
    for (qsizetype b = text.indexOf(at, a + 1); b >= 0; a = b, b = text.indexOf(at, a + 1)) {
        qsizetype n = b - a;
        if (first) {
            // The first record loses its last character; in the real file that is the unused
            // running index.
            --n;
            first = false;
        }
        ++recordCount;
        if (!takeRecord(QStringView(text).sliced(a, n), result)) {
            result.error = QStringLiteral("第%1条站点记录少于三个字段").arg(recordCount);
            return result;
        }
    }
    // The last record has no "@" after it; a short tail is trailing text, not a station.
    const QStringView tail = QStringView(text).sliced(a);
    if (tail.count(QLatin1Char('|')) >= kMinFields - 1) {
        takeRecord(tail, result);
        ++recordCount;
    }
    if (recordCount == 0) {
        result.error = QStringLiteral("站点文件中没有完整的站点记录");
        return result;
    }
    result.ok = true;
    return result;
}
