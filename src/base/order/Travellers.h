#pragma once

#include "base/booking/Passenger.h"

#include <QDate>
#include <QList>
#include <QString>

// One order carries at most this many passengers: the order form has five slots.
constexpr int kMaxTravellers = 5;

// A row of the traveller list: the account's own passenger, or one the traveller added.
struct Traveller {
    Passenger who;
    bool account = false;
};

// What is wrong with a resident identity number, in words for the traveller; "" when it is a
// valid one: 17 digits, a check character (digit or "X"), a birth date in characters 7-14 that
// is a real day not after `today`.
QString IdentityNumberProblem(const QString& number, const QDate& today);

// The number as it is kept and sent: blanks around it dropped, a trailing "x" written "X".
QString NormalisedIdentityNumber(const QString& number);

// What is wrong with a traveller to add, or "": the name, the number (also against `known`,
// the numbers already listed) and the mobile number (empty, or 11 digits).
QString TravellerProblem(const Passenger& p, const QList<QString>& known, const QDate& today);

// Only the last four characters of a number shown; the rest become "*".
QString MaskedNumber(const QString& number);
