#include "base/net/WebExchange.h"

#include "base/core/Awaiting.h"
#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/net/AnswerLimits.h"
#include "base/net/RetryRules.h"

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

#include <algorithm>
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
    qint64 bytesAvailable() const override {
        return m_bytes.size() - m_read + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::atEnd(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_read);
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

QString DecodeBytes(const QByteArray& bytes, const QString& charset) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        throw std::runtime_error("unknown character set");
    return decoder.decode(bytes);
}

WebExchange::WebExchange(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)),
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

void WebExchange::setResponseText(const QString& text) {
    m_responseText = text;
    emit responseTextChanged(m_responseText);
}

// A refused certificate or handshake is no passing trouble: the log keeps Qt's words, panel 2
// says it in the traveller's.
void WebExchange::reportTlsFailure(const QString& step, const QString& reason) {
    WriteLog(QStringLiteral("加密连接"), reason);
    if (m_shutDown)
        return;
    ExchangeNews tls = ExchangeNews::of(ExchangeNews::Failed, 11, step);
    tls.reason = TransferFailureText(TransferFailure::Tls);
    emit news(tls);
}

void WebExchange::reportState(int state) {
    if (!m_shutDown)
        emit news(ExchangeNews::of(ExchangeNews::Transfer, state));
}

// Every request, a read without a body too, carries a body that cannot be rewound: Qt Network
// sends a request again by itself, up to three times within milliseconds, when its connection
// closes before the answer and it can rewind the body, and no public attribute turns that off.
// With this body such a request fails instead (ContentReSendError), and the step's own retry
// rules decide when it leaves again. On the wire a read gains "Content-Length: 0".
QNetworkReply* WebExchange::sendReadOnce(QNetworkRequest request, const QByteArray& method,
                                         const QByteArray& body) {
    const qint64 now = SteadyMs();
    m_lastRequestSteadyMs = now;
    m_heldUntilSteadyMs = 0;
    m_sentSteadyMs << now;
    while (!m_sentSteadyMs.isEmpty() && m_sentSteadyMs.first() <= now - 60000)
        m_sentSteadyMs.removeFirst();
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto* device = new ReadOnceBody(body, nullptr);
    // sendCustomRequest adds no content type of its own, unlike post().
    QNetworkReply* reply = m_manager->sendCustomRequest(request, method, device);
    device->setParent(reply);
    // A request that waited for its connection (a TLS handshake) leaves later than it was
    // handed over: the pace counts from its leaving, so that the service sees the gap too.
    connect(reply, &QNetworkReply::requestSent, this,
            [this] { m_lastRequestSteadyMs = std::max(m_lastRequestSteadyMs, SteadyMs()); });
    emit paceChanged();
    return reply;
}

int WebExchange::requestsInLastMinute() const {
    const qint64 since = SteadyMs() - 60000;
    return int(std::count_if(m_sentSteadyMs.cbegin(), m_sentSteadyMs.cend(),
                             [since](qint64 at) { return at > since; }));
}

qint64 WebExchange::paceHeldMs() const {
    return m_paceHolds.isEmpty() ? 0 : std::max<qint64>(0, m_heldUntilSteadyMs - SteadyMs());
}

QCoro::Task<bool> WebExchange::awaitPace() {
    QPointer<WebExchange> alive(this);
    const quint64 aborts = m_aborts;
    for (;;) {
        if (m_shutDown || aborts != m_aborts)
            co_return false;
        const qint64 left = paceLeftMs();
        if (left <= 0)
            co_return true;
        // On the frame of the request it holds; a precise timer, which never fires early.
        QTimer hold;
        hold.setSingleShot(true);
        hold.setTimerType(Qt::PreciseTimer);
        m_paceHolds << &hold;
        m_heldUntilSteadyMs = std::max(m_heldUntilSteadyMs, SteadyMs() + left);
        emit paceChanged();
        hold.start(std::chrono::milliseconds(left));
        co_await Emitted(&hold, &QTimer::timeout);
        if (!alive)
            co_return false;
        m_paceHolds.removeAll(&hold);
        if (m_paceHolds.isEmpty())
            m_heldUntilSteadyMs = 0;
    }
}

QNetworkReply* WebExchange::start(const QString& url, const QByteArray& method,
                                  const QByteArray& body, const WebRequest& request) {
    QNetworkRequest req{QUrl(url)};
    req.setSslConfiguration(sslConfigurationFor(req.url()));
    req.setTransferTimeout(silenceTimeoutMs());
    QByteArray name, value;
    if (headerFromLine(request.RefererLine, &name, &value))
        req.setRawHeader(name, value);
    if (headerFromLine(request.ContentTypeLine, &name, &value))
        req.setRawHeader(name, value);
    const qint64 sentMs = NowMs();
    QNetworkReply* reply = sendReadOnce(req, method, body);
    m_inFlight << reply;
    reportDate(reply, sentMs);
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

// sentMs is read before the request can leave, so the answer is surely dated after it; the
// headers are surely read after the service dated them. A request slow to reach the service (a
// connection still being made) arrives late: the pace to the next one counts from its answer
// then, or the service could see two within a second.
void WebExchange::reportDate(QNetworkReply* reply, qint64 sentMs) {
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, sentMs] {
        m_lastRequestSteadyMs = std::max(m_lastRequestSteadyMs, SteadyMs());
        const QByteArray date = reply->rawHeader("Date");
        if (!date.isEmpty() && !m_shutDown)
            emit answerDated(sentMs, NowMs(), date, NowMs() - SteadyMs());
    });
}

// One wait for a retry, on the frame of the step or picture that waits.
struct WebExchange::RetryWait {
    StepRetry retry;
    RetryCause cause = RetryCause::None;
    int attempt = 0;
    bool isStep = false;
    bool stopped = false;
    qint64 dueSteadyMs = 0;
    int shownSeconds = -1;
    qint64 drawnMs = 0;
    QString text;
    QTimer due;  // fires when the retry leaves, or at once when the wait is ended
    QTimer tick; // the countdown's next change
};

bool WebExchange::refuseWhileBusy(RetryOwner owner) {
    if (!m_busy)
        return false;
    if (owner != RetryOwner::None && tryNow(owner))
        return true;
    for (const RetryWait* wait : std::as_const(m_waits)) {
        if (wait->isStep) {
            emit news(waitNews(*wait, ExchangeNews::Busy));
            return true;
        }
    }
    emit news(ExchangeNews::of(ExchangeNews::Busy));
    return true;
}

ExchangeNews WebExchange::waitNews(const RetryWait& wait, ExchangeNews::Kind kind) {
    ExchangeNews news = ExchangeNews::of(kind, 0, wait.retry.step);
    news.cause = wait.cause;
    news.attempt = wait.attempt;
    news.secondsLeft = wait.shownSeconds;
    news.waitMs = wait.drawnMs;
    return news;
}

bool WebExchange::retryWaitingFor(RetryOwner owner) const {
    return std::any_of(m_waits.cbegin(), m_waits.cend(),
                       [&](const RetryWait* wait) { return wait->retry.owner == owner; });
}

bool WebExchange::tryNow(RetryOwner owner) {
    bool found = false;
    for (RetryWait* wait : std::as_const(m_waits)) {
        if (owner == RetryOwner::None || wait->retry.owner != owner)
            continue;
        found = true;
        const qint64 left = paceLeftMs();
        if (wait->dueSteadyMs - SteadyMs() <= left)
            continue; // already due at the earliest moment
        wait->dueSteadyMs = SteadyMs() + left;
        wait->due.start(std::chrono::milliseconds(left));
        showWait(*wait);
    }
    return found;
}

void WebExchange::stopRetries() {
    ++m_stops;
    for (RetryWait* wait : std::as_const(m_waits)) {
        wait->stopped = true;
        wait->tick.stop();
        wait->due.start(0);
    }
}

void WebExchange::shutDown() {
    m_shutDown = true;
    stopRetries();
    ++m_aborts;
    for (QTimer* hold : std::as_const(m_paceHolds))
        hold->start(0);
    // Each awaiting step resumes with a failed transfer and ends before the window goes.
    const auto inFlight = m_inFlight;
    for (const QPointer<QNetworkReply>& reply : inFlight) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

bool WebExchange::retriesStopped(quint64 stops, int attempt) const {
    return stops != m_stops || m_shutDown ||
           (m_stopAfterRetries > 0 && attempt > m_stopAfterRetries);
}

void WebExchange::abortRunning() {
    stopRetries();
    // A request the pace still holds back never leaves.
    ++m_aborts;
    for (QTimer* hold : std::as_const(m_paceHolds))
        hold->start(0);
    const auto inFlight = m_inFlight;
    for (const QPointer<QNetworkReply>& reply : inFlight) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<WebAnswer> WebExchange::SendWebRequest(WebRequest request, StepRetry retry) {
    WebAnswer answer;
    if (m_shutDown || refuseWhileBusy())
        co_return answer;
    m_busy = true;
    const quint64 stops = m_stops;
    if (request.ContentTypeRule == WebRequest::PreviousLine)
        request.ContentTypeLine = m_sharedContentTypeLine;
    else if (request.ContentTypeRule == WebRequest::OwnLine)
        m_sharedContentTypeLine = request.ContentTypeLine;
    QPointer<WebExchange> alive(this);
    QString resumeAt;
    RetryPace pace{SteadyMs(), 0};
    for (int attempt = 1;; ++attempt) {
        answer = co_await sendOnce(request, resumeAt);
        if (!alive)
            co_return answer;
        const RetryCause cause = answer.retryCause();
        if (!retry.on() || cause == RetryCause::None)
            break;
        // The request itself was answered with a redirect; only the page behind it was busy,
        // so that page alone is asked again (each try of both would rarely pass a busy day).
        if (!answer.redirectedTo.isEmpty())
            resumeAt = answer.redirectedTo;
        bool go = !retriesStopped(stops, attempt);
        if (go)
            go = co_await waitForRetry(
                retry, cause, attempt,
                drawnRetryWaitMs(retry, pace, attempt, answer.retryAfterSeconds), true,
                answer.reason);
        if (!alive)
            co_return answer;
        if (!go) {
            if (!m_shutDown)
                emit news(ExchangeNews::of(ExchangeNews::RetryStopped, 0, retry.step));
            break;
        }
    }
    m_busy = false;
    co_return answer;
}

int WebExchange::silenceTimeoutMs() const {
    return int(std::max<qint64>(1, qint64(m_timeoutMs) * SecondMs(Waits::Transfer) / 1000));
}

qint64 WebExchange::paceLeftMs() const {
    if (m_lastRequestSteadyMs < 0)
        return 0;
    return std::max<qint64>(0, m_lastRequestSteadyMs +
                                   kMinRetryGapMs * SecondMs(Waits::Retry) / 1000 - SteadyMs());
}

qint64 WebExchange::drawnRetryWaitMs(const StepRetry& retry, RetryPace& pace, int attempt,
                                     int retryAfterSeconds) {
    const double draw = QRandomGenerator::global()->generateDouble();
    const qint64 young = (SteadyMs() - pace.startedSteadyMs) * 1000 / SecondMs(Waits::Retry);
    if (retry.atPace && young < kAtPaceForMs && pace.grownAttempts == 0)
        return PaceRetryWaitMs(draw, retryAfterSeconds);
    ++pace.grownAttempts;
    return RetryWaitMs(retry.atPace ? pace.grownAttempts : attempt, draw, retryAfterSeconds);
}

qint64 WebExchange::scaledWaitMs(qint64 drawnMs) const {
    return std::max(drawnMs * SecondMs(Waits::Retry) / 1000, paceLeftMs());
}

QCoro::Task<bool> WebExchange::waitForRetry(const StepRetry& retry, RetryCause cause, int attempt,
                                            qint64 drawnMs, bool isStep, QString why) {
    const qint64 waitMs = scaledWaitMs(drawnMs);
    RetryWait wait; // on this frame: it outlives a window closed meanwhile
    wait.drawnMs = drawnMs;
    wait.retry = retry;
    wait.cause = cause;
    wait.attempt = attempt;
    wait.isStep = isStep;
    wait.dueSteadyMs = SteadyMs() + std::max<qint64>(0, waitMs);
    wait.due.setSingleShot(true);
    // A coarse timer may fire a few percent early.
    wait.due.setTimerType(Qt::PreciseTimer);
    wait.tick.setSingleShot(true);
    m_waits << &wait;
    connect(&wait.tick, &QTimer::timeout, this, [this, &wait] { showWait(wait); });
    // Armed before the panel is told: a stop or a try-now from a listener re-arms it.
    wait.due.start(std::chrono::milliseconds(std::max<qint64>(0, waitMs)));
    showWait(wait);
    WriteLog(QStringLiteral("重试"),
             why.isEmpty() ? wait.text
                           : wait.text + QStringLiteral("（") + why + QStringLiteral("）"));
    QPointer<WebExchange> alive(this);
    co_await Emitted(&wait.due, &QTimer::timeout);
    if (!alive)
        co_return false;
    m_waits.removeAll(&wait);
    co_return !wait.stopped && !m_shutDown;
}

// Counts the wait down in whole seconds of the wait itself, never a time of day: the service's
// clock and ours may differ, and a count reads the same on both.
void WebExchange::showWait(RetryWait& wait) {
    if (wait.stopped)
        return;
    const qint64 leftMs = std::max<qint64>(0, wait.dueSteadyMs - SteadyMs());
    const qint64 second = SecondMs(Waits::Retry);
    const int shown = SecondsShown(leftMs * 1000 / second);
    if (shown != wait.shownSeconds) {
        wait.shownSeconds = shown;
        wait.text = RetryStateText(wait.retry.step, wait.cause, wait.attempt, shown);
        if (!m_shutDown)
            emit news(waitNews(wait, ExchangeNews::RetryWait));
    }
    if (shown > 1) {
        const qint64 nextChangeMs = leftMs - qint64(shown - 1) * second;
        wait.tick.start(std::chrono::milliseconds(std::max<qint64>(1, nextChangeMs)));
    }
}

QCoro::Task<WebAnswer> WebExchange::sendOnce(const WebRequest& request, const QString& resumeAt) {
    WebAnswer answer;
    const QString address = request.PostHostURI;
    emit transferStarted(address);
    // Every request goes to the service's base address, so its origin is the service's.
    const QUrl origin(request.PostHostURI);
    QElapsedTimer clock;
    clock.start();
    const bool resumed = !resumeAt.isEmpty();
    QString url = resumed ? resumeAt : request.PostHostURI;
    QByteArray method = resumed ? QByteArray("GET") : request.Method.toLatin1();
    QByteArray body = resumed ? QByteArray() : request.PostData.toUtf8();
    bool redirected = resumed;
    QNetworkReply* reply = nullptr;
    BoundedBody received;
    QString refusedTarget;
    QString refusedRepeat; // why a redirect asking for the post again was not followed
    bool repeatedPost = false;
    QPointer<WebExchange> alive(this);
    for (int hop = 0;; ++hop) {
        const bool paced = co_await awaitPace();
        if (!alive) {
            answer.outcome = WebAnswer::Failed;
            answer.failure = TransferFailure::Other;
            answer.reason = QStringLiteral("窗口已关闭");
            co_return answer;
        }
        if (!paced) {
            // Made way before it left: nothing was sent.
            answer.outcome = WebAnswer::Failed;
            answer.failure = TransferFailure::Other;
            answer.reason =
                m_shutDown ? QStringLiteral("窗口已关闭") : QStringLiteral("请求未发出，已中止");
            emit transferEnded(address);
            co_return answer;
        }
        reply = start(url, method, body, request);
        received = co_await ReceiveBounded(reply, limits::kMaxAnswerBytes,
                                           int(m_deadlineMs - clock.elapsed()));
        if (received.gone) {
            // The exchange itself is being destroyed: nothing of it may be touched either.
            answer.outcome = WebAnswer::Failed;
            answer.failure = TransferFailure::Other;
            answer.reason = QStringLiteral("窗口已关闭");
            co_return answer;
        }
        m_inFlight.removeAll(reply);
        if (received.tooLarge || received.timedOut || m_shutDown)
            break;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // A 307 or 308 to a post's body that cannot be rewound reports ContentReSendError: the
        // redirect is still ours to follow or refuse.
        const bool unwound = reply->error() == QNetworkReply::NoError ||
                             reply->error() == QNetworkReply::ContentReSendError;
        const bool redirect = unwound && status >= 300 && status < 400 && target.isValid();
        if (!redirect || hop >= limits::kMaxRedirects)
            break;
        const QUrl next = reply->url().resolved(target);
        if (!sameOrigin(next, origin)) {
            refusedTarget = next.toString();
            break;
        }
        const bool repeats = status == 307 || status == 308;
        if (repeats && method != "GET") {
            // The same post again: never for one that creates, once per attempt for the others
            // (a loop would send a password or a form over and over).
            if (request.creates || repeatedPost) {
                refusedRepeat =
                    request.creates
                        ? QStringLiteral("服务要求重发此请求（%1），未重发：服务可能已受理")
                              .arg(status)
                        : QStringLiteral("服务再次要求重发此请求（%1），未再重发").arg(status);
                break;
            }
            repeatedPost = true;
        }
        url = next.toString();
        if (!repeats) {
            method = "GET";
            body.clear();
        }
        redirected = method == "GET";
        reply->deleteLater();
    }
    answer.outcome = WebAnswer::Failed;
    if (received.tooLarge) {
        answer.failure = TransferFailure::TooLarge;
        answer.reason = QStringLiteral("应答超过 %1 字节，已中止").arg(limits::kMaxAnswerBytes);
        WriteLog(QStringLiteral("获取POSTData"), answer.reason, received.received);
        reportState(11);
    } else if (received.timedOut) {
        answer.failure = TransferFailure::TooLong;
        answer.reason = QStringLiteral("传输超过 %1 秒仍未完成，已中止")
                            .arg(limits::kTransferDeadlineMs / 1000);
        WriteLog(QStringLiteral("获取POSTData"), answer.reason);
        reportState(11);
    } else if (!refusedTarget.isEmpty()) {
        answer.failure = TransferFailure::RedirectRefused;
        answer.reason =
            QStringLiteral("服务转向了服务以外的地址，未跟随：") + withoutQuery(refusedTarget);
        WriteLog(QStringLiteral("重定向"), answer.reason);
        reportState(11);
    } else if (!refusedRepeat.isEmpty()) {
        answer.failure = TransferFailure::RedirectRefused;
        answer.reason = refusedRepeat;
        WriteLog(QStringLiteral("重定向"),
                 answer.reason + QStringLiteral("：") + withoutQuery(url));
        reportState(11);
    } else if (m_shutDown) {
        answer.failure = TransferFailure::Other;
        answer.reason = QStringLiteral("窗口已关闭");
    } else {
        answer = complete(reply, received.bytes, address);
    }
    if (redirected && refusedTarget.isEmpty() && refusedRepeat.isEmpty())
        answer.redirectedTo = url;
    reply->deleteLater();
    emit transferEnded(address);
    co_return answer;
}

WebAnswer WebExchange::complete(QNetworkReply* reply, const QByteArray& bytes,
                                const QString& address) {
    WebAnswer answer;
    answer.outcome = WebAnswer::Failed;
    if (isTransportFailure(reply)) {
        answer.reason = reply->errorString();
        answer.failure = TransferFailureOf(reply->error());
        if (!TransferFailureText(answer.failure).isEmpty())
            answer.reason =
                TransferFailureText(answer.failure) + QStringLiteral("：") + reply->errorString();
        if (BrokenContentEncoding(reply)) {
            answer.failure = TransferFailure::Undecodable;
            answer.reason = QStringLiteral("应答的内容编码（%1）无法解开，已中止")
                                .arg(QString::fromLatin1(reply->rawHeader("Content-Encoding")));
            WriteLog(QStringLiteral("获取POSTData"), answer.reason);
        }
        reportState(11);
        if (answer.failure == TransferFailure::Tls)
            reportTlsFailure(QString(), answer.reason);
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

QCoro::Task<FetchedBody> WebExchange::Fetch(QString address, qint64 maxBytes, StepRetry retry) {
    QPointer<WebExchange> alive(this);
    const quint64 stops = m_stops;
    FetchedBody fetched;
    RetryPace pace{SteadyMs(), 0};
    for (int attempt = 1;; ++attempt) {
        int status = 0;
        TransferFailure failure = TransferFailure::None;
        fetched = co_await fetchOnce(address, maxBytes, &status, &failure);
        if (!alive || m_shutDown || !retry.on())
            co_return fetched;
        // Panel 2 told the wait: it tells the end too.
        const auto told = [&] {
            if (attempt > 1)
                reportState(fetched.failure.isEmpty() ? 12 : 11);
            return fetched;
        };
        // A picture is asked again after the busy page, a 503 or a failure a retry may mend,
        // like a step.
        const RetryCause cause = RetryCauseOf(failure == TransferFailure::None, status,
                                              fetched.failure.isEmpty()
                                                  ? QString::fromUtf8(fetched.bytes.left(64 * 1024))
                                                  : QString(),
                                              failure);
        if (cause == RetryCause::None)
            co_return told();
        bool go = !retriesStopped(stops, attempt);
        if (go)
            go = co_await waitForRetry(
                retry, cause, attempt,
                drawnRetryWaitMs(retry, pace, attempt, fetched.retryAfterSeconds), false,
                fetched.failure);
        if (!alive || m_shutDown)
            co_return fetched;
        if (!go) {
            emit news(ExchangeNews::of(ExchangeNews::RetryStopped, 0, retry.step));
            fetched.bytes.clear();
            fetched.failure = retry.step + QStringLiteral("：已停止重试");
            fetched.stopped = true;
            co_return fetched;
        }
    }
}

QCoro::Task<FetchedBody> WebExchange::fetchOnce(QString address, qint64 maxBytes, int* status,
                                                TransferFailure* failure) {
    FetchedBody fetched;
    if (m_shutDown) {
        fetched.failure = QStringLiteral("窗口已关闭");
        *failure = TransferFailure::Other;
        co_return fetched;
    }
    QPointer<WebExchange> alive(this);
    const bool paced = co_await awaitPace();
    if (!alive || !paced) {
        fetched.failure = QStringLiteral("窗口已关闭");
        *failure = TransferFailure::Other;
        co_return fetched;
    }
    QNetworkRequest request{QUrl(address)};
    request.setSslConfiguration(sslConfigurationFor(request.url()));
    request.setTransferTimeout(silenceTimeoutMs());
    const qint64 sentMs = NowMs();
    QNetworkReply* reply = sendReadOnce(request, "GET", QByteArray());
    m_inFlight << reply;
    reportDate(reply, sentMs);
    const BoundedBody body = co_await ReceiveBounded(reply, maxBytes, m_deadlineMs);
    if (body.gone) {
        // The exchange itself is being destroyed: nothing of it may be touched either.
        fetched.failure = QStringLiteral("窗口已关闭");
        *failure = TransferFailure::Other;
        co_return fetched;
    }
    m_inFlight.removeAll(reply);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    *status = code.toInt();
    fetched.retryAfterSeconds = ReadRetryAfter(reply->rawHeader("Retry-After"), NowMs());
    if (body.tooLarge)
        *failure = TransferFailure::TooLarge;
    else if (body.timedOut)
        *failure = TransferFailure::TooLong;
    else if (!code.isValid())
        *failure = TransferFailureOf(reply->error());
    if (body.tooLarge)
        fetched.failure = QStringLiteral("验证码图片超过 %1 字节，未显示").arg(maxBytes);
    else if (body.timedOut)
        fetched.failure = QStringLiteral("验证码图片传输超时");
    else if (*failure == TransferFailure::Tls)
        fetched.failure =
            TransferFailureText(*failure) + QStringLiteral("：") + reply->errorString();
    else if (reply->error() != QNetworkReply::NoError)
        fetched.failure = reply->errorString();
    // The picture's box stays empty; the panel says why (its own log entry comes with it).
    if (*failure == TransferFailure::Tls && !m_shutDown) {
        ExchangeNews tls = ExchangeNews::of(ExchangeNews::Failed, 11, QStringLiteral("验证码图片"));
        tls.reason = TransferFailureText(*failure);
        emit news(tls);
    }
    if (fetched.failure.isEmpty())
        fetched.bytes = body.bytes;
    else
        fetched.failureNumber = int(reply->error());
    reply->deleteLater();
    co_return fetched;
}
