#pragma once

#include <QString>

// What the watch reads in the answers to its own queries. Pure, so the rules can be tested and
// fuzzed without a window.

// The service's busy page.
bool AnswerSaysBusy(const QString& answer);

// The wait base after an answer: doubled (at most 600 s, never below the interval) after a busy
// page or a failed transfer, back to the interval after a normal answer.
int NextWatchBaseSeconds(int currentBaseSeconds, int intervalSeconds, bool backOff);

// One wait drawn between 0.8 and 1.2 times the base; `draw` lies in [0, 1).
qint64 WatchWaitMs(int baseSeconds, qint64 secondMs, double draw);

// The shortest gap allowed between two watch queries.
qint64 WatchMinimumGapMs(int intervalSeconds, qint64 secondMs);

// "已查询 12 次，下次 10:42:17"; without a next time, only the count.
QString WatchStateText(int queries, const QString& nextTime);
