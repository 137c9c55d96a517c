#include "window/query/TrainQuery.h"

#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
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

TrainQuery::TrainQuery(TrainPanel& panel, BookingContext& context, WebExchange& exchange,
                       const QString& baseAddress, QObject* parent)
    : QObject(parent), m_panel(panel), m_context(context), m_exchange(exchange),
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
    m_panel.clearTrains();
    emit trainListEmptied();
}

int TrainQuery::CheckedRow() const {
    return m_panel.checkedRow();
}

QString TrainQuery::fromName() const {
    return m_panel.fromBox()->currentText();
}

QString TrainQuery::toName() const {
    return m_panel.toBox()->currentText();
}

bool TrainQuery::CheckedTrainDescribed() const {
    const int row = CheckedRow();
    return row > 0 && !m_describedRowKey.isEmpty() && m_panel.rowKey(row) == m_describedRowKey;
}

QCoro::Task<> TrainQuery::cmdQueryCheCi_Click() {
    const RunningStep step;
    if (m_exchange.refuseWhileBusy(QStringLiteral("cmdQueryCheCi")))
        co_return;
    if (RouteReady && !RouteReady())
        co_return;
    m_panel.setQueryEnabled(true);
    const quint64 askedAtChange = m_routeChanges;
    const QString body = TrainListBody(m_context.TrainDate, m_context.From_Station_TeleCode,
                                       m_context.To_Station_TeleCode, m_panel.timeRange());
    const QString route = QStringLiteral("%1 %2 → %3")
                              .arg(m_context.TrainDate, m_context.From_Station_TeleCodeName,
                                   m_context.To_Station_TeleCodeName);
    QPointer<TrainQuery> alive(this);
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        trainListRequest(m_base, body),
        {QStringLiteral("车次列表"), QStringLiteral("cmdQueryCheCi")});
    // The trains of a route or date no longer chosen are not shown.
    if (alive && answer.completed() && askedAtChange == m_routeChanges)
        FillTrainList(answer.text, route);
}

void TrainQuery::FillTrainList(const QString& answer, const QString& route) {
    m_panel.clearTrains();
    const TrainListParse parsed = ParseTrainList(answer);
    for (const TrainRow& row : parsed.rows)
        m_panel.addTrain(row, QStringLiteral("h%1").arg(++m_nextRowKey));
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
    m_panel.checkOnly(row);
    if (moved)
        emit checkedRowChanged(row);
    co_await QueryCheckedTrain();
}

QCoro::Task<> TrainQuery::cmdQuery_Click() {
    // 查询 during its own wait for a retry stops the retries.
    if (m_exchange.retryWaiting() && m_exchange.refuseWhileBusy(QStringLiteral("cmdQuery")))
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
    m_askedRowKey = m_panel.rowKey(checked);
    m_askedAtChange = m_routeChanges;
    CollectQueryInputs();
    outcome.sent = true;
    QPointer<TrainQuery> alive(this);
    StepRetry retry;
    if (retries)
        retry = {QStringLiteral("余票查询"), QStringLiteral("cmdQuery")};
    const WebAnswer answer = co_await m_exchange.SendWebRequest(
        leftTicketRequest(m_base,
                          LeftTicketQuery(m_context.TrainDate, m_context.From_Station_TeleCode,
                                          m_context.To_Station_TeleCode, m_context.TrainNO)),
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
    ParseSelectedTrain(answer.text);
    // A train is described only by an answer to a query of the route and date now chosen.
    m_describedRowKey =
        m_trainParsed && m_askedAtChange == m_routeChanges ? m_askedRowKey : QString();
    // The row asked for went with the list of its route.
    if (m_askedAtChange != m_routeChanges)
        co_return outcome;
    FillSeatCounts(answer.text);
    outcome.filledRow = m_filledRow;
    co_return outcome;
}

void TrainQuery::CollectQueryInputs() {
    if (PassengerSource) {
        const Passenger passenger = PassengerSource();
        m_context.PassEngerName = passenger.name;
        m_context.PassEngerCardNO = passenger.cardNo;
        m_context.MobileNO = passenger.mobile;
    }
    m_context.TrainDate = m_panel.travelDate();
    if (SelectedTrainRow > 0 && SelectedTrainRow <= m_panel.rowCount())
        m_context.TrainNO = m_panel.cellText(SelectedTrainRow, column::TrainNo);
}

void TrainQuery::ParseSelectedTrain(const QString& answer) {
    const TrainStringParse parsed = ParseTrainString(answer);
    QString* const fields[14] = {
        &m_context.StationTrainCode,
        &m_context.LiShi,
        &m_context.Train_Start_Time,
        &m_context.TrainNO4,
        &m_context.From_Station_TeleCode,
        &m_context.To_Station_TeleCode,
        &m_context.Arrive_Time,
        &m_context.From_Station_TeleCodeName,
        &m_context.To_Station_TeleCodeName,
        &m_context.From_Station_NO,
        &m_context.To_Station_NO,
        &m_context.ypInfoDetail,
        &m_context.mmStr,
        &m_context.LocationCode,
    };
    for (qsizetype i = 0; i < parsed.parts.size() && i < 14; ++i)
        *fields[i] = parsed.parts.at(i);
    m_trainParsed = !parsed.failed && parsed.parts.size() >= 14;
    if (parsed.failed)
        WriteLog(QStringLiteral("错误:"), parsed.error);
}

bool TrainQuery::FillSeatCounts(const QString& answer) {
    m_filledRow = 0;
    const SeatCellsParse parsed = ParseSeatCells(answer);
    if (!parsed.tagsOk) {
        WriteLog(QStringLiteral("获取座位"), parsed.error);
        return false;
    }
    // The debug box shows the answer as its cells were read.
    m_exchange.setResponseText(parsed.cleaned);
    if (parsed.cellCount < 2)
        return false;
    if (!m_panel.setSeatCells(SelectedTrainRow, parsed.columns)) {
        WriteLog(QStringLiteral("获取座位"), QStringLiteral("所选车次行不存在"));
        return false;
    }
    m_filledRow = SelectedTrainRow;
    emit seatCellsFilled(SelectedTrainRow);
    if (parsed.failed) {
        WriteLog(QStringLiteral("获取座位"), parsed.error);
        return false;
    }
    return true;
}
