/*
 * Reads and writes the kept travellers as a JSON object with one "travellers" array. Loading is
 * all or nothing: one bad entry makes the whole file damaged, and it is renamed out of the way so
 * that a later save cannot replace it. Entries are checked by TravellerProblem, the same test a
 * newly typed traveller goes through. Saving goes through a temporary file, so a failed save
 * leaves the old file as it was.
 */
#include "order/TravellerFile.h"

#include "order/Travellers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A longer file is not one this program wrote.
constexpr qint64 kLongestFile = 256 * 1024;
constexpr qsizetype kMostTravellers = 200;

// On false, `out` may already hold the entries before the bad one; LoadTravellers clears them.
bool readTravellers(const QByteArray& bytes, const QDate& today, QList<Passenger>* out) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue list = doc.object().value(QStringLiteral("travellers"));
    if (!list.isArray() || list.toArray().size() > kMostTravellers)
        return false;
    QList<QString> numbers;
    for (const QJsonValue& entry : list.toArray()) {
        // An entry that is not an object becomes an empty one here and fails the string checks
        // below.
        const QJsonObject o = entry.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue cardNo = o.value(QStringLiteral("cardNo"));
        const QJsonValue mobile = o.value(QStringLiteral("mobile"));
        if (!name.isString() || !cardNo.isString() || !mobile.isString())
            return false;
        const Passenger p{name.toString(), cardNo.toString(), mobile.toString()};
        // `numbers` holds only the entries before this one, so a repeated number is caught at its
        // second appearance. The name must already be trimmed, as the add form stores it.
        if (!TravellerProblem(p, numbers, today).isEmpty() || p.name != p.name.trimmed())
            return false;
        numbers.append(p.cardNo);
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
    QFile file(path);
    if (!file.exists())
        return load;
    // The size is tested before anything is read. A file that exists but cannot be opened also
    // counts as damaged.
    bool ok = file.size() <= kLongestFile && file.open(QIODevice::ReadOnly);
    if (ok) {
        ok = readTravellers(file.read(kLongestFile + 1), today, &load.travellers);
        file.close();
    }
    if (ok)
        return load;
    load.travellers.clear();
    load.damaged = true;
    // The time down to the millisecond gives each damaged file a name of its own.
    const QString aside =
        path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    // QFile::rename does not overwrite an existing file. If it fails, setAsidePath stays empty,
    // which tells the caller that the damaged file is still at `path`.
    if (QFile::rename(path, aside))
        load.setAsidePath = aside;
    return load;
}

// `error` is written without a null check, so callers must pass a string.
bool SaveTravellers(const QString& path, const QList<Passenger>& travellers, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    constexpr QFileDevice::Permissions kFolderMode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // mkpath also succeeds when the folder exists, and the owner-only mode is set again at each
    // save. It applies to the whole folder holding `path`.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, kFolderMode)) {
        *error = QStringLiteral("无法创建文件夹 ") + folder;
        return false;
    }
    QJsonArray list;
    for (const Passenger& p : travellers)
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("cardNo"), p.cardNo},
                                {QStringLiteral("mobile"), p.mobile}});
    QSaveFile file(path);
    // The temporary file is made private before a byte of it is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kFileMode)) {
        *error = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false.
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("travellers"), list}}).toJson());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
