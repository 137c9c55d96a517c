#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// What one answer tells of the service's clock: the request left at sentMs and its answer came
// at receivedMs (our wall clock, ms since the epoch), and the service dated it dateMs (whole
// seconds of its clock).
struct ClockSample {
    qint64 sentMs = 0;
    qint64 receivedMs = 0;
    qint64 dateMs = 0;
    // Our wall clock minus a clock that never jumps, when the answer came: it moves only when
    // our wall clock is set.
    qint64 wallMinusSteadyMs = 0;
};

// The offset of the service's clock from ours (service = ours + offset), bounded by recent
// answers: each was dated between the moment its request left and the moment it came back.
class OffsetEstimator {
  public:
    // False when the sample was set aside: it contradicts the answers kept, or is no sample.
    bool add(const ClockSample& sample);
    void reset();
    bool known() const { return !m_kept.isEmpty(); }
    int kept() const { return int(m_kept.size()); }
    qint64 lowMs() const { return m_low; }
    qint64 highMs() const { return m_high; }
    qint64 offsetMs() const { return m_low + (m_high - m_low) / 2; }
    qint64 halfWidthMs() const { return (m_high - m_low + 1) / 2; }

    static constexpr int kKeep = 32;
    // A change of our wall clock against the steady one larger than this is a jump.
    static constexpr qint64 kJumpMs = 200;

  private:
    struct Bounds {
        qint64 low, high;
    };
    void restartFrom(const QList<Bounds>& bounds);
    void recompute();

    QList<Bounds> m_kept;
    QList<Bounds> m_setAside; // contradicting the kept ones, since the last one kept
    qint64 m_low = 0, m_high = 0;
    qint64 m_wallMinusSteady = 0;
};

// An HTTP date ("Thu, 17 Dec 2026 09:59:41 GMT") in ms since the epoch; -1 when it is none.
qint64 ParseHttpDateMs(const QByteArray& text);

// "服务器时间 09:59:41，本机快 0.42 秒"; says so while the offset is not yet known.
QString ServiceClockText(bool known, qint64 serviceNowMs, qint64 offsetMs);

// When to send a request so that the service's second turns, as the middle of the offset's
// bounds would have it, at the moment the service dates the answer (halfTripMs after sending):
// its answer then halves what is left of the uncertainty. The first such moment not before
// earliestMs.
qint64 ProbeSendMs(qint64 earliestMs, qint64 lowMs, qint64 highMs, qint64 halfTripMs);

// Our earliest wall time at which the service's clock surely reads serviceMs (offset unknown:
// taken as none).
qint64 LocalMsForServiceMs(qint64 serviceMs, const OffsetEstimator& estimate);

// The service's clock as the answers so far show it. Fed by the exchange with every dated
// answer.
class ServiceClock : public QObject {
    Q_OBJECT
  public:
    explicit ServiceClock(QObject* parent = nullptr);

    void addAnswer(qint64 sentMs, qint64 receivedMs, const QByteArray& dateHeader,
                   qint64 wallMinusSteadyMs);
    const OffsetEstimator& estimate() const { return m_estimate; }
    // The service's time now: our clock plus the middle of the offset's bounds (ours alone
    // while unknown).
    qint64 serviceNowMs() const;
    // The last round trip of a dated answer, ms.
    qint64 lastRoundTripMs() const { return m_roundTripMs; }
    int answersSeen() const { return m_answers; }
    QString text() const;
    // Another service answers from now on (the program's own stand-in started again with
    // another clock): what the earlier answers showed no longer holds.
    void forget();

  signals:
    void changed();

  private:
    OffsetEstimator m_estimate;
    qint64 m_roundTripMs = 0;
    int m_answers = 0;
};
