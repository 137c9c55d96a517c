#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>

// Awaits one emission of `signal` from `sender`, or the sender's end, and resumes the waiting
// step right there. Not through the event queue: a queued resumption is dropped once the sender
// is gone, and a window that closes mid-transfer must let every step finish before it goes.
template <typename Sender, typename Signal> class SignalAwaiter {
  public:
    SignalAwaiter(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    // Moved only before it waits, as the coroutine machinery hands it on.
    SignalAwaiter(SignalAwaiter&& other) noexcept
        : m_sender(std::move(other.m_sender)), m_signal(other.m_signal) {}
    SignalAwaiter& operator=(SignalAwaiter&&) = delete;
    ~SignalAwaiter() { disconnect(); }

    bool await_ready() const noexcept { return m_sender.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        m_handle = handle;
        Sender* sender = m_sender.data();
        m_fired = QObject::connect(sender, m_signal, sender, [this] { resume(); });
        m_gone = QObject::connect(sender, &QObject::destroyed, [this] { resume(); });
    }
    // False when the sender ended without emitting.
    bool await_resume() const noexcept { return !m_sender.isNull(); }

  private:
    void disconnect() {
        QObject::disconnect(m_fired);
        QObject::disconnect(m_gone);
    }
    void resume() {
        disconnect();
        const std::coroutine_handle<> handle = m_handle;
        m_handle = nullptr;
        if (handle)
            handle.resume();
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    QMetaObject::Connection m_fired, m_gone;
    std::coroutine_handle<> m_handle;
};

template <typename Sender, typename Signal>
SignalAwaiter<Sender, Signal> Emitted(Sender* sender, Signal signal) {
    return {sender, signal};
}
