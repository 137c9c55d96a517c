#include "window/watch/SeatWatch.h"

#include "base/core/Clock.h"
#include "base/core/ServiceClock.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainListModel.h"
#include "window/query/TrainPanel.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/watch/Alert.h"

#include <QPointer>
#include <QTimer>

#include <limits>

namespace {
const QString kSignedOut = QStringLiteral("登录已失效，请重新登陆后再开始");
// The traveller not signed in is called this long before the start time.
constexpr qint64 kSaleCallBeforeMs = 10 * 60 * 1000;
} // namespace

SeatWatch::SeatWatch(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange,
                     WatchSteps& steps, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains), m_steps(steps) {
    m_watcher = new SeatWatcher(exchange, *this, m_steps.serviceClock(), this);
    m_alert = new Alert(m_panel.window(), this);
    connect(&m_panel, &TrainPanel::watchClicked, this, &SeatWatch::chkWatch_Click);
    connect(&m_panel, &TrainPanel::watchAddClicked, this, &SeatWatch::cmdWatchAdd_Click);
    connect(&m_panel, &TrainPanel::watchRemoveClicked, this, &SeatWatch::cmdWatchRemove_Click);
    connect(&m_panel, &TrainPanel::alertTestClicked, this, &SeatWatch::cmdAlertTest_Click);
    connect(&m_panel, &TrainPanel::watchSecondsChanged, m_watcher,
            &SeatWatcher::setIntervalSeconds);
    // A class chosen while the watch runs is the one it wants from then on (a refill of 席别 is
    // no choice).
    connect(&m_trains, &TrainListModel::classChosen, this,
            [this] { m_watcher->setChosenClass(m_trains.chosenClass().name); });
    connect(m_watcher, &SeatWatcher::stateChanged, this, &SeatWatch::showState);
    connect(m_watcher, &SeatWatcher::stoppedByItself, this, [this](const QString& text) {
        m_panel.setWatchTicked(false);
        m_trains.setAskedRow(0);
        call(text);
    });
    connect(m_watcher, &SeatWatcher::seatsFound, this, &SeatWatch::onSeats);
    m_saleCall = new QTimer(this);
    m_saleCall->setSingleShot(true);
    connect(m_saleCall, &QTimer::timeout, this, [this] {
        // A busy day's sign-in takes minutes: the traveller is told while there is time.
        if (!m_steps.accountReady())
            call(QStringLiteral("距开售还有 10 分钟，尚未登陆"));
    });
    connect(&m_panel, &TrainPanel::watchStartChanged, this, &SeatWatch::armSaleCall);
}

void SeatWatch::armSaleCall() {
    m_saleCall->stop();
    if (!m_panel.watchStartTicked())
        return;
    const ServiceClock* clock = m_steps.serviceClock();
    const qint64 serviceNow = clock ? clock->serviceNowMs() : NowMs();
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
    const RunningStep step;
    co_return co_await m_steps.keepAlive();
}

QCoro::Task<LeftTicketOutcome> SeatWatch::askSeats(TrainKey key) {
    const RunningStep step;
    // Only a train the list shows is asked: in list mode one that went stops the watch, and
    // the checked row's watch ends with its row.
    const int row = m_trains.rowOf(key.trainCode, key.trainNo);
    if (m_fromList && row == 0) {
        stopAndCall(key.trainCode + QStringLiteral(" 已不在车次列表中"));
        co_return LeftTicketOutcome();
    }
    if (!m_fromList && (row == 0 || row != m_trains.checkedRow())) {
        Stop();
        co_return LeftTicketOutcome();
    }
    // The list shows the train being asked; its check mark stays where the traveller left it.
    m_trains.setAskedRow(row);
    co_return co_await m_steps.askSeats(key);
}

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
    // Each train is asked by the key of the row that shows it now.
    QList<WatchEntry> watched;
    int row = 0;
    if (!m_list.isEmpty()) {
        for (const WatchEntry& entry : std::as_const(m_list)) {
            const int shown = rowOf(entry);
            if (shown == 0) {
                m_panel.setWatchTicked(false);
                ShowNotice(window, entry.key.trainCode +
                                       QStringLiteral(" 不在当前车次列表中，请移除后再开始！"));
                return;
            }
            watched << WatchEntry{m_steps.keyOfRow(shown), entry.classes};
        }
    } else {
        row = m_trains.checkedRow();
        if (row == 0) {
            m_panel.setWatchTicked(false);
            ShowNotice(window, QStringLiteral("请先选择车次！"));
            return;
        }
        watched << WatchEntry{m_steps.keyOfRow(row), {}};
    }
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

void SeatWatch::StopBecause(const QString& why) {
    if (!isWatching()) {
        m_panel.setWatchTicked(false);
        return;
    }
    Stop();
    showState(WatchStoppedText(why));
}

void SeatWatch::CheckedRowChanged(int row) {
    if (isWatching() && row != m_row)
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
    AddToWatchList(m_list, m_steps.keyOfRow(row), className);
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
    if (isWatching())
        return;
    m_list = list;
    listChanged();
}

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
    m_panel.setWatchState(text, tip);
}

// A watched train is the list's row of the same code and number: the list shows the route and
// date the watch asks.
int SeatWatch::rowOf(const WatchEntry& entry) const {
    return m_trains.rowOf(entry.key.trainCode, entry.key.trainNo);
}

QCoro::Task<> SeatWatch::onSeats(DescribedTrain train, QString className) {
    const RunningStep step;
    m_panel.setWatchTicked(false);
    m_trains.setAskedRow(0);
    // The train that showed seats is the one checked and booked, with the class found.
    if (!m_steps.showFound(train) || !m_trains.chooseClass(className)) {
        const QString why = train.key.trainCode + QStringLiteral(" 已不在车次列表中");
        showState(WatchStoppedText(why));
        call(QStringLiteral("自动查询已停止：") + why);
        co_return;
    }
    const QString text = WatchSeatsText(train.key.trainCode, className);
    call(text);
    emit seatsFound(train.key.trainCode, className);
    QPointer<SeatWatch> alive(this);
    m_booking = true;
    const bool opened = co_await m_steps.requestOrder();
    if (!alive)
        co_return;
    m_booking = false;
    if (opened)
        co_await m_steps.prepareOrderCaptcha();
}
