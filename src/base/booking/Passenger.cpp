#include "base/booking/Passenger.h"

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
