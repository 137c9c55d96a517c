/*
 * Builds the form for a rehearsal and turns its boxes into a RehearsalPlan. The constructor lays
 * out the boxes with starting values, and plan() reads them afresh on every call. Pressing the
 * start button runs tryStart(), which accepts the dialog only when RehearsalPlanProblem() returns
 * no text. Rows of the list and entries of m_trains share one order, and that is all that ties a
 * tick to its train.
 */
#include "window/rehearsal/RehearsalDialog.h"

#include "base/core/Clock.h"
#include "window/ui/Widgets.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace ui;

RehearsalDialog::RehearsalDialog(const QList<RehearsalTrain>& trains, qint64 ourNowMs,
                                 QWidget* parent)
    : QDialog(parent), m_trains(trains) {
    setObjectName(QStringLiteral("dlgRehearsal"));
    setWindowTitle(QStringLiteral("演练开售"));
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(QStringLiteral(
        "在本程序自带的模拟服务上演练一次开售：所选车次到开售时间才放票，窗口像真正开售时一样"
        "运行。开始后请重新登陆，勾选“自动查询余票”。"));
    about->setObjectName(QStringLiteral("lblRehearsalAbout"));
    about->setWordWrap(true);
    layout->addWidget(about);

    // The form and its boxes have no parent yet; addLayout() below hands them to the dialog, which
    // then owns and deletes them.
    auto* form = new QFormLayout;
    m_sale = named(new QDateTimeEdit, "dteRehearsalSale");
    m_sale->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The next whole minute at least two minutes away: time to sign in.
    const qint64 minute = 60000;
    // The division drops the seconds: opened at 10:00:20, two minutes on is 10:02:20, cut to
    // 10:02:00, and one more minute gives 10:03:00.
    m_sale->setDateTime(
        QDateTime::fromMSecsSinceEpoch((ourNowMs + 2 * minute) / minute * minute + minute));
    m_sale->setToolTip(QStringLiteral("模拟服务的时钟上的开售时间，至少在一分钟以后"));
    form->addRow(QStringLiteral("开售时间（服务器时间）："), m_sale);
    m_offset = named(new QDoubleSpinBox, "spnRehearsalOffset");
    m_offset->setRange(-kRehearsalLargestOffsetSeconds, kRehearsalLargestOffsetSeconds);
    m_offset->setDecimals(1);
    m_offset->setSingleStep(0.5);
    m_offset->setSuffix(QStringLiteral(" 秒"));
    m_offset->setToolTip(QStringLiteral("正数：服务器的时钟比本机快；负数：比本机慢"));
    form->addRow(QStringLiteral("服务器时钟比本机快："), m_offset);
    m_busy = named(new QSpinBox, "spnRehearsalBusy");
    m_busy->setRange(0, kRehearsalMostBusyPercent);
    m_busy->setValue(30);
    m_busy->setSuffix(QStringLiteral(" %"));
    m_busy->setToolTip(QStringLiteral("模拟服务以“系统忙”页面回答的请求所占的比例"));
    form->addRow(QStringLiteral("系统忙的比例："), m_busy);
    m_list = named(new QListWidget, "lstRehearsalTrains");
    for (const RehearsalTrain& train : std::as_const(m_trains)) {
        auto* item =
            new QListWidgetItem(train.trainCode + QLatin1Char(' ') + train.className, m_list);
        // Not selectable: a row can be ticked but never highlighted, so the tick is the only state
        // to read back.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(train.released ? Qt::Checked : Qt::Unchecked);
    }
    m_list->setFixedHeight(m_list->fontMetrics().height() * 4 + 8);
    m_list->setToolTip(
        QStringLiteral("勾选的车次在开售时放 %1 张票，其余的车次一直无票").arg(kRehearsalSeats));
    form->addRow(QStringLiteral("开售时放票的车次："), m_list);
    layout->addLayout(form);

    m_problem = named(new QLabel, "lblRehearsalProblem");
    m_problem->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->hide();
    layout->addWidget(m_problem);

    auto* buttons = new QDialogButtonBox;
    QPushButton* start =
        buttons->addButton(QStringLiteral("开始演练"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("cmdRehearsalStart"));
    start->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdRehearsalCancel"));
    layout->addWidget(buttons);
    // The button box's own accepted signal is not connected, so the start button cannot close the
    // dialog past the check in tryStart().
    connect(start, &QPushButton::clicked, this, &RehearsalDialog::tryStart);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(twips(6600));
}

RehearsalPlan RehearsalDialog::plan() const {
    RehearsalPlan plan;
    // Cuts to the whole second, as the box shows no fraction.
    plan.saleMs = m_sale->dateTime().toMSecsSinceEpoch() / 1000 * 1000;
    // The cast truncates towards zero, so half a millisecond is added away from zero first: -1.5 s
    // becomes -1500.5 and then -1500.
    plan.clockOffsetMs = qint64(m_offset->value() * 1000.0 + (m_offset->value() < 0 ? -0.5 : 0.5));
    plan.busyPercent = m_busy->value();
    // Drawn anew on each call, so two plans from unchanged boxes still differ in their seed.
    plan.busySeed = QRandomGenerator::global()->generate64();
    plan.trains = m_trains;
    // Only the copy in the plan takes the ticks; m_trains keeps the states the dialog was opened
    // with.
    for (int i = 0; i < m_list->count() && i < plan.trains.size(); ++i)
        plan.trains[i].released = m_list->item(i)->checkState() == Qt::Checked;
    return plan;
}

void RehearsalDialog::tryStart() {
    // The clock is read at the press, not taken from ourNowMs, because the sale time may have come
    // too close while the dialog stood open.
    const QString problem = RehearsalPlanProblem(plan(), NowMs());
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    if (problem.isEmpty())
        accept();
}
