#include "SimServer.h"

#include "SimBusy.h"
#include "SimHostile.h"
#include "SimMutator.h"
#include "SimService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimeZone>
#include <QTimer>

// Q_INIT_RESOURCE has to be used outside any namespace, which is why this function stands before
// zsim and the constructor calls it.
static void initSimResources() {
    Q_INIT_RESOURCE(zembrit_sim_data);
}

namespace zsim {

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The first header of that name wins. An absent header and an empty one both give an empty value,
// so callers that must tell them apart ask hasHeader() first.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

namespace {

constexpr int kMaxHead = 64 * 1024;
// Where a redirect off the service points: a port of this host that nothing listens on.
constexpr quint16 kNobodyPort = 9;
constexpr qint64 kMaxBody = 8 * 1024 * 1024;

// Counts TCP connections before the TLS handshake starts, so a client that connects and then fails
// the handshake is counted as well.
class Listener : public QSslServer {
  public:
    int accepted = 0;

  protected:
    void incomingConnection(qintptr handle) override {
        ++accepted;
        QSslServer::incomingConnection(handle);
    }
};

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

// The C locale keeps day and month names in English whatever the machine's locale, and the time is
// taken in UTC to match the fixed "GMT". A clock of 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
QByteArray httpDate(qint64 serviceNowMs) {
    return QLocale::c()
               .toString(QDateTime::fromMSecsSinceEpoch(serviceNowMs, QTimeZone::utc()),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " GMT";
}

// A page of `size` bytes that reads like the service's.
QByteArray filledPage(int size) {
    const QByteArray tail = "</div>\r\n</body>\r\n</html>\r\n";
    QByteArray b = "<!DOCTYPE html>\r\n<html>\r\n<head><meta charset=\"UTF-8\">"
                   "<title>车次查询</title></head>\r\n<body>\r\n<div>\r\n";
    for (int line = 1;; ++line) {
        const QByteArray row = "<p>第" + QByteArray::number(line) +
                               "行：列车信息正在更新，请稍候再试。Train data is being "
                               "refreshed.</p>\r\n";
        if (b.size() + row.size() + tail.size() > size)
            break;
        b += row;
    }
    b += QByteArray(size - b.size() - tail.size(), ' ');
    b += tail;
    return b;
}

QByteArray hugeBody() {
    static const QByteArray body = filledPage(2 * 1024 * 1024);
    return body;
}

QByteArray largeBody() {
    static const QByteArray body = filledPage(5 * 1024 * 1024);
    return body;
}

QByteArray serverErrorPage() {
    return QStringLiteral(
               "<!DOCTYPE html>\r\n<html>\r\n<head><meta charset=\"UTF-8\">"
               "<title>500 服务器内部错误</title></head>\r\n<body>\r\n"
               "<h1>系统忙，请稍后再试！</h1>\r\n<p>服务器处理您的请求时发生了错误。</p>\r\n"
               "</body>\r\n</html>\r\n")
        .toUtf8();
}

} // namespace

class Connection;

class ServerPrivate {
  public:
    // A positive count of times goes down with each match and the rule is removed at zero. A
    // negative count is never used up.
    struct FaultRule {
        QString pathContains;
        Fault fault;
        int times;
    };

    Server* q = nullptr;
    Listener listener;
    detail::Service service;
    QSslConfiguration tls;
    bool tlsReady = false;
    QList<RecordedRequest> requests;
    QList<FaultRule> faults;
    int delayMs = 5000;
    QList<QPointer<QTimer>> delayed; // the Fault::Delay answers' timers
    MutationState mutation;
    HostileState hostile;
    BusyState busy;
    QElapsedTimer clock; // arrival times of requests

    // addSeats and setSeats change only a class the train sells.
    struct SoldClass {
        detail::SeatStock* seats = nullptr;
        int column = -1;
    };
    // Gives a null seats pointer when the train is unknown or does not sell the class, so callers
    // need to test only that pointer before using the column.
    SoldClass soldClass(const QString& trainCode, const QString& seatClass) {
        const detail::Train* train = detail::findTrainByCode(trainCode);
        if (!train)
            return {};
        detail::SeatStock& seats = service.stock(*train);
        const int column = seats.columnOf(seatClass);
        if (column < 0)
            return {};
        return {&seats, column};
    }

    void takeConnections();
    // The first matching rule in the order of adding wins, and only that one is counted down. A
    // trailing '$' ties the text to the end of the target: "query$" matches a target ending in
    // "query" but not "query?a=1", while plain "query" matches both.
    Fault takeFault(const QByteArray& target) {
        const QString t = QString::fromLatin1(target);
        for (int i = 0; i < faults.size(); ++i) {
            FaultRule& r = faults[i];
            const bool atEnd = r.pathContains.endsWith(QLatin1Char('$'));
            const bool matches =
                atEnd ? t.endsWith(r.pathContains.chopped(1)) : t.contains(r.pathContains);
            if (r.times == 0 || !matches)
                continue;
            // Copied out first, because r refers into the list and is no longer valid once
            // removeAt() has run.
            const Fault f = r.fault;
            if (r.times > 0 && --r.times == 0)
                faults.removeAt(i);
            return f;
        }
        return Fault::None;
    }
};

// One accepted, encrypted connection: reads requests one after the other and answers each
// before reading the next (HTTP/1.1 keep-alive, no pipelining of answers).
class Connection : public QObject {
  public:
    Connection(QSslSocket* socket, ServerPrivate* d) : QObject(d->q), m_socket(socket), d(d) {
        // The connection now owns the socket, so deleting one deletes both.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            processRequests();
        });
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected raise no new signal, so they are
        // fetched here; otherwise a client that sent its whole request early would wait for ever.
        m_buffer += socket->readAll();
        processRequests();
    }

  private:
    void processRequests() {
        while (!m_busy && !m_closing) {
            const int headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (m_buffer.size() > kMaxHead)
                    fail(431);
                return;
            }
            const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
                fail(400);
                return;
            }
            RecordedRequest req;
            req.method = requestLine[0];
            req.target = requestLine[1];
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const int colon = line.indexOf(':');
                if (colon <= 0) {
                    fail(400);
                    return;
                }
                req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            if (req.hasHeader("Transfer-Encoding")) {
                fail(501);
                return;
            }
            qint64 length = 0;
            if (req.hasHeader("Content-Length")) {
                bool ok = false;
                length = req.header("Content-Length").toLongLong(&ok);
                if (!ok || length < 0) {
                    fail(400);
                    return;
                }
                if (length > kMaxBody) {
                    fail(413);
                    return;
                }
            }
            if (m_buffer.size() < headEnd + 4 + length)
                return;
            req.body = m_buffer.mid(headEnd + 4, length);
            m_buffer.remove(0, headEnd + 4 + length);

            const QByteArray connection = req.header("Connection").toLower();
            const bool keepAlive =
                requestLine[2] == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
            req.arrivedMs = d->clock.elapsed();
            req.serviceArrivalMs = d->service.nowMs();
            d->requests.append(req);
            while (d->requests.size() > d->service.recordCap)
                d->requests.removeFirst();
            m_busy = true;
            respond(req, keepAlive);
        }
    }

    void respond(const RecordedRequest& req, bool keepAlive) {
        if (busyAnswer(req, keepAlive))
            return;
        const Fault fault = d->takeFault(req.target);
        detail::Answer a;
        if (req.target.startsWith(kLoopPath)) {
            a.status = 302;
            a.headers.append({QByteArray("Location"), req.target});
            finish(head(a, keepAlive, {}) + a.body, keepAlive);
            return;
        }
        switch (fault) {
        case Fault::Http500:
            a.status = 500;
            a.body = serverErrorPage();
            d->service.noteReplaced(req, QStringLiteral("system busy page"));
            break;
        case Fault::EmptyBody:
            d->service.noteReplaced(req, QStringLiteral("empty body"));
            break;
        case Fault::Exact1024:
            a.body = Server::exact1024Body();
            d->service.noteReplaced(req, QStringLiteral("2048 bytes"));
            break;
        case Fault::Huge:
            a.body = hugeBody();
            d->service.noteReplaced(req, QStringLiteral("2 MB page"));
            break;
        case Fault::Large:
            a.body = largeBody();
            d->service.noteReplaced(req, QStringLiteral("5 MiB page"));
            break;
        case Fault::OffOrigin:
            a.status = 302;
            a.headers.append({QByteArray("Location"),
                              "http://127.0.0.1:" + QByteArray::number(kNobodyPort) + req.target});
            d->service.noteReplaced(req, QStringLiteral("redirect off the service"));
            break;
        case Fault::Oversize:
            d->service.noteReplaced(req, QStringLiteral("9 MiB body"));
            break;
        default:
            a = d->service.handle(req);
            break;
        }
        if (fault == Fault::InvalidUtf8)
            a.body = "\xFF\xFE" + a.body + "\x80\xBF\xFE";
        if (fault == Fault::CutShort) {
            const int at = a.cutMarker.isEmpty() ? -1 : a.body.lastIndexOf(a.cutMarker);
            a.body.truncate(at < 0 ? a.body.size() / 2 : at + a.cutMarker.size() + a.cutExtra);
        }

        Delivery how;
        if (fault == Fault::Oversize) {
            how.streamBytes = 9 * 1024 * 1024;
            how.announcedLength = how.streamBytes;
            how.streamPiece = 64 * 1024;
            how.streamMs = 1;
            how.close = true;
        }
        if (fault == Fault::BadEncoding)
            a.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        d->hostile.apply(req, a, how, d->listener.serverPort());
        if (how.close)
            keepAlive = false;
        if (d->mutation.on()) {
            how = d->mutation.apply(a, req.target, d->listener.serverPort()).delivery;
            if (how.close)
                keepAlive = false;
        }
        const QByteArray head = this->head(a, keepAlive, how);

        if (fault == Fault::DropMidBody) {
            m_closing = true;
            m_socket->write(head + a.body.left(a.body.size() / 2));
            abortWhenSent();
            return;
        }
        if (how.streamBytes != 0) {
            stream(head, how);
            return;
        }
        if (how.trickleBytes > 0 || how.holdMs > 0) {
            deliverSlowly(head, a.body, how, keepAlive);
            return;
        }
        const QByteArray bytes = head + a.body;
        if (fault == Fault::Delay) {
            auto* delay = new QTimer(this);
            delay->setSingleShot(true);
            connect(delay, &QTimer::timeout, this, [this, delay, bytes, keepAlive] {
                delay->deleteLater();
                finish(bytes, keepAlive);
                processRequests();
            });
            d->delayed << delay;
            delay->start(d->delayMs);
            return;
        }
        finish(bytes, keepAlive);
    }

    // A loaded service's answer instead of the usual one; false when the request goes on.
    bool busyAnswer(const RecordedRequest& req, bool keepAlive) {
        const BusyAction action = d->busy.decide(EndpointOf(req.target));
        switch (action) {
        case BusyAction::None:
            return false;
        case BusyAction::Drop:
            d->service.noteReplaced(req, QStringLiteral("connection dropped before acting"));
            reset();
            return true;
        case BusyAction::LoseAnswer:
            d->service.nextJournalNote =
                QStringLiteral("answer lost: connection reset after acting");
            d->service.handle(req);
            reset();
            return true;
        case BusyAction::RepeatRedirect:
            repeatRedirect(req, keepAlive);
            return true;
        case BusyAction::BusyPage:
        case BusyAction::Busy503:
        case BusyAction::Bare503:
            break;
        }
        const bool bare = action == BusyAction::Bare503;
        detail::Answer a = bare ? detail::html(QStringLiteral("503 Service Unavailable"),
                                               QStringLiteral("<h1>503 Service Unavailable</h1>"))
                                : detail::busyPage();
        a.status = action == BusyAction::BusyPage ? 200 : 503;
        if (action != BusyAction::BusyPage && d->busy.retryAfterSeconds() > 0)
            a.headers.append(
                {QByteArray("Retry-After"), QByteArray::number(d->busy.retryAfterSeconds())});
        d->service.noteReplaced(req, bare ? QStringLiteral("bare 503")
                                     : action == BusyAction::Busy503
                                         ? QStringLiteral("system busy page, 503")
                                         : QStringLiteral("system busy page"));
        finish(head(a, keepAlive, {}) + a.body, keepAlive);
        return true;
    }

    // The endpoint acts, then asks for the very same request again at the very same address: a
    // client that follows sends it twice.
    void repeatRedirect(const RecordedRequest& req, bool keepAlive) {
        const int status = d->busy.redirectStatus();
        d->service.nextJournalNote =
            QStringLiteral("answered %1 to the same address after acting").arg(status);
        d->service.handle(req);
        detail::Answer a = detail::html(QStringLiteral("Moved"), QStringLiteral("<h1>Moved</h1>"));
        a.status = status;
        a.headers.append({QByteArray("Location"), req.target});
        finish(head(a, keepAlive, {}) + a.body, keepAlive);
    }

    // Gone without a byte of an answer: the client cannot tell whether the service acted.
    void reset() {
        // Set first so that processRequests() stops on return instead of answering the next
        // buffered request. The object outlives the abort long enough for that, because
        // disconnected leads to deleteLater() and not to an immediate delete.
        m_closing = true;
        m_socket->abort();
    }

    QByteArray head(const detail::Answer& a, bool keepAlive, const Delivery& how) const {
        QByteArray head = how.statusLine.isEmpty() ? "HTTP/1.1 " + QByteArray::number(a.status) +
                                                         ' ' + reasonPhrase(a.status)
                                                   : how.statusLine;
        head += "\r\nServer: zembrit-sim\r\n";
        head += "Date: " + httpDate(d->service.nowMs()) + "\r\n";
        for (const auto& [name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        if (!how.dropContentType)
            head += "Content-Type: " + a.contentType + "\r\n";
        // A raw length header is written exactly as given and wins over everything else. Otherwise
        // the length is left out for chunked or length-less answers, and an announced length of 0
        // or more takes the place of the real body size.
        if (!how.rawLengthHeader.isNull())
            head += "Content-Length: " + how.rawLengthHeader + "\r\n";
        else if (!how.noLengthHeader && !how.chunked)
            head +=
                "Content-Length: " +
                QByteArray::number(how.announcedLength >= 0 ? how.announcedLength : a.body.size()) +
                "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return head;
    }

    // A mutated answer sent in small pieces, or held open a while before the close.
    void deliverSlowly(const QByteArray& head, const QByteArray& body, const Delivery& how,
                       bool keepAlive) {
        // The head goes out at once and the body follows from the event loop. Until trickle()
        // calls finish(), m_busy stays set and no other answer can mix with this one.
        m_socket->write(head);
        m_socket->flush();
        m_slowRest = body;
        m_slowHow = how;
        m_slowKeepAlive = keepAlive;
        QTimer::singleShot(0, this, [this] { trickle(); });
    }

    // Sends one piece per call and schedules the next. Ten bytes with trickleBytes at 4 go out as
    // 4, 4 and 2, with trickleMs after the first two pieces and holdMs after the last. With
    // trickleBytes at 0 the whole body is one piece followed by holdMs. An empty body finishes at
    // once, without the hold.
    void trickle() {
        if (!m_slowRest.isEmpty()) {
            const qsizetype piece =
                m_slowHow.trickleBytes > 0 ? m_slowHow.trickleBytes : m_slowRest.size();
            m_socket->write(m_slowRest.left(piece));
            m_socket->flush();
            m_slowRest.remove(0, piece);
            QTimer::singleShot(m_slowRest.isEmpty() ? m_slowHow.holdMs : m_slowHow.trickleMs, this,
                               [this] { trickle(); });
            return;
        }
        finish({}, m_slowKeepAlive);
        // processRequests() returned long ago with m_busy set, so requests that arrived meanwhile
        // must be picked up here.
        processRequests();
    }

    // A body made as the client takes it: never more than a few pieces wait in the socket, so
    // an answer of any size costs the stand-in next to nothing.
    void stream(const QByteArray& head, const Delivery& how) {
        // A stream head, when one is given, replaces the usual head completely.
        m_socket->write(how.streamHead.isNull() ? head : how.streamHead);
        m_streamLeft = how.streamBytes;
        m_streamHow = how;
        auto* timer = new QTimer(this);
        timer->setInterval(how.streamMs);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // A client that goes away ends the stream; for one without an end this is the only way
            // it stops.
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // Both counters are needed, since data may wait as plain text or already encrypted. At
            // 256 KiB or less one more piece is allowed, so a slow client holds back the making of
            // data and not just its sending.
            if (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() > 256 * 1024)
                return;
            qint64 piece = m_streamHow.streamPiece;
            // Shortens the last piece so that the total comes out exact. A negative remainder is
            // neither limited here nor counted down below, so it never reaches the zero that ends
            // the stream.
            if (m_streamLeft >= 0)
                piece = qMin(piece, m_streamLeft);
            if (piece > 0) {
                m_socket->write(QByteArray(piece, m_streamHow.streamFill));
                if (m_streamLeft > 0)
                    m_streamLeft -= piece;
            }
            if (m_streamLeft == 0) {
                timer->stop();
                finish({}, false);
            }
        });
        timer->start();
    }

    // Ends the current answer and frees the connection for the next one. It does not start the
    // loop itself, so callers outside processRequests() do that afterwards. disconnectFromHost()
    // still sends what is waiting before it closes, unlike abort().
    void finish(const QByteArray& bytes, bool keepAlive) {
        m_socket->write(bytes);
        m_socket->flush();
        m_busy = false;
        if (!keepAlive) {
            m_closing = true;
            m_socket->disconnectFromHost();
        }
    }

    // Closes every time, because after a request that could not be parsed there is no telling
    // where the next one begins. Such requests are refused before they are recorded, so they do
    // not appear in requests().
    void fail(int status) {
        const QByteArray body = "<html><body><h1>" + QByteArray::number(status) + ' ' +
                                reasonPhrase(status) + "</h1></body></html>\r\n";
        finish("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                   "\r\nContent-Type: text/html;charset=UTF-8\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
               false);
    }

    // The half body must reach the client before the connection goes, or it would only
    // see a refused connection instead of a cut answer.
    void abortWhenSent() {
        m_socket->flush();
        // abort() throws away unsent data, so it must wait until both the plain and the encrypted
        // buffer are empty.
        auto check = [this] {
            if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
                m_socket->abort();
        };
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, check);
        // A client that stops reading would keep the buffers from emptying, so after two seconds
        // the connection goes regardless.
        QTimer::singleShot(2000, this, [this] { m_socket->abort(); });
        // The flush may already have sent everything, in which case no further signal might come
        // to run the check.
        check();
    }

    QSslSocket* m_socket;
    ServerPrivate* d;
    // Bytes received and not yet used; it may hold part of a request or several in a row.
    QByteArray m_buffer;
    // True from the moment a request is taken from the buffer until finish() has written its
    // answer.
    bool m_busy = false;
    // Never goes back to false: once set, no further request on this connection is read.
    bool m_closing = false;
    QByteArray m_slowRest;
    Delivery m_slowHow;
    bool m_slowKeepAlive = true;
    // Bytes still to be made for the stream; negative for one without an end.
    qint64 m_streamLeft = 0;
    Delivery m_streamHow;
};

void ServerPrivate::takeConnections() {
    // Several connections may be waiting when the signal comes, so all are taken. Each Connection
    // becomes a child of the Server and deletes itself on disconnect.
    while (listener.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(listener.nextPendingConnection());
        if (socket)
            new Connection(socket, this);
    }
}

Server::Server(const QString& certPemFile, const QString& keyPemFile, QObject* parent)
    : QObject(parent), d(std::make_unique<ServerPrivate>()) {
    initSimResources();
    d->q = this;
    d->clock.start();
    d->service.onJournal = [this](const QString& line) { emit journaled(line); };
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certPemFile);
    QFile keyFile(keyPemFile);
    QSslKey key;
    if (keyFile.open(QIODevice::ReadOnly))
        key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    // The program's own stand-in serves with an elliptic-curve key made for its user.
    if (key.isNull() && keyFile.isOpen() && keyFile.seek(0))
        key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        qWarning("zsim: cannot load the certificate %s or the key %s", qPrintable(certPemFile),
                 qPrintable(keyPemFile));
    } else {
        d->tls = QSslConfiguration::defaultConfiguration();
        d->tls.setLocalCertificateChain(chain);
        d->tls.setPrivateKey(key);
        d->tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        d->tls.setProtocol(QSsl::TlsV1_2OrLater);
        // Answers are HTTP/1.1 only; keep clients from negotiating HTTP/2.
        d->tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        d->listener.setSslConfiguration(d->tls);
        d->tlsReady = true;
    }
    connect(&d->listener, &QTcpServer::pendingConnectionAvailable, this,
            [this] { d->takeConnections(); });
}

Server::~Server() {
    // Connections are children of this object and refer to d; let them go first.
    const auto children = this->children();
    // Deleting a child takes it out of the object's own list, so the loop runs over a copy. Left
    // to the QObject base, the children would go only after the members, with d already destroyed.
    qDeleteAll(children);
}

// Reachable from this machine only. With port 0 the system picks a free port, which port() then
// reports.
bool Server::listen(quint16 port) {
    return d->tlsReady && d->listener.listen(QHostAddress::LocalHost, port);
}

quint16 Server::port() const {
    return d->listener.serverPort();
}

QString Server::baseAddress() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(port());
}

QString Server::currentLoginCaptcha() const {
    return d->service.lastLoginCaptcha;
}
QString Server::currentOrderCaptcha() const {
    return d->service.lastOrderCaptcha;
}
QList<OrderRecord> Server::orders() const {
    return d->service.orders;
}
QList<RecordedRequest> Server::requests() const {
    return d->requests;
}
void Server::clearRequests() {
    d->requests.clear();
}
void Server::setRecordCap(qsizetype count) {
    d->service.recordCap = qMax<qsizetype>(1, count);
    while (d->requests.size() > d->service.recordCap)
        d->requests.removeFirst();
    while (d->service.journal.size() > d->service.recordCap) {
        d->service.journal.removeFirst();
        d->service.journalTimesMs.removeFirst();
    }
}
qsizetype Server::recordCap() const {
    return d->service.recordCap;
}
int Server::connectionsAccepted() const {
    return d->listener.accepted;
}

// Rules add up and are tried in the order of adding. A negative count stays in force until
// clearFaults().
void Server::setFault(const QString& pathContains, Fault fault, int times) {
    if (fault == Fault::None || times == 0)
        return;
    d->faults.append({pathContains, fault, times});
}

void Server::clearFaults() {
    d->faults.clear();
}
void Server::setDelayMs(int ms) {
    d->delayMs = ms;
}

void Server::releaseDelayed() {
    d->delayed.removeAll(nullptr);
    for (QTimer* delay : std::as_const(d->delayed))
        if (delay->isActive())
            delay->start(0);
}

// The body is 2048 bytes long and puts a three-byte character across the 1024-byte mark. 15 bytes
// of markup and 1008 of 'a' fill offsets 0 to 1022, so the character takes 1023 to 1025. A reader
// that decodes each 1024-byte block separately breaks it in two.
QByteArray Server::exact1024Body() {
    static const QByteArray body = [] {
        const QByteArray wide = QStringLiteral("中").toUtf8(); // three bytes
        QByteArray b = "<html><body><p>";
        b += QByteArray(1023 - b.size(), 'a');
        b += wide;
        const QByteArray tail = "</p></body></html>\n";
        b += QByteArray(2048 - b.size() - tail.size(), 'b');
        b += tail;
        return b;
    }();
    return body;
}

void Server::setMutation(quint64 seed, double rate) {
    d->mutation.start(seed, rate);
}
void Server::setMutationRate(const QString& endpoint, double rate) {
    d->mutation.setEndpointRate(endpoint, rate);
}
void Server::stopMutation() {
    d->mutation.stop();
    d->mutation.clearEndpointRates();
}
QHash<QString, int> Server::answersPerEndpoint() const {
    return d->mutation.answered;
}
QHash<QString, int> Server::mutatedPerEndpoint() const {
    return d->mutation.mutated;
}
QStringList Server::mutationTrail() const {
    return d->mutation.trail;
}

void Server::setHostile(Hostile kind, quint16 catcherPort) {
    d->hostile.set(kind, catcherPort);
}

void Server::setBusy(const QString& endpoint, int count) {
    d->busy.setBusy(endpoint, count);
}
void Server::setBusy503(const QString& endpoint, int count, int retryAfterSeconds) {
    d->busy.setBusy503(endpoint, count, retryAfterSeconds);
}
void Server::setBare503(const QString& endpoint, int count, int retryAfterSeconds) {
    d->busy.setBusy503(endpoint, count, retryAfterSeconds, true);
}
void Server::setRepeatRedirect(const QString& endpoint, int count, int status) {
    d->busy.setRepeatRedirect(endpoint, count, status);
}
void Server::setBusyRate(double rate, quint64 seed) {
    d->busy.setRate(rate, seed);
}
void Server::setDrop(const QString& endpoint, int count) {
    d->busy.setDrop(endpoint, count);
}
void Server::setLoseAnswer(const QString& endpoint, int count) {
    d->busy.setLoseAnswer(endpoint, count);
}
int Server::busyAnswered() const {
    return d->busy.busyAnswered();
}
void Server::clearBusy() {
    d->busy.clear();
}

void Server::setUnfinishedOrderPending(bool on) {
    d->service.unfinishedOrderPending = on;
}
void Server::setOrderPageSpelling(OrderPageSpelling spelling) {
    d->service.orderPageSpelling = spelling;
}
void Server::setOrderPageDecoy(OrderPageDecoy decoy) {
    d->service.orderPageDecoy = decoy;
    d->service.decoyFromRead = d->service.unfinishedReads;
}
void Server::setOrderListedLate(int reads) {
    d->service.orderListedLate = std::max(0, reads);
}
void Server::setWaitTimeKnowsNoOrder(bool on) {
    d->service.waitTimeKnowsNoOrder = on;
}
void Server::setConfirmRefusal(const QString& text) {
    d->service.confirmRefusal = text;
}
void Server::setWaitFailure(const QString& msg) {
    d->service.waitFailure = msg;
}

void Server::setSoldOut(const QString& trainCode, bool soldOut) {
    if (soldOut)
        d->service.soldOut.insert(trainCode);
    else
        d->service.soldOut.remove(trainCode);
}

int Server::seatsLeft(const QString& trainCode, const QString& seatClass, const QDate& date) const {
    const detail::Train* train = detail::findTrainByCode(trainCode);
    if (!train)
        return -1;
    const detail::SeatStock& seats = d->service.stock(*train, date);
    if (seatClass == QLatin1String("1"))
        return seats.sellsCode(seatClass) ? seats.leftForCode(seatClass) : -1;
    const int column = seats.columnOf(seatClass);
    return column < 0 ? -1 : seats.left(column);
}

// A negative count takes seats away. SeatStock::set() limits the result to 0 to 2999, so adding -8
// to 5 leaves 0 and still returns true. Code 1 means hard seats where the train sells them,
// otherwise standing room.
bool Server::addSeats(const QString& trainCode, const QString& seatClass, int count) {
    const auto [seats, column] = d->soldClass(trainCode, seatClass);
    if (!seats)
        return false;
    seats->set(column, seats->left(column) + count);
    return true;
}

// True means the class was found, not that the count was stored unchanged, since values outside 0
// to 2999 are limited.
bool Server::setSeats(const QString& trainCode, const QString& seatClass, int count) {
    const auto [seats, column] = d->soldClass(trainCode, seatClass);
    if (!seats)
        return false;
    seats->set(column, count);
    return true;
}

bool Server::emptySeats(const QString& trainCode) {
    const detail::Train* train = detail::findTrainByCode(trainCode);
    if (!train)
        return false;
    detail::SeatStock& seats = d->service.stock(*train);
    for (int column = 0; column <= detail::kStanding; ++column) {
        if (seats.sells(column))
            seats.set(column, 0);
    }
    return true;
}

void Server::setConfirmFails(int count) {
    d->service.confirmFails = count;
}

void Server::setLeftTicketGapMs(int ms) {
    d->service.leftTicketGapMs = ms;
}

bool Server::addRelease(const QString& trainCode, const QString& seatClass, int count,
                        int afterQueries, const QDate& date) {
    if (count <= 0 || afterQueries < 0 || seatsLeft(trainCode, seatClass) < 0)
        return false;
    // Counted from now: an in-process test adds it after the queries it made before.
    d->service.releases.append({trainCode, seatClass, count,
                                d->service.leftTicketAnswers.value(trainCode) + afterQueries,
                                date});
    return true;
}

void Server::setAlwaysWrongOrderCaptcha(bool on) {
    d->service.alwaysWrongOrderCaptcha = on;
}

void Server::setCaptchaText(const QString& text) {
    d->service.fixedCaptcha = text;
}

void Server::expireSessions() {
    d->service.expireSessions();
}

void Server::expireSessionsAfter(const QString& pathContains, int nth) {
    d->service.expireAfter = pathContains;
    d->service.expireAfterCount = nth;
}

QStringList Server::journal() const {
    return d->service.journal;
}

QList<qint64> Server::journalTimesMs() const {
    return d->service.journalTimesMs;
}

void Server::setClockOffsetMs(qint64 ms) {
    d->service.clockOffsetMs = ms;
}

qint64 Server::clockOffsetMs() const {
    return d->service.clockOffsetMs;
}

qint64 Server::serviceNowMs() const {
    return d->service.nowMs();
}

bool Server::addTimedRelease(const QString& trainCode, const QString& seatClass, int count,
                             qint64 atMs, const QDate& date) {
    if (count <= 0 || seatsLeft(trainCode, seatClass) < 0)
        return false;
    d->service.timedReleases.append({trainCode, seatClass, count, atMs, date});
    return true;
}

} // namespace zsim
