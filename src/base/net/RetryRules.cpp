#include "base/net/RetryRules.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

bool AnswerSaysBusy(const QString& answer) {
    return answer.contains(QStringLiteral("系统忙，请稍后再试！"));
}

TransferFailure TransferFailureOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
        return TransferFailure::None;
    case QNetworkReply::ConnectionRefusedError:
        return TransferFailure::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
    // Qt wanted to send the request again on a new connection after the old one closed; we
    // refuse that (a request leaves once per try), so it reads as the close it was.
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return TransferFailure::ConnectionClosed;
    case QNetworkReply::TimeoutError:
    // What Qt reports when the silence time-out ends a transfer.
    case QNetworkReply::OperationCanceledError:
        return TransferFailure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return TransferFailure::Tls;
    default:
        return TransferFailure::Other;
    }
}

bool RetryMends(TransferFailure failure) {
    return failure == TransferFailure::ConnectionRefused ||
           failure == TransferFailure::ConnectionClosed || failure == TransferFailure::TimedOut;
}

bool FailureIsFinal(TransferFailure failure) {
    return failure == TransferFailure::TooLarge || failure == TransferFailure::RedirectRefused ||
           failure == TransferFailure::Tls || failure == TransferFailure::Undecodable;
}

QString TransferFailureText(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::Tls:
        return QStringLiteral("服务的证书或加密连接未通过检查，已中止");
    default:
        return QString();
    }
}

RetryCause RetryCauseOf(bool completed, int status, const QString& text, TransferFailure failure) {
    if (!completed)
        return RetryMends(failure) ? RetryCause::TransferFailed : RetryCause::None;
    if (status == 503)
        return RetryCause::Unavailable;
    if (AnswerSaysBusy(text))
        return RetryCause::BusyPage;
    return RetryCause::None;
}

qint64 RetryWaitMs(int retry, double draw, int retryAfterSeconds) {
    const int doublings = std::clamp(retry - 1, 0, 15);
    const qint64 base = std::min<qint64>(qint64(1000) << doublings, kMaxRetryWaitMs);
    const double factor = 0.8 + 0.4 * std::clamp(draw, 0.0, 1.0);
    const qint64 drawn = qint64(double(base) * factor);
    const qint64 asked = qint64(std::clamp(retryAfterSeconds, 0, kMaxRetryAfterSeconds)) * 1000;
    return std::max(drawn, asked);
}

qint64 PaceRetryWaitMs(double draw, int retryAfterSeconds) {
    const qint64 drawn = kMinRetryGapMs + qint64(200.0 * std::clamp(draw, 0.0, 1.0));
    const qint64 asked = qint64(std::clamp(retryAfterSeconds, 0, kMaxRetryAfterSeconds)) * 1000;
    return std::max(drawn, asked);
}

int ReadRetryAfter(const QByteArray& value, qint64 nowMs) {
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong seconds = v.toLongLong(&ok);
    if (ok)
        return int(std::clamp<qlonglong>(seconds, 0, kMaxRetryAfterSeconds));
    // IMF-fixdate, e.g. "Fri, 18 Dec 2026 10:00:07 GMT"
    QDateTime at =
        QLocale::c().toDateTime(QString::fromLatin1(v).chopped(v.endsWith(" GMT") ? 4 : 0),
                                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!at.isValid() || !v.endsWith(" GMT"))
        return 0;
    at.setTimeZone(QTimeZone::utc());
    const qint64 leftMs = at.toMSecsSinceEpoch() - nowMs;
    if (leftMs <= 0)
        return 0;
    return int(std::min<qint64>((leftMs + 999) / 1000, kMaxRetryAfterSeconds));
}

QString RetryStateText(const QString& step, RetryCause cause, int attempt, int secondsLeft) {
    const QString why =
        cause == RetryCause::TransferFailed ? QStringLiteral("传输失败") : QStringLiteral("系统忙");
    return QStringLiteral("%1：%2，第 %3 次，%4 秒后重试")
        .arg(step, why)
        .arg(attempt)
        .arg(std::max(0, secondsLeft));
}

int SecondsShown(qint64 leftMs) {
    return leftMs <= 0 ? 0 : int((leftMs + 999) / 1000);
}
