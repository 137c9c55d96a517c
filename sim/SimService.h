#pragma once

// The ticketing service's behaviour behind the transport: sessions, accounts, captchas, the
// order in progress and the orders taken. One request in, one answer out.

#include "SimServer.h"
#include "SimTimetable.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace zsim::detail {

struct Answer {
    int status = 200;
    QByteArray contentType = "text/html;charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers; // besides the ones every answer carries
    QByteArray body;
    // Where Fault::CutShort ends the body: this many bytes after the end of the last
    // occurrence of the marker. An empty marker halves the body instead.
    QByteArray cutMarker;
    int cutExtra = 0;
};

// One name=value pair of a form body or a query, as received and decoded.
struct FormField {
    QByteArray name, rawValue;
    bool hasValue = false; // an "=" followed the name
    QString value;         // rawValue decoded as application/x-www-form-urlencoded UTF-8
};
using Form = QList<FormField>;
Form parseForm(const QByteArray& text);

struct Account {
    QString user, password, name, idNumber, mobile;
};

struct Session {
    QByteArray id, balancer;
    QString seed, loginCaptcha, orderCaptcha;
    QString account; // signed-in user, empty when signed out
    // The order in progress, from the order request on.
    const Train* train = nullptr;
    QDate date;
    QString token, leftTicketStr;
    int confirmedOrder = -1; // index into the orders, once the confirmation accepted it
    int waitQueries = 0;
};

// What an accepted order needs besides its public record, for the payment request's checks.
struct OrderExtra {
    const Train* train = nullptr;
    QString token, leftTicketStr, captcha;
    qint64 requestId = 0;
};

class Service {
  public:
    Service();

    // Opens a new session when the request carries no known one; the answer then sets its
    // cookies.
    Answer handle(const RecordedRequest& request);

    QString lastLoginCaptcha, lastOrderCaptcha;
    QList<OrderRecord> orders;
    QList<OrderExtra> orderExtras;

    bool unfinishedOrderPending = false;
    QString confirmRefusal;
    QString waitFailure;
    QSet<QString> soldOut; // train codes
    bool alwaysWrongOrderCaptcha = false;

  private:
    Answer route(const RecordedRequest& request, Session& session, bool known);

    Answer captchaImage(Session& session, const QByteArray& query);
    Answer loginSeed(Session& session);
    Answer login(const RecordedRequest& request, Session& session);
    Answer accountPage(const Session& session);
    Answer trainList(const RecordedRequest& request);
    Answer leftTickets(const Form& query, bool known);
    Answer orderRequest(const RecordedRequest& request, Session& session);
    Answer orderPage(Session& session);
    Answer checkOrder(const RecordedRequest& request, const Form& query, Session& session);
    Answer queueCount(const Form& query, const Session& session);
    Answer confirmOrder(const RecordedRequest& request, Session& session);
    Answer waitTime(Session& session);
    Answer payOrder(const RecordedRequest& request, const Form& query, const Session& session);
    Answer unfinishedOrders(const Session& session);

    const Account* account(const QString& user) const;
    QString leftTicketLine(const Train& train) const;
    QString orderFormFault(const Form& form, const Train& train, const QDate& date,
                           const QString& token, const QString& leftTicketStr) const;
    QString nextOrderId();

    QList<Account> m_accounts;
    QHash<QByteArray, Session> m_sessions;
    quint32 m_nextOrderNumber = 0;
};

} // namespace zsim::detail
