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
    QString text;   // the decoded body, completed only
    int status = 0; // the HTTP status, completed only
    QString reason; // why a transfer failed, as panel 2 and the log tell it
    bool completed() const { return outcome == Completed; }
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
    // once, sending nothing, while another transfer runs.
    QCoro::Task<WebAnswer> SendWebRequest(WebRequest request);
    // A GET outside the one-at-a-time exchange (captcha pictures), bounded to `maxBytes`.
    QCoro::Task<FetchedBody> Fetch(QString address, qint64 maxBytes);

    bool isBusy() const { return m_busy; }
    // For a handler about to act: true, with the notice in panel 2, when the action must be
    // dropped because a transfer is still running.
    bool refuseWhileBusy();
    // Ends every transfer on its way as failed and refuses new ones: the window is closing.
    void shutDown();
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
    // An answer's Date header, with the moment its request was handed to the network and the
    // moment its headers came (our wall clock), and our wall clock minus the steady one then.
    void answerDated(qint64 sentMs, qint64 receivedMs, const QByteArray& date,
                     qint64 wallMinusSteadyMs);

  private:
    void reportState(int state);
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
};
