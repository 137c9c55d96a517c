#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QLockFile;
class QTimer;

// The traveller's remembered choices (account name, route, date, class, ticks, watch…), kept with
// QSettings in settings.ini beside the travellers file. Never a password or a cookie.
//
// One window at a time holds the folder (in-use.lock): it alone writes the choices and the
// travellers file; a second window reads them, says so once, and keeps its own changes to itself.
// Neither the folder nor a file in it is followed when it is a symbolic link.
class ChoiceSettings : public QObject {
    Q_OBJECT
  public:
    // `folder` holds settings.ini, travellers.json and the lock.
    explicit ChoiceSettings(const QString& folder, QObject* parent = nullptr);
    ~ChoiceSettings() override;

    // Reads the kept choices and takes the folder. The texts returned are for the traveller
    // (what was set aside, a damaged file, another window holding the folder), in that order.
    QStringList Open();

    // This window writes the choices and the travellers.
    bool holds() const { return m_holds; }
    QString folder() const { return m_folder; }
    QString path() const;

    QVariant value(const QString& key, const QVariant& otherwise = {}) const {
        return m_values.value(key, otherwise);
    }
    bool contains(const QString& key) const { return m_values.contains(key); }
    // Kept at once (the write follows when the window is idle); ignored when another window holds
    // the folder.
    void setValue(const QString& key, const QVariant& value);
    // Writes what changed now; false when it could not be written.
    bool Flush();

  signals:
    // A write failed; told by the window once per run.
    void writeFailed(const QString& text);

  private:
    QString m_folder;
    QVariantMap m_values;
    QVariantMap m_pending;
    std::unique_ptr<QLockFile> m_lock;
    QTimer* m_flushTimer = nullptr;
    bool m_holds = false;
};

// The per-user configuration folder of the program (…/.config/zembrit on Linux).
QString ChoiceFolder();
