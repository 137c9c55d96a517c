#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <QCoroTask>

class QNetworkReply;

// How far an answer of the service may reach: every bound the client puts on what it receives.
namespace limits {

// Hops of a redirect chain, all inside the service's own origin.
inline constexpr int kMaxRedirects = 10;
// Body of one answer, after any Content-Encoding is undone.
inline constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;
// From the start of a transfer (all its hops) to its end, however slowly the bytes come.
inline constexpr int kTransferDeadlineMs = 120 * 1000;
// Silence on the connection before the transfer is given up.
inline constexpr int kSilenceTimeoutMs = 60 * 1000;
// A captcha picture, checked before it is decoded.
inline constexpr qint64 kMaxCaptchaBytes = 256 * 1024;
inline constexpr int kMaxCaptchaSide = 1000;
// Pieces in which a body is taken from the connection.
inline constexpr qint64 kPieceSize = 1024;
// Bytes one connection may receive during one transfer, all framing included (status line,
// header lines, chunk-size lines): the largest body and room for its framing.
inline constexpr qint64 kMaxReceivedBytes = kMaxAnswerBytes + 1024 * 1024;
// How often the bytes received on the service's connections are counted during a transfer.
inline constexpr int kReceivedCheckMs = 50;

} // namespace limits

// What came of waiting for one reply with a bound on its body and a deadline.
struct BoundedBody {
    QByteArray bytes;
    // Bytes taken from the reply, the refused ones included; or, when one connection received
    // too much before any body came, the bytes it received.
    qint64 received = 0;
    bool tooLarge = false; // more than the bound: the reply was aborted
    bool timedOut = false; // the deadline passed: the reply was aborted
};

// Awaits `reply`, taking its body in pieces as it arrives. More than `maxBytes` of body, more than
// kMaxReceivedBytes received on one connection to the reply's host and port, or `deadlineMs`
// passing, aborts the reply.
QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs);

// The most bytes any one TCP connection of this process to `port` (and `host`, when it is an
// address) has received since `since` was taken; `since` is brought up to date. Linux only.
class ReceivedBytes {
  public:
    ReceivedBytes(const QString& host, quint16 port);
    qint64 largestSinceStart();

  private:
    QByteArray m_host; // the raw address, empty when the host is a name
    quint16 m_port;
    QHash<quint64, qint64> m_start; // per socket: bytes received when counting began
};

// True when the reply ended because its Content-Encoding could not be undone.
bool BrokenContentEncoding(const QNetworkReply* reply);
