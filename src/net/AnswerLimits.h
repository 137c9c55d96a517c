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

} // namespace limits

// What came of waiting for one reply with a bound on its body and a deadline.
struct BoundedBody {
    QByteArray bytes;
    qint64 received = 0;   // bytes taken from the reply, the refused ones included
    bool tooLarge = false; // more than the bound: the reply was aborted
    bool timedOut = false; // the deadline passed: the reply was aborted
};

// Awaits `reply`, taking its body in pieces as it arrives. More than `maxBytes`, or
// `deadlineMs` passing, aborts the reply.
QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs);

// True when the reply ended because its Content-Encoding could not be undone.
bool BrokenContentEncoding(const QNetworkReply* reply);
