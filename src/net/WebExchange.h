#pragma once

#include "net/AnswerLimits.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
struct RunState;

// One request as a handler describes it.
struct WebRequest {
    QString PostHostURI;
    QString Method;
    QString PostData;
    QString RefererLine;
    QString ContentTypeLine;
};

// Text shown in the second status panel for a transfer state.
QString InetStateText(int state);

// Turns answer bytes into text in the named character set (only "UTF-8" is used).
QString DecodeBytes(const QByteArray& bytes, const QString& charset);

// The transfer control: one network manager and one cookie jar for the run, one transfer at a
// time. Completed answers land in the debug box and go to the reader registered for the
// request code that was current when their transfer started: a handler that runs during the wait
// may change the code, never where the answer goes.
class WebExchange : public QObject {
    Q_OBJECT
  public:
    using Reader = std::function<void(const QString&)>;

    WebExchange(RunState& run, QObject* parent = nullptr);

    void setDebugBox(QPlainTextEdit* box) { m_debugBox = box; }
    void setStatePanel(QLabel* panel) { m_statePanel = panel; }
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

    void registerReader(int requestCode, Reader reader);

    // The request record that every handler but the login fills; a field a handler leaves
    // alone keeps what the previous request put there.
    WebRequest SharedRequest;

    // Sends and waits (window events keep running). Returns false, sending nothing, when
    // another transfer is still running.
    bool SendWebRequest(const WebRequest& request);
    bool isBusy() const { return m_busy; }
    // For a handler about to act: true, with the notice in panel 2, when the action must be
    // dropped because a transfer is still running.
    bool refuseWhileBusy();

    // Last completed answer, exactly as decoded; the debug box shows it.
    const QString& responseText() const { return m_responseText; }
    void setResponseText(const QString& text);

  signals:
    void stateChanged(int state);
    // Every transfer, with the request code it was bound to when it started and the address it
    // was sent to; a completed answer is announced just before its reader gets it.
    void transferStarted(int boundCode, const QString& address);
    void answerDispatched(int boundCode, const QString& address, const QString& answer);
    void transferEnded(int boundCode, const QString& address);

  private:
    void reportState(int state);
    void complete(QNetworkReply* reply, const QByteArray& bytes, int boundCode,
                  const QString& address);
    void DispatchResponse(int boundCode);
    QNetworkReply* start(const QString& url, const QByteArray& method, const QByteArray& body,
                         const WebRequest& request);

    RunState& m_run;
    QNetworkAccessManager* m_manager;
    QSslConfiguration m_ssl;
    QSslConfiguration m_extraTrustSsl;
    QString m_extraTrustHost;
    QPlainTextEdit* m_debugBox = nullptr;
    QLabel* m_statePanel = nullptr;
    QHash<int, Reader> m_readers;
    QString m_responseText;
    int m_timeoutMs = limits::kSilenceTimeoutMs;
    int m_deadlineMs = limits::kTransferDeadlineMs;
    bool m_busy = false;
};
