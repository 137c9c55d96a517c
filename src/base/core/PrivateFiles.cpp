#include "base/core/PrivateFiles.h"

#include "base/core/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The folder, opened without following a link; -1 when it is not a folder of its own.
int openFolder(const QString& folder) {
    return ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};
} // namespace

QString AsideName(const QString& path, const QString& what) {
    const QString base = path + QLatin1Char('.') + what + QLatin1Char('-') +
                         LocalNow().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    QString name = base;
    for (int n = 2; exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

QString SetAsideUnlessRegular(const QString& path, bool* failed) {
    if (failed)
        *failed = false;
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    // A rename moves the link, the FIFO or the device node itself; nothing is opened.
    const QString aside = AsideName(path, QStringLiteral("set-aside"));
    if (::rename(native(path).constData(), native(aside).constData()) != 0) {
        if (failed)
            *failed = true;
        return QString();
    }
    return aside;
}

PrivateFolder PreparePrivateFolder(const QString& folder) {
    PrivateFolder result;
    struct stat st {};
    const QByteArray path = native(folder);
    if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        bool failed = false;
        const QString aside = SetAsideUnlessRegular(folder, &failed);
        if (aside.isEmpty()) {
            // A regular file in the folder's place is set aside as well.
            const QString moved = AsideName(folder, QStringLiteral("set-aside"));
            if (::rename(path.constData(), native(moved).constData()) != 0) {
                result.problem = QStringLiteral("无法移开 ") + folder;
                return result;
            }
            result.setAside << folder + QStringLiteral(" → ") + moved;
        } else {
            result.setAside << folder + QStringLiteral(" → ") + aside;
        }
    }
    if (::lstat(path.constData(), &st) != 0) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) ||
            (::mkdir(path.constData(), kFolderMode) != 0 && errno != EEXIST)) {
            result.problem = QStringLiteral("无法创建文件夹 ") + folder;
            return result;
        }
    }
    const Fd dir(openFolder(folder));
    struct stat own {};
    if (dir.get() < 0 || ::fstat(dir.get(), &own) != 0) {
        result.problem = QStringLiteral("无法打开文件夹 ") + folder;
        return result;
    }
    if (own.st_uid != ::geteuid()) {
        result.problem = QStringLiteral("文件夹属于其他用户：") + folder;
        return result;
    }
    if ((own.st_mode & 07777) != kFolderMode && ::fchmod(dir.get(), kFolderMode) != 0) {
        result.problem = QStringLiteral("无法设置文件夹权限：") + folder;
        return result;
    }
    result.usable = true;
    return result;
}

PrivateRead ReadPrivateFile(const QString& path, qint64 maxBytes, QByteArray* bytes) {
    bytes->clear();
    const QFileInfo info(path);
    const Fd dir(openFolder(info.absolutePath()));
    if (dir.get() < 0)
        return errno == ENOENT ? PrivateRead::Missing : PrivateRead::NotRegular;
    const QByteArray name = native(info.fileName());
    struct stat st {};
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? PrivateRead::Missing : PrivateRead::Failed;
    if (!S_ISREG(st.st_mode))
        return PrivateRead::NotRegular;
    // Non-blocking and without following: whatever took the file's place since the look above
    // is refused below, not waited on.
    const Fd fd(::openat(dir.get(), name.constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return errno == ELOOP ? PrivateRead::NotRegular : PrivateRead::Failed;
    if (::fstat(fd.get(), &st) != 0)
        return PrivateRead::Failed;
    if (!S_ISREG(st.st_mode))
        return PrivateRead::NotRegular;
    if (st.st_size > maxBytes)
        return PrivateRead::TooLong;
    QByteArray out;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return PrivateRead::Failed;
        if (got == 0)
            break;
        out.append(buffer, got);
        if (out.size() > maxBytes)
            return PrivateRead::TooLong;
    }
    *bytes = out;
    return PrivateRead::Read;
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QFileInfo info(path);
    const Fd dir(openFolder(info.absolutePath()));
    if (dir.get() < 0) {
        *error = QStringLiteral("无法打开文件夹（不存在或是符号链接）：") + info.absolutePath();
        return false;
    }
    const QByteArray name = native(info.fileName());
    const QByteArray temporary =
        "." + name + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const int fd = ::openat(dir.get(), temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        *error = errnoText();
        return false;
    }
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        done += wrote > 0 ? wrote : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        *error = errnoText();
    ::close(fd);
    // The rename replaces whatever stands at the name (a planted link included) and never
    // writes through it.
    if (ok && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0) {
        *error = errnoText();
        ok = false;
    }
    if (!ok)
        ::unlinkat(dir.get(), temporary.constData(), 0);
    return ok;
}
