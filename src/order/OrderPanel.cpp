#include "order/OrderPanel.h"

#include "core/Widgets.h"
#include "text/TextHelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

using namespace ui;

OrderPanel::OrderPanel(QWidget* parent) : QGroupBox(QStringLiteral("请确认"), parent) {
    setObjectName(QStringLiteral("fraConfirmTicket"));
    setStyleSheet(QStringLiteral("QGroupBox#fraConfirmTicket::title { color: rgb(0, 0, 192); }"));
    setAutoFillBackground(true);
    auto* panel = new QGridLayout(this);

    QGroupBox* frame4 = frame("Frame4", QStringLiteral("订票人信息"), false);
    auto* who = new QGridLayout(frame4);
    m_lblPassEngerName1 = valueLabel("lblPassEngerName1", QStringLiteral("王小明"));
    m_lblPassEngerCardNO1 = valueLabel("lblPassEngerCardNO1", QStringLiteral("-"));
    m_lblMobileNO1 = valueLabel("lblMobileNO1", QStringLiteral("-"));
    who->addWidget(label("Label1", QStringLiteral("姓   名：")), 0, 0);
    who->addWidget(m_lblPassEngerName1, 0, 1);
    who->addWidget(label("Label3", QStringLiteral("身份证：")), 1, 0);
    who->addWidget(m_lblPassEngerCardNO1, 1, 1);
    who->addWidget(label("Label5", QStringLiteral("手机号：")), 2, 0);
    who->addWidget(m_lblMobileNO1, 2, 1);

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
        {m_lblPassEngerName1, QStringLiteral("欧阳小明明")},
        {m_lblPassEngerCardNO1, QStringLiteral("11010519491231002X")},
        {m_lblMobileNO1, QStringLiteral("13800000000")},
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
    m_cmdConfirmOrder->setEnabled(false);
    m_cmdTermination->setEnabled(false);
    m_chkAutoTry->setEnabled(false);
    buttons->addWidget(m_chkAutoTry);
    buttons->addStretch(1);
    for (QPushButton* b : {m_cmdPostOrder, m_cmdConfirmOrder, m_cmdTermination, m_cmdCancel})
        buttons->addWidget(b);

    panel->addWidget(frame4, 0, 0);
    panel->addWidget(frame3, 0, 1);
    panel->addLayout(captchaRow, 1, 0, 1, 2);
    panel->addLayout(buttons, 2, 0, 1, 2);

    connect(m_cmdPostOrder, &QPushButton::clicked, this, &OrderPanel::submitClicked);
    connect(m_cmdConfirmOrder, &QPushButton::clicked, this, &OrderPanel::confirmClicked);
    connect(m_cmdTermination, &QPushButton::clicked, this, &OrderPanel::terminateClicked);
    connect(m_cmdCancel, &QPushButton::clicked, this, &OrderPanel::cancelClicked);
    connect(m_txtPostRandCode, &QLineEdit::returnPressed, m_cmdPostOrder, &QPushButton::click);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_cmdCancel, &QPushButton::click);
}

// raise() puts the panel above its sibling widgets, which could otherwise cover it. isOpen() reads
// the panel's own hidden flag, so it stays true while only a parent is hidden.
void OrderPanel::setOpen(bool open) {
    setVisible(open);
    if (open)
        raise();
}

void OrderPanel::showSummary(const OrderSummary& s) {
    // Names and numbers come from the service: nothing in them may hide or reorder what is shown.
    const std::pair<QLabel*, const QString*> fields[] = {
        {m_lblPassEngerName1, &s.name}, {m_lblPassEngerCardNO1, &s.cardNo},
        {m_lblMobileNO1, &s.mobile},    {m_lblCheCi, &s.train},
        {m_lblTrainDate, &s.date},      {m_lblFromStation, &s.from},
        {m_lblToStation, &s.to},        {m_lblTicketNumber, &s.tickets},
        {m_lblSeatType1, &s.seatType},
    };
    for (const auto& [label, text] : fields)
        label->setText(ShownText(*text));
}

QString OrderPanel::captchaText() const {
    return m_txtPostRandCode->text();
}

void OrderPanel::resetCaptcha() {
    m_txtPostRandCode->clear();
    m_picPostRandCode->clear();
    m_picPostRandCode->setFocus();
}

// Does nothing while the panel or a parent is hidden, or while the box is disabled, so callers
// need not check first.
void OrderPanel::focusCaptchaInput() {
    if (isVisible() && m_txtPostRandCode->isEnabled())
        m_txtPostRandCode->setFocus(Qt::OtherFocusReason);
}

void OrderPanel::setTicketState(const QString& text) {
    m_lblTicketState->setText(ShownText(text));
}

void OrderPanel::setSubmitEnabled(bool enabled) {
    m_cmdPostOrder->setEnabled(enabled);
}

void OrderPanel::setCancelEnabled(bool enabled) {
    m_cmdCancel->setEnabled(enabled);
}

// Sets all three states at once, so a caller has to pass the wanted state of each, including those
// that stay as they are.
void OrderPanel::setConfirmControls(bool autoTryEnabled, bool confirmEnabled,
                                    bool terminateEnabled) {
    m_chkAutoTry->setEnabled(autoTryEnabled);
    m_cmdConfirmOrder->setEnabled(confirmEnabled);
    m_cmdTermination->setEnabled(terminateEnabled);
}

// The tick is independent of the enabled state: disabling the box through setConfirmControls does
// not clear it, and this still returns true.
bool OrderPanel::autoTry() const {
    return m_chkAutoTry->isChecked();
}
