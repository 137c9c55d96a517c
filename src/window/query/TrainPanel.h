#pragma once

#include "base/query/TrainKind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

class ClickLabel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QListWidget;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeView;
class QModelIndex;
class TrainListModel;

// The train frame: the route row, the train list, and below it 查询, 席别, 预定 and the watch row.
class TrainPanel : public QWidget {
    Q_OBJECT
  public:
    // The service sells tickets for this many days from the first day on.
    static constexpr int kDaysOnSale = 60;
    // The list shows `trains`, which outlives the panel.
    explicit TrainPanel(TrainListModel& trains, QWidget* parent = nullptr);

    // The route row, for the route's own handlers and the start-up.
    QComboBox* fromBox() const { return m_cmbFrom; }
    QComboBox* fromCodeBox() const { return m_cmbFromCode; }
    QComboBox* toBox() const { return m_cmbTo; }
    QComboBox* toCodeBox() const { return m_cmbToCode; }
    QDateEdit* dateBox() const { return m_dtpDate; }
    QComboBox* timeRangeBox() const { return m_cmbShiJian; }
    QString timeRange() const;
    QString travelDate() const; // yyyy-MM-dd
    // No day before `first` nor past the days on sale can be chosen, and the calendar shows the
    // days before it greyed.
    void setFirstDay(const QDate& first);

    // Said over the empty list, until the list is filled or cleared.
    void showNoTrains(const QString& text);
    // Widths that fit each column's caption and values; the train, its times and the seat
    // classes first.
    void fitColumns();
    QWidget* listView() const;
    // How much of the frame lies under the list: the rows of 席别 and the watch, and the margin.
    int heightBelowList() const;

    // The kinds of train the list shows; a row of another kind is hidden, and counted.
    QCheckBox* kindBox(TrainKind kind) const { return m_kindBoxes[int(kind)]; }
    // Row (1-based) is shown: its kind is ticked.
    bool rowShown(int row) const;
    int hiddenCount() const { return m_hidden; }

    void setQueryEnabled(bool enabled);
    QComboBox* seatBox() const { return m_cmbSeatType; }
    void focusSeatBox();

    // The watch row.
    int watchSeconds() const;
    bool watchTicked() const;
    // Ticks or unticks the box without it counting as a click.
    void setWatchTicked(bool ticked);
    void setWatchState(const QString& text, const QString& tip = QString());
    QString watchState() const;
    // The watched trains, one row each with its classes; the current row, -1 for none.
    void setWatchList(const QStringList& rows);
    int watchListCurrentRow() const;
    void setWatchListCurrentRow(int row);
    // The start time, in the service's clock, while its box is ticked.
    bool watchStartTicked() const;
    QDateTime watchStart() const;
    void setServerTime(const QString& text, const QString& tip);

    // Greyed while the order panel is open.
    void setFrameEnabled(bool enabled);
    bool frameEnabled() const;
    // What the window shows before its start-up touches it.
    void applyDesignState();

  signals:
    void queryTrainsClicked();
    void queryClicked();
    void orderClicked();
    void swapClicked();
    // A click on a row or its check box, or Space on the current row.
    void rowActivated(int row);
    // A kind unticked hid the checked row: what the traveller no longer sees is not booked.
    void checkedRowHidden();
    void watchClicked(bool checked);
    // 间隔(秒) changed.
    void watchSecondsChanged(int seconds);
    // 开售时间 ticked, unticked or changed.
    void watchStartChanged();
    void watchAddClicked();
    void watchRemoveClicked();
    void watchAddAllClicked();
    void watchUpClicked();
    void watchDownClicked();
    void alertTestClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildRouteRow(QLayout* frame);
    void buildKindRow(QLayout* frame);
    void applyKinds();
    void buildList(QLayout* frame);
    void buildBottomRow(QLayout* frame);
    void buildWatchRow(QLayout* frame);
    void onRowClicked(const QModelIndex& index);
    void trainsChanged();
    void greyPastDays(int year, int month);

    QGroupBox* m_fraCheCi;
    QLayout* m_bottomRow = nullptr;
    QLayout* m_watchRow = nullptr;
    QComboBox* m_cmbFrom;
    QComboBox* m_cmbFromCode;
    QComboBox* m_cmbTo;
    QComboBox* m_cmbToCode;
    ClickLabel* m_picSwitch;
    QDateEdit* m_dtpDate;
    QComboBox* m_cmbShiJian;
    QPushButton* m_cmdQueryCheCi;
    TrainListModel& m_trains;
    QTreeView* m_lstvCheCi;
    QLabel* m_lblNoTrains;
    QPushButton* m_cmdQuery;
    QPushButton* m_cmdOrder;
    QComboBox* m_cmbSeatType;
    QCheckBox* m_chkWatch;
    QSpinBox* m_spnWatchSeconds;
    QLabel* m_lblWatchState;
    QListWidget* m_lstWatchTrains;
    QPushButton* m_cmdWatchAdd;
    QPushButton* m_cmdWatchRemove;
    QPushButton* m_cmdWatchAddAll;
    QPushButton* m_cmdWatchUp;
    QPushButton* m_cmdWatchDown;
    QCheckBox* m_kindBoxes[kTrainKindCount] = {};
    QLabel* m_lblKindHidden = nullptr;
    int m_hidden = 0;
    QCheckBox* m_chkWatchStart;
    QDateTimeEdit* m_dteWatchStart;
    QPushButton* m_cmdAlertTest;
    QLabel* m_lblServerTime;
};
