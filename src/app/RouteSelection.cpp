#include "app/RouteSelection.h"

#include "app/StationFile.h"
#include "core/BookingContext.h"
#include "core/Log.h"
#include "core/MainUi.h"

#include <QSignalBlocker>
#include <QStringListModel>

namespace {
// A list that two boxes share is filled once.
void appendStations(QComboBox* box, const QStringList& items,
                    QList<const QAbstractItemModel*>& filled) {
    // Compared by model and not by box: when both name boxes show one model, a second append would
    // list each station twice.
    if (filled.contains(box->model()))
        return;
    filled << box->model();
    if (auto* list = qobject_cast<QStringListModel*>(box->model()))
        list->setStringList(list->stringList() + items); // one reset, not an item per station
    else
        box->addItems(items);
}
} // namespace

RouteSelection::RouteSelection(MainUi& ui, BookingContext& context, RunState& run, QObject* parent)
    : QObject(parent), m_ui(ui), m_context(context), m_run(run) {}

bool RouteSelection::LoadStations(QComboBox* fromNames, QComboBox* fromCodes, QComboBox* toNames,
                                  QComboBox* toCodes, QString* error) {
    const QString text = ReadTextFile(m_run.StationFilePath, error);
    if (text.isEmpty())
        return false;
    const StationRecords records = ParseStationRecords(text);
    // Filling a list must not count as a choice: the start-up makes the first choice itself.
    const QSignalBlocker b1(fromNames), b2(fromCodes), b3(toNames), b4(toCodes);
    const QString fromText = fromNames->currentText();
    const QString toText = toNames->currentText();
    QStringList names = records.names;
    QStringList codes = records.codes;
    if (records.ok) {
        names << QStringLiteral("郑州东");
        codes << QStringLiteral("ZAF");
    }
    QList<const QAbstractItemModel*> filled;
    appendStations(fromNames, names, filled);
    appendStations(fromCodes, codes, filled);
    appendStations(toNames, names, filled);
    appendStations(toCodes, codes, filled);
    for (QComboBox* box : {fromNames, fromCodes, toNames, toCodes})
        box->setCurrentIndex(-1);
    fromNames->setEditText(fromText);
    toNames->setEditText(toText);
    if (!records.ok) {
        WriteLog(QStringLiteral("加载地区"), records.error);
        return false;
    }
    return true;
}

void RouteSelection::cmbFrom_Click() {
    const QSignalBlocker blocker(m_ui.cmbFromCode);
    m_ui.cmbFromCode->setCurrentIndex(m_ui.cmbFrom->currentIndex());
    m_context.From_Station_TeleCodeName = m_ui.cmbFrom->currentText();
    m_context.From_Station_TeleCode = m_ui.cmbFromCode->currentText();
}

void RouteSelection::cmbTo_Click() {
    if (m_ui.cmbTo->currentIndex() == m_ui.cmbFrom->currentIndex() &&
        m_ui.cmbTo->currentIndex() >= 0) {
        // Clearing is itself a change of selection and runs this handling again.
        m_ui.cmbTo->setCurrentIndex(-1);
        return;
    }
    const QSignalBlocker blocker(m_ui.cmbToCode);
    m_ui.cmbToCode->setCurrentIndex(m_ui.cmbTo->currentIndex());
    m_context.To_Station_TeleCodeName = m_ui.cmbTo->currentText();
    m_context.To_Station_TeleCode = m_ui.cmbToCode->currentText();
}

void RouteSelection::picSwitch_Click() {
    const int from = m_ui.cmbFrom->currentIndex();
    const int to = m_ui.cmbTo->currentIndex();
    m_ui.cmbFrom->setCurrentIndex(to);
    m_ui.cmbTo->setCurrentIndex(from);
}

void RouteSelection::dtpDate_Change() {
    m_context.TrainDate = m_ui.dtpDate->date().toString(QStringLiteral("yyyy-MM-dd"));
}
