#include "window/watch/SeatWatch.h"

#include "base/core/Clock.h"
#include "base/core/ServiceClock.h"
#include "base/login/LoginParsers.h"
#include "base/net/WebExchange.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainColumns.h"
#include "base/query/TrainListModel.h"
#include "window/query/TrainPanel.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/watch/Alert.h"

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
} // namespace

SeatWatch::SeatWatch(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange,
                     WatchSteps& steps, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains), m_exchange(exchange), m_steps(steps) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrWatch"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the gap between two queries is a promise to the service.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SeatWatch::tick);
    // Redraws the countdowns; the text changes once a second.
    m_countdown = new QTimer(this);
    m_countdown->setInterval(250);
    connect(m_countdown, &QTimer::timeout, this, &SeatWatch::showCountdown);
    m_alert = new Alert(m_panel.window(), this);
    connect(&m_panel, &TrainPanel::watchClicked, this, &SeatWatch::chkWatch_Click);
    connect(&m_panel, &TrainPanel::watchAddClicked, this, &SeatWatch::cmdWatchAdd_Click);
    connect(&m_panel, &TrainPanel::watchRemoveClicked, this, &SeatWatch::cmdWatchRemove_Click);
    connect(&m_panel, &TrainPanel::alertTestClicked, this, &SeatWatch::cmdAlertTest_Click);
    // A class chosen while the watch runs is the one it wants from then on (a refill of 席别 is
    // no choice).
    connect(&m_trains, &TrainListModel::classChosen, this,
            [this] { m_chosenClass = m_trains.chosenClass().name; });
    m_draw = [] { return QRandomGenerator::global()->generateDouble(); };
}

void SeatWatch::SessionLost() {
    if (m_watching)
        stopAndCall(QStringLiteral("登录已失效，请重新登陆后再开始"));
    else
        Stop();
}

int SeatWatch::armedWaitMs() const {
    return m_timer->isActive() ? m_timer->interval() : 0;
}

bool SeatWatch::isAlerting() const {
    return m_alert->isRepeating();
}

void SeatWatch::chkWatch_Click(bool checked) {
    if (!checked) {
        Stop();
        return;
    }
    QWidget* window = m_panel.window();
    if (m_watching)
        return;
    if (!m_steps.accountReady()) {
        m_panel.setWatchTicked(false);
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    QList<Watched> watched;
    int row = 0;
    if (!m_list.isEmpty()) {
        for (const WatchEntry& entry : std::as_const(m_list)) {
            if (rowOf(entry) == 0) {
                m_panel.setWatchTicked(false);
                ShowNotice(window, entry.trainCode +
                                       QStringLiteral(" 不在当前车次列表中，请移除后再开始！"));
                return;
            }
            watched << Watched{entry, 0};
        }
    } else {
        row = m_trains.checkedRow();
        if (row == 0) {
            m_panel.setWatchTicked(false);
            ShowNotice(window, QStringLiteral("请先选择车次！"));
            return;
        }
        watched << Watched{{m_trains.cellText(row, column::TrainCode),
                            m_trains.cellText(row, column::TrainNo),
                            {}},
                           0};
    }
    m_watching = true;
    ++m_generation;
    m_fromList = !m_list.isEmpty();
    m_watched = watched;
    m_asked = m_fromList ? -1 : 0;
    m_row = row;
    m_trainCode = m_fromList ? QString() : watched.first().entry.trainCode;
    m_trainNo = m_fromList ? QString() : watched.first().entry.trainNo;
    m_queries = 0;
    m_chosenClass = m_trains.chosenClass().name;
    // Standing is wanted only when the traveller chose it, not because it alone had seats.
    if (m_trains.classPreselected() && IsStandingClass(m_chosenClass))
        m_chosenClass.clear();
    m_beforeStart = false;
    if (m_panel.watchStartTicked()) {
        m_startServiceMs = m_panel.watchStart().toMSecsSinceEpoch();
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
    // At once, unless the previous watch asked too recently.
    qint64 wait = 0;
    if (m_lastSent.isValid())
        wait = std::max<qint64>(0, WatchMinimumGapMs(m_panel.watchSeconds(), secondMs()) -
                                       m_lastSent.elapsed());
    startQueries(wait);
}

void SeatWatch::startQueries(qint64 firstWaitMs) {
    const qint64 now = SteadyMs();
    for (Watched& w : m_watched) {
        w.dueMs = now + firstWaitMs;
        w.busyInARow = 0;
    }
    m_notBeforeMs = now + firstWaitMs;
    armWait(firstWaitMs);
}

void SeatWatch::Stop() {
    m_panel.setWatchTicked(false);
    if (!m_watching)
        return;
    m_watching = false;
    m_beforeStart = false;
    ++m_generation;
    m_timer->stop();
    m_countdown->stop();
    showState(WatchStateText(m_queries, QString()));
}

void SeatWatch::StopBecause(const QString& why) {
    if (!m_watching) {
        m_panel.setWatchTicked(false);
        return;
    }
    Stop();
    showState(WatchStoppedText(why));
}

void SeatWatch::CheckedRowChanged(int row) {
    if (m_watching && row != m_row)
        StopBecause(QStringLiteral("已选择其它车次"));
}

void SeatWatch::cmdWatchAdd_Click() {
    QWidget* window = m_panel.window();
    const int row = m_trains.checkedRow();
    if (row == 0) {
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        return;
    }
    const QString className = m_trains.chosenClass().name;
    if (className.isEmpty()) {
        ShowNotice(window, QStringLiteral("请选择席别！"));
        m_panel.focusSeatBox();
        return;
    }
    StopBecause(QStringLiteral("自动查询的车次已改变"));
    AddToWatchList(m_list, m_trains.cellText(row, column::TrainCode),
                   m_trains.cellText(row, column::TrainNo), className);
    listChanged();
}

void SeatWatch::cmdWatchRemove_Click() {
    const int index = m_panel.watchListCurrentRow();
    if (index < 0 || index >= m_list.size())
        return;
    StopBecause(QStringLiteral("自动查询的车次已改变"));
    m_list.removeAt(index);
    listChanged();
}

void SeatWatch::listChanged() {
    QStringList rows;
    for (const WatchEntry& entry : std::as_const(m_list))
        rows << WatchEntryText(entry);
    m_panel.setWatchList(rows);
    emit watchListChanged();
}

void SeatWatch::RestoreWatchList(const QList<WatchEntry>& list) {
    if (m_watching)
        return;
    m_list = list;
    listChanged();
}

void SeatWatch::cmdAlertTest_Click() {
    m_alert->call(QStringLiteral("提醒测试：有票时会这样提醒您"));
}

void SeatWatch::stopAndCall(const QString& why) {
    StopBecause(why);
    const QString text = QStringLiteral("自动查询已停止：") + why;
    emit watchAlert(text);
    m_alert->call(text);
}

qint64 SeatWatch::serviceNowMs() const {
    return clock() ? clock()->serviceNowMs() : NowMs();
}

// A moment to come, on the service's clock: the one the sale's times are given in.
QString SeatWatch::nextTimeText(qint64 ms) const {
    return QDateTime::fromMSecsSinceEpoch(serviceNowMs() + ms).toString(QStringLiteral("hh:mm:ss"));
}

void SeatWatch::armWait(qint64 ms, const QString& text, WaitShown shown) {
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

void SeatWatch::armAfterAnswer(int index, bool busy, bool failed, int retryAfterSeconds) {
    const int interval = m_panel.watchSeconds();
    Watched& asked = m_watched[index];
    asked.busyInARow = busy ? asked.busyInARow + 1 : 0;
    // Counted from the moment the query left, so that the gaps the service sees stay within
    // the interval however long the answer took.
    const qint64 wait =
        busy ? WatchBusyWaitMs(asked.busyInARow, interval, retryAfterSeconds, secondMs(), m_draw())
             : WatchWaitMs(interval, secondMs(), m_draw());
    asked.dueMs = m_sentMs + wait;
    // One query at a time for the whole list, never two closer than the service allows; a
    // Retry-After, counted from its answer, holds every train.
    const qint64 now = SteadyMs();
    const qint64 asksFor =
        qint64(std::clamp(retryAfterSeconds, 0, kWatchLongestRetryAfterSeconds)) * secondMs();
    m_notBeforeMs = std::max(m_sentMs + WatchQueryGapMs(secondMs()), now + asksFor);
    asked.dueMs = std::max(asked.dueMs, now + asksFor);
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

void SeatWatch::showState(const QString& text, const QString& tip) {
    m_panel.setWatchState(text, tip);
}

qint64 SeatWatch::startLocalMs() const {
    if (!clock())
        return m_startServiceMs + kStartMarginMs;
    return LocalMsForServiceMs(m_startServiceMs, clock()->estimate()) + kStartMarginMs;
}

void SeatWatch::showCountdown() {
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

int SeatWatch::rowOf(const WatchEntry& entry) const {
    return m_trains.rowOf(entry.trainCode, entry.trainNo);
}

bool SeatWatch::askedRowStillShown() const {
    return m_trains.checkedRow() == m_row &&
           m_trains.cellText(m_row, column::TrainCode) == m_trainCode &&
           m_trains.cellText(m_row, column::TrainNo) == m_trainNo;
}

QCoro::Task<> SeatWatch::tick() {
    const RunningStep step;
    if (!m_watching)
        co_return;
    if (m_beforeStart) {
        co_await beforeStart();
        co_return;
    }
    if (!m_steps.accountReady()) {
        stopAndCall(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    if (!m_fromList && !askedRowStillShown()) {
        Stop();
        co_return;
    }
    // Another transfer runs (the watch's own included): nothing is sent or changed; a later
    // tick tries again, keeping the service's spacing from a query that may be running now.
    if (m_exchange.isBusy() || m_querying) {
        armWait(kWatchQueryGapSeconds * secondMs(), m_panel.watchState(), m_shown);
        co_return;
    }
    const qint64 gap = WatchQueryGapMs(secondMs());
    if (m_lastSent.isValid() && m_lastSent.elapsed() < gap) {
        armWait(gap - m_lastSent.elapsed(), m_panel.watchState(), m_shown);
        co_return;
    }
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    const NextQuery next = NextWatchQuery(due, m_notBeforeMs);
    const qint64 now = SteadyMs();
    if (next.atMs > now) {
        armWait(next.atMs - now, m_panel.watchState(), m_shown);
        co_return;
    }
    if (m_fromList) {
        const WatchEntry& entry = m_watched.at(next.index).entry;
        const int row = rowOf(entry);
        if (row == 0) {
            stopAndCall(entry.trainCode + QStringLiteral(" 已不在车次列表中"));
            co_return;
        }
        // The watch asks the train of the checked row; the mark goes to the train asked.
        if (m_trains.checkedRow() != row)
            m_trains.checkOnly(row);
        m_asked = next.index;
        m_row = row;
        m_trainCode = entry.trainCode;
        m_trainNo = entry.trainNo;
    }

    const quint64 generation = m_generation;
    const int asked = m_asked;
    QPointer<SeatWatch> alive(this);
    m_querying = true;
    // The exchange is free and the row checked: the query goes out now.
    m_lastSent.start();
    m_sentMs = SteadyMs();
    ++m_queries;
    const LeftTicketOutcome outcome = co_await m_steps.queryCheckedTrain();
    if (!alive)
        co_return;
    m_querying = false;
    if (!outcome.sent)
        --m_queries;

    // Stopped, or stopped and started again, while the answer was on its way.
    if (generation != m_generation || !m_watching)
        co_return;
    if (AnswerSaysSessionLost(outcome.answer)) {
        stopAndCall(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    // Asking again would meet the same refusal: stopped, with its reason.
    if (!outcome.unmendable.isEmpty()) {
        stopAndCall(QStringLiteral("余票查询失败：") + outcome.unmendable);
        co_return;
    }
    if (!outcome.sent) {
        armWait(kWatchQueryGapSeconds * secondMs(), m_panel.watchState(), m_shown);
        co_return;
    }
    const bool backOff = WatchAnswerIsBusy(outcome.answered, outcome.status, outcome.answer);
    // Only an answer that describes the train asked may book it.
    const bool describes = outcome.filledRow == m_row && askedRowStillShown() &&
                           outcome.trainCode == m_trainCode && outcome.trainNo == m_trainNo;
    if (!backOff && describes) {
        QStringList wanted = m_watched.at(asked).entry.classes;
        if (wanted.isEmpty() && !m_chosenClass.isEmpty())
            wanted << m_chosenClass;
        // Seats for every ticked traveller, or none are booked.
        const int travellers = m_steps.travellerCount();
        const QStringList row = m_trains.rowTexts(m_row);
        // Without a class chosen, any seated class will do; standing only when chosen.
        const QString found = wanted.isEmpty() ? FirstSeatedWithSeats(row, travellers)
                                               : FirstWantedWithSeats(wanted, row, travellers);
        if (!found.isEmpty() && m_trains.chooseClass(found)) {
            co_await onSeats(m_trainCode, found);
            co_return;
        }
    }
    if (!backOff && !describes) {
        // Not the busy page and no seats of the train: asking again would be refused again.
        const QString message = WatchRefusalMessage(outcome.answer);
        const QString why = QStringLiteral("服务拒绝了 %1 的余票查询").arg(m_trainCode);
        StopBecause(QStringLiteral("服务拒绝了查询"));
        const QString whole = message.isEmpty() ? why : why + QStringLiteral("：") + message;
        showState(WatchStoppedText(QStringLiteral("服务拒绝了查询")), whole);
        emit watchAlert(QStringLiteral("自动查询已停止：") + whole);
        m_alert->call(QStringLiteral("自动查询已停止：") + whole);
        co_return;
    }
    armAfterAnswer(asked, backOff, !outcome.answered, outcome.retryAfterSeconds);
}

QCoro::Task<> SeatWatch::beforeStart() {
    if (!m_steps.accountReady()) {
        stopAndCall(QStringLiteral("登录已失效，请重新登陆后再开始"));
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
    const OffsetEstimator* estimate = clock() ? &clock()->estimate() : nullptr;
    const bool sharp = estimate && estimate->known() && estimate->halfWidthMs() <= kSharpEnoughMs;
    // One answered keep-alive at least; busy ones are tried again but do not count.
    const bool wanted = m_probes == 0 || (m_probes < kMostKeepAlives && estimate && !sharp);
    if (wanted) {
        // Timed so that the service's second turns inside what is left of the uncertainty.
        qint64 at = now;
        if (estimate && estimate->known())
            at = ProbeSendMs(now, estimate->lowMs(), estimate->highMs(),
                             clock()->lastRoundTripMs() / 2);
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

QCoro::Task<> SeatWatch::keepAlive() {
    const RunningStep step;
    if (m_exchange.isBusy() || m_querying) {
        armWait(500);
        co_return;
    }
    const quint64 generation = m_generation;
    QPointer<SeatWatch> alive(this);
    m_querying = true;
    const LoginFlow::KeepAliveOutcome outcome = co_await m_steps.keepAlive();
    if (!alive)
        co_return;
    m_querying = false;
    if (generation != m_generation || !m_watching)
        co_return;
    if (outcome == LoginFlow::KeepAliveOutcome::NotSent) {
        armWait(500);
        co_return;
    }
    if (outcome == LoginFlow::KeepAliveOutcome::SignedOut) {
        stopAndCall(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    if (outcome == LoginFlow::KeepAliveOutcome::Failed) {
        // Busy, a 503 or a failed transfer: the sign-in stands; the keep-alive is tried again
        // at its next moment, and the start is kept whatever comes.
        armWait(std::clamp<qint64>(startLocalMs() - NowMs(), 0, kKeepAliveAgainMs));
        co_return;
    }
    ++m_probes;
    armWait(0);
}

QCoro::Task<> SeatWatch::onSeats(const QString& trainCode, const QString& className) {
    const RunningStep step;
    Stop();
    const QString text = trainCode + QLatin1Char(' ') + className + QStringLiteral("有票！");
    emit watchAlert(text);
    m_alert->call(text);
    emit seatsFound(trainCode, className);
    QPointer<SeatWatch> alive(this);
    m_booking = true;
    const bool opened = co_await m_steps.requestOrder();
    if (!alive)
        co_return;
    m_booking = false;
    if (opened)
        co_await m_steps.prepareOrderCaptcha();
}
