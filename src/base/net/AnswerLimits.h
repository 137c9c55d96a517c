#pragma once

#include <QByteArray>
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
// Body that Qt Network may hold for one reply before the window's thread has taken it.
inline constexpr qint64 kHeldBytes = 64 * 1024;

} // namespace limits

// What came of waiting for one reply with a bound on its body and a deadline.
struct BoundedBody {
    QByteArray bytes;
    // Bytes taken from the reply, the refused ones included; or, when one connection received
    // too much before any body came, the bytes it received.
    qint64 received = 0;
    bool tooLarge = false; // more than the bound: the reply was aborted
    bool timedOut = false; // the deadline passed: the reply was aborted
    // The reply was destroyed before it finished (its manager went): nothing of it may be read,
    // and it must not be touched again.
    bool gone = false;
};

// Awaits `reply`, taking its body in pieces as it arrives. More than `maxBytes` of body, more than
// kMaxReceivedBytes received on one connection to the reply's host and port since the reply
// started or another bounded reply to them ended, or `deadlineMs` passing, aborts the reply.
QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs);

// True when the reply ended because its Content-Encoding could not be undone.
bool BrokenContentEncoding(const QNetworkReply* reply);
