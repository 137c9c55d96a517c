// The service's clock from the Date of its answers, and the watch's schedule over several trains.
#include "base/core/ServiceClock.h"
#include "base/watch/WatchRules.h"

#include <QtTest>

#include <cmath>

namespace {
// An answer dated by a service whose clock is offsetMs ahead of ours: sent at sentMs, dated
// upMs later, back downMs after that.
ClockSample answerAt(qint64 sentMs, qint64 offsetMs, qint64 upMs, qint64 downMs,
                     qint64 wallMinusSteadyMs = 0) {
    // The service stamps the answer when the request reaches it, so its clock then reads the
    // sending time plus the way up plus the offset. The way back has no part in the Date, it only
    // makes the sample less exact.
    const qint64 service = sentMs + upMs + offsetMs;
    qint64 date = service / 1000 * 1000;
    // Integer division cuts towards zero, which would round a time before the epoch up: -1500
    // gives -1000. Stepping back one second makes it -2000, the second that had begun.
    if (date > service)
        date -= 1000;
    return {sentMs, sentMs + upMs + downMs, date, wallMinusSteadyMs};
}

// A whole second, so whatever is added to it is also the position within our second: kBase + 250
// reads ...250.
constexpr qint64 kBase = 1797500000000; // an invented morning
} // namespace

class ServiceClockTest : public QObject {
    Q_OBJECT
  private slots:
    void estimate_data();
    void estimate();
    void contradictingAnswerIsSetAside();
    void serviceClockSetStartsAgain();
    void localClockJumpStartsAgain();
    void httpDate_data();
    void httpDate();
    void text_data();
    void text();
    void probeMoment_data();
    void probeMoment();
    void schedule_data();
    void schedule();
    void watchList();
    void wantedClass_data();
    void wantedClass();
    void labels();
};

void ServiceClockTest::estimate_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("down");
    QTest::addColumn<bool>("timed"); // each request timed to halve the uncertainty
    // The largest error in ms accepted for the estimate after ten answers, in either direction.
    QTest::addColumn<qint64>("worst");
    QTest::newRow("7.3 s behind, loopback, timed")
        << qint64(-7300) << qint64(1) << qint64(1) << true << qint64(10);
    QTest::newRow("3.6 s ahead, loopback, timed")
        << qint64(3600) << qint64(1) << qint64(1) << true << qint64(10);
    QTest::newRow("3.6 s ahead, 120 ms back, timed")
        << qint64(3600) << qint64(2) << qint64(120) << true << qint64(100);
    QTest::newRow("7.3 s behind, 80 ms each way, timed")
        << qint64(-7300) << qint64(80) << qint64(80) << true << qint64(100);
    // Here the dates alone must do. The requests reach the service between 31 and 980 ms into its
    // second, so the samples together leave the offset between 4966 and 5023, well within the 150
    // ms asked for.
    QTest::newRow("5 s ahead, answers at any moment")
        << qint64(5000) << qint64(3) << qint64(3) << false << qint64(150);
}

void ServiceClockTest::estimate() {
    QFETCH(qint64, offset);
    QFETCH(qint64, up);
    QFETCH(qint64, down);
    QFETCH(bool, timed);
    QFETCH(qint64, worst);
    OffsetEstimator e;
    QVERIFY(!e.known());
    // Answers at moments that spread over the second, as a sign-in's would.
    const qint64 untimed[] = {137, 1711, 3050, 4420, 6333, 7791, 9004, 10666, 12250, 13880};
    qint64 sent = kBase + 250;
    for (int i = 0; i < 10; ++i) {
        // The first answer has nothing to be timed by. In the second row it leaves the offset
        // anywhere from 2861 to 3863, and each later request is aimed at the middle of what is
        // left, at least 900 ms after the one before.
        if (timed && e.known())
            sent = ProbeSendMs(sent + 900, e.lowMs(), e.highMs(), (up + down) / 2);
        else
            sent = kBase + untimed[i] * (timed ? 1 : 7);
        QVERIFY(e.add(answerAt(sent, offset, up, down)));
        // The truth never leaves the bounds.
        QVERIFY2(e.lowMs() <= offset && offset <= e.highMs(),
                 qPrintable(QStringLiteral("%1..%2").arg(e.lowMs()).arg(e.highMs())));
    }
    QVERIFY2(std::abs(e.offsetMs() - offset) <= worst,
             qPrintable(QStringLiteral("estimate %1, truth %2").arg(e.offsetMs()).arg(offset)));
}

// One answer that cannot be true together with the kept ones is refused and moves neither bound.
// The good answer after it must still be accepted, so a single stray does not throw the history
// away.
void ServiceClockTest::contradictingAnswerIsSetAside() {
    OffsetEstimator e;
    for (qint64 at : {100, 1600, 3350, 4900})
        QVERIFY(e.add(answerAt(kBase + at, 2000, 2, 2)));
    const qint64 low = e.lowMs(), high = e.highMs();
    // An answer kept by a cache, dated half a minute ago.
    QVERIFY(!e.add(answerAt(kBase + 6000, 2000 - 30000, 2, 2)));
    QCOMPARE(e.lowMs(), low);
    QCOMPARE(e.highMs(), high);
    // The next good one is kept as before.
    QVERIFY(e.add(answerAt(kBase + 7200, 2000, 2, 2)));
    QVERIFY(e.lowMs() <= 2000 && 2000 <= e.highMs());
}

void ServiceClockTest::serviceClockSetStartsAgain() {
    OffsetEstimator e;
    for (qint64 at : {100, 1600, 3350})
        QVERIFY(e.add(answerAt(kBase + at, 2000, 2, 2)));
    // The service's clock is set 9 s back: two answers agree on it, against the rest.
    QVERIFY(!e.add(answerAt(kBase + 5000, -7000, 2, 2)));
    // The first answer at the new offset looks like a stray and is refused. The second agrees with
    // it, so the old samples give way and the bounds close around -7000.
    QVERIFY(e.add(answerAt(kBase + 6400, -7000, 2, 2)));
    QVERIFY(e.lowMs() <= -7000 && -7000 <= e.highMs());
}

void ServiceClockTest::localClockJumpStartsAgain() {
    OffsetEstimator e;
    for (qint64 at : {100, 1600, 3350, 4900, 6100})
        QVERIFY(e.add(answerAt(kBase + at, 1500, 2, 2)));
    QVERIFY(e.kept() == 5);
    // Our clock is set 4 s ahead: the service is now 2.5 s behind it, at once.
    const qint64 jump = 4000;
    // The jump shows in the wall-minus-steady difference, which goes from 0 to 4000. That is why
    // this answer is accepted at once, without a second one to confirm it, and why the five older
    // samples are dropped.
    QVERIFY(e.add(answerAt(kBase + 8000 + jump, 1500 - jump, 2, 2, jump)));
    QCOMPARE(e.kept(), 1);
    QVERIFY(e.lowMs() <= -2500 && -2500 <= e.highMs());
    // A small wobble of our clock is no jump.
    QVERIFY(e.add(answerAt(kBase + 9100 + jump, 1500 - jump, 2, 2, jump + 5)));
    // The difference moved by 5 ms only, so the sample joins the one kept since the jump.
    QCOMPARE(e.kept(), 2);
}

void ServiceClockTest::httpDate_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("plain")
        << QByteArray("Thu, 17 Dec 2026 09:59:41 GMT")
        << QDateTime(QDate(2026, 12, 17), QTime(9, 59, 41), QTimeZone::utc()).toMSecsSinceEpoch();
    // A valid date with another zone is refused too: -1 stands for every text that is not taken as
    // a GMT date.
    QTest::newRow("not GMT") << QByteArray("Thu, 17 Dec 2026 09:59:41 +0800") << qint64(-1);
    QTest::newRow("no date") << QByteArray("soon") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void ServiceClockTest::httpDate() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, ms);
    QCOMPARE(ParseHttpDateMs(text), ms);
}

void ServiceClockTest::text_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("text");
    const QString time = QStringLiteral("服务器时间 09:59:41，");
    // The offset is the service's clock minus ours, so the sign turns round in the text: -420
    // means ours is 0.42 s fast.
    QTest::newRow("ours ahead") << true << qint64(-420) << time + QStringLiteral("本机快 0.42 秒");
    QTest::newRow("ours behind") << true << qint64(3600) << time + QStringLiteral("本机慢 3.60 秒");
    // While nothing is known, neither the time nor the offset may show, although both are passed
    // in.
    QTest::newRow("unknown") << false << qint64(0)
                             << QStringLiteral("服务器时间未知（尚无服务器应答）");
}

void ServiceClockTest::text() {
    QFETCH(bool, known);
    QFETCH(qint64, offset);
    QFETCH(QString, text);
    // Built in local time because the text shows local time. The extra 300 ms must be cut off, not
    // rounded or shown.
    const qint64 service =
        QDateTime(QDate(2026, 12, 17), QTime(9, 59, 41, 300)).toMSecsSinceEpoch();
    QCOMPARE(ServiceClockText(known, service, offset), text);
}

void ServiceClockTest::probeMoment_data() {
    QTest::addColumn<qint64>("earliest");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<qint64>("halfTrip");
    QTest::addColumn<qint64>("sent");
    // The middle is 400: the service's second turns when ours reads ...600.
    QTest::newRow("later in the second")
        << kBase + 100 << qint64(200) << qint64(600) << qint64(0) << kBase + 600;
    // At ...700 this second's turn at ...600 has passed, so the request waits for the next one.
    // The row below shows that a request exactly on the turn does not wait.
    QTest::newRow("next second") << kBase + 700 << qint64(200) << qint64(600) << qint64(0)
                                 << kBase + 1600;
    QTest::newRow("right on it") << kBase + 600 << qint64(200) << qint64(600) << qint64(0)
                                 << kBase + 600;
    QTest::newRow("half the trip earlier")
        << kBase + 100 << qint64(200) << qint64(600) << qint64(30) << kBase + 570;
    // The middle is -7300, so the service's second turns when ours reads ...300. A negative offset
    // must still give a moment after the earliest one.
    QTest::newRow("behind by seconds")
        << kBase + 100 << qint64(-7350) << qint64(-7250) << qint64(0) << kBase + 300;
}

void ServiceClockTest::probeMoment() {
    QFETCH(qint64, earliest);
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(qint64, halfTrip);
    QFETCH(qint64, sent);
    QCOMPARE(ProbeSendMs(earliest, low, high, halfTrip), sent);
}

void ServiceClockTest::schedule_data() {
    QTest::addColumn<QList<qint64>>("due");
    QTest::addColumn<qint64>("notBefore");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("at");
    QTest::newRow("one train, due") << QList<qint64>{5000} << qint64(2000) << 0 << qint64(5000);
    // Equal due times go to the lowest index.
    QTest::newRow("all due at once: the first, then the gap")
        << QList<qint64>{0, 0, 0} << qint64(0) << 0 << qint64(0);
    QTest::newRow("the gap holds the next back")
        << QList<qint64>{4000, 0, 0} << qint64(2000) << 1 << qint64(2000);
    QTest::newRow("the one due first")
        << QList<qint64>{9000, 7000, 8000} << qint64(6000) << 1 << qint64(7000);
    // Trains 1 and 2 are both overdue since 3000, yet the moment is the later of due time and
    // notBefore: 10000. The index is still chosen by due time.
    QTest::newRow("busy: everyone waits")
        << QList<qint64>{9000, 3000, 3000} << qint64(10000) << 1 << qint64(10000);
    // An index of -1 tells the caller that there is nothing to ask.
    QTest::newRow("empty") << QList<qint64>{} << qint64(0) << -1 << qint64(0);
}

void ServiceClockTest::schedule() {
    QFETCH(QList<qint64>, due);
    QFETCH(qint64, notBefore);
    QFETCH(int, index);
    QFETCH(qint64, at);
    const NextQuery next = NextWatchQuery(due, notBefore);
    QCOMPARE(next.index, index);
    QCOMPARE(next.atMs, at);
}

void ServiceClockTest::watchList() {
    QList<WatchEntry> list;
    const QString first = QStringLiteral("一等座"), second = QStringLiteral("二等座");
    const auto train = [](const char* code, const char* number, const char* date = "2026-01-24") {
        TrainKey key;
        key.date = QString::fromLatin1(date);
        key.trainCode = QString::fromLatin1(code);
        key.trainNo = QString::fromLatin1(number);
        return key;
    };
    AddToWatchList(list, train("G6011", "6c000G601108"), first);
    AddToWatchList(list, train("G6113", "6c000G611359"), first);
    AddToWatchList(list, train("G6011", "6c000G601108"), second);
    AddToWatchList(list, train("G6011", "6c000G601108"), first);
    // The same train on another day is another entry, at the end.
    AddToWatchList(list, train("G6011", "6c000G601108", "2026-01-25"), second);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].classes, (QStringList{first, second}));
    QCOMPARE(WatchEntryText(list[0]), QStringLiteral("01-24 G6011：一等座 > 二等座"));
    QCOMPARE(WatchEntryText(list[1]), QStringLiteral("01-24 G6113：一等座"));
    QCOMPARE(WatchEntryText(list[2]), QStringLiteral("01-25 G6011：二等座"));

    // The order is the preference: moved within the list only.
    QVERIFY(!MoveWatchEntry(list, 0, -1));
    QVERIFY(!MoveWatchEntry(list, 2, +1));
    QVERIFY(MoveWatchEntry(list, 2, -1));
    QCOMPARE(list[1].key.date, QStringLiteral("2026-01-25"));
    QCOMPARE(list[2].key.trainCode, QStringLiteral("G6113"));

    // 全部加入: every train with each class in order, a train already there gains the classes.
    QList<WatchEntry> all{{train("G6113", "6c000G611359"), {second}}};
    QCOMPARE(AddAllToWatchList(all,
                               {train("G6011", "6c000G601108"), train("G6113", "6c000G611359")},
                               {first, second}),
             1);
    QCOMPARE(all[0].classes, (QStringList{second, first}));
    QCOMPARE(all[1].key.trainCode, QStringLiteral("G6011"));
    QCOMPARE(all[1].classes, (QStringList{first, second}));
    QCOMPARE(AddAllToWatchList(all, {train("D3101", "5l000D310100")}, {}), 1);
    QVERIFY(all[2].classes.isEmpty());
    QCOMPARE(WatchEntryText(all[2]), QStringLiteral("01-24 D3101：任一有票席别"));

    // A day gone by is passed; the day itself and a key without a date are not.
    const QDate today(2026, 1, 24);
    QVERIFY(WatchEntryPassed({train("G6011", "6c000G601108", "2026-01-23"), {}}, today));
    QVERIFY(!WatchEntryPassed({train("G6011", "6c000G601108", "2026-01-24"), {}}, today));
    QVERIFY(!WatchEntryPassed({train("G6011", "6c000G601108", ""), {}}, today));
    QCOMPARE(WatchEntryPassedText({train("G6011", "6c000G601108", "2026-01-23"), {}}),
             QStringLiteral("01-23 G6011 已过乘车日期，已移出监视列表"));
}

void ServiceClockTest::wantedClass_data() {
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QString>("found");
    QTest::newRow("first wanted sold out, second has")
        << QStringList{"一等座", "二等座"} << QStringLiteral("二等座");
    // Both classes have seats in the row used below, so the order of the wishes decides, not the
    // order of the columns.
    QTest::newRow("order of preference") << QStringList{"无座", "二等座"} << QStringLiteral("无座");
    QTest::newRow("none has") << QStringList{"一等座", "商务座"} << QString();
    QTest::newRow("not sold on this train") << QStringList{"硬卧"} << QString();
}

void ServiceClockTest::wantedClass() {
    QFETCH(QStringList, wanted);
    QFETCH(QString, found);
    // id, from, to, times, train code, number, 历时, then the seat cells in column order.
    QStringList row = {"1", "长沙南", "深圳北", "07:00", "10:20", "G6011", "6c000G601108", "03:20"};
    // Eleven seat cells: the third, 一等座, is sold out, the fourth, 二等座, has 5, and the tenth, 无座,
    // has plenty. "--" marks a class the train does not sell, which counts as no seats.
    row << QStringList{"--", "--", "无", "5", "--", "--", "--", "--", "--", "有", "--"};
    QCOMPARE(FirstWantedWithSeats(wanted, row), found);
}

void ServiceClockTest::labels() {
    QCOMPARE(WatchCountdownText(12000), QStringLiteral("距开售 00:00:12"));
    // Started seconds count in full, so 11001 ms still shows 12 and the countdown reaches zero
    // only when the time is up. Past that it stays at zero.
    QCOMPARE(WatchCountdownText(11001), QStringLiteral("距开售 00:00:12"));
    QCOMPARE(WatchCountdownText(3723000), QStringLiteral("距开售 01:02:03"));
    QCOMPARE(WatchCountdownText(-500), QStringLiteral("距开售 00:00:00"));
    QCOMPARE(WatchBusyText(22000), QStringLiteral("系统忙，22 秒后再查"));
    QCOMPARE(WatchTransferFailedText(800), QStringLiteral("传输失败，1 秒后再查"));
    QCOMPARE(WatchStoppedText(QStringLiteral("车次列表已刷新")),
             QStringLiteral("已停止：车次列表已刷新"));
    // The message is taken from between the quotes of the script line. A page without such a line
    // gives an empty string.
    QCOMPARE(WatchRefusalMessage(QStringLiteral("var message = \"查询参数有误\";")),
             QStringLiteral("查询参数有误"));
    QCOMPARE(WatchRefusalMessage(QStringLiteral("<html></html>")), QString());
}

// The tests need an event loop's application object but no windows, so they run without a display.
QTEST_GUILESS_MAIN(ServiceClockTest)
#include "tst_serviceclock.moc"
