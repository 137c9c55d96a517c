#include "base/query/TrainListModel.h"

#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
#include "base/text/TextHelpers.h"

#include <utility>

TrainListModel::TrainListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TrainListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TrainListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column::Count;
}

QVariant TrainListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= column::Count)
        return {};
    const Row& row = m_rows.at(index.row());
    const QString& received = row.cells.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return ShownText(received);
    case ReceivedRole:
        return received;
    case RowKeyRole:
        return row.key;
    case AskedRole:
        return index.row() + 1 == m_asked;
    case Qt::ToolTipRole:
        if (index.row() + 1 == m_asked)
            return QStringLiteral("自动查询正在查询此车次");
        return {};
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return index.row() + 1 == m_checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

QVariant TrainListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= column::Count)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kTrainColumns[section].caption);
    if (role == Qt::UserRole)
        return QString::fromLatin1(kTrainColumns[section].key);
    return {};
}

Qt::ItemFlags TrainListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TrainListModel::clear() {
    setTrains({}, {});
}

void TrainListModel::setTrains(const QVector<TrainRow>& trains, const QStringList& keys) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(trains.size());
    m_checked = 0;
    m_asked = 0;
    for (qsizetype i = 0; i < trains.size(); ++i) {
        const TrainRow& train = trains.at(i);
        Row row{keys.value(i), QStringList(column::Count)};
        row.cells[0] = train.id;
        row.cells[1] = train.startStation;
        row.cells[2] = train.endStation;
        row.cells[3] = train.startTime;
        row.cells[4] = train.endTime;
        row.cells[column::TrainCode] = train.trainCode;
        row.cells[column::TrainNo] = train.trainNo;
        m_rows.append(std::move(row));
    }
    endResetModel();
}

void TrainListModel::checkOnly(int row) {
    const int checked = row >= 1 && row <= m_rows.size() ? row : 0;
    if (checked == m_checked)
        return;
    const int before = m_checked;
    m_checked = checked;
    for (int changed : {before, checked}) {
        if (changed > 0) {
            const QModelIndex box = index(changed - 1, 0);
            emit dataChanged(box, box, {Qt::CheckStateRole});
        }
    }
    emit checkedRowChanged(m_checked);
}

QString TrainListModel::rowKey(int row) const {
    return row >= 1 && row <= m_rows.size() ? m_rows.at(row - 1).key : QString();
}

QString TrainListModel::cellText(int row, int column) const {
    if (row < 1 || row > m_rows.size() || column < 0 || column >= column::Count)
        return {};
    return m_rows.at(row - 1).cells.at(column);
}

QStringList TrainListModel::rowTexts(int row) const {
    return row >= 1 && row <= m_rows.size() ? m_rows.at(row - 1).cells : QStringList();
}

bool TrainListModel::setSeatCells(int row, const QStringList& cells) {
    if (row < 1 || row > m_rows.size())
        return false;
    QStringList& shown = m_rows[row - 1].cells;
    for (qsizetype i = 0; i < cells.size() && column::FirstCell + i < column::Count; ++i)
        shown[column::FirstCell + i] = cells.at(i);
    emit dataChanged(index(row - 1, column::FirstCell), index(row - 1, column::Count - 1),
                     {Qt::DisplayRole, ReceivedRole});
    return true;
}

int TrainListModel::rowOf(const QString& trainCode, const QString& trainNo) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QStringList& cells = m_rows.at(i).cells;
        if (cells.at(column::TrainNo) == trainNo && cells.at(column::TrainCode) == trainCode)
            return int(i) + 1;
    }
    return 0;
}

QList<SeatChoice> TrainListModel::classes(int row) const {
    const QStringList texts = rowTexts(row);
    return texts.isEmpty() ? QList<SeatChoice>() : SeatChoices(texts);
}

void TrainListModel::setChosenClass(const SeatChoice& choice, bool preselected) {
    const bool same = choice.name == m_chosen.name && choice.code == m_chosen.code &&
                      choice.cell == m_chosen.cell && preselected == m_preselected;
    m_chosen = choice;
    m_preselected = preselected;
    if (!same)
        emit chosenClassChanged();
}

void TrainListModel::chooseClass(const SeatChoice& choice) {
    setChosenClass(choice, false);
    emit classChosen();
}

bool TrainListModel::chooseClass(const QString& name) {
    for (const SeatChoice& choice : classes(m_checked)) {
        if (choice.name != name)
            continue;
        if (m_chosen.name != name)
            chooseClass(choice);
        return true;
    }
    return false;
}

void TrainListModel::setAskedRow(int row) {
    const int before = std::exchange(m_asked, row >= 1 && row <= trainCount() ? row : 0);
    for (const int changed : {before, m_asked}) {
        if (changed > 0)
            emit dataChanged(index(changed - 1, 0), index(changed - 1, column::Count - 1),
                             {AskedRole, Qt::ToolTipRole});
    }
}
