#pragma once

// Rewrites the stand-in's answers the way a broken or hostile service might: bytes flipped,
// answers cut at and around the markers the client cuts at, markers doubled or moved, values
// made longer or shorter, another page spliced in, invalid UTF-8, wrong status codes and
// redirects, lying lengths, slow trickles and captchas that are no images.

#include "SimService.h"

#include <QByteArray>
#include <QHash>
#include <QRandomGenerator>
#include <QString>

namespace zsim {

// How the transport delivers a mutated answer, besides its status, headers and body.
struct Delivery {
    // Announced instead of the body's true length (-1: the true length). A longer announced
    // length leaves the client waiting until the connection closes after holdMs.
    qint64 announcedLength = -1;
    QByteArray rawLengthHeader; // a garbage Content-Length value, sent as it stands
    bool noLengthHeader = false;
    bool chunked = false;  // the body is already chunk-framed; no Content-Length
    QByteArray statusLine; // replaces "HTTP/1.1 <status> <reason>" when set
    bool dropContentType = false;
    int trickleBytes = 0; // send the body this many bytes at a time...
    int trickleMs = 0;    // ...this far apart
    bool close = false;   // close the connection once the answer is out
    int holdMs = 0;       // then wait this long before closing
    // A body made piece by piece instead of the answer's own: this many bytes in all (-1:
    // without end), `streamPiece` bytes at a time, `streamMs` apart (0: as fast as taken).
    qint64 streamBytes = 0;
    int streamPiece = 0;
    int streamMs = 0;
    QByteArray streamHead; // sent before the stream instead of the status line and headers
    char streamFill = 'x'; // the byte the stream is made of
};

struct Mutation {
    QString name; // what was done, for the run's report and for replaying a failure
    Delivery delivery;
};

// The endpoint an answer belongs to, by the request's target ("train list", "payment", ...).
QString EndpointOf(const QByteArray& target);
QStringList AllEndpoints();

// Rewrites `answer` in place. `others` holds, per endpoint, a recent answer body to splice in;
// `selfTarget` is the request's own target (for redirect loops) and `port` the stand-in's port.
Mutation Mutate(detail::Answer& answer, const QString& endpoint, QRandomGenerator& rng,
                const QHash<QString, QByteArray>& others, const QByteArray& selfTarget,
                quint16 port);

// The target of an endless redirect: the stand-in answers it with a redirect to itself.
inline constexpr char kLoopPath[] = "/otsweb/zsimLoop.do";

// The mutating mode's own state in the server: seeded, one answer after another.
class MutationState {
  public:
    void start(quint64 seed, double rate);
    void stop() { m_on = false; }
    bool on() const { return m_on; }
    void setEndpointRate(const QString& endpoint, double rate) { m_rates[endpoint] = rate; }
    void clearEndpointRates() { m_rates.clear(); }

    // Decides for one answer; mutates it when chosen. Remembers unmutated bodies for splices.
    Mutation apply(detail::Answer& answer, const QByteArray& target, quint16 port);

    QHash<QString, int> answered, mutated; // per endpoint, since the server started
    QStringList trail;                     // "endpoint: mutation", since the last start()

  private:
    bool m_on = false;
    quint64 m_seed = 0;
    double m_rate = 0;
    quint64 m_index = 0;
    QHash<QString, double> m_rates;
    QHash<QString, QByteArray> m_recent;
};

} // namespace zsim
