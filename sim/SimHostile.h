#pragma once

// The stand-in turned hostile: answers that try to reach beyond themselves (redirects off the
// service, rich text with links and device files, answers without end, bombs, giant pictures),
// and a plain-HTTP catcher on loopback that records whatever reaches it.

#include "SimMutator.h"
#include "SimServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace zsim {

enum class Hostile {
    None,
    PlainHttpLogin,   // login post: 307 to plain http on the same host (the catcher)
    OtherHostLogin,   // login post: 307 to another loopback host name (the catcher's port)
    FileRedirect,     // login post: 302 to file:
    DataRedirect,     // login post: 302 to data: holding a signed-in page
    FtpRedirect,      // login post: 302 to ftp: on the catcher's port
    ChainOffOrigin,   // login post: 302 inside the service, then off it, then (catcher) back
    RichLoginFailure, // login refused with rich text
    RichAccountName,  // account page: the name as rich text
    RichTrainFields,  // train list and remaining tickets: stations and train code as rich text
    RichOrderMessage, // order request refused with rich text
    RichConfirmErrMsg,
    RichConfirmMsg,       // wait time: msg as rich text
    RichOrderNumber,      // wait time: an order number that is markup
    InvisibleTrainFields, // remaining tickets: train and stations with bidi and zero-width marks
    BrokenOrderNumber,    // wait time: an order number holding CR LF
    HugeAnswer,           // train list: 100 MB
    EndlessTrickle,       // train list: a byte at a time, never done
    GzipBomb,             // train list: a small gzip body that inflates to 256 MiB
    GiantCaptcha,         // a small PNG of 6000×5000 pixels
    HeavyCaptcha,         // a PNG of a few pixels, over 256 KiB
};

QStringList HostileKindNames(); // in declaration order, None left out
QString HostileKindName(Hostile kind);
Hostile HostileKindFromName(const QString& name, bool* ok = nullptr);

// What the rich kinds put into answers: a link to a local file and a picture read from a
// device that never ends. The variants fit the delimiters of the places they go to.
QString HostileRichText();         // single quotes: inside "…" values
QString HostileRichTextQuoted();   // double quotes: inside '…' values
QString HostileRichTextNoColon();  // inside JSON pairs that split at ":"
QString HostileOrderNumber();      // ten characters of markup
QString HostileInvisibleTrain();   // a train code that would read as another
QString HostileInvisibleStation(); // a station name that would read as another route
QString HostileBrokenOrderNumber();

// Plain HTTP on 127.0.0.1: records every byte and connection, answers each connection once.
class Catcher : public QObject {
    Q_OBJECT
  public:
    explicit Catcher(QObject* parent = nullptr);
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }
    int connections() const { return m_connections; }
    void clear();
    // The raw answer (status line, headers, body) sent to every connection.
    void setAnswer(const QByteArray& raw) { m_answer = raw; }

  signals:
    void caught(const QByteArray& bytes);

  private:
    QTcpServer m_server;
    QByteArray m_received;
    QByteArray m_answer;
    int m_connections = 0;
};

// The catcher's answer that suits a kind: a signed-in page, or a redirect back to the service.
QByteArray HostileCatcherAnswer(Hostile kind, const QString& serviceBase);

// The server's hostile switch: rewrites answers of the endpoints a kind attacks.
class HostileState {
  public:
    void set(Hostile kind, quint16 catcherPort) {
        m_kind = kind;
        m_catcherPort = catcherPort;
    }
    Hostile kind() const { return m_kind; }
    bool on() const { return m_kind != Hostile::None; }
    // Rewrites `answer` (and how it is delivered) when the kind attacks this request.
    void apply(const RecordedRequest& request, detail::Answer& answer, Delivery& how,
               quint16 port) const;

  private:
    Hostile m_kind = Hostile::None;
    quint16 m_catcherPort = 0;
};

} // namespace zsim
