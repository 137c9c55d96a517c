#pragma once

#include "base/booking/Passenger.h"
#include "base/booking/Train.h"
#include "base/net/WebExchange.h"
#include "base/steps/BookingPort.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zsim {
class Server;
struct RecordedRequest;
} // namespace zsim

// What the tests of the base library stand on: the stand-in service and an exchange that
// trusts it, no window, no widgets.
namespace basesupport {

QString certDir();

using FormPairs = QList<QPair<QString, QString>>;
// How the service reads an application/x-www-form-urlencoded body.
FormPairs FormDecode(const QString& body);
// The first value of the field so named; null when the form has none.
QString FormValue(const FormPairs& pairs, const QString& name);

// Requests the stand-in received whose target contains `pathPart`, in order.
QList<zsim::RecordedRequest> RequestsTo(const zsim::Server& server, const char* pathPart);
int CountRequests(const zsim::Server& server, const char* pathPart);

// The stand-in on a free port and one exchange talking to it, with the shortened seconds the
// window's tests use.
class Service {
  public:
    Service();
    ~Service();
    zsim::Server& server() { return *m_server; }
    WebExchange& exchange() { return *m_exchange; }
    QString base() const;

    // Signs in as the window does (captcha picture, seed, login post, account page); the
    // account's own passenger, or an empty name when the sign-in failed.
    Passenger signIn(const QString& user = QStringLiteral("demo"),
                     const QString& password = QStringLiteral("demo1234"));
    // The trains the list answer gives for a route on a date, as keys.
    QList<TrainKey> trains(const QString& date, const QString& fromCode, const QString& toCode);
    // The telegraph code of a station of the shipped station file.
    static QString stationCode(const QString& name);

  private:
    QTemporaryDir m_logFolder;
    std::unique_ptr<zsim::Server> m_server;
    std::unique_ptr<WebExchange> m_exchange;
};

// A port that keeps what the steps showed and told, and answers every question alike.
class RecordingPort : public BookingPort {
  public:
    bool answer = false; // to every question
    QStringList stepLines, statusLines;
    QList<StepNotice> told;
    QStringList questions;
    QStringList opened;
    QStringList taken; // each order taken as the step said it, "" while its number is unknown
    int codesOnTheirWay = 0;

    void show(Line line, const QString& text) override;
    QCoro::Task<> tell(StepNotice notice) override;
    QCoro::Task<bool> ask(QString question) override;
    QCoro::Task<bool> openPage(QString address) override;
    void orderCodeOnItsWay(bool onItsWay) override { codesOnTheirWay += onItsWay ? 1 : -1; }
    void orderTaken(const QString& number) override { taken << number; }
    QStringList toldTexts() const;
};

} // namespace basesupport
