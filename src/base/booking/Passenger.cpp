#include "base/booking/Passenger.h"

const QList<TicketKind>& AllTicketKinds() {
    static const QList<TicketKind> kinds{TicketKind::Adult, TicketKind::Child, TicketKind::Student,
                                         TicketKind::Disabled};
    return kinds;
}

const QList<CardKind>& AllCardKinds() {
    static const QList<CardKind> kinds{CardKind::SecondGenerationId, CardKind::FirstGenerationId,
                                       CardKind::HongKongMacauPass, CardKind::TaiwanPass,
                                       CardKind::Passport};
    return kinds;
}

QString TicketKindCode(TicketKind kind) {
    return QString::number(int(kind));
}

QString CardKindCode(CardKind kind) {
    switch (kind) {
    case CardKind::SecondGenerationId:
        break;
    case CardKind::FirstGenerationId:
        return QStringLiteral("2");
    case CardKind::HongKongMacauPass:
        return QStringLiteral("C");
    case CardKind::TaiwanPass:
        return QStringLiteral("G");
    case CardKind::Passport:
        return QStringLiteral("B");
    }
    return QStringLiteral("1");
}

std::optional<TicketKind> TicketKindFromCode(const QString& code) {
    for (const TicketKind kind : AllTicketKinds()) {
        if (TicketKindCode(kind) == code)
            return kind;
    }
    return std::nullopt;
}

std::optional<CardKind> CardKindFromCode(const QString& code) {
    for (const CardKind kind : AllCardKinds()) {
        if (CardKindCode(kind) == code)
            return kind;
    }
    return std::nullopt;
}

QString TicketKindName(TicketKind kind) {
    switch (kind) {
    case TicketKind::Adult:
        break;
    case TicketKind::Child:
        return QStringLiteral("儿童");
    case TicketKind::Student:
        return QStringLiteral("学生");
    case TicketKind::Disabled:
        return QStringLiteral("残军");
    }
    return QStringLiteral("成人");
}

QString CardKindName(CardKind kind) {
    switch (kind) {
    case CardKind::SecondGenerationId:
        break;
    case CardKind::FirstGenerationId:
        return QStringLiteral("一代身份证");
    case CardKind::HongKongMacauPass:
        return QStringLiteral("港澳通行证");
    case CardKind::TaiwanPass:
        return QStringLiteral("台湾通行证");
    case CardKind::Passport:
        return QStringLiteral("护照");
    }
    return QStringLiteral("二代身份证");
}

bool SamePaper(const Passenger& a, const Passenger& b) {
    return a.card == b.card && a.cardNo == b.cardNo;
}
