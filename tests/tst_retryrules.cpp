/*
 * Checks the retry rules as plain functions: which cause an exchange falls under, how long to wait
 * before the next try, how a Retry-After header is read, and the line shown to the user. The
 * current time and the random draw are passed in as arguments, so every expected result is exact
 * and no row sleeps. Qt Test runs each slot once for each row its _data partner adds, and the
 * column names there must match the QFETCH names.
 */
#include "net/RetryRules.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

// The waits and causes that decide when a step is asked again.
class TestRetryRules : public QObject {
    Q_OBJECT
  private slots:
    void cause_data();
    void cause();
    void waits_data();
    void waits();
    void retryAfter_data();
    void retryAfter();
    void stateText();
};

void TestRetryRules::cause_data() {
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // The enum travels as an int, so it can be fetched, compared and printed without further
    // declarations.
    QTest::addColumn<int>("cause");
    const QString busy = QStringLiteral("<h1>系统忙，请稍后再试！</h1>");
    QTest::newRow("answer") << true << 200 << QStringLiteral("{\"errMsg\":\"Y\"}")
                            << int(RetryCause::None);
    QTest::newRow("busy page") << true << 200 << busy << int(RetryCause::BusyPage);
    // The page text decides here and not the status: a 500 carrying the busy sentence is still
    // BusyPage.
    QTest::newRow("500 busy page") << true << 500 << busy << int(RetryCause::BusyPage);
    QTest::newRow("503") << true << 503 << QString() << int(RetryCause::Unavailable);
    QTest::newRow("failed transfer") << false << 0 << QString() << int(RetryCause::TransferFailed);
    // Only the whole sentence is the busy page; a refusal that mentions 系统忙 is an answer.
    QTest::newRow("near miss") << true << 200 << QStringLiteral("系统忙") << int(RetryCause::None);
    // An error status alone is no reason to ask again; 404 counts as an answer.
    QTest::newRow("404") << true << 404 << QStringLiteral("not found") << int(RetryCause::None);
}

void TestRetryRules::cause() {
    QFETCH(bool, completed);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, cause);
    QCOMPARE(int(RetryCauseOf(completed, status, text)), cause);
}

void TestRetryRules::waits_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<double>("draw");
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<qint64>("waitMs");
    // The base doubles from 1000 ms, and the draw scales it from 0.8 at 0.0 to 1.2 at 1.0, so 0.5
    // leaves it unchanged.
    QTest::newRow("first, lowest draw") << 1 << 0.0 << 0 << qint64(800);
    QTest::newRow("first, middle") << 1 << 0.5 << 0 << qint64(1000);
    QTest::newRow("second") << 2 << 0.5 << 0 << qint64(2000);
    // 4000 ms times 1.1999996 is 4799.9984, and the fraction is dropped.
    QTest::newRow("third, highest draw") << 3 << 0.999999 << 0 << qint64(4799);
    QTest::newRow("fifth") << 5 << 0.5 << 0 << qint64(16000);
    QTest::newRow("sixth reaches the cap") << 6 << 0.5 << 0 << qint64(30000);
    // The cap comes before the draw: 128000 ms is cut to 30000 and then scaled by 0.8. Capping
    // last would give 30000.
    QTest::newRow("eighth stays at the cap") << 8 << 0.0 << 0 << qint64(24000);
    // Doubling 39 times would overflow 32 bits, so a large retry number must still end at the cap.
    QTest::newRow("far beyond") << 40 << 0.5 << 0 << qint64(30000);
    QTest::newRow("Retry-After longer") << 1 << 0.5 << 7 << qint64(7000);
    // The longer wait wins: the fourth retry's own 8000 ms outlasts the 2 s asked for.
    QTest::newRow("Retry-After shorter") << 4 << 0.5 << 2 << qint64(8000);
    QTest::newRow("Retry-After past the cap")
        << 1 << 0.5 << 100000 << qint64(kMaxRetryAfterSeconds) * 1000;
    // A draw above 1 is held to 1, giving 1200 ms.
    QTest::newRow("draw out of range") << 1 << 5.0 << 0 << qint64(1200);
}

void TestRetryRules::waits() {
    QFETCH(int, retry);
    QFETCH(double, draw);
    QFETCH(int, retryAfter);
    QFETCH(qint64, waitMs);
    QCOMPARE(RetryWaitMs(retry, draw, retryAfter), waitMs);
}

void TestRetryRules::retryAfter_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    QTest::newRow("absent") << QByteArray() << 0;
    QTest::newRow("seconds") << QByteArray("5") << 5;
    QTest::newRow("blanks") << QByteArray(" 12 ") << 12;
    QTest::newRow("negative") << QByteArray("-3") << 0;
    // The value does not fit a 32-bit int, yet it must give the maximum and not the 0 of an
    // unreadable header.
    QTest::newRow("huge") << QByteArray("99999999999") << kMaxRetryAfterSeconds;
    QTest::newRow("date ahead") << QByteArray("Fri, 18 Dec 2026 10:00:07 GMT") << 7;
    QTest::newRow("date gone") << QByteArray("Fri, 18 Dec 2026 09:59:00 GMT") << 0;
    QTest::newRow("not a date") << QByteArray("soon") << 0;
}

void TestRetryRules::retryAfter() {
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    // The two date rows are measured from this instant: 10:00:07 is 7 s ahead, while 09:59:00 is
    // past and gives 0. Move all three together.
    const qint64 now =
        QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    QCOMPARE(ReadRetryAfter(value, now), seconds);
}

void TestRetryRules::stateText() {
    QCOMPARE(RetryStateText(QStringLiteral("车次列表"), RetryCause::BusyPage, 3,
                            QStringLiteral("10:00:07")),
             QStringLiteral("车次列表：系统忙，第 3 次重试 10:00:07"));
    QCOMPARE(RetryStateText(QStringLiteral("订单检查"), RetryCause::TransferFailed, 1,
                            QStringLiteral("10:00:01")),
             QStringLiteral("订单检查：传输失败，第 1 次重试 10:00:01"));
}

QTEST_GUILESS_MAIN(TestRetryRules)
#include "tst_retryrules.moc"
