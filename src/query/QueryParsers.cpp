#include "query/QueryParsers.h"

#include "text/TextHelpers.h"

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

    const QStringList records = array.split(QStringLiteral("},"));
    for (qsizetype i = 0; i < records.size(); ++i) {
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
                if (i > result.rows.size()) {
                    result.failed = true;
                    result.error = QStringLiteral("第%1条车次记录无法插入：列表只有%2行")
                                       .arg(i + 1)
                                       .arg(result.rows.size());
                    return result;
                }
                TrainRow row;
                row.id = QString::number(i + 1);
                row.endStation = value;
                result.rows.insert(i, row);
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
            if (i >= result.rows.size()) {
                result.failed = true;
                result.error =
                    QStringLiteral("第%1条车次记录的“%2”出现在该行建立之前").arg(i + 1).arg(key);
                return result;
            }
            result.rows[i].*target = value;
        }
    }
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
// of a tag text is itself one of those spans, and nothing left can join into a new tag.
bool StripSimpleTags(const QString& text, QString* out) {
    out->clear();
    out->reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('>'))
            return false;
        if (c != QLatin1Char('<')) {
            out->append(c);
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && text.at(j) != QLatin1Char('>')) {
            if (text.at(j) == QLatin1Char('<'))
                return false;
            ++j;
        }
        if (j == n)
            return false;
        i = j + 1;
    }
    return true;
}
} // namespace

SeatCellsParse ParseSeatCells(const QString& answer) {
    SeatCellsParse result;
    QString text;
    if (!StripSimpleTags(answer, &text)) {
        text = answer;
        for (;;) {
            const qsizetype lt = text.indexOf(QLatin1Char('<'));
            if (lt < 0)
                break;
            const qsizetype gt = text.indexOf(QLatin1Char('>'));
            if (gt < lt) {
                result.tagsOk = false;
                result.cleaned = answer;
                result.failed = true;
                result.error = QStringLiteral("余票应答中的“>”不在“<”之后");
                return result;
            }
            // Every copy of the tag goes at once, so a repeated tag costs one pass.
            text.remove(text.mid(lt, gt - lt + 1));
        }
    }
    text.remove(QStringLiteral("&nbsp;"));
    result.cleaned = text;

    const QStringList cells = text.split(QLatin1Char(','));
    result.cellCount = cells.size();
    if (result.cellCount < 2)
        return result;
    constexpr qsizetype kFirst = 4;
    constexpr qsizetype kLast = 15;
    for (qsizetype c = kFirst; c <= kLast && c < cells.size(); ++c)
        result.columns.append(cells[c]);
    if (result.cellCount <= kLast) {
        result.failed = true;
        result.error = QStringLiteral("余票应答只有%1个单元格，应至少有%2个")
                           .arg(result.cellCount)
                           .arg(kLast + 1);
    }
    return result;
}
