#include "base/watch/SeatWatcher.h"

#include "base/core/Clock.h"
#include "base/core/ServiceClock.h"
#include "base/login/LoginParsers.h"
#include "base/net/WebExchange.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainColumns.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// One second of the watch's interval and waits.
qint64 secondMs() {
    return SecondMs(Waits::Watch);
}

// Keep-alive requests go out in the last minute before the start, at most this many, while
// the service's clock is less sure than kSharpEnoughMs either way (one at least).
constexpr qint64 kKeepAliveWindowMs = 60000;
constexpr int kMostKeepAlives = 8;
constexpr qint64 kSharpEnoughMs = 15;
// None so close to the start that its answer could hold up the first query.
constexpr qint64 kQuietBeforeStartMs = 1500;
// The first query leaves this long after the start surely came on the service's clock.
constexpr qint64 kStartMarginMs = 20;
// A keep-alive the service answered busy, or whose transfer failed, is tried again this much
// later, while the start is still far enough.
constexpr qint64 kKeepAliveAgainMs = 5000;

const QString kSignedOut = QStringLiteral("登录已失效，请重新登陆后再开始");
} // namespace

SeatWatcher::SeatWatcher(WebExchange& exchange, WatcherSteps& steps, const ServiceClock* clock,
                         QObject* parent)
    : QObject(parent), m_exchange(exchange), m_steps(steps), m_clock(clock) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrWatch"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the gap between two queries is a promise to the service.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SeatWatcher::tick);
    // Redraws the countdowns; the text changes once a second.
    m_countdown = new QTimer(this);
    m_countdown->setInterval(250);
    connect(m_countdown, &QTimer::timeout, this, &SeatWatcher::showCountdown);
    m_draw = [] { return QRandomGenerator::global()->generateDouble(); };
}

int SeatWatcher::armedWaitMs() const {
    return m_timer->isActive() ? m_timer->interval() : 0;
}

void SeatWatcher::start(const Plan& plan) {
    if (m_watching || plan.entries.isEmpty())
        return;
    m_watching = true;
    ++m_generation;
    m_watched.clear();
    for (const WatchEntry& entry : plan.entries)
        m_watched << Watched{entry, 0};
    m_interval = plan.intervalSeconds;
    m_chosenClass = plan.chosenClass;
    m_trainCode = m_watched.first().entry.key.trainCode;
    m_queries = 0;
    m_beforeStart = false;
    if (plan.startServiceMs) {
        m_startServiceMs = *plan.startServiceMs;
        if (startLocalMs() > NowMs()) {
            m_beforeStart = true;
            m_probes = 0;
            m_probeAtMs = 0;
            m_countdown->start();
            showCountdown();
            m_timer->start(0);
            return;
        }
    }
    // At once, unless the previous watch asked too recently. The gap counts from the previous
    // answer: a query may reach the service well after it left here.
    const qint64 gap = WatchMinimumGapMs(m_interval, secondMs());
    qint64 wait = 0;
    if (m_querying)
        wait = gap;
    else if (m_lastAnswered.isValid())
        wait = std::max<qint64>(0, gap - m_lastAnswered.elapsed());
    startQueries(wait);
}

void SeatWatcher::setEntries(const QList<WatchEntry>& entries) {
    if (!m_watching)
        return;
    if (entries.isEmpty()) {
        stop();
        return;
    }
    QList<Watched> watched;
    const qint64 now = SteadyMs();
    for (const WatchEntry& entry : entries) {
        Watched w{entry, now};
        for (const Watched& old : std::as_const(m_watched)) {
            if (old.entry.key == entry.key) {
                w.dueMs = old.dueMs;
                w.busyInARow = old.busyInARow;
                break;
            }
        }
        watched << w;
    }
    m_watched = watched;
    // A new entry may be due before the wait now armed; a query on its way arms the next
    // wait itself, and before the start nothing is asked anyway.
    if (m_querying || m_beforeStart)
        return;
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    const qint64 at = NextWatchQuery(due, m_notBeforeMs).atMs;
    if (!m_timer->isActive() || m_waitEndsMs > at)
        armWait(std::max<qint64>(0, at - SteadyMs()), m_state, m_shown);
}

QList<WatchEntry> SeatWatcher::entries() const {
    QList<WatchEntry> list;
    for (const Watched& w : m_watched)
        list << w.entry;
    return list;
}

bool SeatWatcher::dropPassed() {
    const QDate today = QDateTime::fromMSecsSinceEpoch(serviceNowMs()).date();
    for (qsizetype i = m_watched.size() - 1; i >= 0; --i) {
        const WatchEntry entry = m_watched.at(i).entry;
        if (!WatchEntryPassed(entry, today))
            continue;
        m_watched.removeAt(i);
        emit entryPassed(entry);
        if (!m_watching)
            return false;
    }
    if (!m_watched.isEmpty())
        return true;
    stopAndCall(QStringLiteral("监视列表中的车次都已过乘车日期"));
    return false;
}

void SeatWatcher::startQueries(qint64 firstWaitMs) {
    const qint64 now = SteadyMs();
    for (Watched& w : m_watched) {
        w.dueMs = now + firstWaitMs;
        w.busyInARow = 0;
    }
    m_notBeforeMs = now + firstWaitMs;
    armWait(firstWaitMs);
}

void SeatWatcher::stop() {
    if (!m_watching)
        return;
    m_watching = false;
    m_beforeStart = false;
    ++m_generation;
    m_timer->stop();
    m_countdown->stop();
    showState(WatchStateText(m_queries, QString()));
}

void SeatWatcher::stopBecause(const QString& why, const QString& tip, const QString& call) {
    stop();
    showState(WatchStoppedText(why), tip);
    emit stoppedByItself(call);
}

void SeatWatcher::stopAndCall(const QString& why) {
    stopBecause(why, QString(), QStringLiteral("自动查询已停止：") + why);
}

qint64 SeatWatcher::serviceNowMs() const {
    return m_clock ? m_clock->serviceNowMs() : NowMs();
}

// A moment to come, on the service's clock: the one the sale's times are given in.
QString SeatWatcher::nextTimeText(qint64 ms) const {
    return QDateTime::fromMSecsSinceEpoch(serviceNowMs() + ms).toString(QStringLiteral("hh:mm:ss"));
}

void SeatWatcher::armWait(qint64 ms, const QString& text, WaitShown shown) {
    ms = std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max());
    m_timer->start(int(ms));
    m_shown = shown;
    m_waitEndsMs = SteadyMs() + ms;
    if (m_beforeStart || shown != WaitShown::Text) {
        if (!m_countdown->isActive())
            m_countdown->start();
        showCountdown();
        return;
    }
    m_countdown->stop();
    showState(text.isEmpty() ? WatchStateText(m_queries, nextTimeText(ms)) : text);
}

// `index` -1: the entry asked left the watch while its answer was on its way.
void SeatWatcher::armAfterAnswer(int index, bool busy, bool failed, int retryAfterSeconds) {
    const qint64 now = SteadyMs();
    const qint64 asksFor =
        qint64(std::clamp(retryAfterSeconds, 0, kWatchLongestRetryAfterSeconds)) * secondMs();
    if (index >= 0) {
        Watched& asked = m_watched[index];
        asked.busyInARow = busy ? asked.busyInARow + 1 : 0;
        // Counted from the moment the query left, so that the gaps the service sees stay
        // within the interval however long the answer took.
        const qint64 wait = busy ? WatchBusyWaitMs(asked.busyInARow, m_interval, retryAfterSeconds,
                                                   secondMs(), m_draw())
                                 : WatchWaitMs(m_interval, secondMs(), m_draw());
        asked.dueMs = std::max(m_sentMs + wait, now + asksFor);
    }
    // One query at a time for the whole list, never two closer than the service allows; a
    // Retry-After, counted from its answer, holds every train.
    m_notBeforeMs = std::max(m_sentMs + WatchQueryGapMs(secondMs()), now + asksFor);
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    const qint64 ms = std::max<qint64>(0, NextWatchQuery(due, m_notBeforeMs).atMs - now);
    if (failed)
        armWait(ms, QString(), WaitShown::Failed);
    else if (busy)
        armWait(ms, QString(), WaitShown::Busy);
    else
        armWait(ms, WatchSoldOutText(m_queries, m_trainCode, nextTimeText(ms)));
}

void SeatWatcher::showState(const QString& text, const QString& tip) {
    m_state = text;
    emit stateChanged(text, tip);
}

qint64 SeatWatcher::startLocalMs() const {
    if (!m_clock)
        return m_startServiceMs + kStartMarginMs;
    return LocalMsForServiceMs(m_startServiceMs, m_clock->estimate()) + kStartMarginMs;
}

void SeatWatcher::showCountdown() {
    if (m_beforeStart) {
        showState(WatchCountdownText(m_startServiceMs - serviceNowMs()));
        return;
    }
    const qint64 left = std::max<qint64>(0, m_waitEndsMs - SteadyMs());
    if (m_shown == WaitShown::Busy)
        showState(WatchBusyText(left));
    else if (m_shown == WaitShown::Failed)
        showState(WatchTransferFailedText(left));
    else
        m_countdown->stop();
}

QCoro::Task<> SeatWatcher::tick() {
    if (!m_watching)
        co_return;
    if (m_beforeStart) {
        co_await beforeStart();
        co_return;
    }
    if (!m_steps.accountReady()) {
        stopAndCall(kSignedOut);
        co_return;
    }
    // Another transfer runs (the watch's own included): nothing is sent or changed; a later
    // tick tries again, keeping the service's spacing from a query that may be running now.
    if (m_exchange.isBusy() || m_querying) {
        armWait(kWatchQueryGapSeconds * secondMs(), m_state, m_shown);
        co_return;
    }
    const qint64 gap = WatchQueryGapMs(secondMs());
    if (m_lastSent.isValid() && m_lastSent.elapsed() < gap) {
        armWait(gap - m_lastSent.elapsed(), m_state, m_shown);
        co_return;
    }
    if (!dropPassed())
        co_return;
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    const NextQuery next = NextWatchQuery(due, m_notBeforeMs);
    const qint64 now = SteadyMs();
    if (next.atMs > now) {
        armWait(next.atMs - now, m_state, m_shown);
        co_return;
    }

    const WatchEntry entry = m_watched.at(next.index).entry;
    m_trainCode = entry.key.trainCode;
    const quint64 generation = m_generation;
    QPointer<SeatWatcher> alive(this);
    m_querying = true;
    // The exchange is free: the query goes out now.
    m_lastSent.start();
    m_sentMs = SteadyMs();
    ++m_queries;
    const LeftTicketOutcome outcome = co_await m_steps.askSeats(entry.key);
    if (!alive)
        co_return;
    m_querying = false;
    if (!outcome.sent)
        --m_queries;
    else
        m_lastAnswered.start();

    // Stopped, or stopped and started again, while the answer was on its way.
    if (generation != m_generation || !m_watching)
        co_return;
    if (AnswerSaysSessionLost(outcome.answer)) {
        stopAndCall(kSignedOut);
        co_return;
    }
    // Asking again would meet the same refusal: stopped, with its reason.
    if (!outcome.unmendable.isEmpty()) {
        stopAndCall(QStringLiteral("余票查询失败：") + outcome.unmendable);
        co_return;
    }
    if (!outcome.sent) {
        armWait(kWatchQueryGapSeconds * secondMs(), m_state, m_shown);
        co_return;
    }
    const bool backOff = WatchAnswerIsBusy(outcome.answered, outcome.status, outcome.answer);
    // Only an answer that describes the train asked may book it.
    const bool describes = outcome.describesAsked();
    if (!backOff && describes) {
        QStringList wanted = entry.classes;
        if (wanted.isEmpty() && !m_chosenClass.isEmpty())
            wanted << m_chosenClass;
        // Seats for every traveller, or none are booked.
        const int travellers = m_steps.travellerCount();
        const QStringList row = SeatCellsRow(outcome.cells.columns);
        // Without a class chosen, any seated class will do; standing only when chosen.
        const QString found = wanted.isEmpty() ? FirstSeatedWithSeats(row, travellers)
                                               : FirstWantedWithSeats(wanted, row, travellers);
        if (!found.isEmpty()) {
            QString cell;
            for (const SeatChoice& choice : SeatChoices(row)) {
                if (choice.name == found)
                    cell = choice.cell;
            }
            stop();
            emit seatsFound(*outcome.train, found, cell);
            co_return;
        }
    }
    if (!backOff && !describes) {
        // Not the busy page and no seats of the train: asking again would be refused again.
        const QString message = WatchRefusalMessage(outcome.answer);
        const QString why = QStringLiteral("服务拒绝了 %1 的余票查询").arg(m_trainCode);
        const QString whole = message.isEmpty() ? why : why + QStringLiteral("：") + message;
        stopBecause(QStringLiteral("服务拒绝了查询"), whole,
                    QStringLiteral("自动查询已停止：") + whole);
        co_return;
    }
    // The entries may have changed while the answer was on its way: its entry is found by key,
    // and one removed meanwhile is asked no more.
    int asked = -1;
    for (qsizetype i = 0; i < m_watched.size(); ++i) {
        if (m_watched.at(i).entry.key == entry.key)
            asked = int(i);
    }
    if (asked < 0) {
        armAfterAnswer(-1, false, false, outcome.retryAfterSeconds);
        co_return;
    }
    armAfterAnswer(asked, backOff, !outcome.answered, outcome.retryAfterSeconds);
}

QCoro::Task<> SeatWatcher::beforeStart() {
    if (!m_steps.accountReady()) {
        stopAndCall(kSignedOut);
        co_return;
    }
    const qint64 now = NowMs();
    const qint64 start = startLocalMs();
    if (now >= start) {
        m_beforeStart = false;
        m_countdown->stop();
        startQueries(0);
        co_return;
    }
    const qint64 windowOpens = start - kKeepAliveWindowMs;
    if (now < windowOpens) {
        armWait(windowOpens - now);
        co_return;
    }
    // A timer that fires late still sends the keep-alive it was armed for: its bounds hold,
    // they only cut less.
    if (m_probeAtMs > 0 && now >= m_probeAtMs - 1) {
        m_probeAtMs = 0;
        co_await keepAlive();
        co_return;
    }
    m_probeAtMs = 0;
    const OffsetEstimator* estimate = m_clock ? &m_clock->estimate() : nullptr;
    const bool sharp = estimate && estimate->known() && estimate->halfWidthMs() <= kSharpEnoughMs;
    // One answered keep-alive at least; busy ones are tried again but do not count.
    const bool wanted = m_probes == 0 || (m_probes < kMostKeepAlives && estimate && !sharp);
    if (wanted) {
        // Timed so that the service's second turns inside what is left of the uncertainty, and
        // never before the window's pace lets it leave (held back, it would miss its moment).
        const qint64 earliest = now + m_exchange.paceLeftMs();
        qint64 at = earliest;
        if (estimate && estimate->known())
            at = ProbeSendMs(earliest, estimate->lowMs(), estimate->highMs(),
                             m_clock->lastRoundTripMs() / 2);
        if (at <= start - kQuietBeforeStartMs) {
            if (at > now) {
                m_probeAtMs = at;
                armWait(at - now);
                co_return;
            }
            co_await keepAlive();
            co_return;
        }
    }
    armWait(start - now);
}

QCoro::Task<> SeatWatcher::keepAlive() {
    if (m_exchange.isBusy() || m_querying) {
        armWait(500);
        co_return;
    }
    const quint64 generation = m_generation;
    QPointer<SeatWatcher> alive(this);
    m_querying = true;
    const KeepAliveOutcome outcome = co_await m_steps.keepAlive();
    if (!alive)
        co_return;
    m_querying = false;
    if (generation != m_generation || !m_watching)
        co_return;
    if (outcome == KeepAliveOutcome::NotSent) {
        armWait(500);
        co_return;
    }
    if (outcome == KeepAliveOutcome::SignedOut) {
        stopAndCall(kSignedOut);
        co_return;
    }
    if (outcome == KeepAliveOutcome::Failed) {
        // Busy, a 503 or a failed transfer: the sign-in stands; the keep-alive is tried again
        // at its next moment, and the start is kept whatever comes.
        armWait(std::clamp<qint64>(startLocalMs() - NowMs(), 0, kKeepAliveAgainMs));
        co_return;
    }
    ++m_probes;
    armWait(0);
}
