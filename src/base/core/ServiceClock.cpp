#include "base/core/ServiceClock.h"

#include "base/core/Clock.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

bool OffsetEstimator::add(const ClockSample& s) {
    if (s.receivedMs < s.sentMs)
        return false;
    const Bounds b{s.dateMs - s.receivedMs, s.dateMs + 1000 - s.sentMs};
    // Our own clock was set: the bounds kept belong to another clock.
    if (known() && std::abs(s.wallMinusSteadyMs - m_wallMinusSteady) > kJumpMs)
        reset();
    m_wallMinusSteady = s.wallMinusSteadyMs;
    if (!known()) {
        restartFrom({b});
        return true;
    }
    if (b.low <= m_high && b.high >= m_low) {
        m_kept.append(b);
        if (m_kept.size() > kKeep)
            m_kept.removeFirst();
        m_setAside.clear();
        recompute();
        return true;
    }
    m_setAside.append(b);
    // One against one, the newer counts; two that agree with each other against the rest mean
    // the service's clock itself was set.
    Bounds agreed{b.low, b.high};
    for (const Bounds& other : std::as_const(m_setAside)) {
        agreed.low = std::max(agreed.low, other.low);
        agreed.high = std::min(agreed.high, other.high);
    }
    if (m_kept.size() == 1 || (m_setAside.size() >= 2 && agreed.low <= agreed.high)) {
        restartFrom(m_setAside);
        return true;
    }
    if (m_setAside.size() >= 2)
        m_setAside = {b};
    return false;
}

void OffsetEstimator::reset() {
    m_kept.clear();
    m_setAside.clear();
    m_low = m_high = 0;
}

void OffsetEstimator::restartFrom(const QList<Bounds>& bounds) {
    m_kept = bounds;
    m_setAside.clear();
    recompute();
}

void OffsetEstimator::recompute() {
    m_low = m_kept.first().low;
    m_high = m_kept.first().high;
    for (const Bounds& b : std::as_const(m_kept)) {
        m_low = std::max(m_low, b.low);
        m_high = std::min(m_high, b.high);
    }
}

qint64 ParseHttpDateMs(const QByteArray& text) {
    QString s = QString::fromLatin1(text).trimmed();
    if (!s.endsWith(QLatin1String(" GMT")))
        return -1;
    s.chop(4);
    QDateTime t = QLocale::c().toDateTime(s, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!t.isValid())
        return -1;
    t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

QString ServiceClockText(bool known, qint64 serviceNowMs, qint64 offsetMs) {
    if (!known)
        return QStringLiteral("服务器时间未知（尚无服务器应答）");
    const QString time =
        QDateTime::fromMSecsSinceEpoch(serviceNowMs).toString(QStringLiteral("hh:mm:ss"));
    const QString amount = QString::number(double(std::abs(offsetMs)) / 1000.0, 'f', 2);
    // The service ahead of us: our clock is slow.
    const QString side = offsetMs > 0 ? QStringLiteral("本机慢 ") : QStringLiteral("本机快 ");
    return QStringLiteral("服务器时间 ") + time + QStringLiteral("，") + side + amount +
           QStringLiteral(" 秒");
}

qint64 ProbeSendMs(qint64 earliestMs, qint64 lowMs, qint64 highMs, qint64 halfTripMs) {
    const qint64 middle = lowMs + (highMs - lowMs) / 2;
    // The service's second turns at ours + middle = k * 1000, dated halfTripMs after sending.
    const qint64 serviceAtEarliest = earliestMs + halfTripMs + middle;
    qint64 k = serviceAtEarliest / 1000;
    if (k * 1000 < serviceAtEarliest)
        ++k;
    return k * 1000 - middle - halfTripMs;
}

qint64 LocalMsForServiceMs(qint64 serviceMs, const OffsetEstimator& estimate) {
    return estimate.known() ? serviceMs - estimate.lowMs() : serviceMs;
}

ServiceClock::ServiceClock(QObject* parent) : QObject(parent) {}

void ServiceClock::addAnswer(qint64 sentMs, qint64 receivedMs, const QByteArray& dateHeader,
                             qint64 wallMinusSteadyMs) {
    const qint64 date = ParseHttpDateMs(dateHeader);
    if (date < 0)
        return;
    ++m_answers;
    m_roundTripMs = std::max<qint64>(0, receivedMs - sentMs);
    m_estimate.add({sentMs, receivedMs, date, wallMinusSteadyMs});
    emit changed();
}

void ServiceClock::forget() {
    m_estimate.reset();
    m_roundTripMs = 0;
    m_answers = 0;
    emit changed();
}

qint64 ServiceClock::serviceNowMs() const {
    return NowMs() + (m_estimate.known() ? m_estimate.offsetMs() : 0);
}

QString ServiceClock::text() const {
    return ServiceClockText(m_estimate.known(), serviceNowMs(), m_estimate.offsetMs());
}
