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

// What is wrong with the number of a paper of kind `card`, or "": a second-generation card as
// above; a first-generation one 15 digits with a birth date (19yyMMdd) in characters 7-12; a
// Hong Kong and Macau pass a letter and 8 digits; a Taiwan pass 8 digits; a passport 5 to 17
// letters and digits.
QString CardNumberProblem(CardKind card, const QString& number, const QDate& today);

// The number as it is kept and sent: blanks around it dropped, letters in capitals.
QString NormalisedCardNumber(CardKind card, const QString& number);

// What is wrong with a traveller to add, or "": the name, the number of its paper, the paper
// against `listed` (the travellers already listed) and the mobile number (empty, or 11 digits).
// A paper is listed once, but a child may travel on the paper of a listed adult.
QString TravellerProblem(const Passenger& p, const QList<Passenger>& listed, const QDate& today);

// What the service refuses of the kinds of an order, in its own words, or "": a child without
// an adult ticket beside it, a student ticket in a class not sold at student fare (`seatCode`),
// and a paper given twice, unless by children beside the adult who holds it.
QString OrderKindsProblem(const QList<Passenger>& travelling, const QString& seatCode);

// The service's words.
extern const QString kChildAloneRefusal;
extern const QString kStudentClassRefusal;

// What tells one listed traveller from another: the paper, and for a child also the name.
QString TravellerKey(const Passenger& p);

// The kinds a row shows after the name where they are not an adult on a second-generation card:
// "（儿童）", "（护照）", "（学生·港澳通行证）"; `account` adds "本人" first.
QString KindsShown(const Passenger& p, bool account);

// Only the last four characters of a number shown; the rest become "*".
QString MaskedNumber(const QString& number);
