#pragma once

#include "base/booking/Train.h"
#include "base/login/KeepAlive.h"
#include "base/steps/AskSeats.h"
#include "base/watch/WatchRules.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class WebExchange;
class ServiceClock;
class QTimer;

// What the watcher asks of the rest of the program.
class WatcherSteps {
  public:
    virtual ~WatcherSteps() = default;
    virtual bool accountReady() const = 0;
    // How many travel if the seats were booked now (at least one).
    virtual int travellerCount() const = 0;
    // The account page, asked only to keep the sign-in alive.
    virtual QCoro::Task<KeepAliveOutcome> keepAlive() = 0;
    // The remaining tickets of the train the key names, asked once: the watcher keeps its own
    // pace after a busy answer.
    virtual QCoro::Task<LeftTicketOutcome> askSeats(TrainKey key) = 0;
};

// Asks the remaining tickets of watched trains by their keys, again and again, politely, and
// reports the first wanted class of the first train whose answer shows seats for every
// traveller. One query at a time, never two within the service's spacing, each train at the
// interval, busy answers and Retry-After waited out. With a start time it sends nothing before
// it but a few keep-alive requests in its last minute, each timed to sharpen the service's
// clock.
//
// A tick that meets any transfer (its own query included) sends nothing, counts nothing and
// waits again; an answer that arrives after the watch was stopped, or stopped and started
// again, is not read.
class SeatWatcher : public QObject {
    Q_OBJECT
  public:
    // `clock`: the service's clock for the start time and the times shown; null: our own.
    SeatWatcher(WebExchange& exchange, WatcherSteps& steps, const ServiceClock* clock = nullptr,
                QObject* parent = nullptr);

    struct Plan {
        // Asked in turn; an entry without classes wants `chosenClass`.
        QList<WatchEntry> entries;
        int intervalSeconds = 10;
        // Empty: any class with a seat, never 无座.
        QString chosenClass;
        // The sale's start on the service's clock; none: at once.
        std::optional<qint64> startServiceMs;
    };
    void start(const Plan& plan);
    // Ends the watch; its state says how many queries it sent. Nothing when none runs.
    void stop();
    // Counts for the waits armed from now on.
    void setIntervalSeconds(int seconds) { m_interval = seconds; }
    // The class wanted of entries without classes, from now on.
    void setChosenClass(const QString& name) { m_chosenClass = name; }
    // The entries asked from now on, in this order: an entry already watched keeps its turn,
    // a new one is asked when the service's spacing allows. None left ends the watch.
    void setEntries(const QList<WatchEntry>& entries);
    QList<WatchEntry> entries() const;

    bool isWatching() const { return m_watching; }
    bool isWaitingForStart() const { return m_watching && m_beforeStart; }
    int queriesSent() const { return m_queries; }
    // The wait now armed before the next query, in ms; 0 when none is armed.
    int armedWaitMs() const;

    // Tests only: the draw of each wait.
    void setDrawForTests(std::function<double()> draw) { m_draw = std::move(draw); }

  signals:
    // What the watch is doing, for the label beside the interval; `tip` the whole reason.
    void stateChanged(const QString& text, const QString& tip);
    // The watch stopped without the traveller's doing (a refusal, a failure no retry mends, a
    // lost sign-in); `call` is what the traveller is called with.
    void stoppedByItself(const QString& call);
    // A wanted class showed seats; the watch has stopped. `train` is the train whose answer
    // showed them, as it described itself; `cell` what the answer showed of the class.
    void seatsFound(const DescribedTrain& train, const QString& className, const QString& cell);
    // An entry whose travel day has passed left the watch (the service's clock tells the day);
    // the watch goes on with the others, or stops by itself when none is left.
    void entryPassed(const WatchEntry& entry);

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
    // Stopped, the label saying why (and `tip`), and the traveller called with `call`.
    void stopBecause(const QString& why, const QString& tip, const QString& call);
    void stopAndCall(const QString& why);
    QString nextTimeText(qint64 ms) const;
    qint64 serviceNowMs() const;
    // Drops the entries whose day has passed; false when none is left (the watch stopped).
    bool dropPassed();
    void showState(const QString& text, const QString& tip = QString());
    void showCountdown();
    qint64 startLocalMs() const;

    WebExchange& m_exchange;
    WatcherSteps& m_steps;
    const ServiceClock* m_clock;
    QTimer* m_timer = nullptr;
    QTimer* m_countdown = nullptr;
    WaitShown m_shown = WaitShown::Text;
    qint64 m_waitEndsMs = 0; // steady clock: the end of the wait the label counts down
    QString m_state;         // what the label says now

    QList<Watched> m_watched;
    int m_interval = 10;
    bool m_watching = false;
    bool m_querying = false;
    bool m_beforeStart = false;
    qint64 m_startServiceMs = 0;
    int m_probes = 0;
    qint64 m_probeAtMs = 0; // the moment the next keep-alive was timed for, 0 for none
    quint64 m_generation = 0;
    QString m_trainCode; // of the train asked last
    int m_queries = 0;
    QString m_chosenClass;
    qint64 m_notBeforeMs = 0;     // steady clock: no query before
    qint64 m_sentMs = 0;          // steady clock: the last query left
    QElapsedTimer m_lastSent;     // the last query, across watches
    QElapsedTimer m_lastAnswered; // its answer: the service had the query by then
    std::function<double()> m_draw;
};
