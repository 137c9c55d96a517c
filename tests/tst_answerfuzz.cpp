// Whole bookings through the window against a stand-in that rewrites its answers at random
// (seeded): after every step no crash, no hang, no message box left open, the password
// nowhere, the log written only under that step's labels, the booking context changed only in
// that step's fields, and afterwards the window still lists trains from a sound service.
//
// Sizes come from the environment (scripts/answerfuzz.sh sets them for long runs):
//   ZEMBRIT_ANSWERFUZZ_SEED      first booking's seed (default 1); booking i uses seed + i
//   ZEMBRIT_ANSWERFUZZ_BOOKINGS  bookings to drive (default small, for CI)
//   ZEMBRIT_ANSWERFUZZ_ANSWERS   stop once this many answers were mutated (0: no limit)
//   ZEMBRIT_ANSWERFUZZ_SECONDS   start no booking after this many seconds (0: no limit)
//   ZEMBRIT_ANSWERFUZZ_TRACE     file that always holds the seed of the booking under way
//   ZEMBRIT_ANSWERFUZZ_VERBOSE   set: print every booking's mutations
//   ZEMBRIT_ANSWERFUZZ_RATE      one mutation rate for every answer (default: varied per booking)
#include "SimMutator.h"
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"
#include "window/ui/RunningStep.h"
#include "window/watch/SeatWatch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <functional>

using namespace testsupport;

namespace {
const QString kOtherFrom = QStringLiteral("北京西");
const QString kOtherTo = QStringLiteral("北京西");
const QString kPassword = QStringLiteral("demo1234");
// Short, so that a lying length or a silent service ends a step quickly; every trickle and
// every held connection of the stand-in ends well inside it.
constexpr int kTimeoutMs = 1500;
// A step that takes longer than this is a hang; it would take minutes to end by itself.
constexpr int kStepLimitMs = 60000;
// What CI runs: a minute or so in a plain build, a few minutes under the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr quint64 kDefaultBookings = 80;
#else
constexpr quint64 kDefaultBookings = 150;
#endif

quint64 envNumber(const char* name, quint64 fallback) {
    bool ok = false;
    const quint64 v = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? v : fallback;
}

struct Step {
    QString name;
    std::function<bool(Flow&)> act; // false: the window gave the step nothing to do
    QStringList labels;             // log labels the step may write
    QStringList fields;             // booking context fields the step may change
};
} // namespace

class AnswerFuzzTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void bookingsSurviveMutatedAnswers();
    void aSeedReplaysItsBooking();
    void watchUnderMutatedAnswers();

  private:
    // Empty when the booking passed every check; otherwise what failed.
    QString driveBooking(quint64 seed, QStringList* trail = nullptr);
    QList<Step> steps(QRandomGenerator& choices);

    ScopedUrlCatcher m_urls;
    QHash<QString, int> m_answered, m_mutated, m_stepsRun;
    int m_bookings = 0;
    int m_slowSteps = 0;
    qint64 m_slowest = 0;
    QString m_slowestWhere;
    QString m_trace;
};

void AnswerFuzzTest::initTestCase() {
    m_trace = qEnvironmentVariable("ZEMBRIT_ANSWERFUZZ_TRACE");
}

QList<Step> AnswerFuzzTest::steps(QRandomGenerator& choices) {
    const int row = int(choices.bounded(3));
    QList<Step> s;
    s.append({"login captcha",
              [](Flow& f) {
                  QTest::mouseClick(f.find<QLabel>("picRandCode"), Qt::LeftButton);
                  return true;
              },
              {"登陆验证码"},
              {}});
    s.append({"sign in",
              [](Flow& f) {
                  f.type("txtUID", QStringLiteral("demo"));
                  f.type("txtPWD", kPassword);
                  f.type("txtRandCode", f.server().currentLoginCaptcha());
                  f.click("cmdLogin");
                  return true;
              },
              {"获取POSTData", "登陆错误", "登陆验证码"},
              {}});
    s.append({"list",
              [](Flow& f) {
                  f.queryTrains();
                  return true;
              },
              {"错误："},
              {}});
    s.append({"choose",
              [row](Flow& f) {
                  if (f.rowCount() == 0)
                      return false;
                  f.clickRow(qMin(row, f.rowCount() - 1));
                  return true;
              },
              {"错误:", "获取座位"},
              kTrainFields});
    s.append({"order",
              [](Flow& f) {
                  if (!f.find<QWidget>("fraCheCi")->isEnabled())
                      return false;
                  f.click("cmdOrder");
                  return true;
              },
              {"获取POSTData", "错误：", "订单提交验证码"},
              {"Token", "LeftTicketStr", "SeatTypeCode"}});
    s.append({"order captcha",
              [](Flow& f) {
                  if (f.find<QWidget>("fraConfirmTicket")->isHidden())
                      return false;
                  QTest::mouseClick(f.find<QLabel>("picPostRandCode"), Qt::LeftButton);
                  f.type("txtPostRandCode", f.server().currentOrderCaptcha());
                  return true;
              },
              {"订单提交验证码"},
              {}});
    s.append({"check",
              [](Flow& f) {
                  if (f.find<QWidget>("fraConfirmTicket")->isHidden() ||
                      !f.find<QPushButton>("cmdPostOrder")->isEnabled())
                      return false;
                  f.click("cmdPostOrder");
                  return true;
              },
              {"提交完成：", "订单提交验证码"},
              {}});
    s.append({"confirm",
              [](Flow& f) {
                  if (!f.find<QTimer>("tmrConfirrmControl")->isActive())
                      return false;
                  (void)f.waitForConfirmation(
                      {.timeoutMs = kStepLimitMs, .requestsBefore = -1, .tickNow = true});
                  return true;
              },
              kConfirmLabels,
              {"OrderID"}});
    return s;
}

QString AnswerFuzzTest::driveBooking(quint64 seed, QStringList* trail) {
    QRandomGenerator choices(quint32(seed ^ 0x9e3779b9u));
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.window().exchange().setTimeoutMs(kTimeoutMs);
    static const double rates[] = {0.2, 0.4, 0.6};
    const double rate = rates[choices.bounded(3)];
    const QStringList endpoints = zsim::AllEndpoints();
    const QString focus = endpoints.at(int(choices.bounded(int(endpoints.size()))));
    const bool fixedRate = qEnvironmentVariableIsSet("ZEMBRIT_ANSWERFUZZ_RATE");
    flow.server().setMutation(
        seed, fixedRate ? qEnvironmentVariable("ZEMBRIT_ANSWERFUZZ_RATE").toDouble() : rate);
    // One endpoint gets most of the damage, so the late ones are reached and hit too.
    if (!fixedRate)
        flow.server().setMutationRate(focus, 0.8);

    QString failure;
    auto fail = [&](const QString& step, const QString& what) {
        if (failure.isEmpty())
            failure = step + QStringLiteral(": ") + what;
    };
    auto* debugBox = flow.find<QPlainTextEdit>("txtDebugPrint");
    auto* parameters = flow.find<QPlainTextEdit>("txtParameter");
    for (const Step& step : steps(choices)) {
        const QMap<QString, QString> before = ContextFields(flow.window().context());
        const int logBefore = int(LogLabels(flow.folder().logText()).size());
        QElapsedTimer clock;
        clock.start();
        // A step stuck in a wait still runs timers: report it with its seed and stop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            qFatal("answerfuzz: hang in step %s; replay with ZEMBRIT_ANSWERFUZZ_SEED=%llu "
                   "ZEMBRIT_ANSWERFUZZ_BOOKINGS=1\n%s",
                   qPrintable(step.name), seed,
                   qPrintable(flow.server().mutationTrail().join(QLatin1Char('\n'))));
        });
        watchdog.start(kStepLimitMs + 5000);
        const int requestsBefore = int(flow.server().requests().size());
        const bool ran = step.act(flow);
        if (qEnvironmentVariableIsSet("ZEMBRIT_ANSWERFUZZ_TIMING"))
            qInfo("%s %lld ms", qPrintable(step.name), clock.elapsed());
        watchdog.stop();
        if (!ran)
            continue;
        m_stepsRun[step.name] += 1;
        // Longer than its requests' time-outs allow: the window was busy with the answers.
        const qint64 took = clock.elapsed();
        const int requests = int(flow.server().requests().size()) - requestsBefore;
        if (took > qint64(requests) * kTimeoutMs + 2000) {
            ++m_slowSteps;
            if (took > m_slowest) {
                m_slowest = took;
                m_slowestWhere = QStringLiteral("step %1 of seed %2 (%3 requests): ")
                                     .arg(step.name)
                                     .arg(seed)
                                     .arg(requests) +
                                 flow.server().mutationTrail().join(QStringLiteral("; "));
            }
        }
        if (took > kStepLimitMs)
            fail(step.name, QStringLiteral("took %1 ms").arg(clock.elapsed()));
        // A tick of the armed confirmation may start an attempt as the step ends: the window is
        // given the time it takes to be idle again before anything counts as left running.
        SettlingApplication::settle(kStepLimitMs);
        if (flow.window().exchange().isBusy())
            fail(step.name, QStringLiteral("a transfer still runs (steps %1, panel 2: %2)")
                                .arg(RunningStep::count())
                                .arg(flow.panel(2)));
        if (QApplication::activeModalWidget())
            fail(step.name, QStringLiteral("a message box is left open"));
        const QString log = flow.folder().logText();
        if (log.contains(kPassword) || debugBox->toPlainText().contains(kPassword) ||
            parameters->toPlainText().contains(kPassword))
            fail(step.name, QStringLiteral("the password shows"));
        // A refused redirect, an answer over the size bound and a retry are logged by the
        // exchange, whatever the step.
        static const QStringList exchangeLabels = {
            QStringLiteral("重定向"), QStringLiteral("获取POSTData"), QStringLiteral("重试")};
        for (const QString& label : LogLabels(log).mid(logBefore))
            if (!step.labels.contains(label) && !exchangeLabels.contains(label))
                fail(step.name, QStringLiteral("logged under ") + label);
        const QMap<QString, QString> after = ContextFields(flow.window().context());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!step.fields.contains(it.key()) && it.value() != before.value(it.key()))
                fail(step.name, QStringLiteral("changed ") + it.key());
    }

    // A sound service again: the window must still list trains.
    flow.server().stopMutation();
    flow.window().exchange().setTimeoutMs(60000);
    auto* panel = flow.find<QWidget>("fraConfirmTicket");
    if (!panel->isHidden()) {
        if (!flow.find<QPushButton>("cmdCancel")->isEnabled())
            fail(QStringLiteral("afterwards"), QStringLiteral("cmdCancel disabled"));
        flow.click("cmdCancel");
    }
    // A remaining-ticket answer may have put other stations into the context; choose again.
    flow.chooseRoute(kOtherFrom, kOtherTo);
    flow.chooseRoute(kFrom, kTo);
    if (!flow.find<QWidget>("fraCheCi")->isEnabled())
        fail(QStringLiteral("afterwards"), QStringLiteral("fraCheCi disabled"));
    flow.queryTrains();
    if (flow.rowCount() == 0)
        fail(QStringLiteral("afterwards"), QStringLiteral("no trains listed"));
    if (flow.panel(2) != InetStateText(12))
        fail(QStringLiteral("afterwards"), QStringLiteral("panel 2 shows ") + flow.panel(2));

    for (auto it = flow.server().answersPerEndpoint().cbegin();
         it != flow.server().answersPerEndpoint().cend(); ++it)
        m_answered[it.key()] += it.value();
    const auto mutated = flow.server().mutatedPerEndpoint();
    for (auto it = mutated.cbegin(); it != mutated.cend(); ++it)
        m_mutated[it.key()] += it.value();
    if (qEnvironmentVariableIsSet("ZEMBRIT_ANSWERFUZZ_VERBOSE"))
        qInfo().noquote() << QStringLiteral("seed %1:\n  ").arg(seed) +
                                 flow.server().mutationTrail().join(QStringLiteral("\n  "));
    if (!failure.isEmpty())
        failure += QStringLiteral("\nmutations of this booking:\n  ") +
                   flow.server().mutationTrail().join(QStringLiteral("\n  "));
    if (trail)
        *trail = flow.server().mutationTrail();
    return failure;
}

void AnswerFuzzTest::bookingsSurviveMutatedAnswers() {
    const quint64 first = envNumber("ZEMBRIT_ANSWERFUZZ_SEED", 1);
    const quint64 bookings = envNumber("ZEMBRIT_ANSWERFUZZ_BOOKINGS", kDefaultBookings);
    const quint64 answerLimit = envNumber("ZEMBRIT_ANSWERFUZZ_ANSWERS", 0);
    const quint64 secondsLimit = envNumber("ZEMBRIT_ANSWERFUZZ_SECONDS", 0);
    QStringList failures;
    int mutatedTotal = 0;
    QElapsedTimer clock;
    clock.start();
    for (quint64 i = 0; i < bookings; ++i) {
        const quint64 seed = first + i;
        if (!m_trace.isEmpty()) {
            QFile trace(m_trace);
            if (trace.open(QIODevice::WriteOnly | QIODevice::Truncate))
                trace.write(QByteArray::number(seed) + '\n');
        }
        const QString failure = driveBooking(seed);
        ++m_bookings;
        if (!failure.isEmpty()) {
            failures << QStringLiteral("seed %1: %2").arg(seed).arg(failure);
            qWarning("answerfuzz: FAILED, replay with ZEMBRIT_ANSWERFUZZ_SEED=%llu "
                     "ZEMBRIT_ANSWERFUZZ_BOOKINGS=1: %s",
                     seed, qPrintable(failure));
        }
        mutatedTotal = 0;
        for (int n : std::as_const(m_mutated))
            mutatedTotal += n;
        if (m_bookings % 100 == 0)
            qInfo("answerfuzz: %d bookings, %d answers mutated, %lld s", m_bookings, mutatedTotal,
                  clock.elapsed() / 1000);
        fflush(stdout); // a run killed from outside keeps its progress lines
        if (answerLimit > 0 && quint64(mutatedTotal) >= answerLimit)
            break;
        if (secondsLimit > 0 && quint64(clock.elapsed() / 1000) >= secondsLimit)
            break;
    }

    QStringList report;
    report << QStringLiteral("answerfuzz: %1 bookings driven from seed %2, %3 answers mutated")
                  .arg(m_bookings)
                  .arg(first)
                  .arg(mutatedTotal);
    report << QStringLiteral("  %1 %2 %3")
                  .arg(QStringLiteral("endpoint"), -20)
                  .arg(QStringLiteral("answers"), 9)
                  .arg(QStringLiteral("mutated"), 9);
    for (const QString& e : zsim::AllEndpoints())
        report << QStringLiteral("  %1 %2 %3")
                      .arg(e, -20)
                      .arg(m_answered.value(e), 9)
                      .arg(m_mutated.value(e), 9);
    report << QStringLiteral("  steps run:");
    for (const char* s : {"login captcha", "sign in", "list", "choose", "order", "order captcha",
                          "check", "confirm"})
        report << QStringLiteral("  %1 %2")
                      .arg(QString::fromLatin1(s), -20)
                      .arg(m_stepsRun.value(QString::fromLatin1(s)), 9);
    report << QStringLiteral("  steps longer than their requests' time-outs: %1").arg(m_slowSteps);
    if (m_slowSteps > 0)
        report << QStringLiteral("  slowest, %1 ms: %2").arg(m_slowest).arg(m_slowestWhere);
    qInfo().noquote() << report.join(QLatin1Char('\n'));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

namespace {

// A trail as a seed decides it. Positions and sizes follow the service's own random values, and
// so do the markers found in a captcha picture's random bytes: of a picture's mutation only its
// kind is the seed's.
QString replayed(const QStringList& trail) {
    static const QRegularExpression number(QStringLiteral("\\d+"));
    static const QRegularExpression notAWord(QStringLiteral("[^a-z ]"));
    QStringList out;
    for (QString line : trail) {
        line.remove(number);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.startsWith(QLatin1String("login captcha:")) ||
            line.startsWith(QLatin1String("order captcha:")))
            line = line.left(colon + 1) + line.mid(colon + 1).remove(notAWord).simplified();
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

void AnswerFuzzTest::aSeedReplaysItsBooking() {
    // A failure is only worth its seed if the seed brings the same answers back.
    for (const quint64 seed : {3ull, 11ull}) {
        QStringList first, second;
        QCOMPARE(driveBooking(seed, &first), QString());
        QCOMPARE(driveBooking(seed, &second), QString());
        QVERIFY(!first.isEmpty());
        QCOMPARE(replayed(second), replayed(first));
    }
}

// A watch whose remaining-ticket answers and order pages are rewritten at random: it orders
// only the watched train, and sends at most one order request for each appearance of seats.
void AnswerFuzzTest::watchUnderMutatedAnswers() {
    const quint64 first = envNumber("ZEMBRIT_ANSWERFUZZ_SEED", 1);
    const quint64 watches = envNumber("ZEMBRIT_ANSWERFUZZ_WATCHES", 24);
    const QString watched = QStringLiteral("G6011");
    QStringList failures;
    int orderRequests = 0, appearances = 0;
    for (quint64 i = 0; i < watches; ++i) {
        const quint64 seed = first + i;
        Flow flow;
        flow.window().exchange().setTimeoutMs(kTimeoutMs);
        SeatWatch& watch = flow.window().watch();
        SetSecondMsForTests(Waits::Watch, 20); // waits of 80 to 120 ms
        flow.signIn();
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        int row = -1;
        for (int r = 0; r < flow.rowCount(); ++r)
            row = flow.cell(r, 5) == watched ? r : row;
        QVERIFY(row >= 0);
        flow.clickRow(row);
        // 二等座 sold out for the first two queries, then seats.
        QVERIFY(flow.server().setSeats(watched, QStringLiteral("二等座"), 0));
        QVERIFY(flow.server().addRelease(watched, QStringLiteral("O"), 5, 2));
        auto* seatType = flow.find<QComboBox>("cmbSeatType");
        seatType->setCurrentIndex(
            seatType->findText(QStringLiteral("二等座"), Qt::MatchStartsWith));
        // Order requests sent while the watch books, per appearance of seats.
        QList<int> perAppearance;
        QObject::connect(&watch, &SeatWatch::seatsFound, &watch, [&] { perAppearance << 0; });
        QObject::connect(&flow.window().exchange(), &WebExchange::transferStarted, &watch,
                         [&](const QString& address) {
                             if (address.contains(QLatin1String("submutOrderRequest")) &&
                                 !perAppearance.isEmpty())
                                 ++perAppearance.last();
                         });
        flow.server().setMutation(seed, 0.0);
        for (const char* endpoint : {"remaining tickets", "order request", "order page"})
            flow.server().setMutationRate(QString::fromLatin1(endpoint), 0.5);
        flow.server().clearRequests();
        flow.click("chkWatch");
        (void)QTest::qWaitFor([&] { return !watch.isWatching() || watch.queriesSent() >= 12; },
                              20000);
        flow.click("chkWatch"); // ends it, if it still runs
        (void)QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 5000);
        // The service read the train of every order request from its body.
        for (const zsim::RecordedRequest& r : RequestsTo(flow.server(), "submutOrderRequest")) {
            ++orderRequests;
            QString train;
            for (const auto& [name, value] : FormDecode(QString::fromLatin1(r.body)))
                train = name == QLatin1String("station_train_code") ? value : train;
            if (train != watched)
                failures << QStringLiteral("seed %1: ordered %2").arg(seed).arg(train);
        }
        appearances += int(perAppearance.size());
        for (int n : perAppearance)
            if (n > 1)
                failures << QStringLiteral("seed %1: %2 order requests for one appearance")
                                .arg(seed)
                                .arg(n);
        if (CountRequests(flow.server(), "submutOrderRequest") > perAppearance.size())
            failures << QStringLiteral("seed %1: an order request without seats").arg(seed);
        if (QApplication::activeModalWidget())
            failures << QStringLiteral("seed %1: a message box is left open").arg(seed);
    }
    qInfo("answerfuzz: %llu watches, %d appearances of seats, %d order requests", watches,
          appearances, orderRequests);
    QVERIFY(appearances > 0);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

ZEMBRIT_TEST_MAIN(AnswerFuzzTest)
#include "tst_answerfuzz.moc"
