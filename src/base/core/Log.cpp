#include "base/core/Log.h"

#include "base/core/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringConverter>
#include <QStringEncoder>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// The system's own code page: UTF-8 here, as on every Linux desktop.
QByteArray encode(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

// A control character from an answer would break lines or drive the terminal that shows the
// file: each is written as an escape (\r, \n, \x1B); tabs stay. Direction marks and overrides,
// and characters of no width, would make the line read otherwise than it is (a reordered amount,
// a hidden word): they are written as escapes too (\u202E, \u200B).
bool isHidden(char16_t c) {
    if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x061C: // Arabic letter mark
    case 0x180E: // Mongolian vowel separator
    case 0xFEFF: // zero-width no-break space
        return true;
    default:
        break;
    }
    return (c >= 0x200B && c <= 0x200F) || // zero-width space, joiners, direction marks
           (c >= 0x2028 && c <= 0x202E) || // line and paragraph separators, embeddings
           (c >= 0x2060 && c <= 0x2069) || // word joiner, invisible operators, isolates
           (c >= 0xFFF9 && c <= 0xFFFB);   // interlinear annotation
}

QString escaped(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isHidden(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isHidden(c))
            out += ch;
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c <= 0xFF)
            out += QLatin1String("\\x") +
                   QStringLiteral("%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1String("\\u") +
                   QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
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

// An answer is kept up to 64 KiB (in the file's encoding, escapes included), then a marker says
// how much the whole answer was.
QString cut(const QString& text, qint64 total) {
    if (encode(text).size() <= kMaxDescriptionBytes)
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
// Neither may be a symbolic link or another user's; one left readable by others is made private.
bool openDayFile(const QString& folder, QFile& file, QString* path) {
    if (folder.isEmpty())
        return false;
    const QByteArray folderPath = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(folderPath.constData(), &st) != 0) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent) || ::mkdir(folderPath.constData(), kFolderMode) != 0)
            return false;
    }
    const int dir = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const auto ownPrivate = [](int fd, mode_t mode) {
        struct stat own {};
        if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid())
            return false;
        return (own.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
    };
    int fd = -1;
    if (ownPrivate(dir, kFolderMode)) {
        // Not blocking: a pipe in the file's place would wait for a reader.
        fd = ::openat(dir, QFile::encodeName(dayFileName()).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      kFileMode);
        struct stat own {};
        if (fd >= 0 &&
            (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || !ownPrivate(fd, kFileMode))) {
            ::close(fd);
            fd = -1;
        }
    }
    ::close(dir);
    if (fd < 0)
        return false;
    *path = folder + QLatin1Char('/') + dayFileName();
    return file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle);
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

bool endsWithCapEntry(QFile& file, const QString& path) {
    const qint64 size = file.size();
    QFile reader(path);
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
    QString path;
    // Beside the program when that folder can be written, else in the user's own data folder.
    if (!openDayFile(program + QStringLiteral("/log"), file, &path) &&
        !openDayFile(fallbackFolder(), file, &path)) {
        tellOnce(program + QStringLiteral("/log/") + dayFileName());
        return;
    }
    const QVariant shownExtra =
        extra ? QVariant(neutralised(escaped(formatExtra(*extra)))) : QVariant();
    const QString shown = neutralised(cut(escaped(description), encode(description).size()));
    QByteArray bytes = encode(
        FormatLogEntry(time, neutralised(escaped(label)), shown, extra ? &shownExtra : nullptr));
    if (!file.isSequential()) {
        const qint64 size = file.size();
        // Near the cap, a file that already says it is full takes nothing more.
        if (size > kMaxDayFileBytes - kCapReserve - 2 * kMaxDescriptionBytes &&
            endsWithCapEntry(file, path))
            return;
        if (size + bytes.size() > kMaxDayFileBytes - kCapReserve)
            bytes = encode(FormatLogEntry(time, kCapLabel, kCapText, nullptr));
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        tellOnce(path);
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
    append(LocalNow().time().toString(QStringLiteral("hh:mm:ss")), label, description, nullptr);
}

void WriteLog(const QString& label, const QString& description, const QVariant& extra) {
    append(LocalNow().time().toString(QStringLiteral("hh:mm:ss")), label, description, &extra);
}
