#include "window/app/ChoiceSettings.h"

#include "base/core/PrivateFiles.h"

#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <utility>

#include <sys/stat.h>

namespace {
const QString kFileName = QStringLiteral("settings.ini");
const QString kLockName = QStringLiteral("in-use.lock");
// A longer file is not one this program wrote.
constexpr qint64 kLongestFile = 64 * 1024;

// Text this program could have written: UTF-8 lines, each a section, a comment or key=value.
bool looksWritten(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\r' && c != u'\t')
            return false;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            continue;
        if (line.indexOf(QLatin1Char('=')) > 0)
            continue;
        return false;
    }
    return true;
}

QString setAsideText(const QString& what, const QString& aside) {
    return what + QStringLiteral("不是普通文件（符号链接、管道或设备），没有读取，已移到：") +
           aside;
}
} // namespace

QString ChoiceFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

ChoiceSettings::ChoiceSettings(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(0);
    connect(m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

ChoiceSettings::~ChoiceSettings() {
    Flush();
}

QString ChoiceSettings::path() const {
    return m_folder + QLatin1Char('/') + kFileName;
}

QStringList ChoiceSettings::Open() {
    QStringList notices;
    const PrivateFolder folder = PreparePrivateFolder(m_folder);
    for (const QString& moved : folder.setAside)
        notices << QStringLiteral("设置文件夹不是普通文件夹（符号链接、管道或设备），已移开：") +
                       moved;
    if (!folder.usable) {
        notices << QStringLiteral("设置文件夹无法使用，本次运行不保存选择和乘车人：") +
                       folder.problem;
        return notices;
    }
    // The lock of an earlier run is a regular file; anything else in its place is moved first.
    const QString lockPath = m_folder + QLatin1Char('/') + kLockName;
    // So is QSettings' own lock, which QSettings would read even to read the file.
    for (const QString& lock : {lockPath, path() + QStringLiteral(".lock")}) {
        const QString lockAside = SetAsideUnlessRegular(lock);
        if (!lockAside.isEmpty())
            notices << setAsideText(QStringLiteral("锁文件"), lockAside);
    }
    m_lock = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process is gone is stale, however old.
    m_lock->setStaleLockTime(0);
    m_holds = m_lock->tryLock(0);
    // It names this process and host: for this user alone, as the folder's other files.
    if (m_holds)
        QFile::setPermissions(lockPath, QFile::ReadOwner | QFile::WriteOwner);
    QString heldElsewhere;
    if (!m_holds) {
        heldElsewhere =
            m_lock->error() == QLockFile::LockFailedError
                ? QStringLiteral("另一个窗口正在使用设置和乘车人文件：本窗口的选择和乘车人的更改"
                                 "不会保存。")
                : QStringLiteral("设置文件夹无法写入，本次运行不保存选择和乘车人：") + m_folder;
        m_lock.reset();
    }
    const QString file = path();
    QByteArray bytes;
    const PrivateRead read = ReadPrivateFile(file, kLongestFile, &bytes);
    bool damaged =
        read != PrivateRead::Missing && (read != PrivateRead::Read || !looksWritten(bytes));
    if (!damaged && read == PrivateRead::Read) {
        QSettings settings(file, QSettings::IniFormat);
        damaged = settings.status() != QSettings::NoError;
        for (const QString& key : settings.allKeys())
            m_values.insert(key, settings.value(key));
    }
    if (damaged)
        m_values.clear();
    // What is in the way is moved only by the window that holds the folder.
    if (damaged && m_holds && read == PrivateRead::NotRegular) {
        const QString aside = SetAsideUnlessRegular(file);
        notices << (aside.isEmpty() ? QStringLiteral("设置文件不是普通文件，也无法移开：") + file
                                    : setAsideText(QStringLiteral("设置文件"), aside));
    } else if (damaged && m_holds) {
        const QString aside = AsideName(file, QStringLiteral("damaged"));
        notices << (QFile::rename(file, aside)
                        ? QStringLiteral("设置文件已损坏，未能读取，已另存为：") + aside
                        : QStringLiteral("设置文件已损坏，未能读取，也无法移开：") + file);
    }
    if (!heldElsewhere.isEmpty())
        notices << heldElsewhere;
    return notices;
}

void ChoiceSettings::setValue(const QString& key, const QVariant& value) {
    if (m_values.value(key) == value && m_values.contains(key))
        return;
    m_values.insert(key, value);
    if (!m_holds)
        return;
    m_pending.insert(key, value);
    m_flushTimer->start();
}

bool ChoiceSettings::Flush() {
    m_flushTimer->stop();
    if (!m_holds || m_pending.isEmpty())
        return true;
    const QVariantMap pending = std::exchange(m_pending, {});
    // Looked at again right before each write: a link planted since the start is moved, never
    // written through.
    const PrivateFolder folder = PreparePrivateFolder(m_folder);
    const QString file = path();
    bool failed = !folder.usable;
    if (!failed) {
        SetAsideUnlessRegular(file, &failed);
        SetAsideUnlessRegular(file + QStringLiteral(".lock"));
    }
    QString error;
    // A new file is made private before QSettings writes it; its later writes keep the mode.
    struct stat st {};
    if (!failed && ::lstat(QFile::encodeName(file).constData(), &st) != 0)
        failed = !WritePrivateFile(file, QByteArray(), &error);
    if (!failed) {
        QSettings settings(file, QSettings::IniFormat);
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        failed = settings.status() != QSettings::NoError;
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (failed)
        emit writeFailed(QStringLiteral("设置文件无法写入：") + file);
    return !failed;
}
