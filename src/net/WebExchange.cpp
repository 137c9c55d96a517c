#include "net/WebExchange.h"

#include "core/Awaiting.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "net/AnswerLimits.h"
#include "net/RetryRules.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QStringDecoder>
#include <QTimer>

#include <exception>

namespace {

// Splits "Name: value" into its raw header parts; an empty line adds nothing.
bool headerFromLine(const QString& line, QByteArray* name, QByteArray* value) {
    // Cut at the first colon, so a value may hold more of them: "X: a:b" gives "X" and "a:b". A
    // line without a colon, or starting with one, leaves both outputs untouched.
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
    // Tested first because such a reply carries a good status and could otherwise pass below as a
    // completed answer.
    if (BrokenContentEncoding(reply))
        return true;
    // HTTP answers with any status are completed transfers; only the connection failing is not.
    const bool httpAnswer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Qt numbers connection and proxy errors below ContentAccessDenied. A 404 lies above it and
    // counts as an answer, while a connection lost after the status line still counts as a
    // failure.
    const bool networkLevel = error < QNetworkReply::ContentAccessDenied ||
                              error == QNetworkReply::ProtocolFailure ||
                              error == QNetworkReply::UnknownNetworkError;
    return networkLevel || !httpAnswer;
}
// Only the service's own origin may be asked again: https, its host, its port.
bool sameOrigin(const QUrl& target, const QUrl& service) {
    // port(443) makes a missing port equal to an explicit 443. If the service address itself isn't
    // https, no target matches and every redirect is refused.
    return target.scheme() == QLatin1String("https") &&
           service.scheme() == QLatin1String("https") && target.host() == service.host() &&
           target.port(443) == service.port(443);
}

// A request body that can be read once only. When a connection closes after the request left and
// before the answer came, Qt Network sends a request again by itself if it can rewind its body; a
// post that creates something (an order, a sign-in) must leave once per attempt, so this body
// cannot be rewound and the transfer fails instead.
class ReadOnceBody : public QIODevice {
  public:
    ReadOnceBody(QByteArray bytes, QObject* parent) : QIODevice(parent), m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    // The base class counts what it has already pulled into its own buffer, so both parts are
    // added: of 10 bytes with 4 buffered and not yet delivered, this gives 6 + 4.
    qint64 bytesAvailable() const override {
        return m_bytes.size() - m_read + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::atEnd(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_read);
        // For a sequential device -1 says that no more data will come, while 0 only says there is
        // none now.
        if (n <= 0)
            return m_read >= m_bytes.size() ? -1 : 0;
        memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// A refused address goes to the log without its query, which may carry anything.
QString withoutQuery(const QString& address) {
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    return q < 0 ? address : address.left(q);
}
} // namespace

// The transfers below report 3, 4, 6, 7, 11 and 12; any number outside 0 to 12 gets the text for
// an unknown error.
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
    // Only an unknown character set name throws. Malformed bytes in a known one don't fail; they
    // turn into replacement characters.
    if (!decoder.isValid())
        throw std::runtime_error("unknown character set");
    return decoder.decode(bytes);
}

WebExchange::WebExchange(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)),
      m_ssl(QSslConfiguration::defaultConfiguration()) {
    // One jar serves posts and picture fetches alike, so a cookie set by one goes out with the
    // other. It lives in memory and ends with the manager.
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
    // Redirects are followed by hand so that a redirected post turns into a plain GET.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// An empty argument or a file without readable certificates changes nothing, so earlier settings
// stay in force. Otherwise the certificates are added to a copy of m_ssl, and a second call
// replaces the first file and host instead of adding to them.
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

void WebExchange::setResponseText(const QString& text) {
    m_responseText = text;
    emit responseTextChanged(m_responseText);
}

// Silent after shutDown, so the replies it aborts push no more state texts to the receivers.
void WebExchange::reportState(int state) {
    if (!m_shutDown)
        emit stateText(InetStateText(state));
}

// Sends one hop and returns its reply still running. The caller awaits it, takes it out of
// m_inFlight and deletes it.
QNetworkReply* WebExchange::start(const QString& url, const QByteArray& method,
                                  const QByteArray& body, const WebRequest& request) {
    QNetworkRequest req{QUrl(url)};
    req.setSslConfiguration(sslConfigurationFor(req.url()));
    // This limit starts anew whenever bytes move, so it catches silence only; the deadline given
    // to ReceiveBounded bounds the whole transfer.
    req.setTransferTimeout(m_timeoutMs);
    QByteArray name, value;
    if (headerFromLine(request.RefererLine, &name, &value))
        req.setRawHeader(name, value);
    if (headerFromLine(request.ContentTypeLine, &name, &value))
        req.setRawHeader(name, value);
    // sendCustomRequest adds no content type of its own, unlike post().
    const qint64 sentMs = NowMs();
    QNetworkReply* reply = nullptr;
    if (body.isEmpty()) {
        reply = m_manager->sendCustomRequest(req, method, body);
    } else {
        // Without this attribute Qt Network would first copy a sequential body into a buffer that
        // it can rewind, which would defeat ReadOnceBody. Unbuffered, it needs the length stated
        // beforehand.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        // The upload reads from the device after this method returns, so it must live as long as
        // the reply. The reply doesn't exist yet, hence no parent here and the handover after the
        // call.
        auto* device = new ReadOnceBody(body, nullptr);
        reply = m_manager->sendCustomRequest(req, method, device);
        device->setParent(reply);
    }
    m_inFlight << reply;
    reportDate(reply, sentMs);
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { reportState(3); });
    connect(reply, &QNetworkReply::encrypted, this, [this] { reportState(4); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { reportState(6); });
    // downloadProgress fires repeatedly, and this flag lets only the first one report state 7. It
    // is shared because the lambda outlives this call and couldn't change a bool captured by
    // value.
    auto receiving = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, receiving](qint64, qint64) {
        if (!*receiving) {
            *receiving = true;
            reportState(7);
        }
    });
    return reply;
}

// sentMs is read before the request can leave, so the answer is surely dated after it; the
// headers are surely read after the service dated them.
void WebExchange::reportDate(QNetworkReply* reply, qint64 sentMs) {
    // The two times bracket the service's Date: sent at 1000 and read at 1400, the header was
    // written somewhere within those 400 ms. Each redirect hop reports its own.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, sentMs] {
        const QByteArray date = reply->rawHeader("Date");
        if (!date.isEmpty() && !m_shutDown)
            emit answerDated(sentMs, NowMs(), date, NowMs() - SteadyMs());
    });
}

// True means the caller must drop its request. The owner of a waiting retry who asks again stops
// that retry instead of starting a second step; an empty owner stops nothing and only gets the
// busy text.
bool WebExchange::refuseWhileBusy(const QString& owner) {
    if (!m_busy)
        return false;
    if (m_retryWaiting && !owner.isEmpty() && owner == m_retryOwner) {
        stopRetries();
        return true;
    }
    if (m_retryWaiting)
        emit stateText(m_retryText + QStringLiteral("（按 Esc 停止重试）"));
    else
        emit stateText(QStringLiteral("上一个请求尚未完成，请稍候！"));
    return true;
}

// While a request is in flight there is no wait to end, but the flag stays set and SendWebRequest
// breaks off once the answer is in.
void WebExchange::stopRetries() {
    m_stopRetries = true;
    if (m_retryWaiting)
        emit retryWaitOver();
}

void WebExchange::shutDown() {
    // Set before anything is woken, since the resumed steps read this flag to decide that they
    // must end.
    m_shutDown = true;
    stopRetries();
    // Each awaiting step resumes with a failed transfer and ends before the window goes.
    const auto inFlight = m_inFlight;
    // abort() can finish a reply at once and so resume a step that removes it from m_inFlight. The
    // loop therefore walks a copy, and the guarded pointers skip replies deleted meanwhile.
    for (const QPointer<QNetworkReply>& reply : inFlight) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

void WebExchange::abortRunning() {
    stopRetries();
    const auto inFlight = m_inFlight;
    for (const QPointer<QNetworkReply>& reply : inFlight) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

// The parameters are taken by value so that they live in the coroutine's frame across suspensions;
// sendOnce relies on this for its reference. A refused call returns a default answer without
// sending.
QCoro::Task<WebAnswer> WebExchange::SendWebRequest(WebRequest request, StepRetry retry) {
    WebAnswer answer;
    if (m_shutDown || refuseWhileBusy())
        co_return answer;
    m_busy = true;
    m_stopRetries = false;
    // Settled once before the loop, so each retry sends the same line. PreviousLine borrows the
    // line last stored by an OwnLine request; any other rule leaves both the request and the
    // stored line alone.
    if (request.ContentTypeRule == WebRequest::PreviousLine)
        request.ContentTypeLine = m_sharedContentTypeLine;
    else if (request.ContentTypeRule == WebRequest::OwnLine)
        m_sharedContentTypeLine = request.ContentTypeLine;
    QPointer<WebExchange> alive(this);
    for (int retries = 0;; ++retries) {
        const qint64 sentSteadyMs = SteadyMs();
        answer = co_await sendOnce(request);
        // The exchange may have been destroyed during the wait. From here on members, m_busy
        // included, may be touched only if it still exists; the answer lives in this frame.
        if (!alive)
            co_return answer;
        const RetryCause cause = RetryCauseOf(answer.completed(), answer.status, answer.text);
        // retries counts the repeats already made, so with kMaxRetries at 8 a step leaves at most
        // nine times. Whatever the last attempt brought is the result.
        if (!retry.on() || cause == RetryCause::None || retries >= kMaxRetries || m_stopRetries ||
            m_shutDown)
            break;
        const qint64 waitMs = retryWaitMs(retries + 1, answer.retryAfterSeconds, sentSteadyMs);
        const QString at =
            QDateTime::fromMSecsSinceEpoch(NowMs() + waitMs).toString(QStringLiteral("hh:mm:ss"));
        // Kept in a member because refuseWhileBusy shows it again when another request comes
        // during the wait.
        m_retryText = RetryStateText(retry.step, cause, retries + 1, at);
        m_retryOwner = retry.owner;
        WriteLog(QStringLiteral("重试"),
                 m_retryText + (answer.completed()
                                    ? QString()
                                    : QStringLiteral("（") + answer.reason + QStringLiteral("）")));
        emit stateText(m_retryText);
        // m_busy stays set during the wait, so no other request slips in between two attempts.
        const bool go = co_await waitForRetry(waitMs);
        if (!alive)
            co_return answer;
        if (!go) {
            if (!m_shutDown)
                emit stateText(retry.step + QStringLiteral("：已停止重试"));
            break;
        }
    }
    // Every break above leads here, which lets the next request in. The returns inside the loop
    // skip it because the object is gone by then.
    m_busy = false;
    co_return answer;
}

// A retry leaves at least a second after the request it repeats: with one request in flight at a
// time, retries never come quicker than one a second.
qint64 WebExchange::retryWaitMs(int retry, int retryAfterSeconds, qint64 sentSteadyMs) const {
    // m_retrySecondMs is how long a second lasts for retries: 1000 leaves the wait as drawn, while
    // 10 turns 4000 ms into 40.
    const qint64 drawn =
        RetryWaitMs(retry, QRandomGenerator::global()->generateDouble(), retryAfterSeconds) *
        m_retrySecondMs / 1000;
    // Time the request already took counts towards the gap. Sent at 5000 and now 5100, 900 ms
    // remain and beat a drawn 800; after a slow request the remainder is negative and the drawn
    // wait holds.
    return std::max(drawn, sentSteadyMs + kMinRetryGapMs * m_retrySecondMs / 1000 - SteadyMs());
}

QCoro::Task<bool> WebExchange::waitForRetry(qint64 waitMs) {
    m_retryWaiting = true;
    // Ties each timer to its own wait. The timer of a wait that was stopped early still fires
    // later, and without the number it would cut short a newer wait.
    const quint64 wait = ++m_retryWaits;
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, waitMs)), this, [this, wait] {
        if (m_retryWaiting && wait == m_retryWaits)
            emit retryWaitOver();
    });
    QPointer<WebExchange> alive(this);
    co_await Emitted(this, &WebExchange::retryWaitOver);
    if (!alive)
        co_return false;
    m_retryWaiting = false;
    m_retryOwner.clear();
    // The timer and stopRetries end the wait with the same signal, so only the flags tell whether
    // the retry may go ahead.
    co_return !m_stopRetries && !m_shutDown;
}

// Makes one attempt, redirect hops included. The request is a reference, so the caller must keep
// it alive until this coroutine ends.
QCoro::Task<WebAnswer> WebExchange::sendOnce(const WebRequest& request) {
    WebAnswer answer;
    const QString address = request.PostHostURI;
    emit transferStarted(address);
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
        // All hops share one deadline: if m_deadlineMs is 120000 and the first hop took 50000, the
        // second gets 70000. ReceiveBounded treats a negative remainder as zero.
        received = co_await ReceiveBounded(reply, limits::kMaxAnswerBytes,
                                           int(m_deadlineMs - clock.elapsed()));
        m_inFlight.removeAll(reply);
        // Checked before the redirect, because an aborted reply may already carry a status and a
        // target that must not be followed.
        if (received.tooLarge || received.timedOut || m_shutDown)
            break;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // A 307 or 308 to a post's body that cannot be rewound reports ContentReSendError: the
        // redirect is still ours to follow or refuse.
        const bool unwound = reply->error() == QNetworkReply::NoError ||
                             reply->error() == QNetworkReply::ContentReSendError;
        const bool redirect = unwound && status >= 300 && status < 400 && target.isValid();
        // hop equals the redirects followed so far. After ten, a further one isn't followed and
        // its 3xx reply goes on to complete().
        if (!redirect || hop >= limits::kMaxRedirects)
            break;
        // A relative target is resolved against the current hop but compared with the first
        // address, so a chain can't drift away step by step.
        const QUrl next = reply->url().resolved(target);
        if (!sameOrigin(next, origin)) {
            refusedTarget = next.toString();
            break;
        }
        url = next.toString();
        // 307 and 308 keep the method and body, which start() wraps in a fresh device. Any other
        // redirect, such as 302, goes on as a GET without a body.
        if (status != 307 && status != 308) {
            method = "GET";
            body.clear();
        }
        // Only a reply whose redirect is followed is released here; the one that ends the loop is
        // still read below.
        reply->deleteLater();
    }
    answer.outcome = WebAnswer::Failed;
    // The flags are asked before the reply, whose own error after an abort would only say that the
    // operation was canceled.
    if (received.tooLarge) {
        answer.reason = QStringLiteral("应答超过 %1 字节，已中止").arg(limits::kMaxAnswerBytes);
        WriteLog(QStringLiteral("获取POSTData"), answer.reason, received.received);
        reportState(11);
    } else if (received.timedOut) {
        answer.reason = QStringLiteral("传输超过 %1 秒仍未完成，已中止")
                            .arg(limits::kTransferDeadlineMs / 1000);
        WriteLog(QStringLiteral("获取POSTData"), answer.reason);
        reportState(11);
    } else if (!refusedTarget.isEmpty()) {
        answer.reason =
            QStringLiteral("服务转向了服务以外的地址，未跟随：") + withoutQuery(refusedTarget);
        WriteLog(QStringLiteral("重定向"), answer.reason);
        reportState(11);
    } else if (m_shutDown) {
        answer.reason = QStringLiteral("窗口已关闭");
    } else {
        answer = complete(reply, received.bytes, address);
    }
    reply->deleteLater();
    emit transferEnded(address);
    co_return answer;
}

// Any HTTP status, even 404 or 503, makes a completed answer; the retry loop judges status and
// text afterwards. Only failed transfers and bodies that couldn't be inflated return early,
// leaving the response text as it was.
WebAnswer WebExchange::complete(QNetworkReply* reply, const QByteArray& bytes,
                                const QString& address) {
    WebAnswer answer;
    answer.outcome = WebAnswer::Failed;
    if (isTransportFailure(reply)) {
        answer.reason = reply->errorString();
        if (BrokenContentEncoding(reply)) {
            answer.reason = QStringLiteral("应答的内容编码（%1）无法解开，已中止")
                                .arg(QString::fromLatin1(reply->rawHeader("Content-Encoding")));
            WriteLog(QStringLiteral("获取POSTData"), answer.reason);
        }
        reportState(11);
        return answer;
    }
    reportState(12);
    answer.outcome = WebAnswer::Completed;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.retryAfterSeconds = ReadRetryAfter(reply->rawHeader("Retry-After"), NowMs());
    answer.text = DecodeBytes(bytes, QStringLiteral("UTF-8"));
    setResponseText(answer.text);
    emit answerReceived(address, answer.text);
    return answer;
}

// Doesn't look at m_busy or m_stopRetries, so it can run beside a SendWebRequest and only shutDown
// or the retry limit cuts its repeats short. The result of the last attempt is returned, failed or
// not.
QCoro::Task<FetchedBody> WebExchange::Fetch(QString address, qint64 maxBytes) {
    QPointer<WebExchange> alive(this);
    FetchedBody fetched;
    for (int retries = 0;; ++retries) {
        const qint64 sentSteadyMs = SteadyMs();
        int status = 0;
        bool transferFailed = false;
        fetched = co_await fetchOnce(address, maxBytes, &status, &transferFailed);
        if (!alive || m_shutDown || retries >= kMaxRetries)
            co_return fetched;
        // A picture is asked again after the busy page, a 503 or a failed transfer, like a step.
        const RetryCause cause = RetryCauseOf(!transferFailed, status,
                                              fetched.failure.isEmpty()
                                                  ? QString::fromUtf8(fetched.bytes.left(64 * 1024))
                                                  : QString());
        // A 404 or an oversized picture with status 200 is returned at once, while a 503 is
        // repeated although its failure text is set. The busy page is looked for in the first 64
        // KiB only.
        if (cause == RetryCause::None)
            co_return fetched;
        // Zero stands for no Retry-After, so a picture's wait follows from the growth, the draw
        // and the minimum gap alone.
        const qint64 waitMs = retryWaitMs(retries + 1, 0, sentSteadyMs);
        QTimer wait; // on this frame: it outlives a window closed meanwhile
        wait.setSingleShot(true);
        wait.start(std::chrono::milliseconds(std::max<qint64>(0, waitMs)));
        co_await Emitted(&wait, &QTimer::timeout);
        if (!alive || m_shutDown)
            co_return fetched;
    }
}

// Sends a single GET and follows no redirect. Both pointers lead into Fetch's frame and stay
// unwritten when already shut down; Fetch tests m_shutDown before it uses them.
QCoro::Task<FetchedBody> WebExchange::fetchOnce(QString address, qint64 maxBytes, int* status,
                                                bool* transferFailed) {
    FetchedBody fetched;
    if (m_shutDown) {
        fetched.failure = QStringLiteral("窗口已关闭");
        co_return fetched;
    }
    QNetworkRequest request{QUrl(address)};
    request.setSslConfiguration(sslConfigurationFor(request.url()));
    request.setTransferTimeout(m_timeoutMs);
    const qint64 sentMs = NowMs();
    QNetworkReply* reply = m_manager->get(request);
    m_inFlight << reply;
    reportDate(reply, sentMs);
    const BoundedBody body = co_await ReceiveBounded(reply, maxBytes, m_deadlineMs);
    m_inFlight.removeAll(reply);
    // Without a status no HTTP answer came, which counts as a failed transfer, as does a timeout
    // even after a status. An oversized body doesn't.
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    *status = code.toInt();
    *transferFailed = !body.tooLarge && (body.timedOut || !code.isValid());
    if (body.tooLarge)
        fetched.failure = QStringLiteral("验证码图片超过 %1 字节，未显示").arg(maxBytes);
    else if (body.timedOut)
        fetched.failure = QStringLiteral("验证码图片传输超时");
    else if (reply->error() != QNetworkReply::NoError)
        fetched.failure = reply->errorString();
    // Bytes and failure exclude each other: after a failure the bytes stay empty and the number
    // holds Qt's error code.
    if (fetched.failure.isEmpty())
        fetched.bytes = body.bytes;
    else
        fetched.failureNumber = int(reply->error());
    reply->deleteLater();
    co_return fetched;
}
