#pragma once

#include "net/RetryRules.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the watch reads in the answers to its own queries. Pure, so the rules can be tested and
// fuzzed without a window.

// The wait base after an answer: doubled (at most 600 s, never below the interval) after a busy
// page or a failed transfer, back to the interval after a normal answer.
int NextWatchBaseSeconds(int currentBaseSeconds, int intervalSeconds, bool backOff);

// One wait drawn between 0.8 and 1.2 times the base; `draw` lies in [0, 1).
qint64 WatchWaitMs(int baseSeconds, qint64 secondMs, double draw);

// The shortest gap allowed between two watch queries.
qint64 WatchMinimumGapMs(int intervalSeconds, qint64 secondMs);

// "已查询 12 次，下次 10:42:17"; without a next time, only the count.
QString WatchStateText(int queries, const QString& nextTime);

// One watched train with the classes wanted, most wanted first. No class: the one chosen in
// 席别 when the answer comes, else the first with seats.
struct WatchEntry {
    QString trainCode;
    QString trainNo;
    QStringList classes;
};

// 添加: the train's class joins its preferences (once), or the train joins the list.
void AddToWatchList(QList<WatchEntry>& list, const QString& trainCode, const QString& trainNo,
                    const QString& className);
// "G6011：一等座 > 二等座"
QString WatchEntryText(const WatchEntry& entry);

// The shortest gap between two remaining-ticket queries of one session, in seconds of the
// watch (the service turns a quicker one away with its busy page).
inline constexpr int kWatchQueryGapSeconds = 2;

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

// "距开售 00:00:12": what is left until the start, rounded up to whole seconds.
QString WatchCountdownText(qint64 leftMs);
// The outcome of a query, as the label tells it.
QString WatchSoldOutText(int queries, const QString& trainCode, const QString& nextTime);
QString WatchBusyText(qint64 waitMs);           // "系统忙，22 秒后再查"
QString WatchTransferFailedText(qint64 waitMs); // "传输失败，44 秒后再查"
QString WatchStoppedText(const QString& why);   // "已停止：…"
// The message a refusal page carries ("var message = "…""), empty when none.
QString WatchRefusalMessage(const QString& answer);
