#include "window/query/RouteSelection.h"

#include "base/core/Log.h"
#include "base/query/StationFile.h"
#include "window/query/TrainPanel.h"
#include "window/ui/Notice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringListModel>

namespace {
constexpr int kMostMatches = 30;

// A list that two boxes share is filled once.
void appendStations(QComboBox* box, const QStringList& items,
                    QList<const QAbstractItemModel*>& filled) {
    if (filled.contains(box->model()))
        return;
    filled << box->model();
    if (auto* list = qobject_cast<QStringListModel*>(box->model()))
        list->setStringList(list->stringList() + items); // one reset, not an item per station
    else
        box->addItems(items);
}
} // namespace

RouteSelection::RouteSelection(TrainPanel& panel, QObject* parent)
    : QObject(parent), m_panel(panel) {
    for (QComboBox* names : {m_panel.fromBox(), m_panel.toBox()}) {
        names->installEventFilter(this);
        QLineEdit* edit = names->lineEdit();
        if (!edit)
            continue;
        // Return, Tab and the focus leaving all end the editing.
        connect(edit, &QLineEdit::editingFinished, this, [this, names] { ChooseTypedName(names); });
        // The matches are computed here, not by the completer's own prefix filter, so that
        // pinyin and initials find Chinese names.
        auto* completer = new QCompleter(new QStringListModel(this), this);
        completer->setObjectName(names->objectName() + QStringLiteral("Matches"));
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer->setWidget(edit);
        completer->popup()->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, names, completer](const QString& typed) {
            offerMatches(names, completer, typed);
        });
        connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
                [this, names](const QString& name) {
                    names->setEditText(name);
                    ChooseTypedName(names);
                });
    }
    connect(m_panel.fromBox(), &QComboBox::currentIndexChanged, this,
            &RouteSelection::cmbFrom_Click);
    connect(m_panel.toBox(), &QComboBox::currentIndexChanged, this, &RouteSelection::cmbTo_Click);
    connect(&m_panel, &TrainPanel::swapClicked, this, &RouteSelection::picSwitch_Click);
    connect(m_panel.dateBox(), &QDateEdit::dateChanged, this, &RouteSelection::dtpDate_Change);
}

bool RouteSelection::LoadStations(const QString& stationFile, QComboBox* fromNames,
                                  QComboBox* fromCodes, QComboBox* toNames, QComboBox* toCodes,
                                  QString* error) {
    const QString text = ReadTextFile(stationFile, error);
    if (text.isEmpty())
        return false;
    const StationRecords records = ParseStationRecords(text);
    // Filling a list must not count as a choice: the start-up makes the first choice itself.
    const QSignalBlocker b1(fromNames), b2(fromCodes), b3(toNames), b4(toCodes);
    const QString fromText = fromNames->currentText();
    const QString toText = toNames->currentText();
    QStringList names = records.names;
    QStringList codes = records.codes;
    m_keys = {records.names, records.pinyins, records.initials};
    if (records.ok) {
        names << QStringLiteral("郑州东");
        codes << QStringLiteral("ZAF");
        m_keys.names << names.last();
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
    const QSignalBlocker blocker(m_panel.fromCodeBox());
    m_panel.fromCodeBox()->setCurrentIndex(m_panel.fromBox()->currentIndex());
    emit routeChosen(route());
}

void RouteSelection::cmbTo_Click() {
    if (m_panel.toBox()->currentIndex() == m_panel.fromBox()->currentIndex() &&
        m_panel.toBox()->currentIndex() >= 0) {
        // Clearing is itself a change of selection and runs this handling again.
        m_panel.toBox()->setCurrentIndex(-1);
        return;
    }
    const QSignalBlocker blocker(m_panel.toCodeBox());
    m_panel.toCodeBox()->setCurrentIndex(m_panel.toBox()->currentIndex());
    emit routeChosen(route());
}

void RouteSelection::picSwitch_Click() {
    const int from = m_panel.fromBox()->currentIndex();
    const int to = m_panel.toBox()->currentIndex();
    m_panel.fromBox()->setCurrentIndex(to);
    m_panel.toBox()->setCurrentIndex(from);
}

void RouteSelection::dtpDate_Change() {
    emit routeChosen(route());
}

RouteChoice RouteSelection::route() const {
    return {m_panel.travelDate(), m_panel.fromBox()->currentText(),
            m_panel.fromCodeBox()->currentText(), m_panel.toBox()->currentText(),
            m_panel.toCodeBox()->currentText()};
}

bool RouteSelection::ChooseTypedName(QComboBox* box) {
    const QString text = box->currentText();
    const int current = box->currentIndex();
    // A name listed twice keeps the position already chosen.
    if (current >= 0 && box->itemText(current) == text)
        return true;
    int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0)
        at = UniqueStation(m_keys, text);
    if (text.isEmpty() || at < 0 || at >= box->count())
        return false;
    if (at == current)
        box->setEditText(box->itemText(at)); // pinyin typed over the station already chosen
    else
        box->setCurrentIndex(at); // the selection handling runs, same-station rule included
    return true;
}

void RouteSelection::offerMatches(QComboBox* box, QCompleter* completer, const QString& typed) {
    QStringList names;
    for (int at : MatchStations(m_keys, typed.trimmed(), kMostMatches))
        names << box->itemText(at);
    static_cast<QStringListModel*>(completer->model())->setStringList(names);
    // A whole name with nothing longer to choose needs no list, which would take the next click.
    if (names.isEmpty() || names == QStringList{typed.trimmed()})
        completer->popup()->hide();
    else
        completer->complete();
}

bool RouteSelection::RouteReady() {
    const struct {
        QComboBox* box;
        const char16_t* notice;
    } sides[] = {
        {m_panel.fromBox(), u"出发站不在车站列表中，请从列表中选择！"},
        {m_panel.toBox(), u"到达站不在车站列表中，请从列表中选择！"},
    };
    for (const auto& side : sides) {
        // The destination rule may have emptied the box just now.
        if (ChooseTypedName(side.box) && !side.box->currentText().isEmpty())
            continue;
        ShowNotice(side.box->window(), QString::fromUtf16(side.notice));
        side.box->setFocus();
        if (QLineEdit* edit = side.box->lineEdit())
            edit->selectAll();
        return false;
    }
    return true;
}

bool RouteSelection::eventFilter(QObject* watched, QEvent* event) {
    for (QCompleter* completer : findChildren<QCompleter*>(Qt::FindDirectChildrenOnly)) {
        if (completer->popup() != watched || event->type() != QEvent::KeyPress)
            continue;
        // Return with no match picked ends the editing as it does without the list (the typed
        // text is chosen, 查询车次 runs); the completer alone would swallow it.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !completer->popup()->currentIndex().isValid()) {
            completer->popup()->hide();
            QCoreApplication::sendEvent(completer->widget(), event);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress ||
        (watched != m_panel.fromBox() && watched != m_panel.toBox()))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return QObject::eventFilter(watched, event);
    int step = 0;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_PageUp)
        step = -1;
    else if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)
        step = 1;
    if (step == 0)
        return QObject::eventFilter(watched, event);
    auto* box = static_cast<QComboBox*>(watched);
    const QComboBox* other = box == m_panel.fromBox() ? m_panel.toBox() : m_panel.fromBox();
    int next = box->currentIndex() < 0 && step < 0 ? -1 : box->currentIndex() + step;
    if (next >= 0 && next == other->currentIndex())
        next += step;
    if (next >= 0 && next < box->count())
        box->setCurrentIndex(next);
    return true;
}
