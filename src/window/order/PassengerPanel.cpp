/*
 * Keeps the travellers offered for an order and which of them are ticked, with the form that adds,
 * removes and re-fares them. Row i of the list widget stands for m_rows[i]: the widget holds the
 * tick, m_rows the traveller, so an insert or removal must be made in both. An addition or removal
 * goes through save() and is undone when the file cannot be written. Code that changes rows itself
 * blocks the list's signals and announces ticksChanged where needed. LoadKept must come before
 * restoreTicks, which looks for its keys among the loaded rows, and restoreTicks before
 * setAccountPassenger, which applies the account's remembered tick.
 */
#include "window/order/PassengerPanel.h"

#include "base/core/Clock.h"
#include "base/order/TravellerFile.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/ui/Widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

using namespace ui;

namespace {
// The whole name and the number's last four characters: enough to tell the rows apart in a
// narrow list. The tooltip has the number as long as it is.
QString rowText(const Traveller& t) {
    // A number ending in 2160 shows as " …2160"; right(4) gives the whole number when it has fewer
    // than four characters.
    return t.who.name + KindsShown(t.who, t.account) + QStringLiteral(" …") + t.who.cardNo.right(4);
}

// How the paper is named where its number is shown.
QString paperWord(CardKind card) {
    // Second-generation identity cards get the short everyday word; other papers keep the name
    // CardKindName gives them.
    return card == CardKind::SecondGenerationId ? QStringLiteral("身份证") : CardKindName(card);
}

// Shared by the constructor, which measures it, and onCardTypeChanged, which shows it, so that the
// box is wide enough for the text it gets.
const QString kChildPaperHint = QStringLiteral("可用成人的证件号");

// Both numbers pass through MaskedNumber before they are shown, and the mobile line is left out
// when there is no mobile number.
QString rowTip(const Traveller& t) {
    QString tip = t.who.name + QStringLiteral("\n乘客类型：") + TicketKindName(t.who.ticket) +
                  QLatin1Char('\n') + paperWord(t.who.card) + QStringLiteral("：") +
                  MaskedNumber(t.who.cardNo);
    if (!t.who.mobile.isEmpty())
        tip += QStringLiteral("\n手机号：") + MaskedNumber(t.who.mobile);
    return tip;
}

} // namespace

PassengerPanel::PassengerPanel(QWidget* parent) : QGroupBox(QStringLiteral("乘车人"), parent) {
    // The style sheet below selects the title by this object name; renaming one without the other
    // loses the colour.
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
    m_txtAddMobile->setMaxLength(11);
    m_cmbAddTicketType = named(new QComboBox, "cmbAddTicketType");
    // The enum value travels as the item's data and is cast back wherever the choice is read, so
    // the order and wording of the entries can change without touching the readers.
    for (const TicketKind kind : AllTicketKinds())
        m_cmbAddTicketType->addItem(TicketKindName(kind), int(kind));
    m_cmbAddTicketType->setToolTip(QStringLiteral("乘客类型"));
    m_cmbAddCardType = named(new QComboBox, "cmbAddCardType");
    for (const CardKind kind : AllCardKinds())
        m_cmbAddCardType->addItem(CardKindName(kind), int(kind));
    m_cmbAddCardType->setToolTip(QStringLiteral("证件类型"));
    m_cmbOwnTicketType = named(new QComboBox, "cmbOwnTicketType");
    for (const TicketKind kind : AllTicketKinds())
        m_cmbOwnTicketType->addItem(TicketKindName(kind), int(kind));
    m_cmbOwnTicketType->setToolTip(QStringLiteral("本人的乘客类型"));
    m_cmdAdd = named(new QPushButton(QStringLiteral("添加")), "cmdAddPassenger");
    m_cmdRemove = named(new QPushButton(QStringLiteral("删除")), "cmdRemovePassenger");
    // Nothing is chosen yet; from here on updateRemoveButton decides.
    m_cmdRemove->setEnabled(false);
    // The boxes beside the list, each wide enough for its longest hint, so that nothing shows
    // cut; the list takes the rest.
    int boxWidth = 0;
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile}) {
        boxWidth = std::max(boxWidth, box->fontMetrics().horizontalAdvance(box->placeholderText()));
        // The child hint is not in any box yet. It is measured now because onCardTypeChanged may
        // swap it in later, when the widths are already fixed.
        boxWidth = std::max(boxWidth, box->fontMetrics().horizontalAdvance(kChildPaperHint));
    }
    boxWidth += 16;
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile})
        box->setMinimumWidth(boxWidth);
    auto* own = new QHBoxLayout;
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(named(new QLabel(QStringLiteral("本人：")), "lblOwnTicketType"));
    own->addWidget(m_cmbOwnTicketType, 1);
    // Beside the list, four rows: the name and the fare, the number and its paper, the mobile
    // number and 添加, the account's own fare and 删除.
    grid->addWidget(m_list, 0, 0, 4, 1);
    grid->addWidget(m_txtAddName, 0, 1);
    grid->addWidget(m_cmbAddTicketType, 0, 2);
    grid->addWidget(m_txtAddCardNo, 1, 1);
    grid->addWidget(m_cmbAddCardType, 1, 2);
    grid->addWidget(m_txtAddMobile, 2, 1);
    grid->addWidget(m_cmdAdd, 2, 2);
    grid->addLayout(own, 3, 1);
    grid->addWidget(m_cmdRemove, 3, 2);
    grid->setColumnStretch(0, 1);
    fitListWidth();
    // As high as the boxes beside it make the frame, never higher.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // At least four lines of text: with a font 16 pixels high, 16 * 4 + 8 = 72.
    m_list->setMinimumHeight(m_list->fontMetrics().height() * 4 + 8);
    // The usual traveller, an adult on an identity card, is typed with the keyboard as before:
    // name, number, mobile; the kinds follow.
    QWidget::setTabOrder(m_txtAddName, m_txtAddCardNo);
    QWidget::setTabOrder(m_txtAddCardNo, m_txtAddMobile);
    QWidget::setTabOrder(m_txtAddMobile, m_cmbAddTicketType);
    QWidget::setTabOrder(m_cmbAddTicketType, m_cmbAddCardType);
    QWidget::setTabOrder(m_cmbAddCardType, m_cmdAdd);
    // The combo boxes are not connected yet, so the first hint and length limit are set by hand.
    onCardTypeChanged();

    connect(m_cmdAdd, &QPushButton::clicked, this, &PassengerPanel::cmdAddPassenger_Click);
    connect(m_cmdRemove, &QPushButton::clicked, this, &PassengerPanel::cmdRemovePassenger_Click);
    for (QLineEdit* box : {m_txtAddName, m_txtAddCardNo, m_txtAddMobile})
        connect(box, &QLineEdit::returnPressed, m_cmdAdd, &QPushButton::click);
    connect(m_list, &QListWidget::itemChanged, this, &PassengerPanel::onItemChanged);
    connect(m_list, &QListWidget::currentRowChanged, this, &PassengerPanel::updateRemoveButton);
    connect(m_cmbAddCardType, &QComboBox::currentIndexChanged, this,
            &PassengerPanel::onCardTypeChanged);
    // The fare matters to the number box too, since a child gets another hint, so both combo boxes
    // lead to the same slot.
    connect(m_cmbAddTicketType, &QComboBox::currentIndexChanged, this,
            &PassengerPanel::onCardTypeChanged);
    // The single place where the account's fare changes, whether by the user or through
    // setAccountTicket. It also works before the account's row exists: the fare waits in
    // m_accountTicket and setAccountPassenger applies it.
    connect(m_cmbOwnTicketType, &QComboBox::currentIndexChanged, this, [this] {
        m_accountTicket = TicketKind(m_cmbOwnTicketType->currentData().toInt());
        showAccountRow();
        emit accountTicketChanged();
    });
}

void PassengerPanel::onCardTypeChanged() {
    const CardKind card = CardKind(m_cmbAddCardType->currentData().toInt());
    // A child may travel on the paper of an adult on the same order: the box says so.
    const bool child = TicketKind(m_cmbAddTicketType->currentData().toInt()) == TicketKind::Child;
    m_txtAddCardNo->setPlaceholderText(child ? kChildPaperHint
                                             : paperWord(card) + QStringLiteral("号码"));
    m_txtAddCardNo->setToolTip(child ? QStringLiteral("儿童可使用同一订单上成人乘车人的证件号码")
                                     : QString());
    // A card kind added later needs its entry here: value() returns 0 for a key it does not find,
    // which would leave room for two characters only. A second-generation card gets 18 + 2 = 20.
    static const QHash<int, int> longest{{int(CardKind::SecondGenerationId), 18},
                                         {int(CardKind::FirstGenerationId), 15},
                                         {int(CardKind::HongKongMacauPass), 9},
                                         {int(CardKind::TaiwanPass), 8},
                                         {int(CardKind::Passport), 17}};
    // Room for blanks around a pasted number, which are dropped.
    m_txtAddCardNo->setMaxLength(longest.value(int(card)) + 2);
}

// Copies the chosen fare into the account's row and redraws it. The signals are blocked because a
// new text or tooltip also raises itemChanged, which onItemChanged would pass on as a changed
// tick.
void PassengerPanel::showAccountRow() {
    if (!hasAccountRow())
        return;
    m_rows[0].who.ticket = m_accountTicket;
    const QSignalBlocker blocker(m_list);
    m_list->item(0)->setText(rowText(m_rows[0]));
    m_list->item(0)->setToolTip(rowTip(m_rows[0]));
    fitListWidth();
}

TicketKind PassengerPanel::accountTicket() const {
    return m_accountTicket;
}

void PassengerPanel::setAccountTicket(TicketKind kind) {
    // A kind not on offer gives -1 and is ignored. Choosing the index already set raises no
    // signal, so accountTicketChanged follows only a real change.
    const int index = m_cmbOwnTicketType->findData(int(kind));
    if (index >= 0)
        m_cmbOwnTicketType->setCurrentIndex(index);
}

// Rows are appended without clearing the list, so a second call would list the travellers twice.
// They come in unticked; restoreTicks sets the remembered ticks afterwards.
void PassengerPanel::LoadKept(const QString& path) {
    m_path = path;
    const TravellerLoad load = LoadTravellers(path, Today());
    // A damaged file that was moved aside leaves its path free for a new one. One that could not
    // be moved makes save() refuse for the rest of the run.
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

// The passenger comes with the fare chosen in this panel, not the one in `p`. When the account's
// row is already there its content is replaced and its tick stays as the user left it; no signal
// is emitted then.
void PassengerPanel::setAccountPassenger(const Passenger& p) {
    Traveller account{p, true};
    account.who.ticket = m_accountTicket;
    if (hasAccountRow()) {
        m_rows[0] = account;
        const QSignalBlocker blocker(m_list);
        m_list->item(0)->setText(rowText(account));
        m_list->item(0)->setToolTip(rowTip(account));
        fitListWidth();
        return;
    }
    m_rows.prepend(account);
    auto* item = new QListWidgetItem(rowText(account));
    item->setToolTip(rowTip(account));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The remembered tick is honoured only while there is room: with five kept travellers already
    // ticked, the account's row appears unticked and nobody else loses a place.
    const bool room = m_accountTick && tickedCount() < kMaxTravellers;
    {
        const QSignalBlocker blocker(m_list);
        item->setCheckState(room ? Qt::Checked : Qt::Unchecked);
        m_list->insertItem(0, item);
    }
    fitListWidth();
    // The insertion moves the other rows down by one with the list's signals blocked, so the
    // button is brought up to date by hand.
    updateRemoveButton();
    emit ticksChanged();
}

// Pairs each checked item with the traveller at the same index, which holds only while the list
// and m_rows run in step.
QList<Traveller> PassengerPanel::ticked() const {
    QList<Traveller> out;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->checkState() == Qt::Checked)
            out.append(m_rows.at(row));
    }
    return out;
}

void PassengerPanel::cmdAddPassenger_Click() {
    Passenger p;
    p.name = m_txtAddName->text().trimmed();
    p.card = CardKind(m_cmbAddCardType->currentData().toInt());
    p.ticket = TicketKind(m_cmbAddTicketType->currentData().toInt());
    // Normalised before the check, so that the number checked is also the one listed and saved.
    p.cardNo = NormalisedCardNumber(p.card, m_txtAddCardNo->text());
    p.mobile = m_txtAddMobile->text().trimmed();
    QList<Passenger> listed;
    // The account's own row is included, so a new traveller is checked against it as well as
    // against the kept ones.
    for (const Traveller& t : m_rows)
        listed.append(t.who);
    const QString problem = TravellerProblem(p, listed, Today());
    if (!problem.isEmpty()) {
        // The box at fault takes the cursor, its text selected to be mended; it keeps it once
        // the notice closes.
        QWidget* faulty = faultyBox(p, listed, problem);
        faulty->setFocus(Qt::OtherFocusReason);
        if (auto* box = qobject_cast<QLineEdit*>(faulty))
            box->selectAll();
        ShowNotice(window(), problem);
        return;
    }
    // With five already ticked the newcomer is still listed and kept, only unticked. The row has
    // to be added before save(), which writes what m_rows holds.
    addRow({p, false}, tickedCount() < kMaxTravellers);
    if (!save()) {
        // What cannot be kept is not listed either: the list shows what the file holds.
        delete m_list->takeItem(m_list->count() - 1);
        m_rows.removeLast();
        return;
    }
    // addRow blocks the list's signals, so the change is announced here, once the file has been
    // written.
    emit ticksChanged();
    m_txtAddName->clear();
    m_txtAddCardNo->clear();
    m_txtAddMobile->clear();
    // The next traveller starts as the usual one again.
    m_cmbAddTicketType->setCurrentIndex(0);
    m_cmbAddCardType->setCurrentIndex(0);
    m_txtAddName->setFocus();
}

void PassengerPanel::cmdRemovePassenger_Click() {
    const int row = m_list->currentRow();
    // One question at a time, and the account's row cannot be removed. The button is disabled in
    // these cases too, but this slot is public and can be called without it.
    if (m_asking || row < 0 || row >= m_rows.size() || m_rows.at(row).account)
        return;
    askAndRemove(m_rows.at(row));
}

// Takes the traveller by value: the coroutine is suspended while the question is open, and a
// reference into m_rows could dangle by then.
QCoro::Task<> PassengerPanel::askAndRemove(Traveller t) {
    const RunningStep running;
    m_asking = true;
    updateRemoveButton();
    auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"),
                                QStringLiteral("确定要删除乘车人“%1”（%2尾号%3）吗？")
                                    .arg(t.who.name, paperWord(t.who.card), t.who.cardNo.right(4)),
                                QMessageBox::Yes | QMessageBox::No, window());
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setTextFormat(Qt::PlainText);
    ask->setDefaultButton(QMessageBox::No);
    ask->open();
    // The panel may be destroyed while the question is open. After the wait no member may be
    // touched before this pointer has been checked.
    QPointer<PassengerPanel> alive(this);
    const int button = co_await Closed(ask);
    if (!alive)
        co_return;
    m_asking = false;
    // The rows may have moved while the question was open (the account's row comes first when
    // a sign-in lands): the traveller asked about is found again by its key.
    int row = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_rows.at(i).account && TravellerKey(m_rows.at(i).who) == TravellerKey(t.who))
            row = i;
    }
    // The row stays below zero when the traveller is no longer listed; there is nothing to remove
    // then, even after a yes.
    if (button != QMessageBox::Yes || row < 0) {
        updateRemoveButton();
        co_return;
    }
    // An order panel opened meanwhile books the ticked rows: the list stays as it is.
    if (!isEnabled()) {
        updateRemoveButton();
        ShowNotice(window(), QStringLiteral("正在确认订单，乘车人暂不能删除！"));
        co_return;
    }
    // Taken out of both sides before saving, because save() writes m_rows. takeItem hands the item
    // over to this function: it goes back with its tick when saving fails, and is deleted
    // otherwise.
    const Traveller removed = m_rows.takeAt(row);
    QListWidgetItem* item = m_list->takeItem(row);
    if (!save()) {
        m_rows.insert(row, removed);
        m_list->insertItem(row, item);
        m_list->setCurrentRow(row);
        updateRemoveButton();
        co_return;
    }
    delete item;
    // No row is left chosen: a second 删除 could otherwise remove the next traveller unasked.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
    updateRemoveButton();
    emit ticksChanged();
}

// Finds the box by running the check again with one field mended and seeing whether the problem
// goes away; `problem` must not be empty. A bad number with a bad mobile number still fails
// without the mobile number, so the number box is chosen. A bad mobile number alone passes once
// cleared, so its box is chosen.
QWidget* PassengerPanel::faultyBox(const Passenger& p, const QList<Passenger>& listed,
                                   const QString& problem) const {
    // The checks run name, number, mobile: the problem goes with a good name when the name is
    // at fault, and with no mobile number when only the mobile number is.
    Passenger named = p;
    named.name = QStringLiteral("乘车人");
    if (TravellerProblem(named, listed, Today()) != problem)
        return m_txtAddName;
    Passenger noMobile = p;
    noMobile.mobile.clear();
    if (TravellerProblem(noMobile, listed, Today()).isEmpty())
        return m_txtAddMobile;
    return m_txtAddCardNo;
}

// Adds the traveller at the end of both m_rows and the list. No tick signal comes from here; a
// caller that changes the ticked set must emit ticksChanged itself.
void PassengerPanel::addRow(const Traveller& t, bool tick) {
    m_rows.append(t);
    auto* item = new QListWidgetItem(rowText(t));
    item->setToolTip(rowTip(t));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    const QSignalBlocker blocker(m_list);
    item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    m_list->addItem(item);
    fitListWidth();
}

// Runs after the box has changed, so tickedCount already includes the new tick. With a limit of
// five, a sixth tick counts 6 and is taken back, while unticking is always accepted.
void PassengerPanel::onItemChanged(QListWidgetItem* item) {
    if (m_filling)
        return;
    if (item->checkState() != Qt::Checked || tickedCount() <= kMaxTravellers) {
        if (hasAccountRow() && m_list->item(0) == item)
            m_accountTick = item->checkState() == Qt::Checked;
        emit ticksChanged();
        return;
    }
    // Taking the tick back raises itemChanged again at once. The flag makes that nested call
    // return, so no ticksChanged is sent for a set that ends as it began.
    m_filling = true;
    item->setCheckState(Qt::Unchecked);
    m_filling = false;
    ShowNotice(window(), QStringLiteral("一张订单最多%1位乘客！").arg(kMaxTravellers));
}

// Only a current row that is not the account's can be removed. The bound against m_rows matters
// because the list can signal a new current row while a removal has shortened just one of the two.
void PassengerPanel::updateRemoveButton() {
    const int row = m_list->currentRow();
    m_cmdRemove->setEnabled(!m_asking && row >= 0 && row < m_rows.size() &&
                            !m_rows.at(row).account);
}

// Writes the kept travellers as m_rows has them now, without the account's own. Each refusal or
// failure shows its own notice, so callers only have to undo their change when this returns false.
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

// Counts the account's row too, since it takes one of the places on the order.
int PassengerPanel::tickedCount() const {
    int count = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->checkState() == Qt::Checked)
            ++count;
    }
    return count;
}

void PassengerPanel::fitListWidth() {
    // Wide enough for every row whole (as the list's own delegate measures it) and at least for
    // a usual account row, with room for the scroll bar of a long list.
    int rows = m_list->sizeHintForColumn(0);
    if (rows < 0)
        rows = 0;
    const int check = m_list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_list);
    // A sample row sets a lower bound, so the list does not start out narrow and jump when the
    // account's row arrives.
    const int usual =
        m_list->fontMetrics().horizontalAdvance(QStringLiteral("王小明（本人） …2160")) + check +
        16;
    m_list->setMinimumWidth(std::max(rows, usual) + 2 * m_list->frameWidth() +
                            m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// The account's row can only be the first: it is prepended, and kept travellers are appended.
bool PassengerPanel::hasAccountRow() const {
    return !m_rows.isEmpty() && m_rows.first().account;
}

// Leaves out the account's row, whose tick is remembered separately through accountTicked.
QStringList PassengerPanel::tickedKeys() const {
    QStringList out;
    for (int row = 0; row < m_list->count(); ++row) {
        if (!m_rows.at(row).account && m_list->item(row)->checkState() == Qt::Checked)
            out << TravellerKey(m_rows.at(row).who);
    }
    return out;
}

// The remembered choice rather than the state of a row: it has a value before the account's row
// appears, and an account row that found no room does not change it.
bool PassengerPanel::accountTicked() const {
    return m_accountTick;
}

// Sets the kept rows only. The account's choice is stored for the moment its row first appears; a
// row already listed keeps its tick. No ticksChanged is emitted.
void PassengerPanel::restoreTicks(const QStringList& keys, bool accountTicked) {
    m_accountTick = accountTicked;
    const QSignalBlocker blocker(m_list);
    int count = tickedCount();
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_rows.at(row).account)
            continue;
        // Rows are taken in list order until the order is full: on a list with nothing ticked, six
        // matching keys tick the first five rows.
        const bool tick = keys.contains(TravellerKey(m_rows.at(row).who)) && count < kMaxTravellers;
        if (tick && m_list->item(row)->checkState() != Qt::Checked)
            ++count;
        m_list->item(row)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    }
}

// Only save() looks at this. Rows can still be ticked, but adding or removing a traveller is
// undone, with `why` shown as the notice.
void PassengerPanel::setWritable(bool writable, const QString& why) {
    m_writable = writable;
    m_notWritable = why;
}
