#include "SimBusy.h"

namespace zsim {

namespace {
void add(QHash<QString, int>& left, const QString& endpoint, int count) {
    if (count > 0)
        left[endpoint] += count;
}
} // namespace

void BusyState::setBusy(const QString& endpoint, int count) {
    add(m_busy, endpoint, count);
}

void BusyState::setBusy503(const QString& endpoint, int count, int retryAfterSeconds, bool bare) {
    if (count < 1)
        return;
    add(bare ? m_bare503 : m_busy503, endpoint, count);
    m_retryAfter[endpoint] = qMax(0, retryAfterSeconds);
}

void BusyState::setDrop(const QString& endpoint, int count) {
    add(m_drop, endpoint, count);
}

void BusyState::setLoseAnswer(const QString& endpoint, int count) {
    add(m_lose, endpoint, count);
}

void BusyState::setRepeatRedirect(const QString& endpoint, int count, int status) {
    if (count < 1)
        return;
    add(m_repeat, endpoint, count);
    m_repeatStatus[endpoint] = status == 308 ? 308 : 307;
}

void BusyState::setRate(double rate, quint64 seed) {
    // The generator yields values below 1, so a rate of 1 makes every draw busy. Seeding again
    // restarts the sequence.
    m_rate = qBound(0.0, rate, 1.0);
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    m_rng = QRandomGenerator(words, 2);
}

void BusyState::clear() {
    m_drop.clear();
    m_lose.clear();
    m_repeat.clear();
    m_repeatStatus.clear();
    m_busy.clear();
    m_busy503.clear();
    m_bare503.clear();
    m_retryAfter.clear();
    m_rate = 0;
}

bool BusyState::take(QHash<QString, int>& left, const QString& endpoint) {
    const auto it = left.find(endpoint);
    if (it == left.end())
        return false;
    if (--*it <= 0)
        left.erase(it);
    return true;
}

BusyAction BusyState::decide(const QString& endpoint) {
    const bool drawnBusy = m_rate > 0 && m_rng.generateDouble() < m_rate;
    if (take(m_drop, endpoint))
        return BusyAction::Drop;
    if (take(m_lose, endpoint))
        return BusyAction::LoseAnswer;
    if (take(m_repeat, endpoint)) {
        m_lastRedirectStatus = m_repeatStatus.value(endpoint, 307);
        return BusyAction::RepeatRedirect;
    }
    if (take(m_busy, endpoint)) {
        ++m_busyAnswered;
        return BusyAction::BusyPage;
    }
    if (take(m_busy503, endpoint)) {
        m_lastRetryAfter = m_retryAfter.value(endpoint);
        ++m_busyAnswered;
        return BusyAction::Busy503;
    }
    if (take(m_bare503, endpoint)) {
        m_lastRetryAfter = m_retryAfter.value(endpoint);
        ++m_busyAnswered;
        return BusyAction::Bare503;
    }
    if (drawnBusy) {
        ++m_busyAnswered;
        return BusyAction::BusyPage;
    }
    return BusyAction::None;
}

} // namespace zsim
