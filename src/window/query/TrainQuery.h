#pragma once

#include "base/booking/Passenger.h"
#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/steps/AskSeats.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class WebExchange;
class TrainPanel;
class TrainListModel;

// What the query asks of the rest of the window.
class QuerySteps {
  public:
    virtual ~QuerySteps() = default;
    // Typed station names choose their stations; false, after a notice, when a box names none.
    virtual bool routeReady() = 0;
    virtual RouteChoice route() const = 0;
    // The passenger boxes as they stand.
    virtual Passenger passenger() const = 0;
};

// The train list for a route and date, and the remaining tickets of the chosen train.
//
// While a step waits: 查询车次, 查询 and a row clicked are refused with the busy notice in panel 2
// and change nothing (the check mark stays where it was); a change of route or date empties the
// list at once, and an answer asked for before it fills no list and describes no train shown.
class TrainQuery : public QObject {
    Q_OBJECT
  public:
    TrainQuery(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange, QuerySteps& steps,
               const QString& baseAddress, QObject* parent = nullptr);

    QCoro::Task<> cmdQueryCheCi_Click();
    // `route` names the date and stations the list was asked for, said when it is empty.
    void FillTrainList(const QString& answer, const QString& route = QString());
    // 查询: the remaining tickets of the checked row.
    QCoro::Task<> cmdQuery_Click();
    // The same query, for a caller that reads what came of it.
    // `retries`: a busy page or a failed transfer is asked again (the watch keeps its own pace).
    QCoro::Task<LeftTicketOutcome> QueryCheckedTrain(bool retries = true);
    // The remaining tickets of the train `key` names, for the passenger the boxes show: the
    // row showing the train shows what the answer read, and an answer to a query of the
    // checked row describes it.
    QCoro::Task<LeftTicketOutcome> AskTrain(TrainKey key, bool retries = true);
    // A click on a row or its box, or Space on it: the row becomes the checked one and is asked.
    QCoro::Task<> lstvCheCi_ItemClick(int row);
    // Writes the answer's seat cells into the row; false when none were written.
    bool FillSeatCounts(const SeatCellsParse& cells, int row);
    // The route the boxes show and the train of the row (1-based).
    TrainKey KeyOfRow(int row) const;
    // The row showing the key's train when the list shows the key's route and date; 0 else.
    int RowOfKey(const TrainKey& key) const { return rowShowing(key); }
    // The departure range the list shown was asked for.
    QString ListRange() const { return m_listRange; }
    // The train that showed seats to the watch: its row becomes the checked one, described as
    // the answer described it, and 席别 offers its classes. False when no row shows it.
    bool ShowFound(const ::DescribedTrain& train);

    // The checked row of the list now shown, described by a remaining-ticket answer asked and
    // received since the last change of route or date.
    bool CheckedTrainDescribed() const;
    // What that answer described; nullopt while the checked row is not described.
    std::optional<::DescribedTrain> DescribedTrain() const;
    // The checked row of the list (1-based), 0 when none is checked.
    int CheckedRow() const;

  signals:
    // The list was emptied and refilled by a train-list answer.
    void trainListFilled();
    // The check mark moved to row (1-based); its seat cells are not yet those of an answer.
    void checkedRowChanged(int row);
    // The route or date changed: the list of the old one is gone.
    void trainListEmptied();
    // The checked row's seat cells were written from a remaining-ticket answer.
    void seatCellsFilled(int row);
    // A remaining-ticket answer described the train of the checked row.
    void trainDescribed(const ::DescribedTrain& train);
    // A remaining-ticket answer as its cells were read, for the debug box.
    void answerRead(const QString& cleaned);

  private:
    void routeChanged();
    // The checked row when it shows the key's train, else the first row that does; 0 for none.
    int rowShowing(const TrainKey& key) const;

    TrainPanel& m_panel;
    TrainListModel& m_trains;
    WebExchange& m_exchange;
    QuerySteps& m_steps;
    QString m_base;
    quint64 m_nextRowKey = 0;
    quint64 m_routeChanges = 0;
    QString m_describedRowKey;
    QString m_askedRange;
    QString m_listRange = QStringLiteral("00:00--24:00");
    ::DescribedTrain m_described;
};
