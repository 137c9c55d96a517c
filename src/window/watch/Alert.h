#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSystemTrayIcon;
class QThread;
class QTimer;
class QWidget;

// Calls the traveller back to the window: a sound of the desktop's sound theme, the window
// raised and activated where the desktop allows it, a desktop notification over the session
// bus (which needs no tray), and a tray message where there is a tray. The attention request
// and the tray message repeat every 30 s until the window is active again.
//
// Nothing here waits: the sound is played on a thread of its own and the notification is sent
// without awaiting its reply, so a missing sound device or notification service costs nothing.
class Alert : public QObject {
    Q_OBJECT
  public:
    explicit Alert(QWidget* window, QObject* parent = nullptr);
    ~Alert() override;

    void call(const QString& text);
    bool isRepeating() const;
    // The desktop's number of the last notification shown, 0 before its answer.
    uint notificationId() const { return m_notificationId; }

    // The name the desktop's sound theme plays for the alert.
    static QString soundEventId();

    // Tests only: the sound goes here instead of to the sound theme (CI has no sound device).
    using SoundPlayer = std::function<void(const QString& eventId, const QString& text)>;
    void setSoundPlayerForTests(SoundPlayer player) { m_player = std::move(player); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void playSound(const QString& text);
    void notify(const QString& text);
    void raise();
    void repeat();

    QWidget* m_window;
    QTimer* m_repeat = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_text;
    SoundPlayer m_player;
    QThread* m_soundThread = nullptr;
    QObject* m_soundWorker = nullptr; // lives on m_soundThread
    // The notification shown last, replaced by the next instead of piling up.
    uint m_notificationId = 0;
};
