/*
 * Drives a seat watch from the train panel: clicks edit a plan in m_list or start a SeatWatcher,
 * whose signals come back here to move the label, the check box and the alert. The watcher puts
 * its questions to this object, which passes them on to WatchSteps. A watch runs either from the
 * plan or, if that is empty at the start, from the checked row, and m_fromList remembers which,
 * since later edits and refreshed lists are treated differently for each. Seats found lead through
 * onSeats to an order request and then the order captcha.
 */
#include "window/watch/SeatWatch.h"

#include "base/core/Clock.h"
#include "base/core/ServiceClock.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainListModel.h"
#include "window/query/TrainPanel.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/watch/Alert.h"

#include "base/core/Clock.h"

#include <QPointer>
#include <QTimer>

#include <limits>

namespace {
const QString kSignedOut = QStringLiteral("登录已失效，请重新登陆后再开始");
// The traveller not signed in is called this long before the start time.
constexpr qint64 kSaleCallBeforeMs = 10 * 60 * 1000;
} // namespace

// The panel, the model and the steps are kept by reference, so they must outlive this object.
// `steps` is asked for its serviceClock() during construction and must be ready to answer by then.
SeatWatch::SeatWatch(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange,
                     WatchSteps& steps, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains), m_steps(steps) {
    m_watcher = new SeatWatcher(exchange, *this, m_steps.serviceClock(), this);
    m_alert = new Alert(m_panel.window(), this);
    connect(&m_panel, &TrainPanel::watchClicked, this, &SeatWatch::chkWatch_Click);
    connect(&m_panel, &TrainPanel::watchAddClicked, this, &SeatWatch::cmdWatchAdd_Click);
    connect(&m_panel, &TrainPanel::watchRemoveClicked, this, &SeatWatch::cmdWatchRemove_Click);
    connect(&m_panel, &TrainPanel::watchAddAllClicked, this, &SeatWatch::cmdWatchAddAll_Click);
    connect(&m_panel, &TrainPanel::watchUpClicked, this, &SeatWatch::cmdWatchUp_Click);
    connect(&m_panel, &TrainPanel::watchDownClicked, this, &SeatWatch::cmdWatchDown_Click);
    connect(&m_panel, &TrainPanel::alertTestClicked, this, &SeatWatch::cmdAlertTest_Click);
    connect(&m_panel, &TrainPanel::watchSecondsChanged, m_watcher,
            &SeatWatcher::setIntervalSeconds);
    // A class chosen while the watch runs is the one it wants from then on (a refill of 席别 is
    // no choice).
    connect(&m_trains, &TrainListModel::classChosen, this,
            [this] { m_watcher->setChosenClass(m_trains.chosenClass().name); });
    connect(m_watcher, &SeatWatcher::stateChanged, this, &SeatWatch::showState);
    // Only the window's side is put back here, the tick and the asked row; the watcher is not told
    // to stop.
    connect(m_watcher, &SeatWatcher::stoppedByItself, this, [this](const QString& text) {
        m_panel.setWatchTicked(false);
        m_trains.setAskedRow(0);
        call(text);
    });
    connect(m_watcher, &SeatWatcher::seatsFound, this, &SeatWatch::onSeats);
    // The watcher reports this entry itself, so the plan is trimmed without planChanged(), which
    // would hand the entries back to it. In a watch of the checked row the key may not be in
    // m_list; then nothing is removed, but the note still appears.
    connect(m_watcher, &SeatWatcher::entryPassed, this, [this](const WatchEntry& entry) {
        m_list.removeIf([&](const WatchEntry& e) { return e.key == entry.key; });
        listChanged();
        note(WatchEntryPassedText(entry), QString());
    });
    m_saleCall = new QTimer(this);
    m_saleCall->setSingleShot(true);
    connect(m_saleCall, &QTimer::timeout, this, [this] {
        // A busy day's sign-in takes minutes: the traveller is told while there is time.
        if (!m_steps.accountReady())
            call(QStringLiteral("距开售还有 10 分钟，尚未登陆"));
    });
    connect(&m_panel, &TrainPanel::watchStartChanged, this, &SeatWatch::armSaleCall);
}

// Runs again at each change of the start time. The old timer is stopped first, so unticking the
// start time also cancels the call.
void SeatWatch::armSaleCall() {
    m_saleCall->stop();
    if (!m_panel.watchStartTicked())
        return;
    const ServiceClock* clock = m_steps.serviceClock();
    const qint64 serviceNow = clock ? clock->serviceNowMs() : NowMs();
    // For a start at 08:00 and a service time of 07:30, left is 20 minutes, 1,200,000 ms, and the
    // call comes at 07:50. At 07:55 left is negative and nothing is armed, nor is it for a wait
    // beyond an int of milliseconds, about 24.8 days. The words called at the timeout name the 10
    // minutes literally, so they must change together with kSaleCallBeforeMs.
    const qint64 left = m_panel.watchStart().toMSecsSinceEpoch() - kSaleCallBeforeMs - serviceNow;
    // Only a moment still to come: a start already near calls nobody while it is typed.
    if (left > 0 && left < std::numeric_limits<int>::max())
        m_saleCall->start(int(left));
}

bool SeatWatch::accountReady() const {
    return m_steps.accountReady();
}

int SeatWatch::travellerCount() const {
    return m_steps.travellerCount();
}

QCoro::Task<KeepAliveOutcome> SeatWatch::keepAlive() {
    // A local of the coroutine lives in its frame, so the step lasts until the awaited answer is
    // in, not just until the first suspension.
    const RunningStep step;
    co_return co_await m_steps.keepAlive();
}

QCoro::Task<LeftTicketOutcome> SeatWatch::askSeats(TrainKey key) {
    const RunningStep step;
    // The row showing the train on its date, if the list shows that date, shows it asked; its
    // check mark stays where the traveller left it.
    m_trains.setAskedRow(m_steps.rowOfKey(key));
    co_return co_await m_steps.askSeats(key);
}

// With no watch running nobody is called; Stop() just clears the tick and the asked row.
void SeatWatch::SessionLost() {
    if (isWatching())
        stopAndCall(kSignedOut);
    else
        Stop();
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
    if (isWatching())
        return;
    if (!m_steps.accountReady()) {
        m_panel.setWatchTicked(false);
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    // The plan's entries are asked by their own keys, whatever date the list shows.
    if (!m_list.isEmpty() && !dropPassed() && m_list.isEmpty()) {
        m_panel.setWatchTicked(false);
        return;
    }
    QList<WatchEntry> watched = m_list;
    int row = 0;
    if (watched.isEmpty()) {
        row = m_trains.checkedRow();
        if (row == 0) {
            m_panel.setWatchTicked(false);
            ShowNotice(window, QStringLiteral("请先选择车次！"));
            return;
        }
        // The entry carries no classes of its own; the wish goes in plan.chosenClass, which the
        // classChosen connection keeps current while the watch runs.
        watched << WatchEntry{m_steps.keyOfRow(row), {}};
    }
    // Settled once per start: it tells planChanged() and TrainListFilled() whether the running
    // watch follows m_list.
    m_fromList = !m_list.isEmpty();
    m_row = row;
    SeatWatcher::Plan plan;
    plan.entries = watched;
    plan.intervalSeconds = m_panel.watchSeconds();
    plan.chosenClass = m_trains.chosenClass().name;
    // Standing is wanted only when the traveller chose it, not because it alone had seats.
    if (m_trains.classPreselected() && IsStandingClass(plan.chosenClass))
        plan.chosenClass.clear();
    if (m_panel.watchStartTicked())
        plan.startServiceMs = m_panel.watchStart().toMSecsSinceEpoch();
    m_watcher->start(plan);
}

void SeatWatch::Stop() {
    m_panel.setWatchTicked(false);
    m_trains.setAskedRow(0);
    m_watcher->stop();
}

// The reason is shown after Stop(), so that it follows whatever state stopping reports. With no
// watch running the reason is not shown at all.
void SeatWatch::StopBecause(const QString& why) {
    if (!isWatching()) {
        m_panel.setWatchTicked(false);
        return;
    }
    Stop();
    showState(WatchStoppedText(why));
}

// A list of part of the day proves nothing: one of 06:00--12:00 lacks a 15:00 train that still
// runs. Entries of another route or date are left alone for the same reason.
void SeatWatch::TrainListFilled(const RouteChoice& route, const QString& range) {
    if (!isWatching() || range != QLatin1String("00:00--24:00"))
        return;
    QList<WatchEntry> gone;
    // The watcher's entries are read rather than m_list, because a watched checked row is not in
    // the plan.
    for (const WatchEntry& entry : m_watcher->entries()) {
        const TrainKey& key = entry.key;
        if (key.date == route.date && key.fromCode == route.fromCode &&
            key.toCode == route.toCode && m_steps.rowOfKey(key) == 0)
            gone << entry;
    }
    if (gone.isEmpty())
        return;
    if (!m_fromList) {
        stopAndCall(gone.first().key.trainCode + QStringLiteral(" 已不在车次列表中"));
        return;
    }
    QStringList codes;
    for (const WatchEntry& entry : std::as_const(gone)) {
        m_list.removeIf([&](const WatchEntry& e) { return e.key == entry.key; });
        codes << entry.key.trainCode;
    }
    listChanged();
    // The watcher is not handed an empty plan: here, as in planChanged(), an emptied list ends the
    // watch instead.
    if (m_list.isEmpty()) {
        stopAndCall(codes.join(QStringLiteral("、")) + QStringLiteral(" 已不在车次列表中"));
        return;
    }
    m_watcher->setEntries(m_list);
    // The label names one train; the tooltip and panel 3 every one.
    const QString all =
        codes.join(QStringLiteral("、")) + QStringLiteral(" 已不在车次列表中，已移出监视列表");
    // One train gone: label and tooltip both name it. Three gone: the label only counts them, and
    // the tooltip lists their codes.
    note(codes.size() == 1
             ? all
             : QStringLiteral("%1 个车次已不在车次列表中，已移出监视列表").arg(codes.size()),
         all);
}

void SeatWatch::cmdWatchAdd_Click() {
    QWidget* window = m_panel.window();
    const int row = m_trains.checkedRow();
    if (row == 0) {
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        return;
    }
    // A preselected class is accepted here, while cmdWatchAddAll_Click() leaves it out.
    const QString className = m_trains.chosenClass().name;
    if (className.isEmpty()) {
        ShowNotice(window, QStringLiteral("请选择席别！"));
        m_panel.focusSeatBox();
        return;
    }
    AddToWatchList(m_list, m_steps.keyOfRow(row), className);
    planChanged();
}

void SeatWatch::cmdWatchAddAll_Click() {
    const QList<TrainKey> shown = m_steps.shownTrains();
    if (shown.isEmpty()) {
        ShowNotice(m_panel.window(), QStringLiteral("车次列表中没有可加入的车次！"));
        return;
    }
    // The class the traveller chose in 席别; none chosen: any class with a seat.
    QStringList classes;
    const QString chosen = m_trains.chosenClass().name;
    if (!chosen.isEmpty() && !m_trains.classPreselected())
        classes << chosen;
    AddAllToWatchList(m_list, shown, classes);
    planChanged();
}

void SeatWatch::cmdWatchUp_Click() {
    moveCurrent(-1);
}

void SeatWatch::cmdWatchDown_Click() {
    moveCurrent(+1);
}

void SeatWatch::moveCurrent(int by) {
    const int index = m_panel.watchListCurrentRow();
    if (!MoveWatchEntry(m_list, index, by))
        return;
    // planChanged() refills the panel's rows, so the selection is placed afterwards, on the new
    // rows: index 2 moved up (by = -1) selects row 1.
    planChanged();
    m_panel.setWatchListCurrentRow(index + by);
}

// A watch of the checked row gives way to the plan; one of the plan asks the new plan.
void SeatWatch::planChanged() {
    // Once stopped here, the second isWatching() below is false, so the edited plan is shown but
    // not started.
    if (isWatching() && !m_fromList)
        StopBecause(QStringLiteral("自动查询的车次已改变"));
    listChanged();
    if (isWatching() && m_fromList) {
        if (m_list.isEmpty())
            StopBecause(QStringLiteral("监视列表已清空"));
        else
            m_watcher->setEntries(m_list);
    }
}

// The running watcher is not told of removals made here; both callers, chkWatch_Click() and
// RestoreWatchList(), get this far only with no watch running.
bool SeatWatch::dropPassed() {
    const QDate today = Today();
    QStringList words;
    // Going backwards, removeAt(i) does not shift the entries still to be visited, and prepend()
    // puts the words back in plan order: with 0 and 2 passed, 2 goes first, yet the text names 0
    // before 2.
    for (qsizetype i = m_list.size() - 1; i >= 0; --i) {
        if (!WatchEntryPassed(m_list.at(i), today))
            continue;
        words.prepend(WatchEntryPassedText(m_list.at(i)));
        m_list.removeAt(i);
    }
    if (words.isEmpty())
        return true;
    listChanged();
    note(words.size() == 1
             ? words.first()
             : QStringLiteral("%1 个车次已过乘车日期，已移出监视列表").arg(words.size()),
         words.join(QStringLiteral("；")));
    return false;
}

void SeatWatch::note(const QString& text, const QString& whole) {
    m_note = text;
    m_noteWhole = whole.isEmpty() ? text : whole;
    // The deadline is shared by all notes, so a later note extends it. With a second note 3 s
    // after the first, the first timer, at 5 s, finds the deadline moved to 8 s and leaves the
    // label alone.
    m_noteUntilMs = SteadyMs() + 5 * SecondMs(Waits::Watch);
    m_panel.setWatchState(text, m_noteWhole);
    emit watchAlert(m_noteWhole);
    QTimer::singleShot(int(5 * SecondMs(Waits::Watch)) + 1, this, [this] {
        if (SteadyMs() >= m_noteUntilMs && !m_note.isEmpty()) {
            m_note.clear();
            m_panel.setWatchState(m_lastState, m_lastTip);
        }
    });
}

void SeatWatch::cmdWatchRemove_Click() {
    const int index = m_panel.watchListCurrentRow();
    if (index < 0 || index >= m_list.size())
        return;
    m_list.removeAt(index);
    planChanged();
}

// Rows are written in the order of m_list, one per entry; the panel's current row is used directly
// as an index into m_list and relies on this.
void SeatWatch::listChanged() {
    QStringList rows;
    for (const WatchEntry& entry : std::as_const(m_list))
        rows << WatchEntryText(entry);
    m_panel.setWatchList(rows);
    emit watchListChanged();
}

void SeatWatch::RestoreWatchList(const QList<WatchEntry>& list) {
    if (isWatching())
        return;
    m_list = list;
    // Shown before the passed entries are dropped, since dropPassed() refreshes the panel only
    // when it removes something.
    listChanged();
    dropPassed();
}

// Goes straight to the alert, past call(), so watchAlert is not emitted for a test.
void SeatWatch::cmdAlertTest_Click() {
    m_alert->call(QStringLiteral("提醒测试：有票时会这样提醒您"));
}

void SeatWatch::call(const QString& text) {
    emit watchAlert(text);
    m_alert->call(text);
}

void SeatWatch::stopAndCall(const QString& why) {
    StopBecause(why);
    call(QStringLiteral("自动查询已停止：") + why);
}

void SeatWatch::showState(const QString& text, const QString& tip) {
    // Remembered even while a note holds the label, so that the note's timer can bring back the
    // newest state rather than the one the note covered. Until then the tooltip carries both, the
    // note first.
    m_lastState = text;
    m_lastTip = tip;
    if (!m_note.isEmpty() && SteadyMs() < m_noteUntilMs) {
        m_panel.setWatchState(m_note,
                              m_noteWhole + QLatin1Char('\n') + (tip.isEmpty() ? text : tip));
        return;
    }
    m_note.clear();
    m_panel.setWatchState(text, tip);
}

// The parameters are taken by value because the coroutine suspends: a reference could dangle by
// the time it resumes.
QCoro::Task<> SeatWatch::onSeats(DescribedTrain train, QString className, QString cell) {
    const RunningStep step;
    m_panel.setWatchTicked(false);
    m_trains.setAskedRow(0);
    const QString text = WatchSeatsText(train.key.trainCode, className);
    // This object may be destroyed during the order request. The QPointer then reads null, and the
    // coroutine must leave without touching a member.
    QPointer<SeatWatch> alive(this);
    // A train the list shows on its date becomes the checked row, booked with the class found;
    // any other is booked as its answer described it, on its own date.
    if (m_steps.rowOfKey(train.key) > 0) {
        if (!m_steps.showFound(train) || !m_trains.chooseClass(className)) {
            const QString why = train.key.trainCode + QStringLiteral(" 已不在车次列表中");
            // Said directly rather than through stopAndCall(): with the watcher already stopped,
            // StopBecause() would return before showing the reason.
            showState(WatchStoppedText(why));
            call(QStringLiteral("自动查询已停止：") + why);
            co_return;
        }
        call(text);
        emit seatsFound(train.key.trainCode, className);
        m_booking = true;
        const bool opened = co_await m_steps.requestOrder();
        if (!alive)
            co_return;
        // Cleared before the captcha is prepared, so isBooking() covers the order request only. No
        // member is used after that last await, which is why the pointer is not tested again.
        m_booking = false;
        if (opened)
            co_await m_steps.prepareOrderCaptcha();
        co_return;
    }
    call(text);
    emit seatsFound(train.key.trainCode, className);
    m_booking = true;
    // Named first: a temporary inside a co_await is destroyed twice by this compiler.
    const SeatChoice seat{className, cell, SeatClassCode(className)};
    // No row is checked and 席别 is not changed on this path, so the class found has to travel in
    // `seat`.
    const bool opened = co_await m_steps.requestOrderOf(train, seat);
    if (!alive)
        co_return;
    m_booking = false;
    if (opened)
        co_await m_steps.prepareOrderCaptcha();
}
