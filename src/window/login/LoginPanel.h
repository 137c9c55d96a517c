#pragma once

#include "base/booking/Passenger.h"

#include <QString>
#include <QWidget>

#include <optional>

class ClickLabel;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in frame (user, password, captcha, 登陆) and the passenger frame beside it.
class LoginPanel : public QWidget {
    Q_OBJECT
  public:
    explicit LoginPanel(QWidget* parent = nullptr);

    QString user() const;
    QString password() const;
    // The boxes the remembered account name and the kept password are restored into.
    QLineEdit* userBox() const;
    QLineEdit* passwordBox() const;
    QCheckBox* rememberPasswordBox() const { return m_chkRememberPassword; }
    QString captchaText() const;
    void focusUser();
    void focusPassword();
    // The cursor in 密码 with its text selected, ready to be typed over.
    void selectPassword();
    void setCaptchaMaxLength(int length);
    // The seed of the last sign-in, kept where it was always kept, out of sight.
    void setSeed(const QString& seed);

    Passenger passenger() const;
    // Fills the boxes the account page gave a value for; those can no longer be edited, since
    // the service books only the account's own passenger.
    void setPassenger(const std::optional<QString>& name, const std::optional<QString>& cardNo,
                      const std::optional<QString>& mobile);

    ClickLabel* captchaPicture() const { return m_picRandCode; }
    QLineEdit* captchaInput() const { return m_txtRandCode; }
    // Both frames are greyed while the order panel is open.
    void setFramesEnabled(bool enabled);
    bool framesEnabled() const;

  signals:
    void loginRequested();

  private:
    QGroupBox* m_fraLogin;
    QGroupBox* m_fraOrder;
    QLineEdit* m_txtUID;
    QLineEdit* m_txtPWD;
    QCheckBox* m_chkRememberPassword;
    QLineEdit* m_txtRandCode;
    ClickLabel* m_picRandCode;
    QPushButton* m_cmdLogin;
    QLabel* m_lblTorrent;
    QLineEdit* m_txtPassEngerName;
    QLineEdit* m_txtPassEngerCardNO;
    QLineEdit* m_txtMobileNO;
};
