/*
 * Keeps the seat counts of one train as ten columns and converts them to and from the code/count
 * group text. fromGroups() fills the columns, set() and take() change them, and cell(), groups()
 * and leftTicketStr() write them out again. A column at -1 is a class the train does not sell, and
 * every change and lookup leaves such a column alone. Hard seats and standing room share code 1,
 * so much of the code exists to tell those two apart or to add them together.
 */
#include "SimSeats.h"

#include <algorithm>

namespace zsim::detail {

const std::array<SeatColumn, 10> kSeatColumns = {{
    {"SWZ", "商务座", '9'},
    {"TDZ", "特等座", 'P'},
    {"1DZ", "一等座", 'M'},
    {"2DZ", "二等座", 'O'},
    {"GJRW", "高级软卧", '6'},
    {"RW", "软卧", '4'},
    {"YW", "硬卧", '3'},
    {"RZ", "软座", '2'},
    {"YZ", "硬座", '1'},
    {"WZ", "无座", '1'},
}};

namespace {

constexpr int kStandingOffset = 3000;
constexpr int kGroupLength = 10;

QString group(char code, int count) {
    return QLatin1Char(code) + QStringLiteral("*****") +
           QStringLiteral("%1").arg(count, 4, 10, QLatin1Char('0'));
}

} // namespace

// "1*****0005" sets hard seats to 5 and "1*****3012" sets standing room to 12. A later group for
// the same class overwrites an earlier one, and a tail shorter than ten characters is ignored.
SeatStock SeatStock::fromGroups(const QString& groups) {
    SeatStock stock;
    for (qsizetype at = 0; at + kGroupLength <= groups.size(); at += kGroupLength) {
        const QString g = groups.mid(at, kGroupLength);
        bool number = false;
        const int count = g.right(4).toInt(&number);
        if (!number || g.mid(1, 5) != QStringLiteral("*****"))
            continue;
        const char code = g.at(0).toLatin1();
        if (code == '1') {
            if (count >= kStandingOffset)
                stock.m_left[kStanding] = count - kStandingOffset;
            else
                stock.m_left[kHardSeat] = count;
            continue;
        }
        for (int column = 0; column < int(kSeatColumns.size()); ++column) {
            if (kSeatColumns[column].code == code)
                stock.m_left[column] = count;
        }
    }
    return stock;
}

// The upper limit of 2999 keeps a hard-seat count set here below the 3000 offset, so its group is
// not read back as standing room.
void SeatStock::set(int column, int count) {
    if (column >= 0 && column < int(m_left.size()) && sells(column))
        m_left[column] = std::clamp(count, 0, kMaxSeats);
}

QString SeatStock::cell(int column) const {
    const int n = left(column);
    if (n < 0)
        return QStringLiteral("--");
    if (n == 0)
        return QStringLiteral("无");
    // 99 is still shown as a number; 100 is the first count shown as "有".
    if (n >= kPlentyFrom)
        return QStringLiteral("有");
    return QString::number(n);
}

QString SeatStock::groups() const {
    QString out;
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column))
            out += group(kSeatColumns[column].code,
                         column == kStanding ? m_left[column] + kStandingOffset : m_left[column]);
    }
    return out;
}

QString SeatStock::leftTicketStr() const {
    // A train selling two classes gives 20 characters here, and two "1*****0000" groups bring it
    // to 40.
    QString out = groups().left(4 * kGroupLength);
    while (out.size() < 4 * kGroupLength)
        out += group('1', 0);
    return out;
}

bool SeatStock::sellsCode(const QString& code) const {
    if (code.size() != 1)
        return false;
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column) && code.at(0) == QLatin1Char(kSeatColumns[column].code))
            return true;
    }
    return false;
}

// Code 1 adds both of its columns: 5 hard seats and 12 standing places give 17.
int SeatStock::leftForCode(const QString& code) const {
    if (!sellsCode(code))
        return 0;
    int n = 0;
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column) && code.at(0) == QLatin1Char(kSeatColumns[column].code))
            n += m_left[column];
    }
    return n;
}

int SeatStock::take(const QString& code) {
    if (!sellsCode(code))
        return -1;
    // Column order does the choosing: hard seats (8) come before standing room (9), so standing
    // room is touched only once hard seats are at 0 or not sold.
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column) && code.at(0) == QLatin1Char(kSeatColumns[column].code) &&
            m_left[column] > 0) {
            --m_left[column];
            return column;
        }
    }
    return -1;
}

int SeatStock::columnOf(const QString& codeOrName) const {
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column) && codeOrName == QString::fromUtf8(kSeatColumns[column].name))
            return column;
    }
    if (codeOrName == QStringLiteral("1"))
        return sells(kHardSeat) ? kHardSeat : (sells(kStanding) ? kStanding : -1);
    for (int column = 0; column < int(m_left.size()); ++column) {
        if (sells(column) && codeOrName.size() == 1 &&
            codeOrName.at(0) == QLatin1Char(kSeatColumns[column].code))
            return column;
    }
    return -1;
}

} // namespace zsim::detail
