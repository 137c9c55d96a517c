#include "base/order/TravellerFile.h"

#include "base/core/PrivateFiles.h"
#include "base/order/Travellers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// A longer file is not one this program wrote.
constexpr qint64 kLongestFile = 256 * 1024;
constexpr qsizetype kMostTravellers = 200;

bool readTravellers(const QByteArray& bytes, const QDate& today, QList<Passenger>* out) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue list = doc.object().value(QStringLiteral("travellers"));
    if (!list.isArray() || list.toArray().size() > kMostTravellers)
        return false;
    QList<Passenger> listed;
    for (const QJsonValue& entry : list.toArray()) {
        const QJsonObject o = entry.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue cardNo = o.value(QStringLiteral("cardNo"));
        const QJsonValue mobile = o.value(QStringLiteral("mobile"));
        if (!name.isString() || !cardNo.isString() || !mobile.isString())
            return false;
        Passenger p{name.toString(), cardNo.toString(), mobile.toString()};
        // A file written before the kinds were kept holds adults on identity cards.
        const QJsonValue ticket = o.value(QStringLiteral("ticket"));
        const QJsonValue card = o.value(QStringLiteral("cardType"));
        if (!ticket.isUndefined()) {
            const auto kind = TicketKindFromCode(ticket.toString());
            if (!ticket.isString() || !kind)
                return false;
            p.ticket = *kind;
        }
        if (!card.isUndefined()) {
            const auto kind = CardKindFromCode(card.toString());
            if (!card.isString() || !kind)
                return false;
            p.card = *kind;
        }
        // A child may carry the account passenger's paper, which the file never holds.
        QList<Passenger> against = listed;
        if (p.ticket == TicketKind::Child) {
            Passenger holder = p;
            holder.ticket = TicketKind::Adult;
            against.append(holder);
        }
        if (!TravellerProblem(p, against, today).isEmpty() || p.name != p.name.trimmed() ||
            p.cardNo != NormalisedCardNumber(p.card, p.cardNo))
            return false;
        listed.append(p);
        out->append(p);
    }
    return true;
}

} // namespace

QString TravellerFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/travellers.json");
}

TravellerLoad LoadTravellers(const QString& path, const QDate& today) {
    TravellerLoad load;
    QByteArray bytes;
    const PrivateRead read = ReadPrivateFile(path, kLongestFile, &bytes);
    if (read == PrivateRead::Missing)
        return load;
    if (read == PrivateRead::Read && readTravellers(bytes, today, &load.travellers))
        return load;
    load.travellers.clear();
    load.damaged = true;
    if (read == PrivateRead::NotRegular) {
        load.notRegular = true;
        load.setAsidePath = SetAsideUnlessRegular(path);
        return load;
    }
    const QString aside = AsideName(path, QStringLiteral("damaged"));
    if (QFile::rename(path, aside))
        load.setAsidePath = aside;
    return load;
}

bool SaveTravellers(const QString& path, const QList<Passenger>& travellers, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    const PrivateFolder prepared = PreparePrivateFolder(folder);
    if (!prepared.usable) {
        *error = prepared.problem;
        return false;
    }
    QJsonArray list;
    for (const Passenger& p : travellers)
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("cardNo"), p.cardNo},
                                {QStringLiteral("mobile"), p.mobile},
                                {QStringLiteral("ticket"), TicketKindCode(p.ticket)},
                                {QStringLiteral("cardType"), CardKindCode(p.card)}});
    return WritePrivateFile(
        path, QJsonDocument(QJsonObject{{QStringLiteral("travellers"), list}}).toJson(), error);
}
