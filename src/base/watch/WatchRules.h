#pragma once

#include "base/booking/Train.h"
#include "base/net/RetryRules.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// What the watch reads in the answers to its own queries. Pure, so the rules can be tested and
// fuzzed without a window.

// One wait after an answer that said something of the train: drawn between 0.8 and 1 times
// the interval (`draw` lies in [0, 1)), so that no gap grows beyond what the traveller chose.
qint64 WatchWaitMs(int intervalSeconds, qint64 secondMs, double draw);

// The wait after the `busyInARow`-th busy answer (or failed transfer) in a row for one train:
// 1, 2, 4, 8 s … drawn between 0.8 and 1.2 times, never beyond the interval; a Retry-After
// (at most kWatchLongestRetryAfterSeconds) wins when longer. The service's own spacing of
// queries comes on top where it asks for more.
inline constexpr int kWatchLongestRetryAfterSeconds = 60;
qint64 WatchBusyWaitMs(int busyInARow, int intervalSeconds, int retryAfterSeconds, qint64 secondMs,
                       double draw);

// An answer to a watch query that says nothing yet: the busy page, any 503, an empty body, or
// a transfer that failed. It is asked again soon; it never ends the watch.
bool WatchAnswerIsBusy(bool completed, int status, const QString& text);

// The shortest gap allowed between two watch queries.
qint64 WatchMinimumGapMs(int intervalSeconds, qint64 secondMs);

// "已查询 12 次，下次 10:42:17"; without a next time, only the count.
QString WatchStateText(int queries, const QString& nextTime);

// One watched train on one date, asked by its key, with the classes wanted, most wanted first.
// No class: the one chosen in 席别 when the answer comes, else the first with seats.
struct WatchEntry {
    TrainKey key;
    QStringList classes;
};

// 添加: the train's class joins its preferences (once), or the train on its date joins the end
// of the list. A train is the same by its date, code and number, whatever route it was added
// from.
void AddToWatchList(QList<WatchEntry>& list, const TrainKey& train, const QString& className);
// 全部加入: each train joins as 添加 would, with each of `classes` in order; none: any seated
// class. How many entries joined the list.
int AddAllToWatchList(QList<WatchEntry>& list, const QList<TrainKey>& trains,
                      const QStringList& classes);
// Moves entry `index` one place up (-1) or down (+1); false when it cannot move.
bool MoveWatchEntry(QList<WatchEntry>& list, int index, int by);
// "01-24 G6011：一等座 > 二等座"
QString WatchEntryText(const WatchEntry& entry);
// The entry's travel day is before `today`: no ticket can be bought for it any more.
bool WatchEntryPassed(const WatchEntry& entry, const QDate& today);
// What the label says of such an entry: "01-23 G6011 已过乘车日期，已移出监视列表".
QString WatchEntryPassedText(const WatchEntry& entry);

// The shortest gap between two remaining-ticket queries of one session, in seconds of the
// watch (the service turns a quicker one away with its busy page).
inline constexpr int kWatchQueryGapSeconds = 2;
// What the watch keeps between two of its queries: a twentieth more than that, so that the gap
// between their arrivals, which the service measures, is not below it however the trips vary.
inline constexpr qint64 WatchQueryGapMs(qint64 secondMs) {
    return kWatchQueryGapSeconds * secondMs * 21 / 20;
}

// Which train to ask next and when: the one due first (the earlier in the list on a tie), not
// before notBeforeMs. dueMs holds each train's due time; index -1 for an empty list.
struct NextQuery {
    int index = -1;
    qint64 atMs = 0;
};
NextQuery NextWatchQuery(const QList<qint64>& dueMs, qint64 notBeforeMs);

// The first of the wanted classes whose cell shows seats; rowTexts is the train's row.
// Empty when none does.
QString FirstWantedWithSeats(const QStringList& wanted, const QStringList& rowTexts,
                             int travellers = 1);
// The first class with a seat, in column order, that shows seats; never 无座. Empty when none
// does.
QString FirstSeatedWithSeats(const QStringList& rowTexts, int travellers = 1);

// "距开售 00:00:12": what is left until the start, rounded up to whole seconds.
QString WatchCountdownText(qint64 leftMs);
// The outcome of a query, as the label tells it.
QString WatchSoldOutText(int queries, const QString& trainCode, const QString& nextTime);
QString WatchBusyText(qint64 waitMs);           // "系统忙，2 秒后再查"
QString WatchTransferFailedText(qint64 waitMs); // "传输失败，4 秒后再查"
QString WatchStoppedText(const QString& why);   // "已停止：…"
// What status panel 3 and the alert say when a wanted class shows seats: "G6011 二等座有票！".
QString WatchSeatsText(const QString& trainCode, const QString& className);
// The message a refusal page carries ("var message = "…""), empty when none.
QString WatchRefusalMessage(const QString& answer);
