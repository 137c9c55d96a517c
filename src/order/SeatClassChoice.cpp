#include "order/SeatClassChoice.h"

#include "core/MainUi.h"
#include "order/SeatClass.h"

#include <QSignalBlocker>

namespace {
constexpr int kCodeRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kCellRole = Qt::UserRole + 2;
} // namespace

SeatClassChoice::SeatClassChoice(MainUi& ui, QObject* parent) : QObject(parent), m_ui(ui) {}

void SeatClassChoice::FillFromRow(int row) {
    QTreeWidgetItem* item = m_ui.lstvCheCi->topLevelItem(row - 1);
    if (!item) {
        Clear();
        return;
    }
    QStringList texts;
    for (int column = 0; column < m_ui.lstvCheCi->columnCount(); ++column)
        texts << item->text(column);
    const QList<SeatChoice> choices = SeatChoices(texts);
    const QString kept = chosenName();
    QComboBox* box = m_ui.cmbSeatType;
    {
        const QSignalBlocker blocker(box);
        box->clear();
        int selected = -1;
        for (qsizetype i = 0; i < choices.size(); ++i) {
            const SeatChoice& choice = choices.at(i);
            box->addItem(choice.label());
            box->setItemData(int(i), choice.code, kCodeRole);
            box->setItemData(int(i), choice.name, kNameRole);
            box->setItemData(int(i), choice.cell, kCellRole);
            if (!kept.isEmpty() && choice.name == kept)
                selected = int(i);
        }
        if (selected < 0)
            selected = PreselectedSeatChoice(choices);
        box->setCurrentIndex(selected);
    }
    emit choicesChanged();
}

void SeatClassChoice::Clear() {
    {
        const QSignalBlocker blocker(m_ui.cmbSeatType);
        m_ui.cmbSeatType->clear();
    }
    emit choicesChanged();
}

QString SeatClassChoice::chosenName() const {
    return m_ui.cmbSeatType->currentData(kNameRole).toString();
}

QString SeatClassChoice::chosenCode() const {
    return m_ui.cmbSeatType->currentData(kCodeRole).toString();
}

QString SeatClassChoice::chosenCell() const {
    return m_ui.cmbSeatType->currentData(kCellRole).toString();
}

bool SeatClassChoice::chooseFirstWithSeats() {
    QComboBox* box = m_ui.cmbSeatType;
    for (int i = 0; i < box->count(); ++i) {
        if (SeatCellHasSeats(box->itemData(i, kCellRole).toString())) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}
