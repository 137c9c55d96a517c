#pragma once

#include "base/install/StandInCerts.h"

#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QStringList>

// The program's own stand-in service (`zembrit-sim` beside the program), started on a free
// loopback port with the certificates made for this user. It ends with this object, and by
// itself when this process ends however it ends: its input is our pipe (--end-with-stdin).
class LocalStandIn : public QObject {
    Q_OBJECT
  public:
    LocalStandIn(QString program, StandInCerts certs, QObject* parent = nullptr);
    ~LocalStandIn() override;

    // Starts it (again, on the same port once it had one) with these options besides its
    // certificates, and waits up to `timeoutMs` for it to serve. Before the window exists only:
    // it blocks. False with `failure()` set when it did not come up.
    bool start(const QStringList& options, int timeoutMs = 15000);
    // The same once the window exists: the old one ends and the new one comes up on the same
    // port while the window's event loop runs. No earlier start: any free port.
    QCoro::Task<bool> restart(QStringList options, int timeoutMs = 15000);
    void stop();
    bool running() const { return m_process.state() == QProcess::Running && m_port != 0; }

    QString baseAddress() const; // "https://127.0.0.1:<port>"
    quint16 port() const { return m_port; }
    QString caFile() const { return m_certs.caPem; }
    QString failure() const { return m_failure; }
    // The options it runs with now.
    QStringList options() const { return m_options; }

  signals:
    // The stand-in of a restart serves, or ended before it did.
    void startSettled(bool serving);
    // One line of its journal: "HH:mm:ss.zzz ok|refused METHOD ADDRESS…", on its own clock.
    void journaled(const QString& line);

  private:
    void readLines();
    QStringList arguments() const;
    QString startFailure(int timeoutMs) const;

    QString m_program;
    StandInCerts m_certs;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_options;
    quint16 m_port = 0;
    bool m_serving = false;
    QString m_failure;
};
