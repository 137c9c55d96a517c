/*
 * Builds station files and server answers as text for the benchmarks, with nothing random in them,
 * so a given count yields the same text on each run. Small helpers turn a record's index into
 * names, codes, times and filler, and the public functions set these into the formats the client's
 * parsers read. Train i carries the same code and id in both kinds of answer, and its destination
 * is the starting station of train i + 7. No state is kept between calls.
 */
#include "BenchData.h"

#include "base/text/TextHelpers.h"

#include <QStringList>

namespace bench {
namespace {

// Two or three common CJK characters chosen by the number, so every name differs.
QString StationName(int n) {
    // The first character is offset by 0 to 996 and the second by 1000 to 1990, so both stay
    // within U+5100 to U+58C6, which GBK can encode. The pair repeats only after 997 * 991
    // numbers. For example, 1000 gives offsets 3 and 1001, then 南 because 1000 % 3 is 1.
    const char16_t base = 0x4E00 + 0x300;
    QString name;
    name += QChar(char16_t(base + n % 997));
    name += QChar(char16_t(base + (n / 997) % 991 + 1000));
    if (n % 3 == 0)
        name += QStringLiteral("东");
    else if (n % 3 == 1)
        name += QStringLiteral("南");
    return name;
}

// Base-26 digits, lowest first, padded with A: 27 at length 3 gives BBA. Three letters tell 17576
// numbers apart; beyond that the codes repeat.
QString Letters(int n, int length) {
    QString text;
    for (int i = 0; i < length; ++i) {
        text += QChar(char16_t(u'A' + n % 26));
        n /= 26;
    }
    return text;
}

// Hours wrap at midnight, so 1445 minutes gives 00:05.
QString Clock(int minutes) {
    return QStringLiteral("%1:%2")
        .arg((minutes / 60) % 24, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString TrainCode(int n) {
    static const char kinds[] = "GDKTZ";
    // The product is reduced before 100 is added, so numbers run from 100 to 8999 and a code first
    // repeats 8900 trains later. 3 gives T121. A negative n would index outside the array.
    return QChar(QLatin1Char(kinds[n % 5])) + QString::number(100 + n * 7 % 8900);
}

QString Hex(int n, int length) {
    QString text;
    quint32 x = 2166136261u ^ quint32(n);
    while (text.size() < length) {
        // Unsigned arithmetic wraps by definition, and the top four bits print as exactly one hex
        // digit, so the loop stops at exactly the asked length.
        x = x * 16777619u + 0x9E3779B9u;
        text += QString::number(x >> 28, 16).toUpper();
    }
    return text;
}

} // namespace

QByteArray StationFile(int count) {
    QString text = QStringLiteral("var station_names ='");
    for (int i = 0; i < count; ++i) {
        const QString code = Letters(i, 3);
        // The first arg call fills %1 to %4 in one pass and leaves %5 for the index. Record 27
        // ends in |BBA|zhanbba|bba|27.
        text +=
            QStringLiteral("@%1|%2|%3|%4|%1|%5")
                .arg(code.toLower(), StationName(i), code, QStringLiteral("zhan") + code.toLower())
                .arg(i);
    }
    text += QStringLiteral("';");
    return ToGbk(text);
}

QString TrainListAnswer(int count) {
    QStringList records;
    for (int i = 0; i < count; ++i) {
        // Trains leave every three minutes from 06:00; train 360 wraps to 00:00.
        const int departs = 6 * 60 + i * 3;
        const QString code = TrainCode(i);
        const QString id =
            QStringLiteral("6c000%1%2").arg(code).arg(i % 100, 2, 10, QLatin1Char('0'));
        records << QStringLiteral("{\"end_station_name\":\"%1\",\"end_time\":\"%2\",\"id\":\"%3\","
                                  "\"start_station_name\":\"%4\",\"start_time\":\"%5\","
                                  "\"value\":\"%6\"}")
                       .arg(StationName(i + 7), Clock(departs + 200), id, StationName(i),
                            Clock(departs), code);
    }
    return QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString LeftTicketAnswer(int count) {
    const QString pad = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    const QString seats[] = {QStringLiteral("--"),
                             QStringLiteral("<font color='darkgray'>无</font>"),
                             QStringLiteral("有"), QStringLiteral("*"), QStringLiteral("12")};
    QString answer;
    for (int i = 0; i < count; ++i) {
        const int departs = 6 * 60 + i * 2;
        const QString code = TrainCode(i);
        const QString id =
            QStringLiteral("6c000%1%2").arg(code).arg(i % 100, 2, 10, QLatin1Char('0'));
        const QString from = StationName(i), to = StationName(i + 7);
        const QString fromCode = Letters(i, 3), toCode = Letters(i + 7, 3);
        const QString start = Clock(departs), end = Clock(departs + 200);
        QString line = QString::number(i) + QLatin1Char(',');
        line += QStringLiteral("<span id='id_%1' class='base_txtdiv' "
                               "onmouseover=javascript:onStopHover('%1#%2#%3') "
                               "onmouseout='onStopOut()'>%4</span>,")
                    .arg(id, fromCode, toCode, code);
        line += QStringLiteral("<img src='/otsweb/images/tips/first.gif'>") + pad + from + pad +
                QStringLiteral("<br>") + pad + start + QLatin1Char(',');
        line += QStringLiteral("<img src='/otsweb/images/tips/last.gif'>") + pad + to + pad +
                QStringLiteral("<br>") + pad + end + QLatin1Char(',');
        // Matches the 200 minutes between the start and end times above.
        line += QStringLiteral("03:20,");
        // The starting kind moves on by one with each line, so five successive lines put every
        // kind of cell in every column.
        for (int s = 0; s < 11; ++s)
            line += seats[(i + s) % 5] + QLatin1Char(',');
        // Joined with # because commas separate the line's cells. The benchmark's parse section
        // expects exactly 14 parts, so adding or dropping one here makes it fail.
        const QString trainString = QStringList{code,
                                                QStringLiteral("03:20"),
                                                start,
                                                id,
                                                fromCode,
                                                toCode,
                                                end,
                                                from,
                                                to,
                                                QStringLiteral("01"),
                                                QStringLiteral("07"),
                                                QStringLiteral("O*****0005M*****0000P*****0000"),
                                                Hex(i, 56),
                                                QStringLiteral("Q6")}
                                        .join(QLatin1Char('#'));
        line += QStringLiteral("<a name='btn130_2' class='btn130_2' style='text-decoration:none;' "
                               "onclick=javascript:getSelected('%1')>预%2%2订</a>\n")
                    .arg(trainString, pad);
        answer += line;
    }
    return answer;
}

} // namespace bench
