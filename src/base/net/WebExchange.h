#pragma once

#include "base/net/AnswerLimits.h"
#include "base/net/RetryRules.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// One request as a step describes it.
struct WebRequest {
    QString PostHostURI;
    QString Method;
    QString PostData;
    QString RefererLine;
    QString ContentTypeLine;
    // The service's steps have always shared one request record, the sign-in's two excepted: a
    // step that names no content type sends the line of the shared step before it.
    enum ContentType { OwnLine, PreviousLine, OutsideRecord };
    ContentType ContentTypeRule = OwnLine;
    // A request that creates what it asks for (an order): a 307 or 308, which asks for it to be
    // sent again, is not followed, and the transfer ends as an answer lost after the service may
    // have acted. Any other post follows one such redirect per attempt.
    bool creates = false;
};

// What a send gives back to the step that sent it. Only a completed transfer carries text, so no
// step can ever read an earlier answer.
struct WebAnswer {
    enum Outcome { Completed, Failed, Refused };
    Outcome outcome = Refused;
    QString text;              // the decoded body, completed only
    int status = 0;            // the HTTP status, completed only
    QString reason;            // why a transfer failed, as panel 2 and the log tell it
    int retryAfterSeconds = 0; // what a completed answer's Retry-After asks for
    TransferFailure failure = TransferFailure::None; // why a failed transfer failed
    // The page a followed redirect led to (read with GET), when the answer is that page's.
    QString redirectedTo;
    bool completed() const { return outcome == Completed; }
    // Busy page, 503 or a failure a later try may mend; None for an answer or a failure that
    // would come again.
    RetryCause retryCause() const { return RetryCauseOf(completed(), status, text, failure); }
};

// The control whose click, during its step's wait for a retry, sends the retry at once: the
// step's own button, or the captcha picture.
enum class RetryOwner {
    None,
    Login,
    LoginPicture,
    QueryTrains,
    Query,
    Order,
    PostOrder,
    OrderPicture,
    Terminate
};

// A step whose request is sent again after a busy page, a 503 or a failure a retry may mend: its
// name as panel 2 tells the wait, and its owner. Empty: the step is sent once.
struct StepRetry {
    QString step;
    RetryOwner owner = RetryOwner::None;
    // The traveller waits on the step: asked again at the pace for its first minutes, not after
    // waits that grow from the first busy answer.
    bool atPace = false;
    bool on() const { return !step.isEmpty(); }
};

// What came of fetching a picture or another side request outside the one-at-a-time exchange.
struct FetchedBody {
    QByteArray bytes;
    QString failure; // empty when the bytes may be used
    int failureNumber = 0;
    bool stopped = false; // the traveller stopped its retries
    int retryAfterSeconds = 0;
};

// What the exchange tells of itself as it works; the window words it for panel 2.
struct ExchangeNews {
    enum Kind {
        Transfer,     // a transfer reached `state` (its steps numbered 0 to 12; 11 failed, 12 done)
        Busy,         // an action was refused: a transfer runs (its step's wait, when it waits)
        RetryWait,    // a step waits for its retry
        RetryStopped, // the traveller stopped a step's retries
        Failed,       // a transfer failed in a way worth naming (`reason`; `step` for a picture)
    };
    Kind kind = Transfer;
    int state = 0;
    QString step; // the step that waits or was stopped; empty: none waits
    RetryCause cause = RetryCause::None;
    int attempt = 0;     // the try that failed, 1 for the first request
    int secondsLeft = 0; // of the wait, in whole seconds
    qint64 waitMs = 0;   // the whole wait drawn, in ms of whole seconds (RetryWait only)
    QString reason;      // Failed: why, in the traveller's words

    static ExchangeNews of(Kind kind, int state = 0, const QString& step = QString()) {
        ExchangeNews news;
        news.kind = kind;
        news.state = state;
        news.step = step;
        return news;
    }
};

// Turns answer bytes into text in the named character set (only "UTF-8" is used).
QString DecodeBytes(const QByteArray& bytes, const QString& charset);

// The transfer control: one network manager and one cookie jar for the run, one transfer at a
// time. Each send answers the coroutine that awaits it.
class WebExchange : public QObject {
    Q_OBJECT
  public:
    explicit WebExchange(QObject* parent = nullptr);

    // Certificates trusted besides the system's, for the one host given (the service's own);
    // every other host is checked against the system's trust alone.
    void setExtraCaFile(const QString& pemFile, const QString& host);
    // How long an answer may stay silent, in ms of whole seconds (see silenceTimeoutMs).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    // From the start of a transfer to its end, whatever still trickles in (tests shorten it).
    void setTransferDeadlineMs(int ms) { m_deadlineMs = ms; }
    int transferDeadlineMs() const { return m_deadlineMs; }

    QNetworkAccessManager* manager() const { return m_manager; }
    // The TLS settings for a request to this address.
    QSslConfiguration sslConfigurationFor(const QUrl& url) const;

    // Sends and answers when the transfer ends; window events keep running meanwhile. Refused at
    // once, sending nothing, while another transfer runs. With `retry` on, a busy page, a 503 or
    // a failure a retry may mend is sent again after a growing wait, the exchange staying taken,
    // for as long as it takes; the last answer is given when the retries are stopped.
    QCoro::Task<WebAnswer> SendWebRequest(WebRequest request, StepRetry retry = {});
    // A GET outside the one-at-a-time exchange (captcha pictures), bounded to `maxBytes`; asked
    // again like a step when `retry` is on.
    QCoro::Task<FetchedBody> Fetch(QString address, qint64 maxBytes, StepRetry retry = {});

    bool isBusy() const { return m_busy; }
    // For a handler about to act: true, with the notice in panel 2, when the action must be
    // dropped because a transfer is still running. The handler named `owner`, during its own
    // step's wait for a retry, sends the retry at once by it.
    bool refuseWhileBusy(RetryOwner owner = RetryOwner::None);
    // Ends the waits for a retry of `owner` (a step's button, a captcha picture) so that their
    // requests leave as soon as the window's pace allows; false when none waits.
    bool tryNow(RetryOwner owner);
    // Nothing is sent again from now on; every wait for a retry ends at once.
    void stopRetries();
    // A step or a captcha picture waits for its retry.
    bool retryWaiting() const { return !m_waits.isEmpty(); }
    bool retryWaitingFor(RetryOwner owner) const;
    // Tests only: the retries stop after this many, as if the traveller pressed Esc then (0:
    // never), for the tests that look at what a step makes of a busy service's last answer.
    void setStopAfterRetriesForTests(int retries) { m_stopAfterRetries = retries; }
    // Ends every transfer on its way as failed and refuses new ones: the window is closing.
    void shutDown();
    // Ends the transfer on its way as failed, and its retries: a step that must go at its
    // moment makes way for itself.
    void abortRunning();
    bool isShutDown() const { return m_shutDown; }

    // The pace: no request leaves within a second of the one before, whoever sends it. From now
    // to the earliest moment the next may leave.
    qint64 paceLeftMs() const;
    // Requests handed to the network in the last minute.
    int requestsInLastMinute() const;
    // How long the pace still holds a request back; 0 when none waits for it.
    qint64 paceHeldMs() const;

    // Last completed answer, exactly as decoded.
    const QString& responseText() const { return m_responseText; }

  signals:
    // The transfer's state, a refusal while busy, a wait for a retry or its end.
    void news(const ExchangeNews& news);
    void transferStarted(const QString& address);
    // A completed answer, announced before the step that sent it reads it.
    void answerReceived(const QString& address, const QString& answer);
    void transferEnded(const QString& address);
    void responseTextChanged(const QString& text);
    // An answer's Date header, with the moment its request was handed to the network and the
    // moment its headers came (our wall clock), and our wall clock minus the steady one then.
    void answerDated(qint64 sentMs, qint64 receivedMs, const QByteArray& date,
                     qint64 wallMinusSteadyMs);
    // A request left, or the pace began or ended holding one back.
    void paceChanged();

  private:
    struct RetryWait;
    void reportState(int state);
    void reportTlsFailure(const QString& step, const QString& reason);
    // What a wait for a retry says of itself.
    static ExchangeNews waitNews(const RetryWait& wait, ExchangeNews::Kind kind);
    void setResponseText(const QString& text);
    // From `resumeAt` (a page a redirect of this request led to) with GET when it is given.
    QCoro::Task<WebAnswer> sendOnce(const WebRequest& request, const QString& resumeAt = {});
    QCoro::Task<FetchedBody> fetchOnce(QString address, qint64 maxBytes, int* status,
                                       TransferFailure* failure);
    // Awaits the wait before the retry after failed try `attempt`, counting it down in panel 2;
    // false when the retries were stopped meanwhile.
    QCoro::Task<bool> waitForRetry(const StepRetry& retry, RetryCause cause, int attempt,
                                   qint64 drawnMs, bool isStep, QString why);
    void showWait(RetryWait& wait);
    // Where a step's retries stand: when it was first sent, and the tries that failed after its
    // time at the pace ran out.
    struct RetryPace {
        qint64 startedSteadyMs = 0;
        int grownAttempts = 0;
    };
    // The wait before the retry after failed try `attempt`, in ms of whole seconds (unscaled):
    // at the pace while the step is waited on and young, otherwise growing.
    static qint64 drawnRetryWaitMs(const StepRetry& retry, RetryPace& pace, int attempt,
                                   int retryAfterSeconds);
    // The same on the retry clock, and never sooner than the pace allows.
    qint64 scaledWaitMs(qint64 drawnMs) const;
    // Resumes when the pace lets a request leave now; false when the window closed or the
    // running exchange was aborted meanwhile. Nothing may be awaited between it and the send.
    QCoro::Task<bool> awaitPace();
    // The silence time-out in ms, a second of it lasting what Waits::Transfer says.
    int silenceTimeoutMs() const;
    // True when the retries of a loop started at stop count `stops` are to end now.
    bool retriesStopped(quint64 stops, int attempt) const;
    QNetworkReply* sendReadOnce(QNetworkRequest request, const QByteArray& method,
                                const QByteArray& body);
    QNetworkReply* start(const QString& url, const QByteArray& method, const QByteArray& body,
                         const WebRequest& request);
    void reportDate(QNetworkReply* reply, qint64 sentMs);
    WebAnswer complete(QNetworkReply* reply, const QByteArray& bytes, const QString& address);

    QNetworkAccessManager* m_manager;
    QSslConfiguration m_ssl;
    QSslConfiguration m_extraTrustSsl;
    QString m_extraTrustHost;
    QString m_responseText;
    QList<QPointer<QNetworkReply>> m_inFlight;
    int m_timeoutMs = limits::kSilenceTimeoutMs;
    int m_deadlineMs = limits::kTransferDeadlineMs;
    QString m_sharedContentTypeLine;
    bool m_busy = false;
    bool m_shutDown = false;
    quint64 m_stops = 0; // stopRetries calls so far
    QList<RetryWait*> m_waits;
    qint64 m_lastRequestSteadyMs = -1; // when the window's last request left (handed, sent)
    QList<qint64> m_sentSteadyMs;      // requests of the last minute
    QList<QTimer*> m_paceHolds;        // requests held back by the pace
    qint64 m_heldUntilSteadyMs = 0;
    quint64 m_aborts = 0; // abortRunning and shutDown calls so far
    int m_stopAfterRetries = 0;
};
