#pragma once

#include "base/booking/Passenger.h"
#include "base/booking/Train.h"
#include "base/query/QueryParsers.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class WebExchange;

// What came of one remaining-ticket query.
struct LeftTicketOutcome {
    bool sent = false;     // the query went out
    bool answered = false; // its transfer completed
    QString answer;        // the answer, when it completed
    int status = 0;        // its HTTP status, when it completed
    int retryAfterSeconds = 0;
    // Why the transfer failed when asking again cannot mend it (a refused certificate, an
    // answer over the size bound…); empty otherwise.
    QString unmendable;
    // The train the answer described, with the key it was asked by; nullopt when the answer
    // names no whole train.
    std::optional<DescribedTrain> train;
    // The answer's seat cells as read, and its text for the debug box.
    SeatCellsParse cells;
    // The answer describes the train its key names and carries its seat cells.
    bool describesAsked() const;
};

// The train of a remaining-ticket answer asked by `key` for `asker`: the fourteen fields of its
// booking string; nullopt, after a log entry when the string cannot be read, when the answer
// names no whole train.
std::optional<DescribedTrain> ParseDescribedTrain(const QString& answer, const TrainKey& key,
                                                  const Passenger& asker);

// Asks the remaining tickets of the train `key` names, for `asker`. `retries`: a busy page or a
// failed transfer is asked again by the exchange (a caller that keeps its own pace says false).
QCoro::Task<LeftTicketOutcome> AskSeats(WebExchange& exchange, QString baseAddress, TrainKey key,
                                        Passenger asker, bool retries);
