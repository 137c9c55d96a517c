#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Builders of the train-list and remaining-ticket requests and readers of their answers. They
// only compute: the caller fills the list and the booking context and logs failures.

// The train-list form body, escaped as a whole.
QString TrainListBody(const QString& date, const QString& fromCode, const QString& toCode,
                      const QString& timeRange);

// The query of the remaining-ticket request, escaped as a whole. The departure range is always
// the whole day, whatever range the train list was asked for.
QString LeftTicketQuery(const QString& date, const QString& fromCode, const QString& toCode,
                        const QString& trainNo);

struct TrainRow {
    QString id, startStation, endStation, startTime, endTime, trainCode, trainNo;
};

struct TrainListParse {
    QVector<TrainRow> rows; // on failure, the rows made before it
    bool failed = false;
    QString error;
};

// The rows of the train-list answer, cut out of its JSON array by plain splits. Record i adds
// its row at index i when "end_station_name" arrives; every other key writes row i, which must
// exist by then. No '[' is a failure; a '[' without ']' gives no rows.
TrainListParse ParseTrainList(const QString& answer);

struct TrainStringParse {
    bool found = false; // the answer carries the booking button's marker
    QStringList parts;  // at most 14, in the order the booking context takes them
    bool failed = false;
    QString error;
};

// The '#'-separated train string of the booking button in a remaining-ticket answer. Fewer
// than 14 parts is a failure that still returns the parts; no closing quote returns none.
TrainStringParse ParseTrainString(const QString& answer);

struct SeatCellsParse {
    bool tagsOk = true;
    QString cleaned; // the text for the debug box: stripped, or the raw answer if !tagsOk
    qsizetype cellCount = 0;
    QStringList columns; // cells 4..15 that exist: travel time, then the eleven seat classes
    bool failed = false;
    QString error;
};

// The cells of a remaining-ticket answer with its tags and "&nbsp;" removed.
SeatCellsParse ParseSeatCells(const QString& answer);
