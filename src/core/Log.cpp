#include "core/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringConverter>
#include <QStringEncoder>
#include <QTimer>

#include <functional>

namespace {
struct LogState {
    QString programFolder;
    bool told = false; // the user heard of a failed write in this run
    std::function<void(const QString&)> tell;
};

LogState& state() {
    static LogState s;
    return s;
}

const QString kRule = QString(30, QLatin1Char('='));
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
constexpr qint64 kMaxDayFileBytes = 32 * 1024 * 1024;
// Room kept below the daily cap for the entry that says the cap was reached.
constexpr qint64 kCapReserve = 4096;
const QString kCapLabel = QStringLiteral("日志");
const QString kCapText = QStringLiteral("今天的日志文件已达 32 MiB，今天不再写入。");
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

// The system's own code page: UTF-8 here, as on every Linux desktop.
QByteArray encode(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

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

// An entry's own lines are the only ones that end in 30 equals signs: its first line (the time
// and the rule) and its last (the rule alone). A line of a written text that ends so, whatever
// breaks it (CR LF, CR or LF), gets a "|" after it; the text stays readable and no reader can
// take it for the start or the end of an entry.
QString neutralised(const QString& text) {
    if (!text.contains(kRule))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    qsizetype lineStart = 0;
    auto endLine = [&](qsizetype end) {
        const QStringView line = QStringView(text).mid(lineStart, end - lineStart);
        out += line;
        if (line.endsWith(kRule))
            out += QLatin1Char('|');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        endLine(i);
        out += c;
        lineStart = i + 1;
    }
    endLine(text.size());
    return out;
}

// An answer is kept up to 64 KiB (in the file's encoding), then a marker says how much was left
// out.
QString cut(const QString& text) {
    const qint64 total = encode(text).size();
    if (total <= kMaxDescriptionBytes)
        return text;
    qsizetype lo = 0, hi = qMin<qsizetype>(text.size(), kMaxDescriptionBytes);
    while (lo < hi) { // the longest head that fits
        const qsizetype mid = (lo + hi + 1) / 2;
        if (encode(text.left(mid)).size() <= kMaxDescriptionBytes)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo > 0 && text.at(lo - 1).isHighSurrogate())
        --lo;
    return text.left(lo) + QStringLiteral("\r\n[日志截断：全文 %1 字节，只记下前 %2 字节]")
                               .arg(total)
                               .arg(kMaxDescriptionBytes);
}

QString dayFileName() {
    return QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
}

QString fallbackFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/log");
}

// Opens today's file in `folder` for appending, making the folder (0700) and the file (0600).
bool openDayFile(const QString& folder, QFile& file) {
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent) || !QDir().mkdir(folder, kFolderMode))
            return false;
    } else if (!info.isDir()) {
        return false;
    }
    file.setFileName(folder + QLatin1Char('/') + dayFileName());
    return file.open(QIODevice::WriteOnly | QIODevice::Append, kFileMode);
}

void tellOnce(const QString& path) {
    if (state().told)
        return;
    state().told = true;
    // Told once the writer is done, never from inside the step that logs; a program without
    // a window has nobody to tell.
    if (!state().tell || !QCoreApplication::instance())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [path] {
        if (state().tell)
            state().tell(path);
    });
}

bool endsWithCapEntry(QFile& file) {
    const qint64 size = file.size();
    QFile reader(file.fileName());
    if (!reader.open(QIODevice::ReadOnly) || !reader.seek(qMax<qint64>(0, size - 512)))
        return false;
    return reader.readAll().contains(encode(kCapText));
}

void append(const QString& time, const QString& label, const QString& description,
            const QVariant* extra) {
    const QString program = state().programFolder;
    if (program.isEmpty())
        return;
    QFile file;
    // Beside the program when that folder can be written, else in the user's own data folder.
    if (!openDayFile(program + QStringLiteral("/log"), file) &&
        !openDayFile(fallbackFolder(), file)) {
        tellOnce(program + QStringLiteral("/log/") + dayFileName());
        return;
    }
    const QVariant shownExtra = extra ? QVariant(neutralised(formatExtra(*extra))) : QVariant();
    QByteArray bytes = encode(FormatLogEntry(
        time, neutralised(label), neutralised(cut(description)), extra ? &shownExtra : nullptr));
    if (!file.isSequential()) {
        const qint64 size = file.size();
        // Near the cap, a file that already says it is full takes nothing more.
        if (size > kMaxDayFileBytes - kCapReserve - 2 * kMaxDescriptionBytes &&
            endsWithCapEntry(file))
            return;
        if (size + bytes.size() > kMaxDayFileBytes - kCapReserve)
            bytes = encode(FormatLogEntry(time, kCapLabel, kCapText, nullptr));
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        tellOnce(file.fileName());
}
} // namespace

void SetLogFolder(const QString& programFolder) {
    state().programFolder = programFolder;
    state().told = false;
}

void SetLogFailureTeller(std::function<void(const QString& path)> tell) {
    state().tell = std::move(tell);
}

QString LogFolder() {
    return state().programFolder.isEmpty() ? QString()
                                           : state().programFolder + QStringLiteral("/log");
}

QString LogFilePath() {
    return LogFolder() + QLatin1Char('/') + dayFileName();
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
    append(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), label, description, nullptr);
}

void WriteLog(const QString& label, const QString& description, const QVariant& extra) {
    append(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), label, description, &extra);
}
