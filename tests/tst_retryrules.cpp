/*
 * Checks the retry rules as plain functions, with no network traffic and no real waiting. The
 * rules follow one path: a Qt network error becomes a TransferFailure, which together with status
 * and body text becomes a RetryCause. A retry number, a random draw and any Retry-After value then
 * give the wait, and two more functions turn cause, attempt and remaining time into what the
 * traveller reads. The draw and the current time are passed in as arguments, so every expected
 * figure is exact.
 */
#include "base/net/RetryRules.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

// The waits and causes that decide when a step is asked again.
class TestRetryRules : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test finds these by being private slots, and runs each test once for every row of the
    // slot with the same name plus _data. Renaming one of a pair without the other breaks the
    // link.
    void cause_data();
    void cause();
    void failureKinds_data();
    void failureKinds();
    void networkErrors_data();
    void networkErrors();
    void waits_data();
    void waits();
    void retryAfter_data();
    void retryAfter();
    void stateText_data();
    void stateText();
    void secondsShown_data();
    void secondsShown();
};

void TestRetryRules::cause_data() {
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cause");
    const QString busy = QStringLiteral("<h1>系统忙，请稍后再试！</h1>");
    QTest::newRow("answer") << true << 200 << QStringLiteral("{\"errMsg\":\"Y\"}")
                            << int(RetryCause::None);
    QTest::newRow("busy page") << true << 200 << busy << int(RetryCause::BusyPage);
    // The sentence in the body decides before the status does: a 500 carrying it counts as the
    // busy page, just as a 200 does.
    QTest::newRow("500 busy page") << true << 500 << busy << int(RetryCause::BusyPage);
    QTest::newRow("503") << true << 503 << QString() << int(RetryCause::Unavailable);
    // Without a completed transfer there is no status or body to judge, hence 0 and an empty text.
    QTest::newRow("failed transfer") << false << 0 << QString() << int(RetryCause::TransferFailed);
    // Only the whole sentence is the busy page; a refusal that mentions 系统忙 is an answer.
    QTest::newRow("near miss") << true << 200 << QStringLiteral("系统忙") << int(RetryCause::None);
    QTest::newRow("404") << true << 404 << QStringLiteral("not found") << int(RetryCause::None);
}

void TestRetryRules::cause() {
    QFETCH(bool, completed);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, cause);
    // The failure kind is left to its default here, and the failed transfer row shows that this
    // default counts as one worth retrying.
    QCOMPARE(int(RetryCauseOf(completed, status, text)), cause);
}

// Each way a transfer can end without an answer, and whether a later try may mend it.
void TestRetryRules::failureKinds_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("retried");
    QTest::newRow("connection refused") << int(TransferFailure::ConnectionRefused) << true;
    QTest::newRow("reset or closed before the answer")
        << int(TransferFailure::ConnectionClosed) << true;
    QTest::newRow("time-out") << int(TransferFailure::TimedOut) << true;
    QTest::newRow("over the size bound") << int(TransferFailure::TooLarge) << false;
    // Bytes that keep coming for two minutes are an answer that never ends, not silence.
    QTest::newRow("still coming at the deadline") << int(TransferFailure::TooLong) << false;
    QTest::newRow("refused redirect") << int(TransferFailure::RedirectRefused) << false;
    QTest::newRow("certificate or TLS") << int(TransferFailure::Tls) << false;
    QTest::newRow("undecodable body") << int(TransferFailure::Undecodable) << false;
    QTest::newRow("anything else") << int(TransferFailure::Other) << false;
}

void TestRetryRules::failureKinds() {
    QFETCH(int, failure);
    QFETCH(bool, retried);
    const auto kind = TransferFailure(failure);
    QCOMPARE(RetryMends(kind), retried);
    // Status and text are empty, so the kind alone decides. A failure that a retry cannot mend
    // gives None, the same cause as a proper answer, so None means "do not ask again" rather than
    // "it worked".
    QCOMPARE(RetryCauseOf(false, 0, QString(), kind),
             retried ? RetryCause::TransferFailed : RetryCause::None);
    // A failed transfer never carries the busy page's text, but a stray one changes nothing.
    QCOMPARE(RetryCauseOf(false, 0, QStringLiteral("系统忙，请稍后再试！"), kind),
             retried ? RetryCause::TransferFailed : RetryCause::None);
}

void TestRetryRules::networkErrors_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("failure");
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError)
                             << int(TransferFailure::ConnectionRefused);
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError)
                            << int(TransferFailure::ConnectionClosed);
    // Qt's own re-send after a close, which our read-once bodies refuse.
    QTest::newRow("re-send refused")
        << int(QNetworkReply::ContentReSendError) << int(TransferFailure::ConnectionClosed);
    QTest::newRow("temporary network failure") << int(QNetworkReply::TemporaryNetworkFailureError)
                                               << int(TransferFailure::ConnectionClosed);
    QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << int(TransferFailure::TimedOut);
    // Qt reports its own transfer timeout as a cancelled operation, so this code has to count as a
    // time-out. Mapped to Other, a silent server would not be asked again.
    QTest::newRow("silence time-out")
        << int(QNetworkReply::OperationCanceledError) << int(TransferFailure::TimedOut);
    QTest::newRow("TLS handshake")
        << int(QNetworkReply::SslHandshakeFailedError) << int(TransferFailure::Tls);
    // Other is not retried, so an unknown host ends the step at once, unlike a refused connection.
    QTest::newRow("host not found")
        << int(QNetworkReply::HostNotFoundError) << int(TransferFailure::Other);
    QTest::newRow("protocol failure")
        << int(QNetworkReply::ProtocolFailure) << int(TransferFailure::Other);
    QTest::newRow("no error") << int(QNetworkReply::NoError) << int(TransferFailure::None);
}

void TestRetryRules::networkErrors() {
    QFETCH(int, error);
    QFETCH(int, failure);
    QCOMPARE(int(TransferFailureOf(QNetworkReply::NetworkError(error))), failure);
}

void TestRetryRules::waits_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<double>("draw");
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<qint64>("waitMs");
    // The base wait is 1000 ms and doubles with each retry up to 8000 ms. The draw, from 0 to 1,
    // then scales it between 0.8 and 1.2: 0.0 gives 800 here, 0.5 leaves the base as it is. Values
    // are wrapped in qint64 because a row's value must have its column's exact type.
    QTest::newRow("first, lowest draw") << 1 << 0.0 << 0 << qint64(800);
    QTest::newRow("first, middle") << 1 << 0.5 << 0 << qint64(1000);
    QTest::newRow("second") << 2 << 0.5 << 0 << qint64(2000);
    // 4000 times 1.1999996 is 4799.9984, and the fraction is dropped, not rounded up.
    QTest::newRow("third, highest draw") << 3 << 0.999999 << 0 << qint64(4799);
    QTest::newRow("fourth reaches the cap") << 4 << 0.5 << 0 << qint64(8000);
    QTest::newRow("fifth stays at the cap") << 5 << 0.5 << 0 << qint64(8000);
    // The spread applies after the cap, so capped waits still vary, from 6400 to just under 9600
    // ms.
    QTest::newRow("eighth, lowest draw") << 8 << 0.0 << 0 << qint64(6400);
    QTest::newRow("twelfth, highest draw") << 12 << 0.999999 << 0 << qint64(9599);
    // Doubling this many times would overflow any integer, so the growth has to stop at the cap.
    QTest::newRow("far beyond") << 4000 << 0.5 << 0 << qint64(8000);
    // The longer of the two waits wins: 7 s beats 1 s here, while in the next row 2 s does not
    // shorten the 8 s already due.
    QTest::newRow("Retry-After longer") << 1 << 0.5 << 7 << qint64(7000);
    QTest::newRow("Retry-After shorter") << 4 << 0.5 << 2 << qint64(8000);
    // The 8 s cap limits only the growth. A server asking for 20 s gets 20 s, bounded by
    // kMaxRetryAfterSeconds alone.
    QTest::newRow("Retry-After past the growth") << 9 << 0.5 << 20 << qint64(20000);
    QTest::newRow("Retry-After past the cap")
        << 1 << 0.5 << 100000 << qint64(kMaxRetryAfterSeconds) * 1000;
    // A draw above 1 is held to 1, which gives the top of the spread, 1200 ms.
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
    // Too large for a 32-bit int, yet it must give the maximum, not 0 or a wrapped number.
    QTest::newRow("huge") << QByteArray("99999999999") << kMaxRetryAfterSeconds;
    // The header may also hold an HTTP date; the result is its distance from the fixed now of
    // 10:00:00, here 7 s. A date already past gives 0, the same as no header.
    QTest::newRow("date ahead") << QByteArray("Fri, 18 Dec 2026 10:00:07 GMT") << 7;
    QTest::newRow("date gone") << QByteArray("Fri, 18 Dec 2026 09:59:00 GMT") << 0;
    QTest::newRow("not a date") << QByteArray("soon") << 0;
}

void TestRetryRules::retryAfter() {
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    // A fixed moment in UTC keeps the date rows independent of the machine's clock and time zone.
    const qint64 now =
        QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    QCOMPARE(ReadRetryAfter(value, now), seconds);
}

void TestRetryRules::stateText_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("busy page") << QStringLiteral("车次列表") << int(RetryCause::BusyPage) << 12 << 3
                               << QStringLiteral("车次列表：系统忙，第 12 次，3 秒后重试");
    // A 503 reads the same as the busy page; only a failed transfer has its own wording.
    QTest::newRow("503") << QStringLiteral("验证码") << int(RetryCause::Unavailable) << 3 << 2
                         << QStringLiteral("验证码：系统忙，第 3 次，2 秒后重试");
    QTest::newRow("transfer") << QStringLiteral("订单检查") << int(RetryCause::TransferFailed) << 1
                              << 1 << QStringLiteral("订单检查：传输失败，第 1 次，1 秒后重试");
    QTest::newRow("past the old limit")
        << QStringLiteral("登陆") << int(RetryCause::BusyPage) << 40 << 8
        << QStringLiteral("登陆：系统忙，第 40 次，8 秒后重试");
    // Long waits stay in seconds and are not turned into minutes.
    QTest::newRow("Retry-After") << QStringLiteral("登陆种子") << int(RetryCause::Unavailable) << 2
                                 << 600
                                 << QStringLiteral("登陆种子：系统忙，第 2 次，600 秒后重试");
}

void TestRetryRules::stateText() {
    QFETCH(QString, step);
    QFETCH(int, cause);
    QFETCH(int, attempt);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(RetryStateText(step, RetryCause(cause), attempt, seconds), text);
}

void TestRetryRules::secondsShown_data() {
    QTest::addColumn<qint64>("leftMs");
    QTest::addColumn<int>("seconds");
    QTest::newRow("over") << qint64(0) << 0;
    QTest::newRow("past") << qint64(-5) << 0;
    // Part seconds round up, so a countdown shows 0 only once the wait is over; 7600 ms shows as
    // 8.
    QTest::newRow("a moment") << qint64(1) << 1;
    QTest::newRow("a second") << qint64(1000) << 1;
    QTest::newRow("just over") << qint64(1001) << 2;
    QTest::newRow("eight") << qint64(7600) << 8;
}

void TestRetryRules::secondsShown() {
    QFETCH(qint64, leftMs);
    QFETCH(int, seconds);
    QCOMPARE(SecondsShown(leftMs), seconds);
}

// The guiless main creates only a QCoreApplication, so no display is needed. The moc include after
// it is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestRetryRules)
#include "tst_retryrules.moc"
