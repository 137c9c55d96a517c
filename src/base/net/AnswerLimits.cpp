#include "base/net/AnswerLimits.h"

#include "base/core/Awaiting.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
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
//
// This runs on the window's thread while Qt Network reads and closes its sockets on its own. The
// kernel's counters need no lock, and a descriptor closed and reused between two calls is caught
// by its inode. What is not sound: the bound is checked only as often as the window's thread
// gets to it, so while that thread is busy Qt's thread goes on reading, and what Qt holds of a
// framing line may pass the bound by what arrives until the next check and until the abort,
// queued to Qt's thread, takes effect. The counts are of TLS records, a little more than the HTTP
// bytes inside them; the room left for framing covers that.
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
        struct stat after {};
        if (::fstat(int(fd), &after) != 0 || after.st_ino != st.st_ino)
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

// What the connections to one host and port received during one bounded reception.
//
// Qt Network does not tell which connection carries a reply, so a reception is charged with the
// largest count among all of them. When another reception to the same host and port ends, the
// connection that carried it is idle, and every reception still in flight counts afresh from
// then on: none is charged with an answer that has ended, which a captcha picture beside the
// exchange's answers would otherwise be. The price is that a reception's own framing is bounded
// by kMaxReceivedBytes between two such ends rather than in all; each end is the end of one of our
// own requests and a reception lasts no longer than its deadline, so what it may receive stays
// bounded. Guessing the connection instead (the one that appeared, the one that grew) fails as
// soon as Qt reuses a kept connection or two of them grow at once, and then charges the wrong
// reply or none.
class ConnectionCount {
  public:
    ConnectionCount(const QString& host, quint16 port) : m_host(host), m_port(port) {
        const QHostAddress address(host);
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 v4 = qToBigEndian(address.toIPv4Address());
            m_address = QByteArray(reinterpret_cast<const char*>(&v4), 4);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR v6 = address.toIPv6Address();
            m_address = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
        }
        restart();
        inFlight().append(this);
    }
    ~ConnectionCount() { inFlight().removeOne(this); }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

    // The most bytes one of the connections has received since the count began.
    qint64 largest() const {
        qint64 largest = 0;
        forEachConnection(m_address, m_port, [this, &largest](quint64 socket, qint64 bytes) {
            largest = qMax(largest, bytes - m_start.value(socket, 0));
        });
        return largest;
    }

    // The reception is over: the others to the same host and port count afresh.
    void end() {
        if (!inFlight().removeOne(this))
            return;
        for (ConnectionCount* other : std::as_const(inFlight()))
            if (other->m_port == m_port && other->m_host == m_host)
                other->restart();
    }

  private:
    // Bounded receptions run on the window's thread only. Never destroyed: a reception may end
    // as late as its reply, whenever that goes.
    static QList<ConnectionCount*>& inFlight() {
        static auto* counts = new QList<ConnectionCount*>;
        return *counts;
    }
    void restart() {
        m_start.clear();
        forEachConnection(m_address, m_port,
                          [this](quint64 socket, qint64 bytes) { m_start.insert(socket, bytes); });
    }

    QString m_host;
    QByteArray m_address; // the raw address, empty when the host is a name
    quint16 m_port;
    QHash<quint64, qint64> m_start; // per socket: bytes received when counting began
};
} // namespace

QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs) {
    // Shared with the connections, which may fire once more while the reply is torn down.
    auto body = std::make_shared<BoundedBody>();
    // Taken as it arrives, so an endless answer never piles up inside the reply either, and
    // Qt's thread holds no more than a little of it until it is taken.
    reply->setReadBufferSize(limits::kHeldBytes);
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
        std::make_shared<ConnectionCount>(reply->url().host(), quint16(reply->url().port(443)));
    auto* counting = new QTimer(reply);
    counting->setInterval(limits::kReceivedCheckMs);
    QObject::connect(counting, &QTimer::timeout, reply, [body, reply, counted, counting] {
        const qint64 received = counted->largest();
        if (received <= limits::kMaxReceivedBytes || reply->isFinished())
            return;
        counting->stop();
        body->tooLarge = true;
        body->received = qMax(body->received, received);
        body->bytes.clear();
        reply->abort();
    });
    counting->start();
    // Owned by the reply: it ends with it, and never fires inside a step that has moved on. A
    // timer of its own would hold the body (and the answer's bytes) for the whole deadline.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [body, reply] {
        if (reply->isFinished())
            return;
        body->timedOut = true;
        reply->abort();
    });
    deadline->start(qMax(0, deadlineMs));
    // Resumed inside the reply's destructor when it goes unfinished: from then on neither the
    // reply nor anything it owns is touched.
    bool finished = reply->isFinished();
    if (!finished)
        finished = co_await Emitted(reply, &QNetworkReply::finished);
    counted->end();
    if (!finished) {
        body->bytes.clear();
        body->gone = true;
        co_return *body;
    }
    QObject::disconnect(reading);
    counting->stop();
    // A reply Qt aborted itself (its silence time-out) is closed: nothing is left to take.
    if (!body->tooLarge && !body->timedOut && reply->isOpen())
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
