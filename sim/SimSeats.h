#pragma once

// The seats a train has left, class by class, as the service keeps them. A timetable entry
// gives the classes a train sells and their counts as code/count groups: one class code, five
// '*' and four digits, where a count of 3000 or more on code 1 is standing room (无座) with the
// count less 3000 left. Every answer that shows seats (list cells, train string, order page,
// queue count) is written from here, and a confirmed order takes its seat here.

#include <QString>

#include <array>

namespace zsim::detail {

struct SeatColumn {
    const char* key;  // the remaining-ticket answer's column
    const char* name; // what travellers call the class
    char code;        // what an order carries for it
};

// The ten classes the service sells, in the answer's column order; a column "其它" follows them
// and is never sold.
extern const std::array<SeatColumn, 10> kSeatColumns;
constexpr int kHardSeat = 8; // 硬座
constexpr int kStanding = 9; // 无座, sold under the hard seat's code

// Counts up to this many show as "有".
constexpr int kPlentyFrom = 100;
constexpr int kMaxSeats = 2999;

class SeatStock {
  public:
    SeatStock() { m_left.fill(-1); }
    // From code/count groups; a malformed group is skipped.
    static SeatStock fromGroups(const QString& groups);

    bool sells(int column) const { return m_left.at(column) >= 0; }
    int left(int column) const { return m_left.at(column); } // -1: not sold
    void set(int column, int count);                         // only a class sold

    // The remaining-ticket cell: "--" not sold, "无" none left, "有" plenty, else the count.
    QString cell(int column) const;
    // Current counts as code/count groups, every class sold, in column order.
    QString groups() const;
    // The same, as the 40 characters of the order page: the first four groups, filled up with
    // empty hard-seat groups as the service's own pages are.
    QString leftTicketStr() const;

    // Code of an order: a class this train sells. Code 1 sells hard seats while any are left,
    // then standing room.
    bool sellsCode(const QString& code) const;
    int leftForCode(const QString& code) const;
    // Takes one seat for an order of this code; the column it came from, -1 when none left.
    int take(const QString& code);

    // A class by its code or its name; code 1 names 硬座 on a train that sells it, else 无座.
    // -1 when the text names no class this train sells.
    int columnOf(const QString& codeOrName) const;

  private:
    std::array<int, 10> m_left;
};

} // namespace zsim::detail
