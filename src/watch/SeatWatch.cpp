#include "watch/SeatWatch.h"

#include "core/BookingContext.h"
#include "core/Clock.h"
#include "core/Notice.h"
#include "core/RunningStep.h"
#include "core/ServiceClock.h"
#include "login/LoginFlow.h"
#include "login/LoginParsers.h"
#include "net/WebExchange.h"
#include "order/OrderFlow.h"
#include "order/SeatClass.h"
#include "order/SeatClassChoice.h"
#include "query/TrainColumns.h"
#include "query/TrainPanel.h"
#include "query/TrainQuery.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// Keep-alive requests go out in the last minute before the start, at most this many, while
// the service's clock is less sure than kSharpEnoughMs either way (one at least).
constexpr qint64 kKeepAliveWindowMs = 60000;
constexpr int kMostKeepAlives = 8;
constexpr qint64 kSharpEnoughMs = 15;
// None so close to the start that its answer could hold up the first query.
constexpr qint64 kQuietBeforeStartMs = 1500;
// The first query leaves this long after the start surely came on the service's clock.
constexpr qint64 kStartMarginMs = 20;
constexpr int kAlertRepeatMs = 30000;

// Wraps past midnight as a clock does: at 23:59:50 a wait of 20000 ms gives 00:00:10.
QString nextTimeText(qint64 ms) {
    return QTime::currentTime().addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}
} // namespace

SeatWatch::SeatWatch(TrainPanel& panel, BookingContext& context, WebExchange& exchange,
                     LoginFlow& login, TrainQuery& query, SeatClassChoice& seats, OrderFlow& order,
                     QObject* parent)
    : QObject(parent), m_panel(panel), m_context(context), m_exchange(exchange), m_login(login),
      m_query(query), m_seats(seats), m_order(order) {
    // Single shot: no tick comes unless a step arms the next one, so a slow answer delays the
    // following query instead of piling ticks up behind it.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrWatch"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the gap between two queries is a promise to the service.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SeatWatch::tick);
    m_countdown = new QTimer(this);
    // The label shows whole seconds; four refreshes a second keep each change within about 250 ms
    // of its moment.
    m_countdown->setInterval(250);
    connect(m_countdown, &QTimer::timeout, this, &SeatWatch::showCountdown);
    m_alertTimer = new QTimer(this);
    m_alertTimer->setObjectName(QStringLiteral("tmrAlert"));
    m_alertTimer->setInterval(kAlertRepeatMs);
    connect(m_alertTimer, &QTimer::timeout, this, &SeatWatch::repeatAlert);
    connect(&m_panel, &TrainPanel::watchClicked, this, &SeatWatch::chkWatch_Click);
    connect(&m_panel, &TrainPanel::watchAddClicked, this, &SeatWatch::cmdWatchAdd_Click);
    connect(&m_panel, &TrainPanel::watchRemoveClicked, this, &SeatWatch::cmdWatchRemove_Click);
    connect(&m_panel, &TrainPanel::alertTestClicked, this, &SeatWatch::cmdAlertTest_Click);
    // Whatever answer said so, the watch stops at once, not at its next tick.
    connect(&m_login, &LoginFlow::sessionLost, this,
            [this] { StopBecause(QStringLiteral("登录已失效，请重新登陆后再开始")); });
    m_panel.window()->installEventFilter(this);
    m_draw = [] { return QRandomGenerator::global()->generateDouble(); };
}

// Gives the full length of the armed wait, not what is left of it. Once the single-shot timer has
// fired, and until a step arms it again, the result is 0.
int SeatWatch::armedWaitMs() const {
    return m_timer->isActive() ? m_timer->interval() : 0;
}

bool SeatWatch::isAlerting() const {
    return m_alertTimer->isActive();
}

// All checks come before the first member is changed, so a refused start leaves no half-begun
// watch, only an unticked box and a notice. The watch list wins over the checked row whenever it
// holds a train.
void SeatWatch::chkWatch_Click(bool checked) {
    if (!checked) {
        Stop();
        return;
    }
    QWidget* window = m_panel.window();
    if (m_watching)
        return;
    if (!m_login.AccountReady) {
        m_panel.setWatchTicked(false);
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    QList<Watched> watched;
    int row = 0;
    if (!m_list.isEmpty()) {
        for (const WatchEntry& entry : std::as_const(m_list)) {
            // One train without a row refuses the whole start, since the query is made through a
            // checked row.
            if (rowOf(entry) == 0) {
                m_panel.setWatchTicked(false);
                ShowNotice(window, entry.trainCode +
                                       QStringLiteral(" 不在当前车次列表中，请移除后再开始！"));
                return;
            }
            watched << Watched{entry, 0};
        }
    } else {
        row = m_query.CheckedRow();
        if (row == 0) {
            m_panel.setWatchTicked(false);
            ShowNotice(window, QStringLiteral("请先选择车次！"));
            return;
        }
        // No classes are stored for the checked row; tick reads the choice of 席别 when the answer
        // arrives, so it may still be changed during the watch.
        watched << Watched{
            {m_panel.cellText(row, column::TrainCode), m_panel.cellText(row, column::TrainNo), {}},
            0};
    }
    m_watching = true;
    // An answer still on its way for an earlier watch carries the old number and is dropped when
    // it arrives.
    ++m_generation;
    m_fromList = !m_list.isEmpty();
    m_watched = watched;
    // With a list the train is picked at each query, so index, row and names stay unset until tick
    // fills them in.
    m_asked = m_fromList ? -1 : 0;
    m_row = row;
    m_trainCode = m_fromList ? QString() : watched.first().entry.trainCode;
    m_trainNo = m_fromList ? QString() : watched.first().entry.trainNo;
    m_queries = 0;
    m_baseSeconds = m_panel.watchSeconds();
    m_beforeStart = false;
    if (m_panel.watchStartTicked()) {
        m_startServiceMs = m_panel.watchStart().toMSecsSinceEpoch();
        // A start time already past is no error: the code falls through and the watch begins like
        // one without a start time.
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
    // m_lastSent outlives Stop, so unticking and ticking the box cannot shorten the gap. With an
    // interval of 10 s the gap is 8000 ms; if the last query left 3000 ms ago, the first one now
    // waits 5000 ms.
    if (m_lastSent.isValid())
        wait = std::max<qint64>(0, WatchMinimumGapMs(m_panel.watchSeconds(), m_secondMs) -
                                       m_lastSent.elapsed());
    startQueries(wait);
}

// Every train gets the same due time. NextWatchQuery gives a tie to the earlier entry, and a train
// once asked is due later than those not yet asked, so the first round follows the list order.
void SeatWatch::startQueries(qint64 firstWaitMs) {
    const qint64 now = SteadyMs();
    for (Watched& w : m_watched)
        w.dueMs = now + firstWaitMs;
    m_notBeforeMs = now + firstWaitMs;
    armWait(firstWaitMs);
}

// The box is unticked even when no watch runs, because a tick that led to nothing must not stay
// visible. m_querying and m_lastSent are left alone on purpose: a request may still be on its way,
// and a new watch has to wait for it and keep the gap.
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
    // Stop writes the plain count to the label, so the reason has to be written after it.
    Stop();
    showState(WatchStoppedText(why));
}

void SeatWatch::CheckedRowChanged(int row) {
    if (m_watching && row != m_row)
        StopBecause(QStringLiteral("已选择其它车次"));
}

// Both choices are checked before the watch is stopped, so an incomplete request leaves a running
// watch untouched. A real change must stop it: m_watched is a copy of the list made at the start,
// and m_asked is an index into that copy.
void SeatWatch::cmdWatchAdd_Click() {
    QWidget* window = m_panel.window();
    const int row = m_query.CheckedRow();
    if (row == 0) {
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        return;
    }
    const QString className = m_seats.chosenName();
    if (className.isEmpty()) {
        ShowNotice(window, QStringLiteral("请选择席别！"));
        m_seats.focus();
        return;
    }
    StopBecause(QStringLiteral("自动查询的车次已改变"));
    AddToWatchList(m_list, m_panel.cellText(row, column::TrainCode),
                   m_panel.cellText(row, column::TrainNo), className);
    listChanged();
}

void SeatWatch::cmdWatchRemove_Click() {
    // The index is negative when no line is selected. It can be used on m_list directly because
    // listChanged writes one line per entry in the same order.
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

// Takes the same path as a real find, so the repeated alert runs here too if the window is not
// active.
void SeatWatch::cmdAlertTest_Click() {
    callTraveller(QStringLiteral("提醒测试：有票时会这样提醒您"));
}

// Restarting m_timer replaces a wait already armed, so there is one at a time. The clamp cuts at
// about 24.8 days; a start time further off only causes an early tick, after which beforeStart
// arms the rest. Before the start the label belongs to the countdown and `text` is ignored.
void SeatWatch::armWait(qint64 ms, const QString& text) {
    ms = std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max());
    m_timer->start(int(ms));
    if (m_beforeStart)
        showCountdown();
    else
        showState(text.isEmpty() ? WatchStateText(m_queries, nextTimeText(ms)) : text);
}

// Sets the due time of the train just asked, then arms the timer for whichever train comes next.
// At an interval of 10 s a busy page raises the base to 20 s, and a draw of 0.5 makes that a wait
// of 20000 ms; the next normal answer brings the base back to 10 s.
void SeatWatch::armAfterAnswer(int index, bool backOff, bool failed) {
    const int interval = m_panel.watchSeconds();
    m_baseSeconds = NextWatchBaseSeconds(m_baseSeconds, interval, backOff);
    // The minimum gap is rounded up while the drawn wait is rounded to the nearest ms, so a low
    // draw could otherwise end just below it.
    const qint64 wait = std::max(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()),
                                 WatchMinimumGapMs(interval, m_secondMs));
    const qint64 now = SteadyMs();
    m_watched[index].dueMs = now + wait;
    // One query at a time for the whole list, never two closer than the service allows; after
    // a busy page or a failed transfer every train waits.
    m_notBeforeMs = now + std::max(kWatchQueryGapSeconds * m_secondMs, backOff ? wait : 0);
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    // Example with two trains, the second already due: after a normal answer the next query goes
    // out in 2 s, though the first train itself waits its full 10 s or so.
    const qint64 ms = std::max<qint64>(0, NextWatchQuery(due, m_notBeforeMs).atMs - now);
    QString text;
    if (failed)
        text = WatchTransferFailedText(ms);
    else if (backOff)
        text = WatchBusyText(ms);
    else
        text = WatchSoldOutText(m_queries, m_trainCode, nextTimeText(ms));
    armWait(ms, text);
}

void SeatWatch::showState(const QString& text, const QString& tip) {
    m_panel.setWatchState(text, tip);
}

// Worked out anew at each call, since every keep-alive may move the clock estimate and with it the
// local moment of the start. Without a service clock the start time is read as our own time.
qint64 SeatWatch::startLocalMs() const {
    if (!m_clock)
        return m_startServiceMs + kStartMarginMs;
    return LocalMsForServiceMs(m_startServiceMs, m_clock->estimate()) + kStartMarginMs;
}

// Counts down to the start itself, without the margin of startLocalMs. The check keeps a late call
// from writing over the state of a running or ended watch.
void SeatWatch::showCountdown() {
    if (!m_beforeStart)
        return;
    const qint64 serviceNow = m_clock ? m_clock->serviceNowMs() : NowMs();
    showState(WatchCountdownText(m_startServiceMs - serviceNow));
}

// Rows count from 1, so 0 is free to mean "not shown". Entries hold no row number; it is looked up
// again for each start and each query because the table may have been filled anew in between.
int SeatWatch::rowOf(const WatchEntry& entry) const {
    for (int row = 1; row <= m_panel.rowCount(); ++row) {
        if (m_panel.cellText(row, column::TrainNo) == entry.trainNo &&
            m_panel.cellText(row, column::TrainCode) == entry.trainCode)
            return row;
    }
    return 0;
}

// The row number alone is not enough: after a new list of trains the same row can hold another
// train, so number and code are compared as well.
bool SeatWatch::askedRowStillShown() const {
    return m_panel.checkedRow() == m_row &&
           m_panel.cellText(m_row, column::TrainCode) == m_trainCode &&
           m_panel.cellText(m_row, column::TrainNo) == m_trainNo;
}

// One step of the watch. Every exit that lets this watch go on has armed the timer first; an exit
// that forgets to do so would leave the box ticked and the watch silent for good.
QCoro::Task<> SeatWatch::tick() {
    const RunningStep step;
    if (!m_watching)
        co_return;
    if (m_beforeStart) {
        co_await beforeStart();
        co_return;
    }
    // Only a watch of the checked row depends on that row staying as it was. A list watch finds
    // its row again below and moves the check mark itself.
    if (!m_login.AccountReady || (!m_fromList && !askedRowStillShown())) {
        Stop();
        co_return;
    }
    // Another transfer runs (the watch's own included): nothing is sent or changed; the next
    // tick tries again.
    if (m_exchange.isBusy() || m_querying) {
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        co_return;
    }
    // The gap is checked here again because the armed wait may be too short: the countdown ends
    // with a wait of 0, and the interval can be raised meanwhile. Going from 5 s to 10 s, a tick
    // 5000 ms after the last query waits 3000 ms more to reach 8000.
    const qint64 gap = m_fromList ? kWatchQueryGapSeconds * m_secondMs
                                  : WatchMinimumGapMs(m_panel.watchSeconds(), m_secondMs);
    if (m_lastSent.isValid() && m_lastSent.elapsed() < gap) {
        armWait(gap - m_lastSent.elapsed());
        co_return;
    }
    QList<qint64> due;
    for (const Watched& w : std::as_const(m_watched))
        due << w.dueMs;
    const NextQuery next = NextWatchQuery(due, m_notBeforeMs);
    const qint64 now = SteadyMs();
    if (next.atMs > now) {
        // Nothing was asked, so the label keeps the outcome it already shows.
        armWait(next.atMs - now, m_panel.watchState());
        co_return;
    }
    if (m_fromList) {
        // The index is valid because chkWatch_Click never starts a watch with an empty m_watched.
        const WatchEntry& entry = m_watched.at(next.index).entry;
        const int row = rowOf(entry);
        if (row == 0) {
            StopBecause(entry.trainCode + QStringLiteral(" 已不在车次列表中"));
            co_return;
        }
        // The watch asks the train of the checked row; the mark goes to the train asked.
        if (m_panel.checkedRow() != row)
            m_panel.checkOnly(row);
        // Set before the query leaves: the answer is later compared with exactly these values.
        m_asked = next.index;
        m_row = row;
        m_trainCode = entry.trainCode;
        m_trainNo = entry.trainNo;
    }

    // Everything below co_await may run after a stop, a new start or the end of this object. The
    // number is compared afterwards, and `alive` must be tested before any member is touched.
    const quint64 generation = m_generation;
    const int asked = m_asked;
    QPointer<SeatWatch> alive(this);
    m_querying = true;
    // The exchange is free and the row checked: the query goes out now.
    m_lastSent.start();
    ++m_queries;
    const LeftTicketOutcome outcome = co_await m_query.QueryCheckedTrain(false);
    if (!alive)
        co_return;
    // Cleared before the generation is compared, since the flag belongs to the request and not to
    // one watch; left set, it would hold up every later watch.
    m_querying = false;
    if (!outcome.sent)
        --m_queries;

    // Stopped, or stopped and started again, while the answer was on its way.
    if (generation != m_generation || !m_watching)
        co_return;
    if (AnswerSaysSessionLost(outcome.answer)) {
        StopBecause(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    if (!outcome.sent) {
        // No due time was changed, so the same train is still first in line at the next tick. The
        // base stays too, because the service gave no sign of being busy.
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        co_return;
    }
    const bool busy = outcome.answered && AnswerSaysBusy(outcome.answer);
    // A transfer without an answer counts like the busy page: both lengthen the wait.
    const bool backOff = !outcome.answered || busy;
    // Only an answer that describes the train asked may book it.
    const bool describes = outcome.filledRow == m_row && askedRowStillShown() &&
                           m_context.StationTrainCode == m_trainCode &&
                           m_context.TrainNO == m_trainNo;
    if (!backOff && describes) {
        const QStringList& wanted = m_watched.at(asked).entry.classes;
        // Seats for every ticked traveller, or none are booked.
        const int travellers = m_order.TravellerCount();
        QString found;
        // A class chosen in 席别 is the only one accepted, and if it is sold out the watch goes on.
        // Only when none is chosen does the first class with enough seats win.
        if (wanted.isEmpty()) {
            if (!m_seats.chosenName().isEmpty()) {
                if (SeatCellHasSeatsFor(m_seats.chosenCell(), travellers))
                    found = m_seats.chosenName();
            } else if (m_seats.chooseFirstWithSeats(travellers)) {
                found = m_seats.chosenName();
            }
        } else {
            // The row was just filled from this answer. If the class found cannot be selected, it
            // counts as not found, so no order starts with another class.
            found = FirstWantedWithSeats(wanted, m_panel.rowTexts(m_row), travellers);
            if (!found.isEmpty() && !m_seats.choose(found))
                found.clear();
        }
        if (!found.isEmpty()) {
            // onSeats takes references, one of them to m_trainCode, which a new watch may change;
            // it therefore uses them only before its first co_await.
            co_await onSeats(m_trainCode, found);
            co_return;
        }
    }
    if (!backOff && !describes) {
        // Not the busy page and no seats of the train: asking again would be refused again.
        const QString message = WatchRefusalMessage(outcome.answer);
        const QString why = QStringLiteral("服务拒绝了 %1 的余票查询").arg(m_trainCode);
        // StopBecause sets the short reason without a tip; the label is then written again with
        // the service's own message as the tip.
        StopBecause(QStringLiteral("服务拒绝了查询"));
        const QString whole = message.isEmpty() ? why : why + QStringLiteral("：") + message;
        showState(WatchStoppedText(QStringLiteral("服务拒绝了查询")), whole);
        emit watchAlert(QStringLiteral("自动查询已停止：") + whole);
        co_return;
    }
    armAfterAnswer(asked, backOff, !outcome.answered);
}

// Makes one decision per tick and returns: wait for the last minute, send a keep-alive, arm the
// moment for one, or wait for the start. The start is tested before any keep-alive, so a late
// timer goes straight to the queries.
QCoro::Task<> SeatWatch::beforeStart() {
    if (!m_login.AccountReady) {
        StopBecause(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    const qint64 now = NowMs();
    const qint64 start = startLocalMs();
    if (now >= start) {
        // Cleared before startQueries, otherwise armWait would still show the countdown and the
        // next tick would come back here.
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
        // A planned moment is used once. If the timer came more than 1 ms early, the plan is
        // dropped below and made again from the present estimate.
        m_probeAtMs = 0;
        co_await keepAlive();
        co_return;
    }
    m_probeAtMs = 0;
    const OffsetEstimator* estimate = m_clock ? &m_clock->estimate() : nullptr;
    const bool sharp = estimate && estimate->known() && estimate->halfWidthMs() <= kSharpEnoughMs;
    // The first keep-alive is wanted even without a service clock; further ones only serve to
    // narrow its estimate. A half width of 40 ms asks for another, up to eight in all, while 12 ms
    // is enough.
    const bool wanted = m_probes == 0 || (m_probes < kMostKeepAlives && estimate && !sharp);
    if (wanted) {
        // Timed so that the service's second turns inside what is left of the uncertainty.
        qint64 at = now;
        if (estimate && estimate->known())
            at = ProbeSendMs(now, estimate->lowMs(), estimate->highMs(),
                             m_clock->lastRoundTripMs() / 2);
        // With the start at 60000 ms, a keep-alive planned for 58500 still goes out; one planned
        // for 58501 is dropped and the timer is armed for the start.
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

// Shares m_querying with tick, so a keep-alive and a query never run side by side. One that could
// not be sent is tried again after 500 ms and not counted in m_probes, so it uses up none of the
// allowed number.
QCoro::Task<> SeatWatch::keepAlive() {
    const RunningStep step;
    if (m_exchange.isBusy() || m_querying) {
        armWait(500);
        co_return;
    }
    const quint64 generation = m_generation;
    QPointer<SeatWatch> alive(this);
    m_querying = true;
    const LoginFlow::KeepAliveOutcome outcome = co_await m_login.KeepAlive();
    if (!alive)
        co_return;
    m_querying = false;
    if (generation != m_generation || !m_watching)
        co_return;
    if (outcome == LoginFlow::KeepAliveOutcome::NotSent) {
        armWait(500);
        co_return;
    }
    ++m_probes;
    if (outcome == LoginFlow::KeepAliveOutcome::SignedOut) {
        StopBecause(QStringLiteral("登录已失效，请重新登陆后再开始"));
        co_return;
    }
    // Back through the timer to beforeStart, which decides with the new estimate whether another
    // is needed.
    armWait(0);
}

// The watch is stopped first, so no further query goes out while the order is being opened. Slots
// of the two signals run before m_booking is set and still see isBooking() as false.
QCoro::Task<> SeatWatch::onSeats(const QString& trainCode, const QString& className) {
    const RunningStep step;
    Stop();
    const QString text = trainCode + QLatin1Char(' ') + className + QStringLiteral("有票！");
    emit watchAlert(text);
    callTraveller(text);
    emit seatsFound(trainCode, className);
    QPointer<SeatWatch> alive(this);
    m_booking = true;
    const bool opened = co_await m_order.RequestOrder();
    if (!alive)
        co_return;
    m_booking = false;
    // The captcha is prepared only for an order that opened. No member is used after this wait, so
    // `alive` needs no second test.
    if (opened)
        co_await m_order.PrepareCaptchaForTyping();
}

// The attention request lasts until the window is active; the tray message repeats until then.
void SeatWatch::callTraveller(const QString& text) {
    QWidget* window = m_panel.window();
    // Kept for repeatAlert, which may run long after the caller's text is gone.
    m_alertText = text;
    QApplication::alert(window, 0);
    if (!window->isActiveWindow())
        m_alertTimer->start();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Created at the first alert and then reused, so repeated alerts do not add icons to the tray.
    // A tray icon without a picture would not be shown, hence the standard one as a substitute.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        QIcon icon = window->windowIcon();
        if (icon.isNull())
            icon = window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_tray->setIcon(icon);
        m_tray->setToolTip(window->windowTitle());
    }
    m_tray->show();
    m_tray->showMessage(window->windowTitle(), text, QSystemTrayIcon::Information, 15000);
}

// Tests the window itself as well, so the repetition ends even if the activation was not seen by
// eventFilter. Without a tray only the window's attention request is repeated.
void SeatWatch::repeatAlert() {
    QWidget* window = m_panel.window();
    if (window->isActiveWindow()) {
        m_alertTimer->stop();
        return;
    }
    QApplication::alert(window, 0);
    if (m_tray)
        m_tray->showMessage(window->windowTitle(), m_alertText, QSystemTrayIcon::Information,
                            15000);
}

// Only watches; the base class result is returned so that the window still receives its event.
bool SeatWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == m_panel.window())
        m_alertTimer->stop();
    return QObject::eventFilter(watched, event);
}
