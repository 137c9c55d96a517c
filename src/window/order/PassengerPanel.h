#pragma once

#include "base/order/Travellers.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// 乘车人: the travellers of an order. The account's own passenger stands first and cannot be
// removed, but may change its fare; the traveller adds others, each with a fare and a paper, who
// are kept between runs in a private file. Ticked rows travel, one to five of them.
class PassengerPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit PassengerPanel(QWidget* parent = nullptr);

    // Loads the kept travellers from `path`; a damaged file is set aside with a notice.
    void LoadKept(const QString& path);
    // The account page's passenger: the first row, ticked when it first appears.
    void setAccountPassenger(const Passenger& p);
    // The ticked rows, in list order.
    QList<Traveller> ticked() const;
    // The remembered ticks: kept travellers by their keys (see TravellerKey), and the account's
    // own row.
    QStringList tickedKeys() const;
    bool accountTicked() const;
    void restoreTicks(const QStringList& keys, bool accountTicked);
    // The fare the account's own passenger travels at.
    TicketKind accountTicket() const;
    void setAccountTicket(TicketKind kind);
    // Another window holds the file: this one shows it but never writes it.
    void setWritable(bool writable, const QString& why);

    void cmdAddPassenger_Click();
    void cmdRemovePassenger_Click();

  signals:
    // A tick was set or cleared, or a ticked row came or went.
    void ticksChanged();
    // The account's own passenger travels at another fare.
    void accountTicketChanged();

  private:
    // 删除 asks first; the traveller is removed only on 是.
    QCoro::Task<> askAndRemove(Traveller t);
    // The add box a refused traveller's problem lies in.
    QWidget* faultyBox(const Passenger& p, const QList<Passenger>& listed,
                       const QString& problem) const;
    void onCardTypeChanged();
    void showAccountRow();
    void addRow(const Traveller& t, bool tick);
    void onItemChanged(QListWidgetItem* item);
    void updateRemoveButton();
    void fitListWidth();
    bool save();
    int tickedCount() const;
    bool hasAccountRow() const;

    QListWidget* m_list;
    QLineEdit* m_txtAddName;
    QLineEdit* m_txtAddCardNo;
    QLineEdit* m_txtAddMobile;
    QComboBox* m_cmbAddTicketType;
    QComboBox* m_cmbAddCardType;
    QComboBox* m_cmbOwnTicketType;
    QPushButton* m_cmdAdd;
    QPushButton* m_cmdRemove;
    QList<Traveller> m_rows; // what each row of the list stands for
    QString m_path;
    bool m_fileUsable = false; // a damaged file that could not be moved is never written over
    bool m_filling = false;
    bool m_accountTick = true; // the account's row is ticked when it appears
    TicketKind m_accountTicket = TicketKind::Adult;
    bool m_writable = true;
    QString m_notWritable;
    bool m_asking = false; // 删除's question is open
};
