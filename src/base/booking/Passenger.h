#pragma once

#include <QString>

// The fare a traveller pays; the value is what the order form carries.
enum class TicketKind { Adult = 1, Child = 2, Student = 3, Disabled = 4 };

// The paper a traveller travels on, as the order form names it.
enum class CardKind {
    SecondGenerationId,
    FirstGenerationId,
    HongKongMacauPass,
    TaiwanPass,
    Passport
};

// "1" for an adult.
QString TicketKindCode(TicketKind kind);
// "1" for a second-generation identity card, "C", "G", "B" for the passes and the passport.
QString CardKindCode(CardKind kind);

// A traveller: the account page's own passenger, or one the traveller added.
struct Passenger {
    QString name;
    QString cardNo;
    QString mobile;
    CardKind card = CardKind::SecondGenerationId;
    TicketKind ticket = TicketKind::Adult;
};
