#include "base/rehearsal/Rehearsal.h"

#include "base/query/SeatClass.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdlib>

namespace {
qint64 g_leastLeadMs = 60000;

constexpr qint64 kDayMs = 86400000;

// Its journal gives the time of day alone: the day is the one that puts it nearest the sale.
qint64 arrivalMs(const QString& timeOfDay, qint64 saleMs) {
    const QTime time = QTime::fromString(timeOfDay, QStringLiteral("HH:mm:ss.zzz"));
    if (!time.isValid())
        return -1;
    const QDate day = QDateTime::fromMSecsSinceEpoch(saleMs).date();
    qint64 ms = QDateTime(day, time).toMSecsSinceEpoch();
    if (ms - saleMs > kDayMs / 2)
        ms -= kDayMs;
    else if (saleMs - ms > kDayMs / 2)
        ms += kDayMs;
    return ms;
}

QString stepLine(const QString& step, qint64 atMs, qint64 saleMs) {
    if (atMs < 0)
        return step + QStringLiteral("：没有发生");
    return QStringLiteral("%1：开售后 %2 秒（%3）")
        .arg(step, QString::number(double(atMs - saleMs) / 1000.0, 'f', 2),
             QDateTime::fromMSecsSinceEpoch(atMs).toString(QStringLiteral("HH:mm:ss.zzz")));
}
} // namespace

qint64 RehearsalLeastLeadMs() {
    return g_leastLeadMs;
}

void SetRehearsalLeastLeadMsForTests(qint64 ms) {
    g_leastLeadMs = ms;
}

QString RehearsalPlanProblem(const RehearsalPlan& plan, qint64 ourNowMs) {
    if (plan.saleMs - (ourNowMs + plan.clockOffsetMs) < RehearsalLeastLeadMs())
        return QStringLiteral("开售时间太近：请选一分钟以后的时间（服务器时间）。");
    if (plan.busyPercent < 0 || plan.busyPercent > kRehearsalMostBusyPercent)
        return QStringLiteral("系统忙的比例须在 0 到 %1 之间。").arg(kRehearsalMostBusyPercent);
    if (std::llabs(plan.clockOffsetMs) > kRehearsalLargestOffsetSeconds * 1000LL)
        return QStringLiteral("服务器时钟的偏差不能超过 %1 秒。")
            .arg(kRehearsalLargestOffsetSeconds);
    bool released = false;
    for (const RehearsalTrain& train : plan.trains) {
        if (SeatClassCode(train.className).isEmpty())
            return train.trainCode + QStringLiteral(" 没有选定席别。");
        released = released || train.released;
    }
    if (!released)
        return QStringLiteral("请至少选择一个开售时放票的车次。");
    return QString();
}

QStringList RehearsalOptions(const RehearsalPlan& plan) {
    QStringList options{QStringLiteral("--clock-offset"),
                        QString::number(double(plan.clockOffsetMs) / 1000.0, 'f', 3),
                        QStringLiteral("--busy-rate"),
                        QString::number(double(plan.busyPercent) / 100.0, 'f', 2),
                        QStringLiteral("--busy-seed"),
                        QString::number(plan.busySeed)};
    // The day is named: a sale just past midnight is not today's.
    const QString at =
        QDateTime::fromMSecsSinceEpoch(plan.saleMs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    for (const RehearsalTrain& train : plan.trains) {
        options << QStringLiteral("--no-seats") << train.trainCode;
        if (train.released)
            options << QStringLiteral("--release")
                    << QStringLiteral("%1:%2:%3:@%4")
                           .arg(train.trainCode, SeatClassCode(train.className))
                           .arg(kRehearsalSeats)
                           .arg(at);
    }
    return options;
}

bool RehearsalTimeline::addJournalLine(const QString& line) {
    static const QRegularExpression shape(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (ok|refused) \\S+ (\\S+)(.*)$"));
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch())
        return false;
    const qint64 at = arrivalMs(match.captured(1), m_saleMs);
    if (at < m_saleMs)
        return false;
    const QString target = match.captured(3);
    // A busy page answered in its stead: the step was not read.
    const bool read = match.captured(2) == QLatin1String("ok") &&
                      !match.captured(4).contains(QLatin1String("system busy page"));
    if (m_firstQuery < 0 && target.contains(QLatin1String("method=queryLeftTicket"))) {
        m_firstQuery = at;
        return true;
    }
    if (read && m_orderRequest < 0 && target.contains(QLatin1String("method=submutOrderRequest"))) {
        m_orderRequest = at;
        return true;
    }
    if (read && target.contains(QLatin1String("method=confirmSingleForQueue")))
        m_lastConfirmation = at;
    return false;
}

bool RehearsalTimeline::orderTaken() {
    if (m_orderTaken >= 0 || m_lastConfirmation < 0)
        return false;
    m_orderTaken = m_lastConfirmation;
    return true;
}

QStringList RehearsalTimeline::lines() const {
    return {stepLine(QStringLiteral("首次查询"), m_firstQuery, m_saleMs),
            stepLine(QStringLiteral("提交订单请求"), m_orderRequest, m_saleMs),
            stepLine(QStringLiteral("订单已取得"), m_orderTaken, m_saleMs)};
}
