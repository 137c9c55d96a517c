#include "watch/WatchRules.h"

#include <algorithm>

namespace {
constexpr int kLongestBaseSeconds = 600;
}

bool AnswerSaysBusy(const QString& answer) {
    return answer.contains(QStringLiteral("系统忙，请稍后再试！"));
}

int NextWatchBaseSeconds(int currentBaseSeconds, int intervalSeconds, bool backOff) {
    if (!backOff)
        return intervalSeconds;
    // With an interval of 30 s, repeated busy pages give 60, 120, 240, 480 and then 600. An
    // interval of 900 s stays at 900, as the cap never pulls the base below it. Starting from the
    // larger value also covers an interval raised since the last answer.
    const int from = std::max(currentBaseSeconds, intervalSeconds);
    return std::max(intervalSeconds, std::min(from * 2, kLongestBaseSeconds));
}

qint64 WatchWaitMs(int baseSeconds, qint64 secondMs, double draw) {
    draw = std::clamp(draw, 0.0, 1.0);
    // A base of 5 s with a draw of 0.25 gives the factor 0.9 and so 4500 ms.
    const double factor = 0.8 + 0.4 * draw;
    return qint64(double(baseSeconds) * double(secondMs) * factor + 0.5);
}

qint64 WatchMinimumGapMs(int intervalSeconds, qint64 secondMs) {
    // Eight tenths of the interval, the low end of the drawn wait, in whole numbers; adding 9
    // rounds up, so the gap is never a fraction too short. 5 s gives 4000 ms.
    return (qint64(intervalSeconds) * secondMs * 8 + 9) / 10;
}

QString WatchStateText(int queries, const QString& nextTime) {
    QString text = QStringLiteral("已查询 %1 次").arg(queries);
    if (!nextTime.isEmpty())
        text += QStringLiteral("，下次 ") + nextTime;
    return text;
}
