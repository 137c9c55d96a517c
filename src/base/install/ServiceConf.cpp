#include "base/install/ServiceConf.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An administrator's file is small; anything longer is not one.
constexpr qint64 kMaxConfBytes = 64 * 1024;

ServiceSetting refused(const ServiceSetting& builtIn, const QString& path, const QString& why) {
    ServiceSetting s = builtIn;
    s.word = QStringLiteral("服务设置文件 %1 %2，已改用内置的服务地址 %3。")
                 .arg(path, why, builtIn.address);
    return s;
}

// Read through the descriptor that was checked, never a path looked up twice.
bool readOwned(const QString& path, uid_t owner, QByteArray* bytes, QString* why) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = errno == ENOENT ? QString() : QStringLiteral("无法读取");
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("不是普通文件，已忽略");
        ok = false;
    } else if (ok && (st.st_uid != owner || (st.st_mode & (S_IWGRP | S_IWOTH)))) {
        *why = QStringLiteral("不属于 root 或可被他人修改，已忽略");
        ok = false;
    } else if (ok && st.st_size > kMaxConfBytes) {
        *why = QStringLiteral("过大，已忽略");
        ok = false;
    }
    if (ok) {
        QFile file;
        ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok)
            *bytes = file.read(kMaxConfBytes + 1);
        if (!ok)
            *why = QStringLiteral("无法读取");
    }
    ::close(fd);
    return ok;
}

bool goodAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
           !url.hasQuery() && !url.hasFragment();
}
} // namespace

bool IsLocalAddress(const QString& address) {
    const QUrl url(address);
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

ServiceSetting ReadServiceConf(const QString& path, uid_t owner, const ServiceSetting& builtIn) {
    QByteArray bytes;
    QString why;
    if (!readOwned(path, owner, &bytes, &why)) {
        if (why.isEmpty())
            return builtIn;
        return refused(builtIn, path, why);
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) || text.contains(QChar(0)))
        return refused(builtIn, path, QStringLiteral("不是 UTF-8 文本"));
    ServiceSetting s;
    bool hasAddress = false, hasCa = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("第 %1 行").arg(i + 1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return refused(builtIn, path, where + QStringLiteral("不是“名称 = 值”"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("address")) {
            if (hasAddress)
                return refused(builtIn, path, where + QStringLiteral("重复给出 address"));
            if (!goodAddress(value))
                return refused(builtIn, path,
                               where + QStringLiteral("的 address 不是 https 地址（不带路径）"));
            hasAddress = true;
            s.address = value.endsWith(QLatin1Char('/')) ? value.chopped(1) : value;
        } else if (key == QLatin1String("ca")) {
            if (hasCa)
                return refused(builtIn, path, where + QStringLiteral("重复给出 ca"));
            if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
                return refused(builtIn, path, where + QStringLiteral("的 ca 不是绝对路径"));
            hasCa = true;
            s.caFile = value;
        } else {
            return refused(builtIn, path,
                           where + QStringLiteral("有未知的名称（只认 address 和 ca）"));
        }
    }
    if (!hasAddress)
        return refused(builtIn, path, QStringLiteral("没有给出 address"));
    return s;
}
