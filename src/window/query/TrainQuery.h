#pragma once

#include "base/core/BookingContext.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class WebExchange;
class TrainPanel;

// What came of one remaining-ticket query of the checked row.
struct LeftTicketOutcome {
    bool sent = false;     // the query went out
    bool answered = false; // its transfer completed
    QString answer;        // the answer, when it completed
    int status = 0;        // its HTTP status, when it completed
    int retryAfterSeconds = 0;
    int filledRow = 0; // the row whose seat cells the answer wrote, 0 for none
    // Why the transfer failed when asking again cannot mend it (a refused certificate, an
    // answer over the size bound…); empty otherwise.
    QString unmendable;
};

// The train list for a route and date, and the remaining tickets of the chosen train.
//
// While a step waits: 查询车次, 查询 and a row clicked are refused with the busy notice in panel 2
// and change nothing (the check mark stays where it was); a change of route or date empties the
// list at once, and an answer asked for before it fills no list and describes no train shown.
class TrainQuery : public QObject {
    Q_OBJECT
  public:
    TrainQuery(TrainPanel& panel, BookingContext& context, WebExchange& exchange,
               const QString& baseAddress, QObject* parent = nullptr);

    QCoro::Task<> cmdQueryCheCi_Click();
    // `route` names the date and stations the list was asked for, said when it is empty.
    void FillTrainList(const QString& answer, const QString& route = QString());
    // 查询: the remaining tickets of the checked row.
    QCoro::Task<> cmdQuery_Click();
    // The same query, for a caller that reads what came of it.
    // `retries`: a busy page or a failed transfer is asked again (the watch keeps its own pace).
    QCoro::Task<LeftTicketOutcome> QueryCheckedTrain(bool retries = true);
    // A click on a row or its box, or Space on it: the row becomes the checked one and is asked.
    QCoro::Task<> lstvCheCi_ItemClick(int row);
    void ParseSelectedTrain(const QString& answer);
    bool FillSeatCounts(const QString& answer);

    int SelectedTrainRow = 0; // 1-based; 0 until a row was found checked

    // Set by the window: typed station names choose their stations; false, after a notice,
    // when a box names no station.
    std::function<bool()> RouteReady;
    // Set by the window: the passenger boxes as they stand.
    std::function<Passenger()> PassengerSource;
    // The checked row of the list now shown, described by a remaining-ticket answer asked and
    // received since the last change of route or date.
    bool CheckedTrainDescribed() const;
    // The checked row of the list (1-based), 0 when none is checked.
    int CheckedRow() const;
    // The route's station names as the boxes show them.
    QString fromName() const;
    QString toName() const;

  signals:
    // The list was emptied and refilled by a train-list answer.
    void trainListFilled();
    // The check mark moved to row (1-based); its seat cells are not yet those of an answer.
    void checkedRowChanged(int row);
    // The route or date changed: the list of the old one is gone.
    void trainListEmptied();
    // The row's seat cells were written from a remaining-ticket answer.
    void seatCellsFilled(int row);

  private:
    void routeChanged();
    void CollectQueryInputs();

    TrainPanel& m_panel;
    BookingContext& m_context;
    WebExchange& m_exchange;
    QString m_base;
    quint64 m_nextRowKey = 0;
    quint64 m_routeChanges = 0;
    quint64 m_askedAtChange = 0;
    QString m_askedRowKey;
    QString m_describedRowKey;
    bool m_trainParsed = false;
    int m_filledRow = 0; // the row the last answer's cells went to
};
