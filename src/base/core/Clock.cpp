#include "base/core/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace {
std::function<QDate()>& provider() {
    static std::function<QDate()> p;
    return p;
}

std::function<qint64()>& nowProvider() {
    static std::function<qint64()> p;
    return p;
}
} // namespace

QDate Today() {
    return provider() ? provider()() : QDate::currentDate();
}

void SetTodayProvider(std::function<QDate()> p) {
    provider() = std::move(p);
}

qint64 NowMs() {
    return nowProvider() ? nowProvider()() : QDateTime::currentMSecsSinceEpoch();
}

void SetNowProvider(std::function<qint64()> p) {
    nowProvider() = std::move(p);
}

QDateTime LocalNow() {
    return QDateTime::fromMSecsSinceEpoch(NowMs());
}

namespace {
qint64& secondOf(Waits kind) {
    static qint64 seconds[4] = {1000, 1000, 1000, 1000};
    return seconds[int(kind)];
}
} // namespace

qint64 SecondMs(Waits kind) {
    return secondOf(kind);
}

void SetSecondMsForTests(Waits kind, qint64 ms) {
    secondOf(kind) = std::max<qint64>(1, ms);
}

qint64 SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
