#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A seat class the service sells: the train list's column that shows it, its name and the code
// an order carries for it.
struct SeatClass {
    const char* columnKey;
    const char* name;
    const char* code;
};

// In the train list's column order. 其它 is not a class one can book.
extern const SeatClass kSeatClasses[10];

// One class offered for the checked train, with what its cell read.
struct SeatChoice {
    QString name;
    QString cell;
    QString code;
    QString label() const; // "二等座（有）"
};

// The classes a row offers, in column order: those whose cell is neither "--" nor empty.
// rowTexts holds the row's cells in the list's column order.
QList<SeatChoice> SeatChoices(const QStringList& rowTexts);

// The class chosen before the traveller chooses: the first class with a seat, in column order,
// that shows seats; 无座 only when it alone has any; -1 when no class shows seats.
int PreselectedSeatChoice(const QList<SeatChoice>& choices);

// 无座: a ticket without a seat, booked only when chosen.
bool IsStandingClass(const QString& name);

// "有" or a count above zero: seats can be bought now.
bool SeatCellHasSeats(const QString& cell);

// Seats for `travellers` passengers can be bought now: "有", or a count at least that many.
bool SeatCellHasSeatsFor(const QString& cell, int travellers);

// The cell shows a count, and it is below `travellers`: too few seats to book them together.
// "有", "无" and text that is no count say nothing here.
bool SeatCellShowsFewer(const QString& cell, int travellers);

// The code of a class name, empty for a name that is not a class.
QString SeatClassCode(const QString& name);
