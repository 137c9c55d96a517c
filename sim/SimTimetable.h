#pragma once

// The stand-in's fixed timetable: the same trains run every day of the booking window.

#include <QDate>
#include <QList>
#include <QString>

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
    // The classes the train sells and the seats each has when the service starts, as code/count
    // groups (SimSeats.h); the train string's seat detail shows the counts left.
    const char* seats;
    const char* mmStr;
    const char* locationCode;
};

const QList<Train>& timetable();
QString stationName(const QString& code); // empty for an unknown code
bool isStationName(const QString& name);
const Train* findTrain(const QString& trainNo);
const Train* findTrainByCode(const QString& trainCode); // by running number, e.g. G6011
QString cityOf(const QString& code);                    // empty for an unknown code
// Every train from any station of the city of `from` to any station of the city of `to`.
QList<const Train*> trainsBetweenCities(const QString& from, const QString& to);

// Tickets are sold from today to 59 days ahead.
bool dateOnSale(const QDate& date);

} // namespace zsim::detail
