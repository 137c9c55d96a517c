#pragma once

#include "base/query/SeatClass.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

struct TrainRow;

// The trains of one route and date as the list shows them: what the service sent for each cell,
// the one checked row, and the class chosen for it. Rows are 1-based in the calls below, as the
// flows count them; 0 is no row.
class TrainListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // What the service sent, byte for byte; DisplayRole shows it with hidden characters visible.
    static constexpr int ReceivedRole = Qt::UserRole + 2;
    // A key no later list gives again, so that an answer can tell its row is still shown.
    static constexpr int RowKeyRole = Qt::UserRole + 1;
    // True on the row of the train a watch asks now: shown, never checked by it.
    static constexpr int AskedRole = Qt::UserRole + 3;

    explicit TrainListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The caption; UserRole gives the column's key.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Never checkable by the view: the flows keep exactly one row checked.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void clear();
    // The list of a new answer, in one reset: nothing checked; keys[i] is row i's key.
    void setTrains(const QVector<TrainRow>& rows, const QStringList& keys);
    int trainCount() const { return int(m_rows.size()); }
    int checkedRow() const { return m_checked; }
    void checkOnly(int row);
    // The row of the train a watch asks now, 0 for none.
    void setAskedRow(int row);
    int askedRow() const { return m_asked; }
    QString rowKey(int row) const;
    QString cellText(int row, int column) const;
    QStringList rowTexts(int row) const;
    // Writes a remaining-ticket answer's cells from 历时 on; false when the row is gone.
    bool setSeatCells(int row, const QStringList& cells);
    // The row showing this train, 0 for none.
    int rowOf(const QString& trainCode, const QString& trainNo) const;
    // The classes the row's cells offer, in column order.
    QList<SeatChoice> classes(int row) const;

    // The class chosen for the checked train; empty name for none. `preselected`: put there as
    // the train's default, not by the traveller.
    const SeatChoice& chosenClass() const { return m_chosen; }
    bool classPreselected() const { return m_preselected; }
    void setChosenClass(const SeatChoice& choice, bool preselected);
    // Chosen by the traveller or the watch, not put there by a refill.
    void chooseClass(const SeatChoice& choice);
    // The checked row's class of that name; false when the row offers none so named.
    bool chooseClass(const QString& name);

  signals:
    void checkedRowChanged(int row);
    void chosenClassChanged();
    // A class was chosen (see chooseClass).
    void classChosen();

  private:
    struct Row {
        QString key;
        QStringList cells; // as received, one per column
    };
    QList<Row> m_rows;
    int m_checked = 0;
    int m_asked = 0;
    SeatChoice m_chosen;
    bool m_preselected = false;
};
