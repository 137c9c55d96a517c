#pragma once

#include "net/AnswerLimits.h"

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
    bool completed() const { return outcome == Completed; }
};

// A step whose request is sent again after a busy page, a 503 or a failed transfer: its name as
// panel 2 tells the wait, and the handler that may stop its retries (its button). Empty: the
// step is sent once.
struct StepRetry {
    QString step;
    QString owner;
    bool on() const { return !step.isEmpty(); }
};

// What came of fetching a picture or another side request outside the one-at-a-time exchange.
struct FetchedBody {
    QByteArray bytes;
    QString failure; // empty when the bytes may be used
    int failureNumber = 0;
};

// Text shown in the second status panel for a transfer state.
QString InetStateText(int state);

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
    // a failed transfer is sent again after a growing wait, the exchange staying taken; the last
    // answer is given when the retries end or are stopped.
    QCoro::Task<WebAnswer> SendWebRequest(WebRequest request, StepRetry retry = {});
    // A GET outside the one-at-a-time exchange (captcha pictures), bounded to `maxBytes`; asked
    // again after a busy page, a 503 or a failed transfer.
    QCoro::Task<FetchedBody> Fetch(QString address, qint64 maxBytes);

    bool isBusy() const { return m_busy; }
    // For a handler about to act: true, with the notice in panel 2, when the action must be
    // dropped because a transfer is still running. The handler named `owner` stops its own
    // step's retries by it.
    bool refuseWhileBusy(const QString& owner = {});
    // No step is sent again from now on; a wait for a retry ends at once.
    void stopRetries();
    bool retryWaiting() const { return m_retryWaiting; }
    // Tests only: how long one second of the retry waits lasts.
    void setRetrySecondMsForTests(int ms) { m_retrySecondMs = ms; }
    // Ends every transfer on its way as failed and refuses new ones: the window is closing.
    void shutDown();
    // Ends the transfer on its way as failed, and its retries: a step that must go at its
    // moment makes way for itself.
    void abortRunning();
    bool isShutDown() const { return m_shutDown; }

    // Last completed answer, exactly as decoded (or as a reader cleaned it); the debug box shows
    // it.
    const QString& responseText() const { return m_responseText; }
    void setResponseText(const QString& text);

  signals:
    // The text panel 2 shows for the transfer's state.
    void stateText(const QString& text);
    void transferStarted(const QString& address);
    // A completed answer, announced before the step that sent it reads it.
    void answerReceived(const QString& address, const QString& answer);
    void transferEnded(const QString& address);
    void responseTextChanged(const QString& text);
    // A wait for a retry ended: its time came or the retries were stopped.
    void retryWaitOver();
    // An answer's Date header, with the moment its request was handed to the network and the
    // moment its headers came (our wall clock), and our wall clock minus the steady one then.
    void answerDated(qint64 sentMs, qint64 receivedMs, const QByteArray& date,
                     qint64 wallMinusSteadyMs);

  private:
    void reportState(int state);
    QCoro::Task<WebAnswer> sendOnce(const WebRequest& request);
    QCoro::Task<FetchedBody> fetchOnce(QString address, qint64 maxBytes, int* status,
                                       bool* transferFailed);
    // Awaits the wait before a retry; false when the retries were stopped meanwhile.
    QCoro::Task<bool> waitForRetry(qint64 waitMs);
    // The wait before retry `retry` (1 for the first) of a request sent at `sentSteadyMs`, on
    // the retry clock.
    qint64 retryWaitMs(int retry, int retryAfterSeconds, qint64 sentSteadyMs) const;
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
    bool m_stopRetries = false;
    bool m_retryWaiting = false;
    QString m_retryOwner;
    QString m_retryText;
    quint64 m_retryWaits = 0;
    int m_retrySecondMs = 1000;
};
