#pragma once

// The ticketing service's behaviour behind the transport: sessions, accounts, captchas, the
// order in progress and the orders taken. One request in, one answer out, one journal line.
// The endpoints live by area: SimLogin.cpp, SimQuery.cpp, SimOrder.cpp.

#include "SimForm.h"
#include "SimPages.h"
#include "SimSeats.h"
#include "SimServer.h"
#include "SimTimetable.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace zsim::detail {

struct Account {
    QString user, password, name, idNumber, mobile;
};

// One passenger of an order form.
struct FormPassenger {
    QString name, cardNo, mobile;
    QString ticket = QStringLiteral("1"),
            card = QStringLiteral("1"); // the fare's and paper's codes
    bool operator==(const FormPassenger&) const = default;
};

struct Session {
    QByteArray id, balancer;
    QString seed, loginCaptcha, orderCaptcha;
    QString account; // signed-in user, empty when signed out
    // The train the last remaining-ticket answer described.
    const Train* described = nullptr;
    QString describedSeats; // the seat detail that answer's train string carried
    // Per train code of the service: the routes (boarding, alighting telegraph codes) that a
    // train list or remaining-ticket query of this session asked for and that named the train.
    QHash<QString, QList<QPair<QString, QString>>> routesAsked;
    // The order in progress, from the order request on.
    const Train* train = nullptr;
    QDate date;
    QString token, leftTicketStr;
    QString seatCode;                // the class the order check accepted; empty before it
    QList<FormPassenger> passengers; // those the order check accepted, in slot order
    int confirmedOrder = -1;         // index into the orders, once the confirmation accepted it
    int waitQueries = 0;
    qint64 lastLeftTicketMs = -1; // arrival of this session's last remaining-ticket query
};

// What an accepted order needs besides its public record, for the payment request's checks.
struct OrderExtra {
    const Train* train = nullptr;
    QString token, leftTicketStr, captcha, seatCode;
    QList<FormPassenger> passengers;
    qint64 requestId = 0;
};

class Service {
  public:
    Service();

    // Opens a new session when the request carries no known one; the answer then sets its
    // cookies.
    Answer handle(const RecordedRequest& request);
    // A request whose answer a fault switch replaced: journaled without running the endpoint.
    void noteReplaced(const RecordedRequest& request, const QString& what);

    QString lastLoginCaptcha, lastOrderCaptcha;
    QList<OrderRecord> orders;
    QList<OrderExtra> orderExtras;

    bool unfinishedOrderPending = false;
    OrderPageSpelling orderPageSpelling = OrderPageSpelling::Plain;
    OrderPageDecoy orderPageDecoy = OrderPageDecoy::None;
    int decoyFromRead = 0;   // the reads before the decoy was set
    int unfinishedReads = 0; // unfinished-orders pages served, ever
    int orderListedLate = 0;
    QHash<QString, int> listedFromRead; // per order number: the first read that lists it
    bool waitTimeKnowsNoOrder = false;
    QString confirmRefusal;
    int confirmFails = 0;    // the next this many confirmations find too few tickets
    int leftTicketGapMs = 0; // a session asking remaining tickets again sooner gets the busy page
    // Seats that appear once a train's remaining tickets were answered `after` times.
    struct SeatRelease {
        QString trainCode, seatClass;
        int count = 0, after = 0; // `after` counts the train's answers from the first ever
        QDate date;               // null: every date
    };
    QList<SeatRelease> releases;
    QHash<QString, int> leftTicketAnswers; // per running number
    QString waitFailure;
    QSet<QString> soldOut; // train codes
    bool alwaysWrongOrderCaptcha = false;
    QString fixedCaptcha; // non-empty: every captcha reads this
    QString expireAfter;  // non-empty: sessions time out after the expireAfterCount-th such request
    int expireAfterCount = 1;
    QStringList journal;          // one line per request
    QString nextJournalNote;      // said at the end of the next request's line, then forgotten
    QList<qint64> journalTimesMs; // each line's arrival on the stand-in's clock
    // A whole day of queries would otherwise grow the journal without end.
    qsizetype recordCap = 10000;
    qint64 clockOffsetMs = 0; // the stand-in's clock against ours
    qint64 nowMs() const;
    // Seats that appear at a moment of the stand-in's clock.
    struct TimedRelease {
        QString trainCode, seatClass;
        int count = 0;
        qint64 atMs = 0;
        QDate date; // null: every date
    };
    QList<TimedRelease> timedReleases;
    std::function<void(const QString&)> onJournal;

    void expireSessions() { m_sessions.clear(); }

    // The seats a train has left, from its timetable entry until orders and switches change
    // them; one stock for every travel date, but a date seats were released for keeps its own
    // from then on.
    SeatStock& stock(const Train& train, const QDate& date = QDate());

  private:
    Answer route(const RecordedRequest& request, Session& session, bool known);
    void releaseSeats(const Train& train);
    void addReleased(const Train& train, const QDate& date, const QString& seatClass, int count);
    void releaseDueSeats(qint64 arrivalMs);
    void record(const RecordedRequest& request, const Refusal& why, const QString& note = {});

    // Login area.
    Answer captchaImage(Session& session, const QByteArray& query);
    Answer loginSeed(Session& session);
    Answer login(const RecordedRequest& request, Session& session);
    Answer accountPage(const Session& session);
    // Query area.
    Answer trainList(const RecordedRequest& request, Session& session);
    Answer leftTickets(const Form& query, Session& session, bool known);
    Answer pacedLeftTickets(const RecordedRequest& request, const Form& query, Session& session,
                            bool known);
    QString leftTicketLine(const Train& train, const QDate& date);
    // Order area.
    Answer orderRequest(const RecordedRequest& request, Session& session);
    Answer orderPage(Session& session);
    Answer checkOrder(const RecordedRequest& request, const Form& query, Session& session);
    Answer queueCount(const Form& query, const Session& session);
    Answer confirmOrder(const RecordedRequest& request, Session& session);
    Answer waitTime(Session& session);
    Answer payOrder(const RecordedRequest& request, const Form& query, const Session& session);
    Answer unfinishedOrders(const Session& session);
    Refusal orderFormFault(const Form& form, const Account& account, const Train& train,
                           const QDate& date, const QString& token, const QString& leftTicketStr,
                           const QString& seatCode, bool timesEscaped,
                           const QList<FormPassenger>& accepted, QList<FormPassenger>* read) const;
    // Pair 21 names a class the ordered train sells (and, once the check accepted one, that
    // class); empty when it does.
    Refusal wrongSeat(const Form& form, const Train& train, const QDate& date,
                      const QString& accepted);

    const Account* account(const QString& user) const;
    QString newCaptcha() const;
    QString nextOrderId();

    QList<Account> m_accounts;
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, SeatStock> m_stock;      // per train code of the service
    QHash<QString, SeatStock> m_datedStock; // per train code and date, once seats were released
    quint32 m_nextOrderNumber = 0;
};

} // namespace zsim::detail
