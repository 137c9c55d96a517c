#pragma once

#include "base/watch/WatchRules.h"
#include "window/login/LoginFlow.h"
#include "window/query/TrainQuery.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class WebExchange;
class TrainPanel;
class TrainListModel;
class ServiceClock;
class Alert;
class QTimer;

// What the watch asks of the other flows.
class WatchSteps {
  public:
    virtual ~WatchSteps() = default;
    virtual bool accountReady() const = 0;
    virtual QCoro::Task<LoginFlow::KeepAliveOutcome> keepAlive() = 0;
    // The remaining tickets of the checked row, asked once.
    virtual QCoro::Task<LeftTicketOutcome> queryCheckedTrain() = 0;
    // How many travel if 预定 were clicked now (at least one).
    virtual int travellerCount() const = 0;
    // 预定 of the checked train; true when the order panel opened.
    virtual QCoro::Task<bool> requestOrder() = 0;
    // A fresh order captcha, and the cursor in its box.
    virtual QCoro::Task<> prepareOrderCaptcha() = 0;
    // The service's clock, for the start time; null: our own clock counts.
    virtual const ServiceClock* serviceClock() const = 0;
};

// Asks the remaining tickets of the watched trains again and again, politely, and when a wanted
// class has seats calls the traveller and books up to the order captcha. The trains are those
// of 监视列表, each with its classes in order, or else the checked row with the class of 席别.
// With a start time it sends nothing before it but a few keep-alive requests in its last
// minute, each timed to sharpen the service's clock.
//
// While a step waits: a tick that meets any transfer (its own query included) sends nothing,
// counts nothing and waits again; an answer that arrives after the watch was stopped, or
// stopped and started again, is not read by it.
class SeatWatch : public QObject {
    Q_OBJECT
  public:
    SeatWatch(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange, WatchSteps& steps,
              QObject* parent = nullptr);

    void chkWatch_Click(bool checked);
    // Ends the watch and unticks the box; does nothing when no watch runs.
    void Stop();
    // The same, and the label says why.
    void StopBecause(const QString& why);
    // The check mark moved: another train than the one asked ends the watch.
    void CheckedRowChanged(int row);
    // Whatever answer said the sign-in is gone: the watch stops at once, not at its next tick.
    void SessionLost();
    void cmdWatchAdd_Click();
    void cmdWatchRemove_Click();
    void cmdAlertTest_Click();

    bool isWatching() const { return m_watching; }
    // Before the start time.
    bool isWaitingForStart() const { return m_watching && m_beforeStart; }
    // Between the answer that showed seats and the end of the order request it started.
    bool isBooking() const { return m_booking; }
    int queriesSent() const { return m_queries; }
    // The wait now armed before the next query, in ms; 0 when none is armed.
    int armedWaitMs() const;
    const QList<WatchEntry>& watchList() const { return m_list; }
    // The list an earlier run kept; only while no watch runs.
    void RestoreWatchList(const QList<WatchEntry>& list);
    // The alert repeats until the window is active again.
    bool isAlerting() const;
    Alert& alert() const { return *m_alert; }

    // Tests only: the draw of each wait.
    void setDrawForTests(std::function<double()> draw) { m_draw = std::move(draw); }

  signals:
    // A wanted class showed seats in an answer to the watch; the window books next.
    void seatsFound(const QString& trainCode, const QString& className);
    // The text of status panel 3.
    void watchAlert(const QString& text);
    // 监视列表 gained or lost a train or a class.
    void watchListChanged();

  private:
    struct Watched {
        WatchEntry entry;
        qint64 dueMs = 0; // steady clock
        int busyInARow = 0;
    };
    // What the label says while a wait runs: a time, or a count of seconds that goes down.
    enum class WaitShown { Text, Busy, Failed };
    QCoro::Task<> tick();
    QCoro::Task<> beforeStart();
    QCoro::Task<> keepAlive();
    void startQueries(qint64 firstWaitMs);
    void armWait(qint64 ms, const QString& text = QString(), WaitShown shown = WaitShown::Text);
    void armAfterAnswer(int index, bool busy, bool failed, int retryAfterSeconds);
    QCoro::Task<> onSeats(const QString& trainCode, const QString& className);
    // Stopped without the traveller's doing: said in the label and called out.
    void stopAndCall(const QString& why);
    QString nextTimeText(qint64 ms) const;
    qint64 serviceNowMs() const;
    int rowOf(const WatchEntry& entry) const;
    bool askedRowStillShown() const;
    void showState(const QString& text, const QString& tip = QString());
    void showCountdown();
    qint64 startLocalMs() const;
    void listChanged();

    const ServiceClock* clock() const { return m_steps.serviceClock(); }

    TrainPanel& m_panel;
    TrainListModel& m_trains;
    WebExchange& m_exchange;
    WatchSteps& m_steps;
    QTimer* m_timer = nullptr;
    QTimer* m_countdown = nullptr;
    Alert* m_alert = nullptr;
    WaitShown m_shown = WaitShown::Text;
    qint64 m_waitEndsMs = 0; // steady clock: the end of the wait the label counts down

    QList<WatchEntry> m_list; // 监视列表
    QList<Watched> m_watched; // this watch's trains
    bool m_fromList = false;  // false: the checked row with the class of 席别
    bool m_watching = false;
    bool m_querying = false;
    bool m_booking = false;
    bool m_beforeStart = false;
    qint64 m_startServiceMs = 0;
    int m_probes = 0;
    qint64 m_probeAtMs = 0; // the moment the next keep-alive was timed for, 0 for none
    quint64 m_generation = 0;
    int m_asked = -1; // index into m_watched of the train asked last
    int m_row = 0;    // 1-based row of that train
    QString m_trainCode, m_trainNo;
    int m_queries = 0;
    // The class of 席别 when the watch started; empty: any seated class, never 无座.
    QString m_chosenClass;
    qint64 m_notBeforeMs = 0; // steady clock: no query before
    qint64 m_sentMs = 0;      // steady clock: the last watch query left
    QElapsedTimer m_lastSent; // the last watch query, across watches
    std::function<double()> m_draw;
};
