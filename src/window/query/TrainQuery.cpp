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

WebRequest leftTicketRequest(const QString& base, const QString& query) {
    return {base + addr::LeftTicketPrefix + query,
            QStringLiteral("GET"),
            QString(),
            addr::RefererPrefix + base + addr::QueryInitReferer,
            QString(),
            WebRequest::PreviousLine};
}
} // namespace

TrainQuery::TrainQuery(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange,
                       QuerySteps& steps, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains), m_exchange(exchange), m_steps(steps),
      m_base(baseAddress) {
    connect(&m_panel, &TrainPanel::queryTrainsClicked, this, &TrainQuery::cmdQueryCheCi_Click);
    connect(&m_panel, &TrainPanel::queryClicked, this, &TrainQuery::cmdQuery_Click);
    connect(&m_panel, &TrainPanel::rowActivated, this, &TrainQuery::lstvCheCi_ItemClick);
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

std::optional<BookingContext> TrainQuery::DescribedTrain() const {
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
    const QString body =
        TrainListBody(chosen.date, chosen.fromCode, chosen.toCode, m_panel.timeRange());
    const QString route =
        QStringLiteral("%1 %2 → %3").arg(chosen.date, chosen.fromName, chosen.toName);
    QPointer<TrainQuery> alive(this);
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        trainListRequest(m_base, body), {QStringLiteral("车次列表"), RetryOwner::QueryTrains});
    // The trains of a route or date no longer chosen are not shown.
    if (alive && answer.completed() && askedAtChange == m_routeChanges)
        FillTrainList(answer.text, route);
}

void TrainQuery::FillTrainList(const QString& answer, const QString& route) {
    const TrainListParse parsed = ParseTrainList(answer);
    QStringList keys;
    keys.reserve(parsed.rows.size());
    for (qsizetype i = 0; i < parsed.rows.size(); ++i)
        keys << QStringLiteral("h%1").arg(++m_nextRowKey);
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
    LeftTicketOutcome outcome;
    const int checked = CheckedRow();
    if (checked == 0) {
        ShowNotice(m_panel.window(), QStringLiteral("请先选择车次！"));
        co_return outcome;
    }
    if (m_exchange.refuseWhileBusy())
        co_return outcome;
    SelectedTrainRow = checked;
    const QString askedRowKey = m_trains.rowKey(checked);
    const quint64 askedAtChange = m_routeChanges;
    const RouteChoice route = m_steps.route();
    const Passenger passenger = m_steps.passenger();
    BookingContext asked;
    asked.PassEngerName = passenger.name;
    asked.PassEngerCardNO = passenger.cardNo;
    asked.MobileNO = passenger.mobile;
    asked.TrainDate = route.date;
    asked.TrainNO = m_trains.cellText(checked, column::TrainNo);
    outcome.sent = true;
    QPointer<TrainQuery> alive(this);
    StepRetry retry;
    if (retries)
        retry = {QStringLiteral("余票查询"), RetryOwner::Query};
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        leftTicketRequest(m_base,
                          LeftTicketQuery(route.date, route.fromCode, route.toCode, asked.TrainNO)),
        retry);
    if (!alive)
        co_return outcome;
    if (!answer.completed()) {
        if (FailureIsFinal(answer.failure))
            outcome.unmendable = answer.reason;
        co_return outcome;
    }
    outcome.answered = true;
    outcome.answer = answer.text;
    outcome.status = answer.status;
    outcome.retryAfterSeconds = answer.retryAfterSeconds;
    const std::optional<BookingContext> train = ParseSelectedTrain(answer.text, asked);
    // A train is described only by an answer to a query of the route and date now chosen.
    const bool current = askedAtChange == m_routeChanges;
    m_describedRowKey = train && current ? askedRowKey : QString();
    if (train) {
        outcome.trainCode = train->StationTrainCode;
        outcome.trainNo = train->TrainNO;
        if (current)
            m_described = *train;
        emit trainDescribed(*train);
    }
    // The row asked for went with the list of its route.
    if (!current)
        co_return outcome;
    if (FillSeatCounts(answer.text, checked))
        outcome.filledRow = checked;
    co_return outcome;
}

std::optional<BookingContext> TrainQuery::ParseSelectedTrain(const QString& answer,
                                                             const BookingContext& asked) const {
    const TrainStringParse parsed = ParseTrainString(answer);
    if (parsed.failed)
        WriteLog(QStringLiteral("错误:"), parsed.error);
    if (parsed.failed || parsed.parts.size() < 14)
        return std::nullopt;
    BookingContext train = asked;
    QString* const fields[14] = {
        &train.StationTrainCode,
        &train.LiShi,
        &train.Train_Start_Time,
        &train.TrainNO4,
        &train.From_Station_TeleCode,
        &train.To_Station_TeleCode,
        &train.Arrive_Time,
        &train.From_Station_TeleCodeName,
        &train.To_Station_TeleCodeName,
        &train.From_Station_NO,
        &train.To_Station_NO,
        &train.ypInfoDetail,
        &train.mmStr,
        &train.LocationCode,
    };
    for (int i = 0; i < 14; ++i)
        *fields[i] = parsed.parts.at(i);
    return train;
}

bool TrainQuery::FillSeatCounts(const QString& answer, int row) {
    const SeatCellsParse parsed = ParseSeatCells(answer);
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
    emit seatCellsFilled(row);
    if (parsed.failed)
        WriteLog(QStringLiteral("获取座位"), parsed.error);
    return true;
}
