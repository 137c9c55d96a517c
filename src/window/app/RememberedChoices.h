#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoroTask>

class ChoiceSettings;
class LoginFlow;
class LoginPanel;
class OrderFlow;
class PassengerPanel;
class PasswordKeeper;
class SeatClassChoice;
class SeatWatch;
class TrainPanel;
class TrainQuery;
class QWidget;

// What the traveller chose last time, set again in the order a person sets it, then kept as it
// changes: the account and its password in the keyring, the route, date and time range, the
// class, the travellers' ticks, the watch, 自动重试, the window's size.
class RememberedChoices : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window = nullptr;
        LoginPanel* loginPanel = nullptr;
        LoginFlow* login = nullptr;
        TrainPanel* trainPanel = nullptr;
        PassengerPanel* passengers = nullptr;
        SeatClassChoice* seatChoice = nullptr;
        TrainQuery* query = nullptr;
        SeatWatch* watch = nullptr;
        OrderFlow* order = nullptr;
    };
    // `folder` holds settings.ini (see ChoiceSettings).
    RememberedChoices(const QString& folder, const Parts& parts, QObject* parent = nullptr);

    // Reads the kept choices and takes the folder; the texts for the traveller.
    QStringList open();
    ChoiceSettings& settings() const;
    // Sets the kept choices in the window, then keeps them as they change.
    void restore();
    void keep();
    // The window closes at this size: the last write, without a word.
    void close(const QSize& windowSize);

  private:
    QCoro::Task<> FillKeptPassword(QString account);
    QCoro::Task<> KeepPassword(QString account, QString password);
    QCoro::Task<> ForgetPassword(QString account);
    void KeyringUnavailable(const QString& reason);

    Parts m_parts;
    ChoiceSettings* m_choices;
    PasswordKeeper* m_keeper;
    QString m_keptClass;      // the class last chosen, chosen again where a train sells it
    bool m_classOpen = false; // 席别 is refilled for another train: the kept class may apply
    bool m_keyringTold = false;
    bool m_closing = false;
};
