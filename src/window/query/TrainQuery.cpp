#include "window/query/TrainQuery.h"

#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
#include "base/query/TrainListModel.h"
#include "window/query/TrainPanel.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>

namespace {
WebRequest trainListRequest(const QString& base, const QString& body) {
    return {base + addr::TrainList, QStringLiteral("POST"), body,
            addr::RefererPrefix + base + addr::QueryInitReferer, addr::FormContentTypeLine};
}
} // namespace

TrainQuery::TrainQuery(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange,
                       QuerySteps& steps, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains), m_exchange(exchange), m_steps(steps),
      m_base(baseAddress) {
    connect(&m_panel, &TrainPanel::queryTrainsClicked, this, &TrainQuery::cmdQueryCheCi_Click);
    connect(&m_panel, &TrainPanel::queryClicked, this, &TrainQuery::cmdQuery_Click);
    connect(&m_panel, &TrainPanel::rowActivated, this, &TrainQuery::lstvCheCi_ItemClick);
    // Unchecked as if no row had been chosen; 席别 empties with it.
    connect(&m_panel, &TrainPanel::checkedRowHidden, this, [this] {
        m_trains.checkOnly(0);
        emit checkedRowChanged(0);
    });
    connect(m_panel.fromBox(), &QComboBox::currentIndexChanged, this, &TrainQuery::routeChanged);
    connect(m_panel.toBox(), &QComboBox::currentIndexChanged, this, &TrainQuery::routeChanged);
    connect(m_panel.dateBox(), &QDateEdit::dateChanged, this, &TrainQuery::routeChanged);
}

void TrainQuery::routeChanged() {
    ++m_routeChanges;
    m_describedRowKey.clear();
    // A list shows one route on one date: nothing may be checked, watched or booked from it
    // once either changed.
    m_trains.clear();
    emit trainListEmptied();
}

int TrainQuery::CheckedRow() const {
    return m_trains.checkedRow();
}

bool TrainQuery::CheckedTrainDescribed() const {
    const int row = CheckedRow();
    return row > 0 && !m_describedRowKey.isEmpty() && m_trains.rowKey(row) == m_describedRowKey;
}

std::optional<::DescribedTrain> TrainQuery::DescribedTrain() const {
    if (!CheckedTrainDescribed())
        return std::nullopt;
    return m_described;
}

QCoro::Task<> TrainQuery::cmdQueryCheCi_Click() {
    const RunningStep step;
    if (m_exchange.refuseWhileBusy(RetryOwner::QueryTrains))
        co_return;
    if (!m_steps.routeReady())
        co_return;
    m_panel.setQueryEnabled(true);
    const quint64 askedAtChange = m_routeChanges;
    const RouteChoice chosen = m_steps.route();
    const QString range = m_panel.timeRange();
    const QString body = TrainListBody(chosen.date, chosen.fromCode, chosen.toCode, range);
    const QString route =
        QStringLiteral("%1 %2 → %3").arg(chosen.date, chosen.fromName, chosen.toName);
    QPointer<TrainQuery> alive(this);
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        trainListRequest(m_base, body),
        {QStringLiteral("车次列表"), RetryOwner::QueryTrains, true});
    // The trains of a route or date no longer chosen are not shown.
    if (alive && answer.completed() && askedAtChange == m_routeChanges) {
        m_askedRange = range;
        FillTrainList(answer.text, route);
    }
}

void TrainQuery::FillTrainList(const QString& answer, const QString& route) {
    const TrainListParse parsed = ParseTrainList(answer);
    QStringList keys;
    keys.reserve(parsed.rows.size());
    for (qsizetype i = 0; i < parsed.rows.size(); ++i)
        keys << QStringLiteral("h%1").arg(++m_nextRowKey);
    m_listRange = m_askedRange.isEmpty() ? QStringLiteral("00:00--24:00") : m_askedRange;
    m_askedRange.clear();
    m_trains.setTrains(parsed.rows, keys);
    if (parsed.failed)
        WriteLog(QStringLiteral("错误："), parsed.error);
    if (parsed.rows.isEmpty())
        m_panel.showNoTrains(parsed.failed ? QStringLiteral("车次列表无法读取，请稍后重新查询。")
                                           : QStringLiteral("没有找到 %1 的车次。").arg(route));
    emit trainListFilled();
}

QCoro::Task<> TrainQuery::lstvCheCi_ItemClick(int row) {
    const RunningStep step;
    // A row clicked during a wait keeps the check mark where it was.
    if (m_exchange.refuseWhileBusy())
        co_return;
    // The checked row asked again keeps its class; only a move of the check mark drops it.
    const bool moved = CheckedRow() != row;
    m_trains.checkOnly(row);
    if (moved)
        emit checkedRowChanged(row);
    co_await QueryCheckedTrain();
}

QCoro::Task<> TrainQuery::cmdQuery_Click() {
    // 查询 during its own wait for a retry stops the retries.
    if (m_exchange.retryWaiting() && m_exchange.refuseWhileBusy(RetryOwner::Query))
        co_return;
    co_await QueryCheckedTrain();
}

QCoro::Task<LeftTicketOutcome> TrainQuery::QueryCheckedTrain(bool retries) {
    const RunningStep step;
    const int checked = CheckedRow();
    if (checked == 0) {
        ShowNotice(m_panel.window(), QStringLiteral("请先选择车次！"));
        co_return LeftTicketOutcome();
    }
    if (m_exchange.refuseWhileBusy())
        co_return LeftTicketOutcome();
    co_return co_await AskTrain(KeyOfRow(checked), retries);
}

TrainKey TrainQuery::KeyOfRow(int row) const {
    const RouteChoice route = m_steps.route();
    return {route.date, route.fromCode, route.toCode, m_trains.cellText(row, column::TrainNo),
            m_trains.cellText(row, column::TrainCode)};
}

int TrainQuery::rowShowing(const TrainKey& key) const {
    // The list shows the route and date the boxes show, or nothing.
    const RouteChoice route = m_steps.route();
    if (key.date != route.date || key.fromCode != route.fromCode || key.toCode != route.toCode)
        return 0;
    const int checked = CheckedRow();
    if (checked > 0 && m_trains.cellText(checked, column::TrainNo) == key.trainNo &&
        m_trains.cellText(checked, column::TrainCode) == key.trainCode)
        return checked;
    return m_trains.rowOf(key.trainCode, key.trainNo);
}

QCoro::Task<LeftTicketOutcome> TrainQuery::AskTrain(TrainKey key, bool retries) {
    const RunningStep step;
    const int row = rowShowing(key);
    const QString askedRowKey = m_trains.rowKey(row);
    // Only the query of the checked row describes the train to book.
    const bool ofChecked = row > 0 && row == CheckedRow();
    const quint64 askedAtChange = m_routeChanges;
    QPointer<TrainQuery> alive(this);
    const LeftTicketOutcome outcome =
        co_await AskSeats(m_exchange, m_base, key, m_steps.passenger(), retries);
    if (!alive || !outcome.answered)
        co_return outcome;
    // A train is described only by an answer to a query of the route and date now chosen.
    const bool current = askedAtChange == m_routeChanges;
    if (ofChecked) {
        m_describedRowKey = outcome.train && current ? askedRowKey : QString();
        if (outcome.train) {
            if (current)
                m_described = *outcome.train;
            emit trainDescribed(*outcome.train);
        }
    }
    // The row asked for went with the list of its route.
    if (current && row > 0)
        FillSeatCounts(outcome.cells, row);
    co_return outcome;
}

bool TrainQuery::ShowFound(const ::DescribedTrain& train) {
    const int row = rowShowing(train.key);
    if (row == 0)
        return false;
    if (row == CheckedRow() && CheckedTrainDescribed())
        return true;
    m_trains.checkOnly(row);
    m_described = train;
    m_describedRowKey = m_trains.rowKey(row);
    emit trainDescribed(train);
    emit seatCellsFilled(row);
    return true;
}

bool TrainQuery::FillSeatCounts(const SeatCellsParse& parsed, int row) {
    if (!parsed.tagsOk) {
        WriteLog(QStringLiteral("获取座位"), parsed.error);
        return false;
    }
    // The debug box shows the answer as its cells were read.
    emit answerRead(parsed.cleaned);
    if (parsed.cellCount < 2)
        return false;
    if (!m_trains.setSeatCells(row, parsed.columns)) {
        WriteLog(QStringLiteral("获取座位"), QStringLiteral("所选车次行不存在"));
        return false;
    }
    // 席别 follows the checked row alone.
    if (row == CheckedRow())
        emit seatCellsFilled(row);
    if (parsed.failed)
        WriteLog(QStringLiteral("获取座位"), parsed.error);
    return true;
}
