#pragma once

#include <QDate>
#include <QDateTime>

#include <functional>

// Today's date; tests may pin it.
QDate Today();
void SetTodayProvider(std::function<QDate()> provider);

// Our wall clock in ms since the epoch; tests may shift it (a jump of the local clock).
qint64 NowMs();
void SetNowProvider(std::function<qint64()> provider);
// Our wall clock as local date and time: every time of day the program shows or writes.
QDateTime LocalNow();
// How long one second of a kind of the program's own waits lasts, in ms: a whole second, unless
// tests shorten it.
enum class Waits {
    Retry,        // a step's wait for its retry, and the pace between requests
    Watch,        // the watch's interval and its busy waits
    Confirmation, // the confirmation's armed delay and the reads around it
    Transfer,     // how long an answer may stay silent before its transfer is abandoned
};
qint64 SecondMs(Waits kind);
void SetSecondMsForTests(Waits kind, qint64 ms);

// A clock that never jumps, in ms from an arbitrary start.
qint64 SteadyMs();
