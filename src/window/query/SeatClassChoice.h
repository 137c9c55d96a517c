#pragma once

#include <QObject>
#include <QString>

class TrainPanel;
class TrainListModel;

// Keeps 席别 (cmbSeatType) to the classes of the checked train as its seat cells last read, and
// the train list's chosen class to what the box shows.
class SeatClassChoice : public QObject {
    Q_OBJECT
  public:
    SeatClassChoice(TrainPanel& panel, TrainListModel& trains, QObject* parent = nullptr);

    // Refills the box from the row's cells; a class already chosen stays chosen while offered.
    void FillFromRow(int row);
    void Clear();
    void focus();

    // The chosen class, empty when none.
    QString chosenName() const;
    QString chosenCode() const;
    QString chosenCell() const;
    // Chooses the class of that name; false when the box does not list it.
    bool choose(const QString& name);
    // The class shown is the train's default, put there by the window; false once chosen.
    bool isPreselected() const;

  private:
    void boxChanged();

    TrainPanel& m_panel;
    TrainListModel& m_trains;
};
