#include "window/query/SeatClassChoice.h"

#include "base/query/SeatClass.h"
#include "base/query/TrainListModel.h"
#include "window/query/TrainPanel.h"

#include <QComboBox>

#include <QSignalBlocker>

namespace {
constexpr int kCodeRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kCellRole = Qt::UserRole + 2;

SeatChoice shownChoice(const QComboBox* box) {
    return {box->currentData(kNameRole).toString(), box->currentData(kCellRole).toString(),
            box->currentData(kCodeRole).toString()};
}
} // namespace

SeatClassChoice::SeatClassChoice(TrainPanel& panel, TrainListModel& trains, QObject* parent)
    : QObject(parent), m_panel(panel), m_trains(trains) {
    // The box is filled with its signals blocked: a change seen here is a choice.
    connect(m_panel.seatBox(), &QComboBox::currentIndexChanged, this, &SeatClassChoice::boxChanged);
    // Picked again by hand, the shown class is chosen too.
    connect(m_panel.seatBox(), &QComboBox::activated, this, &SeatClassChoice::boxChanged);
    // A class the watch chose shows in the box.
    connect(&m_trains, &TrainListModel::chosenClassChanged, this, [this] {
        QComboBox* box = m_panel.seatBox();
        const QString name = m_trains.chosenClass().name;
        if (name.isEmpty() || box->currentData(kNameRole).toString() == name)
            return;
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(box->findData(name, kNameRole));
    });
}

void SeatClassChoice::boxChanged() {
    m_trains.chooseClass(shownChoice(m_panel.seatBox()));
}

void SeatClassChoice::FillFromRow(int row) {
    // A row that is gone offers no class: the box ends empty, nothing chosen.
    const QList<SeatChoice> choices = m_trains.classes(row);
    const QString kept = chosenName();
    bool preselected = false;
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
            preselected = selected >= 0;
        } else {
            preselected = m_trains.classPreselected();
        }
        box->setCurrentIndex(selected);
    }
    m_trains.setChosenClass(shownChoice(box), preselected);
}

void SeatClassChoice::Clear() {
    const QSignalBlocker blocker(m_panel.seatBox());
    m_panel.seatBox()->clear();
    m_trains.setChosenClass({}, false);
}

void SeatClassChoice::focus() {
    m_panel.focusSeatBox();
}

QString SeatClassChoice::chosenName() const {
    return m_trains.chosenClass().name;
}

QString SeatClassChoice::chosenCode() const {
    return m_trains.chosenClass().code;
}

QString SeatClassChoice::chosenCell() const {
    return m_trains.chosenClass().cell;
}

bool SeatClassChoice::isPreselected() const {
    return m_trains.classPreselected();
}

bool SeatClassChoice::choose(const QString& name) {
    QComboBox* box = m_panel.seatBox();
    const int index = box->findData(name, kNameRole);
    if (index >= 0)
        box->setCurrentIndex(index);
    return index >= 0;
}
