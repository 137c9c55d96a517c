#pragma once

// The stand-in's fixed timetable: the same trains run every day of the booking window.

#include <QDate>
#include <QList>
#include <QString>

#include <array>

namespace zsim::detail {

struct Train {
    const char* code;  // running number shown to travellers, e.g. G6011
    const char* no;    // the service's own 12-character code
    const char* from;  // boarding station telegraph code
    const char* to;    // alighting station telegraph code
    const char* start; // departure at the boarding station, hh:mm
    const char* arrive;
    const char* lishi; // travel time, hh:mm
    const char* fromNo;
    const char* toNo;
    bool endsHere; // the alighting station is the train's last stop
    // Seats left per class: business, premium, first, second, deluxe sleeper, soft sleeper,
    // hard sleeper, soft seat, hard seat, standing, other.
    std::array<const char*, 11> seats;
    const char* ypInfoDetail;
    const char* mmStr;
    const char* locationCode;
    const char* leftTicketStr; // 40 characters
};

const QList<Train>& timetable();
QString stationName(const QString& code); // empty for an unknown code
bool isStationName(const QString& name);
const Train* findTrain(const QString& trainNo);
QString cityOf(const QString& code); // empty for an unknown code
// Every train from any station of the city of `from` to any station of the city of `to`.
QList<const Train*> trainsBetweenCities(const QString& from, const QString& to);

// Tickets are sold from today to 59 days ahead.
bool dateOnSale(const QDate& date);

} // namespace zsim::detail
