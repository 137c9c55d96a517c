#include "basesupport/BaseSupport.h"

#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/login/LoginParsers.h"
#include "base/login/LoginRequests.h"
#include "base/net/Addresses.h"
#include "base/net/AnswerLimits.h"
#include "base/query/QueryParsers.h"
#include "base/query/StationFile.h"

#include "SimServer.h"

#include <QUrl>

#include <QCoroTask>

namespace basesupport {

QString certDir() {
    return QStringLiteral(ZEMBRIT_TEST_CERT_DIR);
}

FormPairs FormDecode(const QString& body) {
    FormPairs pairs;
    for (const QString& item : body.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        auto decode = [](QString s) {
            s.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(s.toUtf8());
        };
        pairs.append({decode(item.left(eq)), decode(item.mid(eq + 1))});
    }
    return pairs;
}

QString FormValue(const FormPairs& pairs, const QString& name) {
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return value;
    }
    return QString();
}

QList<zsim::RecordedRequest> RequestsTo(const zsim::Server& server, const char* pathPart) {
    QList<zsim::RecordedRequest> found;
    for (const auto& r : server.requests())
        if (r.target.contains(pathPart))
            found << r;
    return found;
}

int CountRequests(const zsim::Server& server, const char* pathPart) {
    return int(RequestsTo(server, pathPart).size());
}

Service::Service() {
    m_server = std::make_unique<zsim::Server>(certDir() + QStringLiteral("/server.pem"),
                                              certDir() + QStringLiteral("/server.key"));
    if (!m_server->listen(0))
        qFatal("the stand-in service did not start");
    m_exchange = std::make_unique<WebExchange>();
    m_exchange->setExtraCaFile(certDir() + QStringLiteral("/ca.pem"), QStringLiteral("127.0.0.1"));
    SetLogFolder(m_logFolder.path());
    // As in the window's tests: a confirmation second of 100 ms, a retry second of 10 ms.
    SetSecondMsForTests(Waits::Confirmation, 100);
    SetSecondMsForTests(Waits::Retry, 10);
    SetSecondMsForTests(Waits::Watch, 1000);
    SetSecondMsForTests(Waits::Transfer, 1000);
}

Service::~Service() {
    m_exchange.reset();
    m_server.reset();
}

QString Service::base() const {
    return m_server->baseAddress();
}

Passenger Service::signIn(const QString& user, const QString& password) {
    const FetchedBody picture =
        QCoro::waitFor(m_exchange->Fetch(base() + addr::LoginCaptcha, limits::kMaxCaptchaBytes));
    if (!picture.failure.isEmpty())
        return {};
    const WebAnswer seed =
        QCoro::waitFor(m_exchange->SendWebRequest(LoginSeedRequest(base(), QString())));
    const QString seedText = ParseLoginSeedText(seed.text).seed;
    const WebAnswer login = QCoro::waitFor(m_exchange->SendWebRequest(LoginPostRequest(
        base(), LoginFormBody(seedText, user, password, m_server->currentLoginCaptcha()))));
    if (!login.completed() || !LoginCheck(login.text))
        return {};
    const WebAnswer page = QCoro::waitFor(m_exchange->SendWebRequest(AccountPageRequest(base())));
    const AccountDetails details = ParseAccountDetails(page.text);
    if (!details.ok)
        return {};
    return {details.name.value_or(QString()), details.cardNo.value_or(QString()),
            details.mobile.value_or(QString())};
}

QList<TrainKey> Service::trains(const QString& date, const QString& fromCode,
                                const QString& toCode) {
    const WebRequest request{base() + addr::TrainList, QStringLiteral("POST"),
                             TrainListBody(date, fromCode, toCode, QStringLiteral("00:00--24:00")),
                             addr::RefererPrefix + base() + addr::QueryInitReferer,
                             addr::FormContentTypeLine};
    const WebAnswer answer = QCoro::waitFor(m_exchange->SendWebRequest(request));
    QList<TrainKey> keys;
    for (const TrainRow& row : ParseTrainList(answer.text).rows)
        keys << TrainKey{date, fromCode, toCode, row.trainNo, row.trainCode};
    return keys;
}

QString Service::stationCode(const QString& name) {
    const StationRecords stations = ParseStationRecords(ReadTextFile(
        QStringLiteral(ZEMBRIT_SOURCE_DIR) + QStringLiteral("/data/station_name.txt")));
    const qsizetype at = stations.names.indexOf(name);
    return at < 0 ? QString() : stations.codes.at(at);
}

void RecordingPort::show(Line line, const QString& text) {
    (line == Line::Step ? stepLines : statusLines) << text;
}

QCoro::Task<> RecordingPort::tell(StepNotice notice) {
    told << notice;
    co_return;
}

QCoro::Task<bool> RecordingPort::ask(QString question) {
    questions << question;
    co_return answer;
}

QCoro::Task<bool> RecordingPort::openPage(QString address) {
    opened << address;
    co_return true;
}

QStringList RecordingPort::toldTexts() const {
    QStringList texts;
    for (const StepNotice& notice : told)
        texts << notice.text;
    return texts;
}

} // namespace basesupport
