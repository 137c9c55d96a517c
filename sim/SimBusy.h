#pragma once

// A loaded service: some requests get the busy page instead of their answer, some connections
// go down before or after the endpoint acted. Decided per request, by the endpoint's name as
// EndpointOf gives it, before any fault rule or hostile or mutating mode sees the request.

#include <QHash>
#include <QRandomGenerator>
#include <QString>

namespace zsim {

enum class BusyAction {
    None,          // the request goes on to the fault rules and the endpoint
    BusyPage,      // 200 with the busy page; the endpoint does not run
    Busy503,       // 503 with the busy page (and Retry-After); the endpoint does not run
    Bare503,       // 503 with a plain page that lacks the busy page's words (and Retry-After)
    Drop,          // the connection is reset before the endpoint runs
    LoseAnswer,    // the endpoint runs, then the connection is reset before its answer goes
    RepeatRedirect // the endpoint runs, then a 307 or 308 asks for the same request again
};

class BusyState {
  public:
    // Each adds `count` requests of the endpoint to what its switch has left; a count below 1
    // changes nothing.
    void setBusy(const QString& endpoint, int count);
    // The last call's seconds count for the endpoint; 0 sends no Retry-After. `bare`: the
    // 503's page lacks the busy page's words, as a front server's would.
    void setBusy503(const QString& endpoint, int count, int retryAfterSeconds, bool bare = false);
    void setDrop(const QString& endpoint, int count);
    void setLoseAnswer(const QString& endpoint, int count);
    // `status` 307 or 308; the last call's status counts for the endpoint.
    void setRepeatRedirect(const QString& endpoint, int count, int status);
    // Every request draws once while the rate is above 0, whatever else decides it, so the
    // same seed and the same requests give the same busy answers.
    void setRate(double rate, quint64 seed);
    void clear();

    // Uses up one request of the switch that answers: drop, lose-answer, repeat-redirect, busy,
    // busy503, then the rate.
    BusyAction decide(const QString& endpoint);
    // The Retry-After seconds of the last Busy503 or Bare503 decision (0: none).
    int retryAfterSeconds() const { return m_lastRetryAfter; }
    // The status of the last RepeatRedirect decision.
    int redirectStatus() const { return m_lastRedirectStatus; }
    // Requests given the busy page (200 or 503) since the server was made.
    int busyAnswered() const { return m_busyAnswered; }

  private:
    static bool take(QHash<QString, int>& left, const QString& endpoint);

    QHash<QString, int> m_drop, m_lose, m_repeat, m_busy, m_busy503, m_bare503;
    QHash<QString, int> m_repeatStatus; // per endpoint of m_repeat
    QHash<QString, int> m_retryAfter;   // per endpoint of m_busy503
    double m_rate = 0;
    QRandomGenerator m_rng;
    int m_lastRetryAfter = 0;
    int m_lastRedirectStatus = 307;
    int m_busyAnswered = 0;
};

} // namespace zsim
