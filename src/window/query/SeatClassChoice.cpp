#include "window/query/SeatClassChoice.h"

#include "base/order/SeatClass.h"
#include "window/query/TrainPanel.h"

#include <QComboBox>

#include <QSignalBlocker>

namespace {
constexpr int kCodeRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kCellRole = Qt::UserRole + 2;
} // namespace

SeatClassChoice::SeatClassChoice(TrainPanel& panel, QObject* parent)
    : QObject(parent), m_panel(panel) {
    // The box is filled with its signals blocked: a change seen here is a choice.
    connect(m_panel.seatBox(), &QComboBox::currentIndexChanged, this,
            [this] { m_preselected = false; });
    // Picked again by hand, the shown class is chosen too.
    connect(m_panel.seatBox(), &QComboBox::activated, this, [this] { m_preselected = false; });
}

void SeatClassChoice::FillFromRow(int row) {
    const QStringList texts = m_panel.rowTexts(row);
    if (texts.isEmpty()) {
        Clear();
        return;
    }
    const QList<SeatChoice> choices = SeatChoices(texts);
    const QString kept = chosenName();
    QComboBox* box = m_panel.seatBox();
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
        if (selected < 0) {
            selected = PreselectedSeatChoice(choices);
            m_preselected = selected >= 0;
        }
        box->setCurrentIndex(selected);
    }
}

void SeatClassChoice::Clear() {
    const QSignalBlocker blocker(m_panel.seatBox());
    m_panel.seatBox()->clear();
    m_preselected = false;
}

void SeatClassChoice::focus() {
    m_panel.focusSeatBox();
}

QString SeatClassChoice::chosenName() const {
    return m_panel.seatBox()->currentData(kNameRole).toString();
}

QString SeatClassChoice::chosenCode() const {
    return m_panel.seatBox()->currentData(kCodeRole).toString();
}

QString SeatClassChoice::chosenCell() const {
    return m_panel.seatBox()->currentData(kCellRole).toString();
}

bool SeatClassChoice::choose(const QString& name) {
    QComboBox* box = m_panel.seatBox();
    const int index = box->findData(name, kNameRole);
    if (index >= 0)
        box->setCurrentIndex(index);
    return index >= 0;
}
