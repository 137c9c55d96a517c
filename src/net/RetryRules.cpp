/*
 * Judges from plain values whether an answer should be asked for again, works out the wait and
 * builds the line shown meanwhile. A cause comes from the transfer result, the status and the page
 * text; the wait comes from the retry number, a random draw and the parsed Retry-After. Nothing
 * here keeps state or reads a clock.
 */
#include "net/RetryRules.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

bool AnswerSaysBusy(const QString& answer) {
    return answer.contains(QStringLiteral("系统忙，请稍后再试！"));
}

RetryCause RetryCauseOf(bool completed, int status, const QString& text) {
    if (!completed)
        return RetryCause::TransferFailed;
    if (status == 503)
        return RetryCause::Unavailable;
    if (AnswerSaysBusy(text))
        return RetryCause::BusyPage;
    return RetryCause::None;
}

qint64 RetryWaitMs(int retry, double draw, int retryAfterSeconds) {
    const int doublings = std::clamp(retry - 1, 0, 15);
    // The cap comes before the draw: retry 6 gives 32000, cut to 30000, which a draw of 1 still
    // stretches to 36000 ms.
    const qint64 base = std::min<qint64>(qint64(1000) << doublings, kMaxRetryWaitMs);
    const double factor = 0.8 + 0.4 * std::clamp(draw, 0.0, 1.0);
    const qint64 drawn = qint64(double(base) * factor);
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
    // Rounded up, so 1500 ms left gives 2 s and the wait doesn't fall short of the date unless the
    // cap cuts it.
    return int(std::min<qint64>((leftMs + 999) / 1000, kMaxRetryAfterSeconds));
}

QString RetryStateText(const QString& step, RetryCause cause, int retry, const QString& at) {
    const QString why =
        cause == RetryCause::TransferFailed ? QStringLiteral("传输失败") : QStringLiteral("系统忙");
    return QStringLiteral("%1：%2，第 %3 次重试 %4").arg(step, why).arg(retry).arg(at);
}
