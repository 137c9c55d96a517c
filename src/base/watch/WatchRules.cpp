#include "base/watch/WatchRules.h"

#include "base/query/SeatClass.h"

#include <algorithm>

qint64 WatchWaitMs(int intervalSeconds, qint64 secondMs, double draw) {
    draw = std::clamp(draw, 0.0, 1.0);
    const double factor = 0.8 + 0.2 * draw;
    return std::min(qint64(double(intervalSeconds) * double(secondMs) * factor + 0.5),
                    qint64(intervalSeconds) * secondMs);
}

qint64 WatchBusyWaitMs(int busyInARow, int intervalSeconds, int retryAfterSeconds, qint64 secondMs,
                       double draw) {
    const int doublings = std::clamp(busyInARow - 1, 0, 20);
    const double grown = double(qint64(1) << doublings) * double(secondMs) *
                         (0.8 + 0.4 * std::clamp(draw, 0.0, 1.0));
    const qint64 wait = std::min(qint64(grown + 0.5), WatchWaitMs(intervalSeconds, secondMs, draw));
    const qint64 asked =
        qint64(std::clamp(retryAfterSeconds, 0, kWatchLongestRetryAfterSeconds)) * secondMs;
    return std::max(wait, asked);
}

bool WatchAnswerIsBusy(bool completed, int status, const QString& text) {
    return !completed || status == 503 || text.trimmed().isEmpty() || AnswerSaysBusy(text);
}

qint64 WatchMinimumGapMs(int intervalSeconds, qint64 secondMs) {
    return (qint64(intervalSeconds) * secondMs * 8 + 9) / 10;
}

QString WatchStateText(int queries, const QString& nextTime) {
    QString text = QStringLiteral("已查询 %1 次").arg(queries);
    if (!nextTime.isEmpty())
        text += QStringLiteral("，下次 ") + nextTime;
    return text;
}

void AddToWatchList(QList<WatchEntry>& list, const TrainKey& train, const QString& className) {
    for (WatchEntry& entry : list) {
        if (entry.key.trainNo != train.trainNo || entry.key.trainCode != train.trainCode ||
            entry.key.date != train.date)
            continue;
        if (!className.isEmpty() && !entry.classes.contains(className))
            entry.classes << className;
        return;
    }
    WatchEntry entry{train, {}};
    if (!className.isEmpty())
        entry.classes << className;
    list << entry;
}

int AddAllToWatchList(QList<WatchEntry>& list, const QList<TrainKey>& trains,
                      const QStringList& classes) {
    const qsizetype before = list.size();
    for (const TrainKey& train : trains) {
        if (classes.isEmpty())
            AddToWatchList(list, train, QString());
        for (const QString& name : classes)
            AddToWatchList(list, train, name);
    }
    return int(list.size() - before);
}

bool MoveWatchEntry(QList<WatchEntry>& list, int index, int by) {
    const int to = index + by;
    if (index < 0 || index >= list.size() || to < 0 || to >= list.size())
        return false;
    list.move(index, to);
    return true;
}

namespace {
// "01-24 G6011": the month and day of the entry's date, as short as the list's rows need.
QString dateAndCode(const TrainKey& key) {
    if (key.date.isEmpty())
        return key.trainCode;
    return (key.date.size() == 10 ? key.date.mid(5) : key.date) + QLatin1Char(' ') + key.trainCode;
}
} // namespace

QString WatchEntryText(const WatchEntry& entry) {
    const QString classes = entry.classes.isEmpty() ? QStringLiteral("任一有票席别")
                                                    : entry.classes.join(QStringLiteral(" > "));
    return dateAndCode(entry.key) + QStringLiteral("：") + classes;
}

bool WatchEntryPassed(const WatchEntry& entry, const QDate& today) {
    const QDate day = QDate::fromString(entry.key.date, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() && day < today;
}

QString WatchEntryPassedText(const WatchEntry& entry) {
    return dateAndCode(entry.key) + QStringLiteral(" 已过乘车日期，已移出监视列表");
}

NextQuery NextWatchQuery(const QList<qint64>& dueMs, qint64 notBeforeMs) {
    NextQuery next;
    for (qsizetype i = 0; i < dueMs.size(); ++i) {
        if (next.index < 0 || dueMs.at(i) < next.atMs) {
            next.index = int(i);
            next.atMs = dueMs.at(i);
        }
    }
    if (next.index >= 0)
        next.atMs = std::max(next.atMs, notBeforeMs);
    return next;
}

QString FirstWantedWithSeats(const QStringList& wanted, const QStringList& rowTexts,
                             int travellers) {
    const QList<SeatChoice> offered = SeatChoices(rowTexts);
    for (const QString& name : wanted) {
        for (const SeatChoice& choice : offered) {
            if (choice.name == name && SeatCellHasSeatsFor(choice.cell, travellers))
                return name;
        }
    }
    return QString();
}

QString FirstSeatedWithSeats(const QStringList& rowTexts, int travellers) {
    for (const SeatChoice& choice : SeatChoices(rowTexts)) {
        if (!IsStandingClass(choice.name) && SeatCellHasSeatsFor(choice.cell, travellers))
            return choice.name;
    }
    return QString();
}

QString WatchCountdownText(qint64 leftMs) {
    const qint64 seconds = std::max<qint64>(0, (leftMs + 999) / 1000);
    return QStringLiteral("距开售 %1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString WatchSoldOutText(int queries, const QString& trainCode, const QString& nextTime) {
    return QStringLiteral("已查询 %1 次，%2 无票，下次 %3").arg(queries).arg(trainCode, nextTime);
}

namespace {
qint64 wholeSeconds(qint64 ms) {
    return std::max<qint64>(1, (ms + 500) / 1000);
}
} // namespace

QString WatchBusyText(qint64 waitMs) {
    return QStringLiteral("系统忙，%1 秒后再查").arg(wholeSeconds(waitMs));
}

QString WatchTransferFailedText(qint64 waitMs) {
    return QStringLiteral("传输失败，%1 秒后再查").arg(wholeSeconds(waitMs));
}

QString WatchStoppedText(const QString& why) {
    return QStringLiteral("已停止：") + why;
}

QString WatchSeatsText(const QString& trainCode, const QString& className) {
    return trainCode + QLatin1Char(' ') + className + QStringLiteral("有票！");
}

QString WatchRefusalMessage(const QString& answer) {
    const QString marker = QStringLiteral("var message = \"");
    const qsizetype at = answer.indexOf(marker);
    if (at < 0)
        return QString();
    const qsizetype from = at + marker.size();
    const qsizetype end = answer.indexOf(QLatin1Char('"'), from);
    return end < 0 ? QString() : answer.mid(from, end - from).trimmed();
}
