#include "window/login/LoginPanel.h"

#include "window/ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace ui;

namespace {
// `count` of the digit that is widest in the window's font.
QString widestDigits(int count) {
    const QFontMetrics metrics(QApplication::font());
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    return QString(count, widest);
}

// At least as wide as `sample` needs: the box's own hint is 17 "x" wide, with its frame and
// margins around them.
void fitLongest(QLineEdit* box, const QString& sample) {
    const QFontMetrics metrics = box->fontMetrics();
    const int around = box->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    box->setMinimumWidth(metrics.horizontalAdvance(sample) + around + 2);
}
} // namespace

LoginPanel::LoginPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    // Sign-in frame: three rows, the button to their right.
    m_fraLogin = frame("fraLogin", QStringLiteral("1、登陆信息"), true);
    auto* login = new QGridLayout(m_fraLogin);
    QLabel* lblUID = label("lblUID", QStringLiteral("用户名："));
    m_txtUID = named(new QLineEdit, "txtUID");
    QLabel* lblPWD = label("lblPWD", QStringLiteral("密  码："));
    m_txtPWD = named(new QLineEdit, "txtPWD");
    m_txtPWD->setEchoMode(QLineEdit::Password);
    m_txtPWD->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    // Under the password: kept in the desktop's keyring, never in a file.
    m_chkRememberPassword = named(new QCheckBox(QStringLiteral("记住密码")), "chkRememberPassword");
    QLabel* lblRandCode = label("lblRandCode", QStringLiteral("验证码："));
    m_txtRandCode = named(new QLineEdit, "txtRandCode");
    m_picRandCode = ui::captchaPicture("picRandCode");
    m_cmdLogin = named(new QPushButton(QStringLiteral("登陆")), "cmdLogin");
    m_lblTorrent = label("lblTorrent", QString());
    m_lblTorrent->setVisible(false); // receives the seed; never meant to be seen
    login->addWidget(lblUID, 0, 0);
    login->addWidget(m_txtUID, 0, 1, 1, 2);
    login->addWidget(lblPWD, 1, 0);
    login->addWidget(m_txtPWD, 1, 1, 1, 2);
    login->addWidget(lblRandCode, 3, 0);
    login->addWidget(m_txtRandCode, 3, 1);
    login->addWidget(m_picRandCode, 3, 2);
    // Placed after the captcha in the Tab order: Tab still goes from 密码 to 验证码.
    login->addWidget(m_chkRememberPassword, 2, 1, 1, 2);
    login->addWidget(m_cmdLogin, 0, 3, 4, 1);
    login->addWidget(m_lblTorrent, 4, 0);
    m_cmdLogin->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Tall, so it need not be wide: the row leaves 订购信息 room for whole numbers.
    const QFontMetrics loginMetrics = m_cmdLogin->fontMetrics();
    m_cmdLogin->setMinimumWidth(loginMetrics.horizontalAdvance(m_cmdLogin->text()) +
                                loginMetrics.height());

    // Passenger frame.
    m_fraOrder = frame("fraOrder", QStringLiteral("2、订购信息"), true);
    auto* order = new QGridLayout(m_fraOrder);
    m_txtPassEngerName = named(new QLineEdit, "txtPassEngerName");
    m_txtPassEngerCardNO = named(new QLineEdit, "txtPassEngerCardNO");
    m_txtMobileNO = named(new QLineEdit, "txtMobileNO");
    order->addWidget(label("lblPassEngerName", QStringLiteral("姓名：")), 0, 0);
    order->addWidget(m_txtPassEngerName, 0, 1);
    order->addWidget(label("lblPassEngerCardNO", QStringLiteral("身份证：")), 1, 0);
    order->addWidget(m_txtPassEngerCardNO, 1, 1);
    order->addWidget(label("lblMobileNO", QStringLiteral("手机号：")), 2, 0);
    order->addWidget(m_txtMobileNO, 2, 1);
    // Room for the longest name and numbers, so that none loses its end.
    fitLongest(m_txtPassEngerName, QStringLiteral("欧阳小明明"));
    fitLongest(m_txtPassEngerCardNO, widestDigits(17) + QLatin1Char('X'));
    fitLongest(m_txtMobileNO, widestDigits(11));

    row->addWidget(m_fraLogin);
    row->addWidget(m_fraOrder);

    connect(m_cmdLogin, &QPushButton::clicked, this, &LoginPanel::loginRequested);
    // Return does what the frame's button does.
    for (QLineEdit* box : {m_txtUID, m_txtPWD, m_txtRandCode})
        connect(box, &QLineEdit::returnPressed, m_cmdLogin, &QPushButton::click);
}

QString LoginPanel::user() const {
    return m_txtUID->text();
}
QString LoginPanel::password() const {
    return m_txtPWD->text();
}
QLineEdit* LoginPanel::userBox() const {
    return m_txtUID;
}
QLineEdit* LoginPanel::passwordBox() const {
    return m_txtPWD;
}
QString LoginPanel::captchaText() const {
    return m_txtRandCode->text();
}
void LoginPanel::focusUser() {
    m_txtUID->setFocus();
}
void LoginPanel::focusPassword() {
    m_txtPWD->setFocus();
}
void LoginPanel::selectPassword() {
    m_txtPWD->setFocus(Qt::OtherFocusReason);
    m_txtPWD->selectAll();
}
void LoginPanel::setCaptchaMaxLength(int length) {
    m_txtRandCode->setMaxLength(length);
}
void LoginPanel::setSeed(const QString& seed) {
    m_lblTorrent->setText(seed);
}

Passenger LoginPanel::passenger() const {
    return {m_txtPassEngerName->text(), m_txtPassEngerCardNO->text(), m_txtMobileNO->text()};
}

void LoginPanel::setPassenger(const std::optional<QString>& name,
                              const std::optional<QString>& cardNo,
                              const std::optional<QString>& mobile) {
    const std::pair<QLineEdit*, const std::optional<QString>*> boxes[] = {
        {m_txtPassEngerName, &name}, {m_txtPassEngerCardNO, &cardNo}, {m_txtMobileNO, &mobile}};
    for (const auto& [box, value] : boxes) {
        if (!*value)
            continue;
        box->setText(**value);
        box->setReadOnly(true);
    }
}

void LoginPanel::setFramesEnabled(bool enabled) {
    m_fraLogin->setEnabled(enabled);
    m_fraOrder->setEnabled(enabled);
}

bool LoginPanel::framesEnabled() const {
    return m_fraLogin->isEnabled();
}
