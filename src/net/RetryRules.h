#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// When and how soon a step asks the service again. Pure, so the rules are tested without a
// network.

// What a retry can mend.
enum class RetryCause { None, BusyPage, Unavailable, TransferFailed };

// Repeats of one step at most, after its first request.
inline constexpr int kMaxRetries = 8;
// A retry leaves at least this long after the request it repeats.
inline constexpr qint64 kMinRetryGapMs = 1000;
// The longest wait the growth reaches.
inline constexpr qint64 kMaxRetryWaitMs = 30 * 1000;
// A Retry-After longer than this is read as this: the traveller can stop a wait, not a frozen one.
inline constexpr int kMaxRetryAfterSeconds = 600;

// The service's busy page.
bool AnswerSaysBusy(const QString& answer);

// completed: a transfer that gave an HTTP answer; otherwise it failed.
RetryCause RetryCauseOf(bool completed, int status, const QString& text);

// The wait before retry `retry` (1 for the first): 1 s, 2 s, 4 s … at most 30 s, drawn between
// 0.8 and 1.2 times (`draw` in [0, 1)), or the Retry-After given when that is longer.
qint64 RetryWaitMs(int retry, double draw, int retryAfterSeconds);

// A Retry-After value in seconds: delta-seconds or an HTTP date against `nowMs` (ms since the
// epoch); 0 when absent, in the past or unreadable.
int ReadRetryAfter(const QByteArray& value, qint64 nowMs);

// "车次列表：系统忙，第 3 次重试 10:00:07"
QString RetryStateText(const QString& step, RetryCause cause, int retry, const QString& at);
