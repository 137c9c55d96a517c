#include "base/net/AnswerLimits.h"

#include "base/core/Awaiting.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QTimer>
#include <QtEndian>

#include <memory>

#if defined(__linux__)
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#endif

namespace {
// Every TCP connection of this process to `port` (and `address`, unless empty): its socket's
// inode and the bytes the kernel has received on it. Qt Network parses the status line, header
// lines and chunk-size lines out of sight, so the connection itself is the only place to count
// them.
template <typename Each>
void forEachConnection(const QByteArray& address, quint16 port, Each each) {
#if defined(__linux__)
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || fd == ::dirfd(fds))
            continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        QByteArray peerAddress;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
            peerAddress = QByteArray(reinterpret_cast<const char*>(&in->sin_addr), 4);
            peerPort = ntohs(in->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
            peerAddress = QByteArray(reinterpret_cast<const char*>(&in->sin6_addr), 16);
            peerPort = ntohs(in->sin6_port);
        } else {
            continue;
        }
        if (peerPort != port || (!address.isEmpty() && peerAddress != address))
            continue;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < socklen_t(offsetof(tcp_info, tcpi_bytes_received) +
                             sizeof info.tcpi_bytes_received))
            continue;
        each(quint64(st.st_ino), qint64(info.tcpi_bytes_received));
    }
    ::closedir(fds);
#else
    Q_UNUSED(address);
    Q_UNUSED(port);
    Q_UNUSED(each);
#endif
}
} // namespace

ReceivedBytes::ReceivedBytes(const QString& host, quint16 port) : m_port(port) {
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = qToBigEndian(address.toIPv4Address());
        m_host = QByteArray(reinterpret_cast<const char*>(&v4), 4);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        m_host = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
    }
    forEachConnection(m_host, m_port,
                      [this](quint64 socket, qint64 bytes) { m_start.insert(socket, bytes); });
}

qint64 ReceivedBytes::largestSinceStart() {
    qint64 largest = 0;
    forEachConnection(m_host, m_port, [this, &largest](quint64 socket, qint64 bytes) {
        largest = qMax(largest, bytes - m_start.value(socket, 0));
    });
    return largest;
}

QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs) {
    // Shared with the connections, which may fire once more while the reply is torn down.
    auto body = std::make_shared<BoundedBody>();
    // Taken as it arrives, so an endless answer never piles up inside the reply either.
    auto take = [body, reply, maxBytes] {
        while (!body->tooLarge) {
            const QByteArray piece = reply->read(limits::kPieceSize);
            if (piece.isEmpty())
                break;
            body->received += piece.size();
            if (body->received > maxBytes) {
                body->tooLarge = true;
                body->bytes.clear();
                reply->abort();
                break;
            }
            body->bytes += piece;
        }
    };
    const auto reading = QObject::connect(reply, &QIODevice::readyRead, reply, take);
    // What Qt Network keeps to itself (the status line, header lines, chunk-size lines) is
    // bounded on the connection: it may bring the largest body and its framing, no more.
    auto counted =
        std::make_shared<ReceivedBytes>(reply->url().host(), quint16(reply->url().port(443)));
    auto* counting = new QTimer(reply);
    counting->setInterval(limits::kReceivedCheckMs);
    QObject::connect(counting, &QTimer::timeout, reply, [body, reply, counted, counting] {
        const qint64 received = counted->largestSinceStart();
        if (received <= limits::kMaxReceivedBytes || reply->isFinished())
            return;
        counting->stop();
        body->tooLarge = true;
        body->received = qMax(body->received, received);
        body->bytes.clear();
        reply->abort();
    });
    counting->start();
    // Bound to the reply: it ends with it, and never fires inside a step that has moved on.
    QTimer::singleShot(qMax(0, deadlineMs), reply, [body, reply] {
        if (reply->isFinished())
            return;
        body->timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished())
        co_await Emitted(reply, &QNetworkReply::finished);
    QObject::disconnect(reading);
    counting->stop();
    if (!body->tooLarge && !body->timedOut)
        take();
    co_return *body;
}

bool BrokenContentEncoding(const QNetworkReply* reply) {
    // Qt reports a body it could not inflate as a content error of an otherwise good answer;
    // an error status of its own (4xx, 5xx) already carries such an error and stays an answer.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() != QNetworkReply::NoError && status >= 200 && status < 400 &&
           !reply->rawHeader("Content-Encoding").isEmpty();
}
