#include "query/TrainQuery.h"

#include "core/BookingContext.h"
#include "core/Log.h"
#include "core/MainUi.h"
#include "core/Notice.h"
#include "net/Addresses.h"
#include "net/WebExchange.h"
#include "query/QueryParsers.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {
constexpr int kRowKeyRole = Qt::UserRole + 1;
}

TrainQuery::TrainQuery(MainUi& ui, BookingContext& context, RunState& run, WebExchange& exchange,
                       const QString& baseAddress, QObject* parent)
    : QObject(parent), m_ui(ui), m_context(context), m_run(run), m_exchange(exchange),
      m_base(baseAddress) {
    connect(m_ui.cmdQueryCheCi, &QPushButton::clicked, this, &TrainQuery::cmdQueryCheCi_Click);
    connect(m_ui.cmdQuery, &QPushButton::clicked, this, &TrainQuery::cmdQuery_Click);
    connect(m_ui.lstvCheCi, &QTreeWidget::itemClicked, this, &TrainQuery::onItemClicked);
    m_viewport = m_ui.lstvCheCi->viewport();
    m_viewport->installEventFilter(this);
    m_list = m_ui.lstvCheCi;
    m_list->installEventFilter(this);
    m_exchange.registerReader(2001, [this](const QString& text) { FillTrainList(text); });
    m_exchange.registerReader(2002, [this](const QString& text) {
        ParseSelectedTrain(text);
        // A train is described only by an answer to a query of the route and date now chosen.
        m_describedRowKey =
            m_trainParsed && m_askedAtChange == m_routeChanges ? m_askedRowKey : QString();
        FillSeatCounts();
    });
    connect(m_ui.cmbFrom, &QComboBox::currentIndexChanged, this, &TrainQuery::routeChanged);
    connect(m_ui.cmbTo, &QComboBox::currentIndexChanged, this, &TrainQuery::routeChanged);
    connect(m_ui.dtpDate, &QDateEdit::dateChanged, this, &TrainQuery::routeChanged);
}

void TrainQuery::routeChanged() {
    ++m_routeChanges;
    m_describedRowKey.clear();
}

int TrainQuery::CheckedRow() const {
    const QTreeWidget* list = m_ui.lstvCheCi;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
            return i + 1;
    }
    return 0;
}

bool TrainQuery::CheckedTrainDescribed() const {
    const QTreeWidgetItem* item = m_ui.lstvCheCi->topLevelItem(CheckedRow() - 1);
    return item && !m_describedRowKey.isEmpty() &&
           item->data(0, kRowKeyRole).toString() == m_describedRowKey;
}

void TrainQuery::cmdQueryCheCi_Click() {
    if (m_exchange.refuseWhileBusy())
        return;
    if (RouteReady && !RouteReady())
        return;
    m_ui.cmdQuery->setEnabled(true);
    m_run.RequestCode = 2001;
    WebRequest& request = m_exchange.SharedRequest;
    request.ContentTypeLine = addr::FormContentTypeLine;
    request.PostHostURI = m_base + addr::TrainList;
    request.RefererLine = addr::RefererPrefix + m_base + addr::QueryInitReferer;
    request.Method = QStringLiteral("POST");
    request.PostData = TrainListBody(m_context.TrainDate, m_context.From_Station_TeleCode,
                                     m_context.To_Station_TeleCode, m_ui.cmbShiJian->currentText());
    m_exchange.SendWebRequest(request);
}

void TrainQuery::FillTrainList(const QString& answer) {
    QTreeWidget* list = m_ui.lstvCheCi;
    list->clear();
    const TrainListParse parsed = ParseTrainList(answer);
    for (const TrainRow& row : parsed.rows) {
        auto* item = new QTreeWidgetItem;
        // Rows are checkable only through our own handlers, which keep exactly one checked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, kRowKeyRole, QStringLiteral("h%1").arg(++m_nextRowKey));
        item->setText(0, row.id);
        item->setText(1, row.startStation);
        item->setText(2, row.endStation);
        item->setText(3, row.startTime);
        item->setText(4, row.endTime);
        item->setText(5, row.trainCode);
        item->setText(6, row.trainNo);
        list->addTopLevelItem(item);
    }
    if (parsed.failed)
        WriteLog(QStringLiteral("错误："), parsed.error);
    emit trainListFilled();
}

bool TrainQuery::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport is watched; it is not asked for again while the list is torn down.
    if (event->type() == QEvent::MouseButtonPress && watched == m_viewport)
        m_lastPress = static_cast<QMouseEvent*>(event)->position().toPoint();
    // Space on the current row does what a click on its box does.
    if (event->type() == QEvent::KeyPress && watched == m_list) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const int row = m_ui.lstvCheCi->indexOfTopLevelItem(m_ui.lstvCheCi->currentItem()) + 1;
            if (row > 0 && !key->isAutoRepeat())
                lstvCheCi_ItemCheck(row);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrainQuery::onItemClicked(QTreeWidgetItem* item, int column) {
    const int row = m_ui.lstvCheCi->indexOfTopLevelItem(item) + 1;
    if (row <= 0)
        return;
    // A click on the check box counts as a click on the box, anywhere else as one on the row.
    bool onBox = false;
    if (column == 0) {
        QStyleOptionViewItem option;
        option.initFrom(m_ui.lstvCheCi);
        option.rect = m_ui.lstvCheCi->visualItemRect(item);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = m_ui.lstvCheCi->style()->subElementRect(
            QStyle::SE_ItemViewItemCheckIndicator, &option, m_ui.lstvCheCi);
        onBox = box.contains(m_lastPress);
    }
    if (onBox)
        lstvCheCi_ItemCheck(row);
    else
        lstvCheCi_ItemClick(row);
}

void TrainQuery::checkOnly(int row) {
    QTreeWidget* list = m_ui.lstvCheCi;
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->checkState(0) != Qt::Unchecked)
            list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    }
    if (QTreeWidgetItem* item = list->topLevelItem(row - 1))
        item->setCheckState(0, Qt::Checked);
    emit checkedRowChanged(row);
}

void TrainQuery::lstvCheCi_ItemCheck(int row) {
    // A row clicked during a wait keeps the check mark where it was.
    if (m_exchange.refuseWhileBusy())
        return;
    checkOnly(row);
    cmdQuery_Click();
}

void TrainQuery::lstvCheCi_ItemClick(int row) {
    if (m_exchange.refuseWhileBusy())
        return;
    checkOnly(row);
    cmdQuery_Click();
}

void TrainQuery::cmdQuery_Click() {
    const int checked = CheckedRow();
    if (checked == 0) {
        ShowNotice(m_ui.lstvCheCi->window(), QStringLiteral("请先选择车次！"));
        return;
    }
    if (m_exchange.refuseWhileBusy())
        return;
    SelectedTrainRow = checked;
    m_askedRowKey = m_ui.lstvCheCi->topLevelItem(checked - 1)->data(0, kRowKeyRole).toString();
    m_askedAtChange = m_routeChanges;
    CollectQueryInputs();
    m_run.RequestCode = 2002;
    WebRequest& request = m_exchange.SharedRequest;
    request.PostData.clear();
    request.PostHostURI = m_base + addr::LeftTicketPrefix +
                          LeftTicketQuery(m_context.TrainDate, m_context.From_Station_TeleCode,
                                          m_context.To_Station_TeleCode, m_context.TrainNO);
    request.RefererLine = addr::RefererPrefix + m_base + addr::QueryInitReferer;
    request.Method = QStringLiteral("GET");
    m_exchange.SendWebRequest(request);
}

void TrainQuery::CollectQueryInputs() {
    m_context.PassEngerName = m_ui.txtPassEngerName->text();
    m_context.PassEngerCardNO = m_ui.txtPassEngerCardNO->text();
    m_context.MobileNO = m_ui.txtMobileNO->text();
    m_context.TrainDate = m_ui.dtpDate->date().toString(QStringLiteral("yyyy-MM-dd"));
    if (QTreeWidgetItem* item = m_ui.lstvCheCi->topLevelItem(SelectedTrainRow - 1))
        m_context.TrainNO = item->text(6);
}

void TrainQuery::ParseSelectedTrain(const QString& answer) {
    const TrainStringParse parsed = ParseTrainString(answer);
    // The parts are matched by position alone, so the order of these pointers must follow the
    // order of the fields in the answer.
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
    // With only 5 parts the first five fields are overwritten and the rest keep older values, so
    // the train does not count as parsed. Parts after the fourteenth are ignored.
    m_trainParsed = !parsed.failed && parsed.parts.size() >= 14;
    if (parsed.failed)
        WriteLog(QStringLiteral("错误:"), parsed.error);
}

bool TrainQuery::FillSeatCounts() {
    const SeatCellsParse parsed = ParseSeatCells(m_exchange.responseText());
    if (!parsed.tagsOk) {
        WriteLog(QStringLiteral("获取座位"), parsed.error);
        return false;
    }
    m_exchange.setResponseText(parsed.cleaned);
    if (parsed.cellCount < 2)
        return false;
    QTreeWidgetItem* item = m_ui.lstvCheCi->topLevelItem(SelectedTrainRow - 1);
    if (!item) {
        WriteLog(QStringLiteral("获取座位"), QStringLiteral("所选车次行不存在"));
        return false;
    }
    for (qsizetype i = 0; i < parsed.columns.size(); ++i)
        item->setText(7 + int(i), parsed.columns.at(i));
    emit seatCellsFilled(SelectedTrainRow);
    if (parsed.failed) {
        WriteLog(QStringLiteral("获取座位"), parsed.error);
        return false;
    }
    return true;
}
