#include "window/rehearsal/Rehearsal.h"

#include "base/core/Awaiting.h"
#include "base/core/Clock.h"
#include "base/core/ServiceClock.h"
#include "base/install/LocalStandIn.h"
#include "base/net/WebExchange.h"
#include "base/query/TrainListModel.h"
#include "window/login/LoginFlow.h"
#include "window/rehearsal/RehearsalDialog.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/watch/SeatWatch.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {
const QString kOffered = QStringLiteral("在本程序自带的模拟服务上演练一次开售");
const QString kNotOffered =
    QStringLiteral("只有在使用本程序自带的模拟服务时才能演练开售（服务地址须是本机地址）");

// Finds a widget by its object name. The callers use the result unchecked, so the names they pass
// must match a widget of that type in the window.
template <typename T> T* child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

Rehearsal::Rehearsal(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts) {
    QPushButton* button = m_parts.button;
    button->setEnabled(m_parts.standIn != nullptr);
    button->setToolTip(m_parts.standIn ? kOffered : kNotOffered);
    m_parts.label->hide();
    connect(button, &QPushButton::clicked, this, &Rehearsal::cmdRehearsal_Click);
    if (!m_parts.standIn)
        return;
    // Kept before any rehearsal: every restart below starts from these options, and the plan's are
    // only added to a temporary.
    m_ordinary = m_parts.standIn->options();
    connect(m_parts.standIn, &LocalStandIn::journaled, this, [this](const QString& line) {
        if (m_rehearsing && m_timeline.addJournalLine(line))
            showTimeline();
    });
}

QCoro::Task<> Rehearsal::cmdRehearsal_Click() {
    // The button is shared by start and end, so a click that arrives while a restart is awaited
    // must do neither.
    if (!m_parts.standIn || m_switching)
        co_return;
    if (m_rehearsing)
        co_await end();
    else
        co_await begin();
}

void Rehearsal::orderTaken() {
    if (m_rehearsing && m_timeline.orderTaken())
        showTimeline();
}

// The trains of 监视列表 with their most wanted class, else the checked train with the class of
// 席别.
QList<RehearsalTrain> Rehearsal::watchedTrains() const {
    QList<RehearsalTrain> trains;
    const QString chosen = m_parts.trains->chosenClass().name;
    // An entry without classes takes the class of 席别, which may itself be empty.
    for (const WatchEntry& entry : m_parts.watch->watchList())
        trains.append(
            {entry.key.trainCode, entry.classes.isEmpty() ? chosen : entry.classes.first(), true});
    const int row = m_parts.trains->checkedRow();
    if (trains.isEmpty() && row > 0 && !chosen.isEmpty())
        trains.append({m_parts.steps->keyOfRow(row).trainCode, chosen, true});
    return trains;
}

QCoro::Task<> Rehearsal::begin() {
    const RunningStep step;
    QWidget* window = m_parts.window;
    const QString busy = m_parts.underWay();
    if (!busy.isEmpty() || m_parts.exchange->isBusy()) {
        ShowNotice(window, (busy.isEmpty() ? QStringLiteral("请求尚未完成") : busy) +
                               QStringLiteral("，请结束后再开始演练。"));
        co_return;
    }
    const QList<RehearsalTrain> trains = watchedTrains();
    if (trains.isEmpty()) {
        ShowNotice(window,
                   QStringLiteral("请先勾选车次并选择席别，或把车次加入监视列表，再开始演练。"));
        co_return;
    }
    // Window and dialog can both be destroyed during a wait, so each is checked before it is
    // touched again.
    QPointer<Rehearsal> alive(this);
    QPointer<RehearsalDialog> dialog = new RehearsalDialog(trains, NowMs(), window);
    dialog->open();
    co_await Emitted(dialog.data(), &QDialog::finished);
    if (!alive || !dialog)
        co_return;
    // Deletion waits for the event loop, so the result and the plan can still be read below.
    dialog->deleteLater();
    if (dialog->result() != QDialog::Accepted)
        co_return;
    const RehearsalPlan plan = dialog->plan();
    // Anything started while the box was open goes on against the ordinary stand-in.
    if (!m_parts.underWay().isEmpty() || m_parts.exchange->isBusy()) {
        ShowNotice(window, QStringLiteral("有请求或自动查询正在进行，演练未开始。"));
        co_return;
    }
    m_switching = true;
    m_parts.button->setEnabled(false);
    // Journal lines sent during this wait are dropped, because the rehearsal flag is still false.
    const bool started = co_await m_parts.standIn->restart(m_ordinary + RehearsalOptions(plan));
    if (!alive)
        co_return;
    m_switching = false;
    m_parts.button->setEnabled(true);
    // Done before the outcome is looked at, so a failed start also ends the watch and the login.
    serviceChanged();
    if (!started) {
        // Read before the second restart, whose own failure text is fetched separately for the
        // same notice.
        const QString why = m_parts.standIn->failure();
        m_switching = true;
        const bool back = co_await m_parts.standIn->restart(m_ordinary);
        if (!alive)
            co_return;
        m_switching = false;
        ShowNotice(window, QStringLiteral("演练的模拟服务未能启动：%1。").arg(why) +
                               (back ? QString()
                                     : QStringLiteral("平常的模拟服务也未能启动：%1。")
                                           .arg(m_parts.standIn->failure())));
        co_return;
    }
    m_plan = plan;
    m_timeline = RehearsalTimeline(plan.saleMs);
    m_rehearsing = true;
    auto* ticked = child<QCheckBox>(window, "chkWatchStart");
    auto* start = child<QDateTimeEdit>(window, "dteWatchStart");
    // The user's own start time is kept here so that end() can restore it; the watch row then
    // takes the moment of the sale.
    m_startTicked = ticked->isChecked();
    m_start = start->dateTime();
    ticked->setChecked(true);
    start->setDateTime(QDateTime::fromMSecsSinceEpoch(plan.saleMs));
    m_title = window->windowTitle();
    window->setWindowTitle(
        m_title + QStringLiteral(" — 演练开售 ") +
        QDateTime::fromMSecsSinceEpoch(plan.saleMs).toString(QStringLiteral("HH:mm:ss")));
    m_parts.button->setText(QStringLiteral("结束演练"));
    m_parts.button->setToolTip(QStringLiteral("结束演练，恢复平常的模拟服务"));
    showTimeline();
    m_parts.label->show();
}

QCoro::Task<> Rehearsal::end() {
    const RunningStep step;
    QWidget* window = m_parts.window;
    if (m_parts.exchange->isBusy()) {
        ShowNotice(window, QStringLiteral("请求尚未完成，请稍候再结束演练。"));
        co_return;
    }
    QPointer<Rehearsal> alive(this);
    // Stopped before the wait, so that the watch does not run on while the service restarts.
    m_parts.watch->Stop();
    m_switching = true;
    m_parts.button->setEnabled(false);
    const bool back = co_await m_parts.standIn->restart(m_ordinary);
    if (!alive)
        co_return;
    m_switching = false;
    // The rehearsal is over even when the ordinary service did not come back; the result box then
    // gives the reason.
    m_rehearsing = false;
    serviceChanged();
    child<QCheckBox>(window, "chkWatchStart")->setChecked(m_startTicked);
    child<QDateTimeEdit>(window, "dteWatchStart")->setDateTime(m_start);
    window->setWindowTitle(m_title);
    m_parts.button->setText(QStringLiteral("演练开售…"));
    m_parts.button->setToolTip(kOffered);
    m_parts.button->setEnabled(true);
    m_parts.label->hide();
    QString text = saleText() + QStringLiteral("：\n") +
                   m_timeline.lines().join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    text += back ? QStringLiteral("已恢复平常的模拟服务，请重新登陆。")
                 : QStringLiteral("平常的模拟服务未能启动：%1。").arg(m_parts.standIn->failure());
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("演练结果"), text,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("msgRehearsalResult"));
    box->setTextFormat(Qt::PlainText);
    // open() returns at once, so the box frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The watch, the session and the learned clock belong to the service that was just replaced. The
// clock matters because a plan can set the rehearsal's time apart from this machine's.
void Rehearsal::serviceChanged() {
    m_parts.watch->Stop();
    m_parts.login->SessionLost();
    m_parts.clock->forget();
}

// An offset of -1500 ms reads 比本机慢 1.5 秒, and 0 reads 与本机一致; the sign picks the word and the
// number is shown without it.
QString Rehearsal::saleText() const {
    const qint64 offset = m_plan.clockOffsetMs;
    const QString clock =
        offset == 0 ? QStringLiteral("与本机一致")
                    : QStringLiteral("比本机%1 %2 秒")
                          .arg(offset > 0 ? QStringLiteral("快") : QStringLiteral("慢"),
                               QString::number(double(std::abs(offset)) / 1000.0, 'f', 1));
    return QStringLiteral("演练开售 %1（服务器时间，%2；系统忙 %3%）")
        .arg(QDateTime::fromMSecsSinceEpoch(m_plan.saleMs)
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             clock)
        .arg(m_plan.busyPercent);
}

void Rehearsal::showTimeline() {
    QStringList released;
    for (const RehearsalTrain& train : std::as_const(m_plan.trains))
        if (train.released)
            released << train.trainCode + QLatin1Char(' ') + train.className;
    QString text = saleText() + QStringLiteral("，放票：") + released.join(QStringLiteral("、")) +
                   QStringLiteral("。\n");
    // A negative time means no query has been journaled yet, so the label tells the user how to
    // begin; after that it lists the timeline instead.
    if (m_timeline.firstQueryMs() < 0)
        text +=
            QStringLiteral("这是演练，不会向真正的服务发出任何请求。请登陆，勾选“自动查询余票”。");
    else
        text += m_timeline.lines().join(QStringLiteral("；"));
    m_parts.label->setText(text);
}
