#pragma once

#include <QList>
#include <QString>

#include <optional>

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

// Every kind, in the order the boxes offer them.
const QList<TicketKind>& AllTicketKinds();
const QList<CardKind>& AllCardKinds();

// "1" for an adult.
QString TicketKindCode(TicketKind kind);
// "1" for a second-generation identity card, "C", "G", "B" for the passes and the passport.
QString CardKindCode(CardKind kind);
// The kind a code names; nullopt for a code that names none.
std::optional<TicketKind> TicketKindFromCode(const QString& code);
std::optional<CardKind> CardKindFromCode(const QString& code);

// The words the window shows: "成人", "儿童"…; "二代身份证", "护照"…
QString TicketKindName(TicketKind kind);
QString CardKindName(CardKind kind);

// A traveller: the account page's own passenger, or one the traveller added.
struct Passenger {
    QString name;
    QString cardNo;
    QString mobile;
    CardKind card = CardKind::SecondGenerationId;
    TicketKind ticket = TicketKind::Adult;
};

// The same paper: its kind and its number.
bool SamePaper(const Passenger& a, const Passenger& b);
