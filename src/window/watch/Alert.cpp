#include "window/watch/Alert.h"

#include "base/text/TextHelpers.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <canberra.h>

namespace {
constexpr int kRepeatMs = 30000;
constexpr int kTrayMessageMs = 15000;
const QString kAppName = QStringLiteral("Zembrit订票");

// Owns the sound theme's context on the sound thread; made at the first sound.
class SoundWorker : public QObject {
  public:
    ~SoundWorker() override {
        if (m_context)
            ca_context_destroy(m_context);
    }
    void play(const QByteArray& eventId, const QByteArray& description) {
        if (!m_context) {
            if (ca_context_create(&m_context) != CA_SUCCESS) {
                m_context = nullptr;
                return;
            }
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Zembrit",
                                    CA_PROP_APPLICATION_ID, "zembrit", nullptr);
        }
        // Whatever the outcome (no sound device, no theme), the alert's other parts stand.
        ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(),
                        CA_PROP_EVENT_DESCRIPTION, description.constData(), nullptr);
    }

  private:
    ca_context* m_context = nullptr;
};

// A notification server that reads body markup would make a link or an image of tags in text
// that came from an answer; the full-width forms read the same and form no markup.
QString WithoutMarkup(QString text) {
    return text.replace(QLatin1Char('&'), QChar(0xFF06))
        .replace(QLatin1Char('<'), QChar(0xFF1C))
        .replace(QLatin1Char('>'), QChar(0xFF1E));
}
} // namespace

Alert::Alert(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {
    m_repeat = new QTimer(this);
    m_repeat->setObjectName(QStringLiteral("tmrAlert"));
    m_repeat->setInterval(kRepeatMs);
    connect(m_repeat, &QTimer::timeout, this, &Alert::repeat);
    m_window->installEventFilter(this);
}

Alert::~Alert() {
    if (!m_soundThread)
        return;
    m_soundThread->quit();
    // A sound server that hangs must not hold the window's end: the thread is then left to it.
    if (m_soundThread->wait(2000)) {
        delete m_soundWorker;
        delete m_soundThread;
    }
}

QString Alert::soundEventId() {
    return QStringLiteral("message-new-instant");
}

bool Alert::isRepeating() const {
    return m_repeat->isActive();
}

void Alert::call(const QString& whole) {
    // A called traveller reads a line, not a whole answer.
    const QString text = ReadableLength(whole);
    m_text = text;
    playSound(text);
    notify(text);
    raise();
    if (!m_window->isActiveWindow())
        m_repeat->start();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        QIcon icon = m_window->windowIcon();
        if (icon.isNull())
            icon = m_window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_tray->setIcon(icon);
        m_tray->setToolTip(m_window->windowTitle());
    }
    m_tray->show();
    m_tray->showMessage(m_window->windowTitle(), WithoutMarkup(text), QSystemTrayIcon::Information,
                        kTrayMessageMs);
}

void Alert::playSound(const QString& text) {
    if (m_player) {
        m_player(soundEventId(), text);
        return;
    }
    if (!m_soundThread) {
        m_soundThread = new QThread;
        m_soundThread->setObjectName(QStringLiteral("alertSound"));
        m_soundWorker = new SoundWorker;
        m_soundWorker->moveToThread(m_soundThread);
        m_soundThread->start(QThread::LowPriority);
    }
    auto* worker = static_cast<SoundWorker*>(m_soundWorker);
    QMetaObject::invokeMethod(
        worker,
        [worker, id = soundEventId().toUtf8(), description = text.toUtf8()] {
            worker->play(id, description);
        },
        Qt::QueuedConnection);
}

void Alert::notify(const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Critical: the desktop keeps it until the traveller has seen it.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zembrit"));
    hints.insert(QStringLiteral("sound-name"), soundEventId());
    message << kAppName << m_notificationId << QStringLiteral("zembrit") << kAppName
            << WithoutMarkup(text) << QStringList() << hints << 0;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isValid())
                    m_notificationId = reply.value();
                call->deleteLater();
            });
}

void Alert::raise() {
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Where the desktop refuses to hand over the focus, the task bar entry asks until then.
    QApplication::alert(m_window, 0);
}

void Alert::repeat() {
    if (m_window->isActiveWindow()) {
        m_repeat->stop();
        return;
    }
    QApplication::alert(m_window, 0);
    if (m_tray)
        m_tray->showMessage(m_window->windowTitle(), WithoutMarkup(m_text),
                            QSystemTrayIcon::Information, kTrayMessageMs);
}

bool Alert::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == m_window)
        m_repeat->stop();
    return QObject::eventFilter(watched, event);
}
