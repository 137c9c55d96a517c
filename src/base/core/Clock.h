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
// A clock that never jumps, in ms from an arbitrary start.
qint64 SteadyMs();
