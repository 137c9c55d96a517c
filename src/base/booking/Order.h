#pragma once

#include "base/booking/Passenger.h"
#include "base/booking/Train.h"

#include <QList>
#include <QString>

// What an order request made: the train, the class and the travellers it was asked for, then
// the order page's token and remaining-ticket string. 提交 and the confirmation send it as it is.
struct OrderDraft {
    DescribedTrain train;
    QString seatCode;            // "O" for 二等座
    QString seatName;            // as the order panel shows it
    QList<Passenger> travellers; // in the order form's slot order
    QString token;
    QString leftTicket;
};

// What came of a confirmation, each told in its own words.
struct ConfirmOutcome {
    enum Kind {
        Placed,         // taken, with its number
        PlacedNoNumber, // taken; its number not known yet
        NotPlaced,      // proven not taken: `why`
        Unknown,        // nobody knows: nothing is sent again
        NotSent,        // nothing went out (another transfer ran), or the window closes meanwhile
    };
    Kind kind = Unknown;
    QString number;
    QString why;
    // NotPlaced: `why` is the service's own refusal, told as it stands, not our account of it.
    bool refused = false;
    // Placed: the payment request was answered.
    bool paid = false;
    // PlacedNoNumber: the payment question already told the traveller the order was taken.
    bool asked = false;
};
