#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

struct BookingContext;
struct RunState;
struct MainUi;
class WebExchange;
class QTreeWidgetItem;

// The train list for a route and date, and the remaining tickets of the chosen train.
class TrainQuery : public QObject {
    Q_OBJECT
  public:
    TrainQuery(MainUi& ui, BookingContext& context, RunState& run, WebExchange& exchange,
               const QString& baseAddress, QObject* parent = nullptr);

    void cmdQueryCheCi_Click();
    void FillTrainList(const QString& answer);
    void cmdQuery_Click();
    void lstvCheCi_ItemCheck(int row);
    void lstvCheCi_ItemClick(int row);
    void CollectQueryInputs();
    void ParseSelectedTrain(const QString& answer);
    bool FillSeatCounts();

    int SelectedTrainRow = 0; // 1-based; 0 until a row was found checked

    // Set by the window: typed station names choose their stations; false, after a notice,
    // when a box names no station.
    std::function<bool()> RouteReady;
    // The checked row of the list now shown, described by a remaining-ticket answer asked and
    // received since the last change of route or date.
    bool CheckedTrainDescribed() const;
    // The checked row of the list (1-based), 0 when none is checked.
    int CheckedRow() const;

  signals:
    // The list was emptied and refilled by a train-list answer.
    void trainListFilled();
    // The check mark moved to row (1-based); its seat cells are not yet those of an answer.
    void checkedRowChanged(int row);
    // The row's seat cells were written from a remaining-ticket answer.
    void seatCellsFilled(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onItemClicked(QTreeWidgetItem* item, int column);
    void checkOnly(int row);
    void routeChanged();

    MainUi& m_ui;
    BookingContext& m_context;
    RunState& m_run;
    WebExchange& m_exchange;
    QString m_base;
    quint64 m_nextRowKey = 0;
    QPoint m_lastPress;
    QObject* m_viewport = nullptr;
    QObject* m_list = nullptr;
    quint64 m_routeChanges = 0;
    quint64 m_askedAtChange = 0;
    QString m_askedRowKey;
    QString m_describedRowKey;
    bool m_trainParsed = false;
};
