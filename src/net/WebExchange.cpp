#include "net/WebExchange.h"

#include "core/BookingContext.h"
#include "core/Log.h"
#include "net/AnswerLimits.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSslCertificate>
#include <QStringDecoder>

#include <exception>

namespace {

// Splits "Name: value" into its raw header parts; an empty line adds nothing.
bool headerFromLine(const QString& line, QByteArray* name, QByteArray* value) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (line.trimmed().isEmpty() || colon <= 0)
        return false;
    *name = line.left(colon).trimmed().toLatin1();
    *value = line.mid(colon + 1).trimmed().toUtf8();
    return true;
}

bool isTransportFailure(QNetworkReply* reply) {
    const auto error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    if (BrokenContentEncoding(reply))
        return true;
    // HTTP answers with any status are completed transfers; only the connection failing is not.
    const bool httpAnswer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const bool networkLevel = error < QNetworkReply::ContentAccessDenied ||
                              error == QNetworkReply::ProtocolFailure ||
                              error == QNetworkReply::UnknownNetworkError;
    return networkLevel || !httpAnswer;
}
// Only the service's own origin may be asked again: https, its host, its port.
bool sameOrigin(const QUrl& target, const QUrl& service) {
    return target.scheme() == QLatin1String("https") &&
           service.scheme() == QLatin1String("https") && target.host() == service.host() &&
           target.port(443) == service.port(443);
}

// A refused address goes to the log without its query, which may carry anything.
QString withoutQuery(const QString& address) {
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    return q < 0 ? address : address.left(q);
}
} // namespace

QString InetStateText(int state) {
    switch (state) {
    case 0:
        return QStringLiteral("无状态可报告。");
    case 1:
        return QStringLiteral("该控件正在查询所指定的主机的 IP 地址。");
    case 2:
        return QStringLiteral("该控件已成功地找到所指定的主机的 IP 地址。");
    case 3:
        return QStringLiteral("该控件正在与主机连接。");
    case 4:
        return QStringLiteral("该控件已与主机连接成功。");
    case 5:
        return QStringLiteral("该控件正在向主机发送请求。");
    case 6:
        return QStringLiteral("该控件发送请求已成功。");
    case 7:
        return QStringLiteral("该控件正在接收主机的响应。");
    case 8:
        return QStringLiteral("该控件已成功地接收到主机的响应。");
    case 9:
        return QStringLiteral("该控件正在解除与主机的连接。");
    case 10:
        return QStringLiteral("该控件已成功地与主机解除了连接。");
    case 11:
        return QStringLiteral("与主机通讯时出现了错误。");
    case 12:
        return QStringLiteral("该请求已经完成，并且所有数据均已接收到。");
    default:
        return QStringLiteral("未知错误！");
    }
}

QString DecodeBytes(const QByteArray& bytes, const QString& charset) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        throw std::runtime_error("unknown character set");
    return decoder.decode(bytes);
}

WebExchange::WebExchange(RunState& run, QObject* parent)
    : QObject(parent), m_run(run), m_manager(new QNetworkAccessManager(this)),
      m_ssl(QSslConfiguration::defaultConfiguration()) {
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
    // Redirects are followed by hand so that a redirected post turns into a plain GET.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void WebExchange::setExtraCaFile(const QString& pemFile, const QString& host) {
    if (pemFile.isEmpty() || host.isEmpty())
        return;
    const auto certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty())
        return;
    m_extraTrustSsl = m_ssl;
    m_extraTrustSsl.addCaCertificates(certificates);
    QUrl address;
    address.setHost(host); // the form QUrl::host() gives back, for the comparison below
    m_extraTrustHost = address.host();
}

QSslConfiguration WebExchange::sslConfigurationFor(const QUrl& url) const {
    // Only the service's own host may be vouched for by the extra certificates; a redirect to
    // any other host is checked as the system would check it.
    if (!m_extraTrustHost.isEmpty() && url.host() == m_extraTrustHost)
        return m_extraTrustSsl;
    return m_ssl;
}

void WebExchange::registerReader(int requestCode, Reader reader) {
    m_readers.insert(requestCode, std::move(reader));
}

void WebExchange::setResponseText(const QString& text) {
    m_responseText = text;
    if (m_debugBox)
        m_debugBox->setPlainText(text);
}

void WebExchange::reportState(int state) {
    if (m_statePanel)
        m_statePanel->setText(InetStateText(state));
    emit stateChanged(state);
}

QNetworkReply* WebExchange::start(const QString& url, const QByteArray& method,
                                  const QByteArray& body, const WebRequest& request) {
    QNetworkRequest req{QUrl(url)};
    req.setSslConfiguration(sslConfigurationFor(req.url()));
    req.setTransferTimeout(m_timeoutMs);
    QByteArray name, value;
    if (headerFromLine(request.RefererLine, &name, &value))
        req.setRawHeader(name, value);
    if (headerFromLine(request.ContentTypeLine, &name, &value))
        req.setRawHeader(name, value);
    // sendCustomRequest adds no content type of its own, unlike post().
    QNetworkReply* reply = m_manager->sendCustomRequest(req, method, body);
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { reportState(3); });
    connect(reply, &QNetworkReply::encrypted, this, [this] { reportState(4); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { reportState(6); });
    auto receiving = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, receiving](qint64, qint64) {
        if (!*receiving) {
            *receiving = true;
            reportState(7);
        }
    });
    return reply;
}

bool WebExchange::refuseWhileBusy() {
    if (!m_busy)
        return false;
    if (m_statePanel)
        m_statePanel->setText(QStringLiteral("上一个请求尚未完成，请稍候！"));
    return true;
}

bool WebExchange::SendWebRequest(const WebRequest& request) {
    if (refuseWhileBusy())
        return false;
    m_busy = true;
    // The answer belongs to the request that fetches it, whatever the code says by then.
    const int boundCode = m_run.RequestCode;
    const QString address = request.PostHostURI;
    emit transferStarted(boundCode, address);
    // Every request goes to the service's base address, so its origin is the service's.
    const QUrl origin(request.PostHostURI);
    QElapsedTimer clock;
    clock.start();
    QString url = request.PostHostURI;
    QByteArray method = request.Method.toLatin1();
    QByteArray body = request.PostData.toUtf8();
    QNetworkReply* reply = nullptr;
    BoundedBody received;
    QString refusedTarget;
    for (int hop = 0;; ++hop) {
        reply = start(url, method, body, request);
        received =
            ReceiveBounded(reply, limits::kMaxAnswerBytes, int(m_deadlineMs - clock.elapsed()));
        if (received.tooLarge || received.timedOut)
            break;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const bool redirect = reply->error() == QNetworkReply::NoError && status >= 300 &&
                              status < 400 && target.isValid();
        if (!redirect || hop >= limits::kMaxRedirects)
            break;
        const QUrl next = reply->url().resolved(target);
        if (!sameOrigin(next, origin)) {
            refusedTarget = next.toString();
            break;
        }
        url = next.toString();
        if (status != 307 && status != 308) {
            method = "GET";
            body.clear();
        }
        reply->deleteLater();
    }
    if (received.tooLarge) {
        WriteLog(QStringLiteral("获取POSTData"),
                 QStringLiteral("应答超过 %1 字节，已中止").arg(limits::kMaxAnswerBytes),
                 received.received);
        reportState(11);
    } else if (received.timedOut) {
        WriteLog(QStringLiteral("获取POSTData"), QStringLiteral("传输超过 %1 秒仍未完成，已中止")
                                                     .arg(limits::kTransferDeadlineMs / 1000));
        reportState(11);
    } else if (!refusedTarget.isEmpty()) {
        WriteLog(QStringLiteral("重定向"), QStringLiteral("服务转向了服务以外的地址，未跟随：") +
                                               withoutQuery(refusedTarget));
        reportState(11);
    } else {
        complete(reply, received.bytes, boundCode, address);
    }
    reply->deleteLater();
    m_busy = false;
    emit transferEnded(boundCode, address);
    return true;
}

void WebExchange::complete(QNetworkReply* reply, const QByteArray& bytes, int boundCode,
                           const QString& address) {
    if (isTransportFailure(reply)) {
        reportState(11);
        return;
    }
    reportState(12);
    try {
        setResponseText(DecodeBytes(bytes, QStringLiteral("UTF-8")));
        emit answerDispatched(boundCode, address, m_responseText);
        DispatchResponse(boundCode);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("获取POSTData"), QString::fromLocal8Bit(e.what()));
    }
}

void WebExchange::DispatchResponse(int boundCode) {
    const auto reader = m_readers.constFind(boundCode);
    if (reader != m_readers.constEnd() && *reader) {
        const QString text = m_responseText; // a reader may rewrite the stored answer
        (*reader)(text);
    }
}
