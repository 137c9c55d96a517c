#include "order/PassengerPanel.h"

#include "core/Clock.h"
#include "core/Notice.h"
#include "core/Widgets.h"
#include "order/TravellerFile.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

using namespace ui;

namespace {
QString rowText(const Traveller& t) {
    return t.who.name + (t.account ? QStringLiteral("（本人）") : QString()) +
           QStringLiteral("  ") + MaskedNumber(t.who.cardNo);
}
} // namespace

PassengerPanel::PassengerPanel(QWidget* parent) : QGroupBox(QStringLiteral("乘车人"), parent) {
    setObjectName(QStringLiteral("fraPassengers"));
    setStyleSheet(QStringLiteral("QGroupBox#fraPassengers::title { color: rgb(0, 0, 192); }"));
    auto* grid = new QGridLayout(this);
    m_list = named(new QListWidget, "lstPassengers");
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_txtAddName = named(new QLineEdit, "txtAddName");
    m_txtAddCardNo = named(new QLineEdit, "txtAddCardNo");
    m_txtAddMobile = named(new QLineEdit, "txtAddMobile");
    m_txtAddName->setPlaceholderText(QStringLiteral("姓名"));
    m_txtAddCardNo->setPlaceholderText(QStringLiteral("身份证号码"));
    m_txtAddMobile->setPlaceholderText(QStringLiteral("手机号（可不填）"));
    m_txtAddCardNo->setMaxLength(18);
    m_txtAddMobile->setMaxLength(11);
    m_cmdAdd = named(new QPushButton(QStringLiteral("添加")), "cmdAddPassenger");
    m_cmdRemove = named(new QPushButton(QStringLiteral("删除")), "cmdRemovePassenger");
    // No row is current yet; updateRemoveButton enables it once a removable row is.
    m_cmdRemove->setEnabled(false);
    // The three boxes stacked beside the list, each wide enough for its hint, so that nothing
    // shows cut; the list takes the rest.
    int boxWidth = 0;
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile})
        boxWidth = std::max(boxWidth, box->fontMetrics().horizontalAdvance(box->placeholderText()));
    boxWidth += 16;
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile})
        box->setMinimumWidth(boxWidth);
    // The list spans all three rows of boxes, and its column alone stretches.
    grid->addWidget(m_list, 0, 0, 3, 1);
    grid->addWidget(m_txtAddName, 0, 1);
    grid->addWidget(m_txtAddCardNo, 1, 1);
    grid->addWidget(m_txtAddMobile, 2, 1);
    grid->addWidget(m_cmdAdd, 0, 2);
    grid->addWidget(m_cmdRemove, 2, 2);
    grid->setColumnStretch(0, 1);
    // Caps the list at about four lines of text; further rows are reached by scrolling.
    m_list->setMaximumHeight(m_list->fontMetrics().height() * 4 + 8);

    connect(m_cmdAdd, &QPushButton::clicked, this, &PassengerPanel::cmdAddPassenger_Click);
    connect(m_cmdRemove, &QPushButton::clicked, this, &PassengerPanel::cmdRemovePassenger_Click);
    // Enter in any box goes through the button's click, so it takes the same path as pressing it.
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile})
        connect(box, &QLineEdit::returnPressed, m_cmdAdd, &QPushButton::click);
    connect(m_list, &QListWidget::itemChanged, this, &PassengerPanel::onItemChanged);
    connect(m_list, &QListWidget::currentRowChanged, this, &PassengerPanel::updateRemoveButton);
}

void PassengerPanel::LoadKept(const QString& path) {
    m_path = path;
    const TravellerLoad load = LoadTravellers(path, Today());
    m_fileUsable = !load.damaged || !load.setAsidePath.isEmpty();
    for (const Passenger& p : load.travellers)
        addRow({p, false}, false);
    if (load.notRegular)
        ShowNotice(window(),
                   load.setAsidePath.isEmpty()
                       ? QStringLiteral(
                             "乘车人文件不是普通文件，未能读取，也无法移开，本次运行不会改写它：") +
                             path
                       : QStringLiteral(
                             "乘车人文件不是普通文件（符号链接、管道或设备），未读取，已移到：") +
                             load.setAsidePath);
    else if (load.damaged && !load.setAsidePath.isEmpty())
        ShowNotice(window(),
                   QStringLiteral("乘车人文件已损坏，未能读取，已另存为：") + load.setAsidePath);
    else if (load.damaged)
        ShowNotice(window(),
                   QStringLiteral("乘车人文件已损坏，未能读取，也无法移开，本次运行不会改写它：") +
                       path);
}

void PassengerPanel::setAccountPassenger(const Passenger& p) {
    const Traveller account{p, true};
    if (hasAccountRow()) {
        m_rows[0] = account;
        const QSignalBlocker blocker(m_list);
        m_list->item(0)->setText(rowText(account));
        return;
    }
    m_rows.prepend(account);
    auto* item = new QListWidgetItem(rowText(account));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    const bool room = m_accountTick && tickedCount() < kMaxTravellers;
    {
        const QSignalBlocker blocker(m_list);
        item->setCheckState(room ? Qt::Checked : Qt::Unchecked);
        m_list->insertItem(0, item);
    }
    updateRemoveButton();
    emit ticksChanged();
}

QList<Traveller> PassengerPanel::ticked() const {
    QList<Traveller> out;
    for (int row = 0; row < m_list->count(); ++row) {
        // The tick lives only in the list item; m_rows supplies the data at the same index.
        if (m_list->item(row)->checkState() == Qt::Checked)
            out.append(m_rows.at(row));
    }
    return out;
}

void PassengerPanel::cmdAddPassenger_Click() {
    const Passenger p{m_txtAddName->text().trimmed(),
                      NormalisedIdentityNumber(m_txtAddCardNo->text()),
                      m_txtAddMobile->text().trimmed()};
    QList<QString> known;
    for (const Traveller& t : m_rows)
        known.append(t.who.cardNo);
    const QString problem = TravellerProblem(p, known, Today());
    if (!problem.isEmpty()) {
        ShowNotice(window(), problem);
        return;
    }
    addRow({p, false}, tickedCount() < kMaxTravellers);
    if (!save()) {
        // What cannot be kept is not listed either: the list shows what the file holds.
        delete m_list->takeItem(m_list->count() - 1);
        m_rows.removeLast();
        return;
    }
    emit ticksChanged();
    m_txtAddName->clear();
    m_txtAddCardNo->clear();
    m_txtAddMobile->clear();
    m_txtAddName->setFocus();
}

void PassengerPanel::cmdRemovePassenger_Click() {
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).account)
        return;
    const Traveller removed = m_rows.takeAt(row);
    QListWidgetItem* item = m_list->takeItem(row);
    if (!save()) {
        m_rows.insert(row, removed);
        m_list->insertItem(row, item);
        m_list->setCurrentRow(row);
        return;
    }
    delete item;
    updateRemoveButton();
    emit ticksChanged();
}

void PassengerPanel::addRow(const Traveller& t, bool tick) {
    m_rows.append(t);
    auto* item = new QListWidgetItem(rowText(t));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    const QSignalBlocker blocker(m_list);
    item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    m_list->addItem(item);
}

void PassengerPanel::onItemChanged(QListWidgetItem* item) {
    if (m_filling)
        return;
    if (item->checkState() != Qt::Checked || tickedCount() <= kMaxTravellers) {
        if (hasAccountRow() && m_list->item(0) == item)
            m_accountTick = item->checkState() == Qt::Checked;
        emit ticksChanged();
        return;
    }
    m_filling = true;
    item->setCheckState(Qt::Unchecked);
    m_filling = false;
    ShowNotice(window(), QStringLiteral("一张订单最多%1位乘客！").arg(kMaxTravellers));
}

void PassengerPanel::updateRemoveButton() {
    // currentRow() is -1 when no row is current, which disables the button.
    const int row = m_list->currentRow();
    m_cmdRemove->setEnabled(row >= 0 && row < m_rows.size() && !m_rows.at(row).account);
}

bool PassengerPanel::save() {
    QString error;
    if (!m_writable) {
        ShowNotice(window(), m_notWritable);
        return false;
    }
    if (!m_fileUsable) {
        ShowNotice(window(), QStringLiteral("乘车人文件已损坏且无法移开，未保存：") + m_path);
        return false;
    }
    QList<Passenger> kept;
    for (const Traveller& t : m_rows) {
        if (!t.account)
            kept.append(t.who);
    }
    if (!SaveTravellers(m_path, kept, &error)) {
        ShowNotice(window(),
                   QStringLiteral("乘车人文件无法写入：") + m_path + QLatin1Char('\n') + error);
        return false;
    }
    return true;
}

int PassengerPanel::tickedCount() const {
    int count = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->checkState() == Qt::Checked)
            ++count;
    }
    return count;
}

// Looking at the first row is enough, because setAccountPassenger only ever puts the account's
// passenger at index 0.
bool PassengerPanel::hasAccountRow() const {
    return !m_rows.isEmpty() && m_rows.first().account;
}

QStringList PassengerPanel::tickedNumbers() const {
    QStringList out;
    for (int row = 0; row < m_list->count(); ++row) {
        if (!m_rows.at(row).account && m_list->item(row)->checkState() == Qt::Checked)
            out << m_rows.at(row).who.cardNo;
    }
    return out;
}

bool PassengerPanel::accountTicked() const {
    return m_accountTick;
}

void PassengerPanel::restoreTicks(const QStringList& numbers, bool accountTicked) {
    m_accountTick = accountTicked;
    const QSignalBlocker blocker(m_list);
    int count = tickedCount();
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_rows.at(row).account)
            continue;
        const bool tick = numbers.contains(m_rows.at(row).who.cardNo) && count < kMaxTravellers;
        if (tick && m_list->item(row)->checkState() != Qt::Checked)
            ++count;
        m_list->item(row)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    }
}

void PassengerPanel::setWritable(bool writable, const QString& why) {
    m_writable = writable;
    m_notWritable = why;
}
