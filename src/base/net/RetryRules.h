#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QtGlobal>

// When and how soon a step asks the service again. Pure, so the rules are tested without a
// network.

// Why a transfer ended without an answer. The first group is what a busy or briefly unreachable
// service does; a retry may mend it. The second group would fail the same way again.
enum class TransferFailure {
    None,
    ConnectionRefused,
    ConnectionClosed, // reset, or closed before the whole answer came
    TimedOut,
    TooLarge,        // an answer over the size bound
    TooLong,         // an answer still coming at the transfer's deadline
    RedirectRefused, // a redirect outside the service's origin
    Tls,             // a certificate or the TLS handshake refused
    Undecodable,     // a body whose Content-Encoding cannot be undone
    Other
};

// What a retry can mend.
enum class RetryCause { None, BusyPage, Unavailable, TransferFailed };

// A retry leaves at least this long after the window's last request: the window never asks more
// often than once a second while it repeats.
inline constexpr qint64 kMinRetryGapMs = 1000;
// The longest wait the growth reaches.
inline constexpr qint64 kMaxRetryWaitMs = 8 * 1000;
// A Retry-After longer than this is read as this: the traveller can stop a wait, not a frozen one.
inline constexpr int kMaxRetryAfterSeconds = 600;

// The service's busy page.
bool AnswerSaysBusy(const QString& answer);

// How Qt's error for a transfer without an answer reads here.
TransferFailure TransferFailureOf(QNetworkReply::NetworkError error);
// True for the failures a later try may not meet.
bool RetryMends(TransferFailure failure);
// A failure that says the same of every later try: what the service sends, or who it is, is
// refused. A time-out or a transfer ended by the window itself is not.
bool FailureIsFinal(TransferFailure failure);
// The failure's own words for panel 2 and the log; empty for the ones Qt words well enough.
QString TransferFailureText(TransferFailure failure);

// completed: a transfer that gave an HTTP answer; otherwise it failed with `failure`. A failure no
// retry mends has no cause.
RetryCause RetryCauseOf(bool completed, int status, const QString& text,
                        TransferFailure failure = TransferFailure::ConnectionClosed);

// The wait before retry `retry` (1 for the first): 1 s, 2 s, 4 s, then 8 s, drawn between 0.8 and
// 1.2 times (`draw` in [0, 1)), or the Retry-After given when that is longer.
qint64 RetryWaitMs(int retry, double draw, int retryAfterSeconds);

// A step the traveller waits on is asked again at the pace for this long from its first try
// (ms of whole seconds); then its waits grow as any other step's, counted from there.
inline constexpr qint64 kAtPaceForMs = 3 * 60 * 1000;
// The wait before a retry at the pace: 1 s drawn up to 1.2 times (`draw` in [0, 1)), or the
// Retry-After given when that is longer.
qint64 PaceRetryWaitMs(double draw, int retryAfterSeconds);

// A Retry-After value in seconds: delta-seconds or an HTTP date against `nowMs` (ms since the
// epoch); 0 when absent, in the past or unreadable.
int ReadRetryAfter(const QByteArray& value, qint64 nowMs);

// "车次列表：系统忙，第 12 次，3 秒后重试": the step, why, the try that failed (1 for the first
// request), and the whole seconds left, counted down on no clock but the wait's own.
QString RetryStateText(const QString& step, RetryCause cause, int attempt, int secondsLeft);
// Whole seconds shown for a wait of `leftMs`: rounded up, so 0 shows only when it is over.
int SecondsShown(qint64 leftMs);
