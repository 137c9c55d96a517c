#pragma once

#include "base/booking/Passenger.h"

#include <QGroupBox>
#include <QList>
#include <QString>

class ClickLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the order panel shows of the booking.
struct OrderSummary {
    QList<Passenger> passengers; // in slot order
    QString train, date, from, to, tickets, seatType;
};

// 请确认: the order panel over the train list, with the order captcha and the confirmation's
// buttons.
class OrderPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit OrderPanel(QWidget* parent = nullptr);

    bool isOpen() const { return !isHidden(); }
    void setOpen(bool open);
    // Esc in the open panel: 取消, when it can be clicked.
    void pressEscape();
    void showSummary(const OrderSummary& summary);

    QString captchaText() const;
    ClickLabel* captchaPicture() const { return m_picPostRandCode; }
    QLineEdit* captchaInput() const { return m_txtPostRandCode; }
    // A captcha left from an earlier order belongs to that order: empty box and picture, the
    // focus on the picture.
    void resetCaptcha();
    void focusCaptchaInput();

    void setTicketState(const QString& text);
    void setSubmitEnabled(bool enabled);
    void setCancelEnabled(bool enabled);
    void setConfirmControls(bool autoTryEnabled, bool confirmEnabled, bool terminateEnabled);
    bool autoTry() const;
    void setAutoTry(bool on);
    // The order the service took and the page where it is paid: kept in view, selectable, with
    // a button that opens the page again, until another order is taken. An empty number: not
    // yet known.
    void showTakenOrder(const QString& orderNumber, const QString& paymentAddress);
    void clearTakenOrder();

  signals:
    void submitClicked();
    void confirmClicked();
    void terminateClicked();
    void cancelClicked();
    // The traveller ticked or unticked 自动重试.
    void autoTryClicked(bool on);

  private:
    // One row per passenger slot: name, masked identity number, mobile number.
    QList<QLabel*> m_names, m_cardNos, m_mobiles;
    QLabel* m_lblCheCi;
    QLabel* m_lblTrainDate;
    QLabel* m_lblTicketNumber;
    QLabel* m_lblFromStation;
    QLabel* m_lblToStation;
    QLabel* m_lblSeatType1;
    QLineEdit* m_txtPostRandCode;
    ClickLabel* m_picPostRandCode;
    QLabel* m_lblTicketState;
    QPushButton* m_cmdPostOrder;
    QPushButton* m_cmdConfirmOrder;
    QPushButton* m_cmdTermination;
    QPushButton* m_cmdCancel;
    QCheckBox* m_chkAutoTry;
    QWidget* m_takenOrder;
    QLabel* m_lblOrderNumber;
    QLineEdit* m_txtPaymentAddress;
    QPushButton* m_cmdOpenPayment;
};
