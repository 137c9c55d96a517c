#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringEncoder>

namespace {
QString& folderRef() {
    static QString folder;
    return folder;
}

const QString kRule = QString(30, QLatin1Char('='));

QString formatExtra(const QVariant& extra) {
    switch (extra.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: {
        // A number gets a blank before it (the minus sign takes that place) and one after.
        const QString digits = extra.toString();
        return digits.startsWith(QLatin1Char('-')) ? digits + QLatin1Char(' ')
                                                   : QLatin1Char(' ') + digits + QLatin1Char(' ');
    }
    default:
        return extra.toString();
    }
}

void append(const QString& entry) {
    const QString folder = folderRef();
    if (folder.isEmpty())
        return;
    if (!QDir(folder).mkpath(QStringLiteral("log")))
        return;
    QFile file(LogFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The system's own code page: UTF-8 here, as on every Linux desktop.
    QStringEncoder encoder(QStringConverter::System);
    file.write(encoder.encode(entry));
}
} // namespace

void SetLogFolder(const QString& programFolder) {
    folderRef() = programFolder;
}

QString LogFolder() {
    return folderRef().isEmpty() ? QString() : folderRef() + QStringLiteral("/log");
}

QString LogFilePath() {
    return LogFolder() + QLatin1Char('/') +
           QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
}

QString FormatLogEntry(const QString& time, const QString& label, const QString& description,
                       const QVariant* extra) {
    const QString crlf = QStringLiteral("\r\n");
    QString entry = time + kRule + crlf + label + crlf;
    if (extra)
        entry += formatExtra(*extra) + crlf;
    entry += description + crlf + kRule + crlf;
    return entry;
}

void WriteLog(const QString& label, const QString& description) {
    append(FormatLogEntry(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), label,
                          description, nullptr));
}

void WriteLog(const QString& label, const QString& description, const QVariant& extra) {
    append(FormatLogEntry(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), label,
                          description, &extra));
}
