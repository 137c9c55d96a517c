#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

// The password of an account in the desktop's Secret Service (through QtKeychain), on the
// traveller's request. Never a file: without a keyring, a locked one or a refusal, nothing is
// kept and the answer says why.
class PasswordKeeper : public QObject {
    Q_OBJECT
  public:
    explicit PasswordKeeper(QObject* parent = nullptr);

    enum class Outcome { Done, NotFound, Unavailable };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        QString password; // what Read found
        QString reason;   // why the keyring could not be used
    };

    QCoro::Task<Answer> Read(const QString& account);
    QCoro::Task<Answer> Keep(const QString& account, const QString& password);
    QCoro::Task<Answer> Forget(const QString& account);

    // The name the entries are kept under in the keyring.
    static QString serviceName();
};
