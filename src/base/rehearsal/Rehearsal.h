#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A rehearsal of a sale on the program's own stand-in: the traveller's watched trains have no
// seat until the sale second, the chosen ones get seats then, the stand-in's clock may be off
// and a share of its answers busy. The window runs against it as at the real sale.

// One watched train and the class it is watched for; `released`: its seats go on sale at the
// sale second (the others stay without).
struct RehearsalTrain {
    QString trainCode; // "G6011"
    QString className; // "二等座"
    bool released = true;
};

struct RehearsalPlan {
    qint64 saleMs = 0;        // the sale second, on the stand-in's clock (ms since the epoch)
    qint64 clockOffsetMs = 0; // the stand-in's clock against ours (ahead when positive)
    int busyPercent = 0;      // of all its answers, its busy page
    quint64 busySeed = 1;
    QList<RehearsalTrain> trains;
};

// Seats each released train gets.
inline constexpr int kRehearsalSeats = 5;
inline constexpr int kRehearsalMostBusyPercent = 90;
inline constexpr int kRehearsalLargestOffsetSeconds = 600;

// How far ahead of the stand-in's clock the sale second must lie: a minute, time enough to sign
// in. Tests shorten it.
qint64 RehearsalLeastLeadMs();
void SetRehearsalLeastLeadMsForTests(qint64 ms);

// Why the plan cannot be rehearsed now (`ourNowMs` on our clock), in the traveller's words;
// empty when it can.
QString RehearsalPlanProblem(const RehearsalPlan& plan, qint64 ourNowMs);

// The stand-in's options for the plan.
QStringList RehearsalOptions(const RehearsalPlan& plan);

// What happened at the rehearsed sale and when, read from the stand-in's journal lines
// ("HH:mm:ss.zzz ok METHOD TARGET…", the arrival on its clock).
class RehearsalTimeline {
  public:
    explicit RehearsalTimeline(qint64 saleMs = 0) : m_saleMs(saleMs) {}

    // True when the line made a step of the sale known.
    bool addJournalLine(const QString& line);
    // The window holds the order: the service took it with the last confirmation it read.
    bool orderTaken();

    qint64 saleMs() const { return m_saleMs; }
    // Arrivals on the stand-in's clock, -1 while not seen.
    qint64 firstQueryMs() const { return m_firstQuery; }
    qint64 orderRequestMs() const { return m_orderRequest; }
    qint64 orderTakenMs() const { return m_orderTaken; }

    // "首次查询：开售后 0.21 秒（10:00:00.210）", one line a step, in order.
    QStringList lines() const;

  private:
    qint64 m_saleMs;
    qint64 m_firstQuery = -1;
    qint64 m_orderRequest = -1;
    qint64 m_orderTaken = -1;
    qint64 m_lastConfirmation = -1;
};
