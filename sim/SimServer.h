#pragma once

// Local stand-in of the railway ticketing web service: HTTPS on 127.0.0.1, sessions kept in
// cookies, captchas drawn per session, and switches that make it misbehave on purpose.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace zsim {

enum class Fault {
    None,
    Delay,       // answer normally after setDelayMs()
    DropMidBody, // full Content-Length announced, half the body sent, connection aborted
    Http500,     // HTTP/1.1 500 with a small HTML error page
    EmptyBody,   // 200 with Content-Length 0
    Exact1024,   // 200 with exact1024Body()
    Huge,        // 200 with a 2 MB UTF-8 body
    Large,       // 200 with a 5 MiB UTF-8 body, the connection kept
    InvalidUtf8, // 200 with invalid UTF-8 bytes around the normal answer
    CutShort,    // the normal answer, ending a few characters after its last marker
    OffOrigin,   // 302 to plain http on another port of the same host (nothing listens there)
    Oversize,    // 200 with a 9 MiB body, made as it is sent
    BadEncoding  // the normal answer, marked gzip though it is not
};

enum class Hostile;

// How the unfinished-orders page writes its rows: as the samples do, or in spellings a real
// page may use for the same text.
enum class OrderPageSpelling {
    Plain,
    Entities,   // the train code and the names as numeric character references
    Nbsp,       // &nbsp; after the date and around cells, line breaks inside cells
    LongDate,   // 2026年12月19日
    AttributeGt // the train code inside a link whose attributes hold ">"
};

// A row the unfinished-orders page adds that is no order of the session's booking in progress.
enum class OrderPageDecoy {
    None,
    OlderOrder,     // the same train, date, class and passengers, listed from the first read
    OtherPassenger, // the same train, date and class for another passenger, from the second read
    OtherClass,     // the same train, date and passengers in another class, from the second read
    InComment,      // the booking's very row inside a comment, from the second read
    InScript,       // ... inside a script's string
    HiddenTable     // ... in a table the page hides
};

struct OrderRecord {
    QString account, passengerName, passengerCardNo, mobile, trainCode, trainNo, date, fromCode,
        toCode, orderId;
    QStringList passengerNames, passengerCardNos; // every passenger, in slot order
    QString seatCode;                             // the class code the order carried
    QString seatClass; // the class its seat was taken from, e.g. "无座" for code 1 on standing room
    bool paymentRequested = false;
};

struct RecordedRequest {
    QByteArray method, target;                    // target = path + query as received
    QList<QPair<QByteArray, QByteArray>> headers; // as received, names in original case
    QByteArray body;
    qint64 arrivedMs = 0;        // when the whole request had arrived, ms since the server was made
    qint64 serviceArrivalMs = 0; // the same moment on the stand-in's clock, ms since the epoch
    bool hasHeader(const QByteArray& name) const; // case-insensitive name
    QByteArray header(const QByteArray& name) const;
};

class ServerPrivate;

class Server : public QObject {
    Q_OBJECT
  public:
    Server(const QString& certPemFile, const QString& keyPemFile, QObject* parent = nullptr);
    ~Server() override;

    bool listen(quint16 port = 0); // 127.0.0.1; 0 = any free port
    quint16 port() const;
    QString baseAddress() const;             // "https://127.0.0.1:<port>"
    QString currentLoginCaptcha() const;     // text of the login captcha most recently issued
    QString currentOrderCaptcha() const;     // text of the order captcha most recently issued
    QList<OrderRecord> orders() const;       // orders accepted by the confirmation, oldest first
    QList<RecordedRequest> requests() const; // the latest requests received, in order
    void clearRequests();
    // requests(), journal() and journalTimesMs() keep only the latest `count` (10000 unless set),
    // so a stand-in running all day stays small.
    void setRecordCap(qsizetype count);
    qsizetype recordCap() const;
    int connectionsAccepted() const; // TCP connections accepted (before TLS)

    // The next `times` requests whose target contains `pathContains` get `fault` (-1: always);
    // a pattern ending in "$" must end the target.
    // Delay, DropMidBody, InvalidUtf8, CutShort and BadEncoding run the endpoint normally first
    // (its state changes apply); Http500, EmptyBody, Exact1024, Huge, Large, OffOrigin and
    // Oversize replace it (no state changes).
    void setFault(const QString& pathContains, Fault fault, int times = 1);
    void clearFaults();
    void setDelayMs(int ms); // for Fault::Delay, default 5000
    // Every Fault::Delay answer waiting now leaves at once.
    void releaseDelayed();
    // 2048 bytes; a 3-byte Chinese character occupies bytes 1023 to 1025.
    static QByteArray exact1024Body();

    // Seeded mutating mode: each answer is rewritten with probability `rate` (per endpoint
    // when setMutationRate names it) before it is sent. The same seed and the same requests
    // give the same answers.
    void setMutation(quint64 seed, double rate);
    void setMutationRate(const QString& endpoint, double rate);
    void stopMutation();
    // Counted while the mutating mode is on, per endpoint ("train list", "payment", ...).
    QHash<QString, int> answersPerEndpoint() const;
    QHash<QString, int> mutatedPerEndpoint() const;
    QStringList mutationTrail() const; // "endpoint: mutation", since the last setMutation

    // Hostile mode (see SimHostile.h): answers of the endpoints `kind` attacks are rewritten;
    // redirects off the service point at `catcherPort`. Hostile::None ends it.
    void setHostile(Hostile kind, quint16 catcherPort = 0);

    // A loaded service, by endpoint as EndpointOf names it ("train list", "confirmation", ...).
    // These come before the fault rules and the hostile and mutating modes; when several apply
    // to one request: drop, lose-answer, busy, busy503, then the busy rate. A second call for
    // an endpoint adds its count to what is left; a count below 1 changes nothing.
    // The next `count` requests of the endpoint get the busy page ("系统忙，请稍后再试！")
    // with 200; the endpoint does not run. Journaled as replaced: "system busy page".
    void setBusy(const QString& endpoint, int count);
    // The same with 503 and "Retry-After: <seconds>" (0: no such header). Journaled as
    // replaced: "system busy page, 503".
    void setBusy503(const QString& endpoint, int count, int retryAfterSeconds);
    // The same 503 with a plain page without the busy page's words, as a front server answers
    // for an overloaded service. Journaled as replaced: "bare 503".
    void setBare503(const QString& endpoint, int count, int retryAfterSeconds);
    // Every request, of any endpoint, gets the busy page with 200 with probability `rate`,
    // drawn from a generator made from `seed`: the same seed and the same requests give the
    // same answers. 0 turns it off.
    void setBusyRate(double rate, quint64 seed);
    // The next `count` requests of the endpoint: once the whole request is read, the connection
    // is reset without a byte of an answer; the endpoint does not run. Journaled as replaced:
    // "connection dropped before acting".
    void setDrop(const QString& endpoint, int count);
    // The next `count` requests of the endpoint run it (its state changes apply), then the
    // connection is reset instead of the answer. The endpoint's own journal line gains the note
    // "(answer lost: connection reset after acting)".
    void setLoseAnswer(const QString& endpoint, int count);
    // The next `count` requests of the endpoint run it (its state changes apply), then are
    // answered `status` (307 or 308) to their own address: a client that follows sends the same
    // request again. The endpoint's own journal line gains the note "(answered 307 to the same
    // address after acting)".
    void setRepeatRedirect(const QString& endpoint, int count, int status);
    int busyAnswered() const; // requests given the busy page by these switches, ever
    void clearBusy();         // ends every one of these switches

    void setUnfinishedOrderPending(bool on);
    // The unfinished-orders page's spelling, and a row it adds (reads counted from this call).
    void setOrderPageSpelling(OrderPageSpelling spelling);
    void setOrderPageDecoy(OrderPageDecoy decoy);
    // An order taken from now on is left off the unfinished-orders page for its next `reads`
    // reads: a page that lists it late.
    void setOrderListedLate(int reads);
    // The wait time tells of no queued order, whatever the session confirmed (a queue that has
    // already handed the order on).
    void setWaitTimeKnowsNoOrder(bool on);
    void setConfirmRefusal(const QString& text); // non-empty: confirmation answers errMsg text
    void setWaitFailure(const QString& msg);     // non-empty: wait time answers -2 with msg
    void setSoldOut(const QString& trainCode, bool soldOut);
    // Seats left of one class of one train (by its running number, e.g. "G6011"), every date.
    // The class is named by its code ("O", "M", "3", ...) or its name ("二等座", "无座"); code
    // "1" counts what an order of code 1 can take: hard seats and standing room together.
    // -1 for a train or class the service does not sell. With `date`, that date's seats.
    int seatsLeft(const QString& trainCode, const QString& seatClass,
                  const QDate& date = QDate()) const;
    // Adds `count` seats (fewer with a negative count, never below none) to a class the train
    // sells; code "1" names 硬座 where the train sells it, else 无座. False when the train or
    // class is not sold.
    bool addSeats(const QString& trainCode, const QString& seatClass, int count);
    // Sets the seats left of such a class.
    bool setSeats(const QString& trainCode, const QString& seatClass, int count);
    // Every class the train sells has no seat left (a release adds to none). False when the
    // train is not sold.
    bool emptySeats(const QString& trainCode);
    // The next `count` confirmations that would be taken answer "没有足够的票!" instead.
    void setConfirmFails(int count);
    // A session asking remaining tickets again within `ms` of its last such query gets the
    // busy page; 0 (the default here; the program's is 2 s) lets every query through.
    void setLeftTicketGapMs(int ms);
    // `count` seats of the class (code or name) appear on the train (running number) right after
    // the service answered its `afterQueries`-th remaining-ticket query from now on, from any
    // session; with `date`, on that travel date alone, which keeps its own seats from then on.
    // False when the train or the class is not sold.
    bool addRelease(const QString& trainCode, const QString& seatClass, int count, int afterQueries,
                    const QDate& date = QDate());
    void setAlwaysWrongOrderCaptcha(bool on);
    // Non-empty: every captcha issued from now on reads `text`.
    void setCaptchaText(const QString& text);
    // Every session times out now: the next request of any client is a stranger's.
    void expireSessions();
    // Every session times out right after the `nth` next request whose target contains the
    // text (a pattern ending in "$" must end the target).
    void expireSessionsAfter(const QString& pathContains, int nth = 1);

    // One line per request (the latest, see setRecordCap), oldest first: "ok METHOD TARGET", or
    // "refused METHOD TARGET field=NAME expected="..." received="..."" naming the first value the
    // service refused.
    QStringList journal() const;
    // When each journal line's request arrived, on the stand-in's clock (ms since the epoch).
    QList<qint64> journalTimesMs() const;

    // The stand-in's clock runs this far ahead of ours (behind when negative); every answer's
    // Date header and every arrival time read it.
    void setClockOffsetMs(qint64 ms);
    qint64 clockOffsetMs() const;
    qint64 serviceNowMs() const;
    // `count` seats of the class appear on the train at `atMs` of the stand-in's clock (ms since
    // the epoch): a remaining-ticket query arriving then or later sees them. False when the
    // train or the class is not sold.
    bool addTimedRelease(const QString& trainCode, const QString& seatClass, int count, qint64 atMs,
                         const QDate& date = QDate());

  signals:
    void journaled(const QString& line);

  private:
    std::unique_ptr<ServerPrivate> d;
};

} // namespace zsim
