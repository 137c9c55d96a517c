/*
 * Builds the order confirmation frame once, with the labels, boxes and buttons it needs, and
 * afterwards changes only their text, state and visibility. It decides nothing about the order:
 * clicks leave as signals, and OrderFlow answers them through the setters here. On opening,
 * OrderFlow calls setOpen first, then clears the taken order, the state line and the captcha, and
 * showSummary fills the labels last.
 */
#include "window/order/OrderPanel.h"

#include "base/order/Travellers.h"
#include "base/text/TextHelpers.h"
#include "window/ui/BrowserOpener.h"
#include "window/ui/Widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

using namespace ui;

namespace {
// Sets both how many label rows are built and how many showSummary walks through, so the two
// cannot drift apart. Passengers beyond this count would get no row.
constexpr int kPassengerRows = kMaxTravellers;
}

// Widgets made here without a parent get one when their layout or scroll area is put into the
// panel, so nothing is deleted by hand. The sample texts in the labels stand until the first
// showSummary replaces them.
OrderPanel::OrderPanel(QWidget* parent) : QGroupBox(QStringLiteral("请确认"), parent) {
    setObjectName(QStringLiteral("fraConfirmTicket"));
    // The object name in the selector keeps the colour to this frame's own title; a plain
    // QGroupBox rule would also reach the group boxes inside it.
    setStyleSheet(QStringLiteral("QGroupBox#fraConfirmTicket::title { color: rgb(0, 0, 192); }"));
    // A child widget lets its parent show through by default, and this panel opens over other
    // frames.
    setAutoFillBackground(true);
    auto* panel = new QGridLayout(this);

    QGroupBox* frame4 = frame("Frame4", QStringLiteral("订票人信息"), false);
    auto* who = new QGridLayout(frame4);
    who->addWidget(label("Label1", QStringLiteral("姓   名：")), 0, 0);
    who->addWidget(label("Label3", QStringLiteral("身份证：")), 0, 1);
    who->addWidget(label("Label5", QStringLiteral("手机号：")), 0, 2);
    // Every slot has its row from the start, so that the panel is laid out once for all.
    for (int slot = 1; slot <= kPassengerRows; ++slot) {
        // Slots count from 1 because grid row 0 holds the headings, while the lists filled below
        // count from 0: lblPassEngerName1 is m_names[0].
        const QByteArray k = QByteArray::number(slot);
        QLabel* name = valueLabel(("lblPassEngerName" + k).constData(),
                                  slot == 1 ? QStringLiteral("王小明") : QString());
        QLabel* cardNo = valueLabel(("lblPassEngerCardNO" + k).constData(),
                                    slot == 1 ? QStringLiteral("-") : QString());
        QLabel* mobile = valueLabel(("lblMobileNO" + k).constData(),
                                    slot == 1 ? QStringLiteral("-") : QString());
        // A row without a passenger keeps the height of one text line, so the rows do not shift
        // when names come and go.
        for (QLabel* value : {name, cardNo, mobile})
            value->setMinimumHeight(value->fontMetrics().height());
        // Measured in the label's own font, so the room follows the font in use. It is a minimum,
        // not a limit.
        name->setMinimumWidth(
            name->fontMetrics().horizontalAdvance(QStringLiteral("欧阳小明明（儿童）")) + 2);
        // Two shapes can appear here: a bare masked identity number of 18 characters, or a shorter
        // number with the paper's name before it. Which is wider depends on the font, so both are
        // measured.
        cardNo->setMinimumWidth(
            std::max(
                cardNo->fontMetrics().horizontalAdvance(QStringLiteral("**************002X")),
                cardNo->fontMetrics().horizontalAdvance(QStringLiteral("港澳通行证 *****5678"))) +
            2);
        mobile->setMinimumWidth(
            mobile->fontMetrics().horizontalAdvance(QStringLiteral("13800000000")) + 2);
        who->addWidget(name, slot, 0);
        who->addWidget(cardNo, slot, 1);
        who->addWidget(mobile, slot, 2);
        // showSummary uses one index for all three lists, so each slot must append to each of
        // them.
        m_names.append(name);
        m_cardNos.append(cardNo);
        m_mobiles.append(mobile);
    }

    QGroupBox* frame3 = frame("Frame3", QStringLiteral("车票信息"), false);
    auto* what = new QGridLayout(frame3);
    m_lblCheCi = valueLabel("lblCheCi", QStringLiteral("G6011"));
    m_lblTrainDate = valueLabel("lblTrainDate", QStringLiteral("2013-02-15"));
    m_lblTicketNumber = valueLabel("lblTicketNumber", QStringLiteral("1张"));
    m_lblFromStation = valueLabel("lblFromStation", QStringLiteral("长沙南"));
    m_lblToStation = valueLabel("lblToStation", QStringLiteral("深圳北"));
    m_lblSeatType1 = valueLabel("lblSeatType1", QString());
    // Room for the longest values the panel shows, so that it is laid out once for all.
    const QList<QPair<QLabel*, QString>> longest = {
        {m_lblCheCi, QStringLiteral("G12345")},
        {m_lblTrainDate, QStringLiteral("2013-02-15")},
        {m_lblFromStation, QStringLiteral("乌鲁木齐南")},
        {m_lblToStation, QStringLiteral("乌鲁木齐南")},
        {m_lblSeatType1, QStringLiteral("高级软卧")},
    };
    for (const auto& [value, sample] : longest)
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(sample) + 2);
    what->addWidget(label("Label7", QStringLiteral("车    次：")), 0, 0);
    what->addWidget(m_lblCheCi, 0, 1);
    what->addWidget(label("Label9", QStringLiteral("乘车日期：")), 0, 2);
    what->addWidget(m_lblTrainDate, 0, 3);
    what->addWidget(label("Label11", QStringLiteral("票    数：")), 1, 0);
    what->addWidget(m_lblTicketNumber, 1, 1);
    what->addWidget(label("Label13", QStringLiteral("出发地：")), 2, 0);
    what->addWidget(m_lblFromStation, 2, 1);
    what->addWidget(label("Label15", QStringLiteral("目的地：")), 2, 2);
    what->addWidget(m_lblToStation, 2, 3);
    what->addWidget(label("Label17", QStringLiteral("席  别：")), 3, 0);
    what->addWidget(m_lblSeatType1, 3, 1);

    auto* captchaRow = new QHBoxLayout;
    m_txtPostRandCode = named(new QLineEdit, "txtPostRandCode");
    m_picPostRandCode = ui::captchaPicture("picPostRandCode");
    m_lblTicketState = valueLabel("lblTicketState", QString());
    captchaRow->addWidget(new QLabel(QStringLiteral("验证码：")));
    captchaRow->addWidget(m_txtPostRandCode);
    captchaRow->addWidget(m_picPostRandCode);
    captchaRow->addWidget(m_lblTicketState, 1);

    auto* buttons = new QHBoxLayout;
    m_cmdPostOrder = named(new QPushButton(QStringLiteral("提交")), "cmdPostOrder");
    m_cmdConfirmOrder = named(new QPushButton(QStringLiteral("确定订单")), "cmdConfirmOrder");
    m_cmdTermination = named(new QPushButton(QStringLiteral("终止")), "cmdTermination");
    m_cmdCancel = named(new QPushButton(QStringLiteral("取消")), "cmdCancel");
    m_chkAutoTry = named(new QCheckBox(QStringLiteral("自动重试")), "chkAutoTry");
    // These three wait for setConfirmControls, since nothing can be confirmed before a check has
    // passed. 提交 and 取消 start enabled.
    m_cmdConfirmOrder->setEnabled(false);
    m_cmdTermination->setEnabled(false);
    m_chkAutoTry->setEnabled(false);
    buttons->addWidget(m_chkAutoTry);
    buttons->addStretch(1);
    for (QPushButton* b : {m_cmdPostOrder, m_cmdConfirmOrder, m_cmdTermination, m_cmdCancel})
        buttons->addWidget(b);

    // Hidden until an order is taken, its room kept so that nothing moves when it shows.
    m_takenOrder = named(new QWidget, "wgtTakenOrder");
    auto* taken = new QHBoxLayout(m_takenOrder);
    taken->setContentsMargins(0, 0, 0, 0);
    m_lblOrderNumber = valueLabel("lblOrderNumber", QString());
    m_lblOrderNumber->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    m_lblOrderNumber->setMinimumWidth(
        m_lblOrderNumber->fontMetrics().horizontalAdvance(QStringLiteral("E123456789")) + 2);
    // A line of its own that scrolls: the address is long, and the panel must not widen for it.
    m_txtPaymentAddress = named(new QLineEdit, "txtPaymentAddress");
    m_txtPaymentAddress->setReadOnly(true);
    m_cmdOpenPayment = named(new QPushButton(QStringLiteral("打开付款页面")), "cmdOpenPayment");
    taken->addWidget(label("lblOrderNumberCaption", QStringLiteral("已订订单号：")));
    taken->addWidget(m_lblOrderNumber);
    taken->addWidget(label("lblPaymentAddressCaption", QStringLiteral("付款页面：")));
    taken->addWidget(m_txtPaymentAddress, 1);
    taken->addWidget(m_cmdOpenPayment);
    // sizePolicy() returns a copy; the change counts only once it is set back on the widget.
    QSizePolicy keepsRoom = m_takenOrder->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    m_takenOrder->setSizePolicy(keepsRoom);
    m_takenOrder->setVisible(false);

    // On a small screen the two frames scroll; the captcha and the buttons always show.
    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->addWidget(frame4);
    infoRow->addWidget(frame3);
    auto* scroll = named(new QScrollArea, "scrOrderInfo");
    scroll->setWidget(info);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal bar off, the width must hold both frames and the vertical bar beside
    // them. It is read once, so this has to come after the labels have their minimum widths.
    scroll->setMinimumWidth(info->minimumSizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width());
    // Four text lines are the least the frames may shrink to.
    scroll->setMinimumHeight(info->fontMetrics().height() * 4);
    panel->addWidget(scroll, 0, 0, 1, 2);
    panel->addLayout(captchaRow, 1, 0, 1, 2);
    panel->addWidget(m_takenOrder, 2, 0, 1, 2);
    panel->addLayout(buttons, 3, 0, 1, 2);

    connect(m_cmdPostOrder, &QPushButton::clicked, this, &OrderPanel::submitClicked);
    connect(m_cmdConfirmOrder, &QPushButton::clicked, this, &OrderPanel::confirmClicked);
    connect(m_cmdTermination, &QPushButton::clicked, this, &OrderPanel::terminateClicked);
    connect(m_cmdCancel, &QPushButton::clicked, this, &OrderPanel::cancelClicked);
    // clicked, unlike toggled, is not emitted by setChecked. A tick set through setAutoTry is
    // therefore not taken for the traveller's own choice, which OrderFlow keeps for later
    // openings.
    connect(m_chkAutoTry, &QCheckBox::clicked, this, &OrderPanel::autoTryClicked);
    // Enter goes through the button, whose click() does nothing while it is disabled, so Enter
    // cannot submit a second time during a running check.
    connect(m_txtPostRandCode, &QLineEdit::returnPressed, m_cmdPostOrder, &QPushButton::click);
    // Whether or not a browser came up the first time, the page can be asked for again; the
    // address stays in view for one that never does.
    connect(m_cmdOpenPayment, &QPushButton::clicked, this,
            [this] { OpenInBrowser(m_txtPaymentAddress->text()); });
}

// Goes through the button as well: while 取消 is disabled during a submission, Escape does nothing
// either.
void OrderPanel::pressEscape() {
    m_cmdCancel->click();
}

// Showing a widget does not change its place among its siblings, so raise() brings it above the
// frames it covers.
void OrderPanel::setOpen(bool open) {
    setVisible(open);
    if (open)
        raise();
}

// Writes every row on each call, so a shorter list leaves nothing of a longer one: with two
// passengers, rows 0 and 1 are filled and the rest are cleared.
void OrderPanel::showSummary(const OrderSummary& s) {
    // Names and numbers come from the service: nothing in them may hide or reorder what is shown.
    for (int row = 0; row < kPassengerRows; ++row) {
        const bool used = row < s.passengers.size();
        if (!used) {
            m_names[row]->clear();
            m_cardNos[row]->clear();
            m_mobiles[row]->clear();
            continue;
        }
        const Passenger& p = s.passengers[row];
        // The fare after the name where it is not an adult's, the paper before its number where
        // it is not an identity card.
        m_names[row]->setText(
            ShownText(p.name) +
            (p.ticket == TicketKind::Adult
                 ? QString()
                 : QStringLiteral("（") + TicketKindName(p.ticket) + QStringLiteral("）")));
        // Numbers are shown masked, as the log writes them.
        m_cardNos[row]->setText((p.card == CardKind::SecondGenerationId
                                     ? QString()
                                     : CardKindName(p.card) + QLatin1Char(' ')) +
                                ShownText(MaskedNumber(p.cardNo)));
        m_mobiles[row]->setText(ShownText(p.mobile));
    }
    // The table holds addresses into s and serves only this call.
    const std::pair<QLabel*, const QString*> fields[] = {
        {m_lblCheCi, &s.train},  {m_lblTrainDate, &s.date},       {m_lblFromStation, &s.from},
        {m_lblToStation, &s.to}, {m_lblTicketNumber, &s.tickets}, {m_lblSeatType1, &s.seatType},
    };
    for (const auto& [label, text] : fields)
        label->setText(ShownText(*text));
}

// Read at the submission and again at each confirmation attempt, so the box must keep its text
// between them.
QString OrderPanel::captchaText() const {
    return m_txtPostRandCode->text();
}

// Focus rests on the picture until focusCaptchaInput moves it to the box, after a new picture has
// been asked for.
void OrderPanel::resetCaptcha() {
    m_txtPostRandCode->clear();
    m_picPostRandCode->clear();
    m_picPostRandCode->setFocus();
}

// The caller waits for the picture first, and the panel may have been closed meanwhile. A hidden
// box given focus would take it at the next showing.
void OrderPanel::focusCaptchaInput() {
    if (isVisible() && m_txtPostRandCode->isEnabled())
        m_txtPostRandCode->setFocus(Qt::OtherFocusReason);
}

// The latest text wins, and an empty one clears the line; the countdown rewrites it at each tick.
void OrderPanel::setTicketState(const QString& text) {
    m_lblTicketState->setText(ShownText(text));
}

void OrderPanel::setSubmitEnabled(bool enabled) {
    m_cmdPostOrder->setEnabled(enabled);
}

void OrderPanel::setCancelEnabled(bool enabled) {
    m_cmdCancel->setEnabled(enabled);
}

// OrderFlow works out all three together from the panel, the check, the timer and the attempt, so
// a state set elsewhere lasts only until its next update. Disabling the check box keeps its tick,
// and autoTry still reports it.
void OrderPanel::setConfirmControls(bool autoTryEnabled, bool confirmEnabled,
                                    bool terminateEnabled) {
    m_chkAutoTry->setEnabled(autoTryEnabled);
    m_cmdConfirmOrder->setEnabled(confirmEnabled);
    m_cmdTermination->setEnabled(terminateEnabled);
}

// Read when an attempt closes, so unticking during a running attempt still prevents the repeat.
bool OrderPanel::autoTry() const {
    return m_chkAutoTry->isChecked();
}

void OrderPanel::setAutoTry(bool on) {
    m_chkAutoTry->setChecked(on);
}

// The number may be empty when the order is taken but not yet numbered; the address is useful
// already, and a later call fills in the number.
void OrderPanel::showTakenOrder(const QString& orderNumber, const QString& paymentAddress) {
    m_lblOrderNumber->setText(ShownText(orderNumber));
    m_txtPaymentAddress->setText(paymentAddress);
    // setText leaves the cursor at the end, which would show the tail of a long address; position
    // 0 brings its beginning into view.
    m_txtPaymentAddress->setCursorPosition(0);
    m_takenOrder->setVisible(true);
}

// OrderFlow calls this when the panel opens, not when it closes, so the taken order stays readable
// until then.
void OrderPanel::clearTakenOrder() {
    m_lblOrderNumber->clear();
    m_txtPaymentAddress->clear();
    m_takenOrder->setVisible(false);
}
