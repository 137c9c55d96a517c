// The stand-in ticketing service as a program of its own, for running the client by hand.

#include "SimHostile.h"
#include "SimMutator.h"
#include "SimServer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {
// G6011:O:5:3 = five 二等座 on G6011 after its third remaining-ticket query;
// G6011:O:5:@10:00:00 = the same at 10:00:00 today on the stand-in's clock,
// G6011:O:5:@2027-01-05T10:00:00 on that day; any of them with :2026-01-24 after it = on that
// travel date alone.
bool addRelease(zsim::Server& server, const QString& given) {
    QStringList parts = given.split(QLatin1Char(':'));
    QDate date;
    if (parts.size() >= 5 && parts.constLast().contains(QLatin1Char('-'))) {
        date = QDate::fromString(parts.takeLast(), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return false;
    }
    bool countOk = false;
    const int count = parts.value(2).toInt(&countOk);
    if (!countOk || parts.size() < 4)
        return false;
    if (parts[3].startsWith(QLatin1Char('@'))) {
        const QString when = parts.mid(3).join(QLatin1Char(':')).mid(1);
        if (parts.size() != 6)
            return false;
        // A day of its own, or today.
        QDateTime at = QDateTime::fromString(when, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!at.isValid()) {
            const QTime time = QTime::fromString(when, QStringLiteral("HH:mm:ss"));
            if (!time.isValid())
                return false;
            at = QDateTime(QDateTime::fromMSecsSinceEpoch(server.serviceNowMs()).date(), time);
        }
        return server.addTimedRelease(parts[0], parts[1], count, at.toMSecsSinceEpoch(), date);
    }
    bool afterOk = false;
    const int after = parts[3].toInt(&afterOk);
    return parts.size() == 4 && afterOk &&
           server.addRelease(parts[0], parts[1], count, after, date);
}

// STEP:K, or STEP:K:SECONDS with `withSeconds`: an endpoint as AllEndpoints() names it (its
// blanks included), then counts of at least 1 (seconds of at least 0). The step is all before
// the colons the numbers take.
struct StepCount {
    QString step;
    int count = 0, seconds = 0;
};
// Writes into out even when it returns false, so a caller must drop the result on failure, as
// main() does by leaving with the usage.
bool parseStepCount(const QString& value, bool withSeconds, StepCount* out) {
    const QStringList parts = value.split(QLatin1Char(':'));
    const int numbers = withSeconds ? 2 : 1;
    // The number of parts must fit exactly: STEP:2 passes without seconds and fails with them, and
    // STEP:2:30 the other way round.
    if (parts.size() != numbers + 1)
        return false;
    // secondsOk starts as true because the form without seconds has nothing to convert; its
    // seconds then stay at 0 and pass the range test too.
    bool countOk = false, secondsOk = true;
    out->step = parts[0];
    out->count = parts[1].toInt(&countOk);
    if (withSeconds)
        out->seconds = parts[2].toInt(&secondsOk);
    // The step must equal a known endpoint name exactly. Seconds run from 0 to 86400, one day.
    return zsim::AllEndpoints().contains(out->step) && countOk && out->count >= 1 && secondsOk &&
           out->seconds >= 0 && out->seconds <= 86400;
}

// The arrival of the request just journaled, on the stand-in's clock.
QString arrivalTime(const zsim::Server& server) {
    // Meant to be called while a journaled signal is being handled, when the last time in the list
    // belongs to the line being reported. An empty journal gives an empty string, as constLast()
    // needs at least one element.
    const QList<qint64> times = server.journalTimesMs();
    return times.isEmpty() ? QString()
                           : QDateTime::fromMSecsSinceEpoch(times.constLast())
                                 .toString(QStringLiteral("HH:mm:ss.zzz"));
}
} // namespace

int main(int argc, char* argv[]) {
    // Captcha text is drawn with QPainter, which needs a platform even without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QByteArray kinds = zsim::HostileKindNames().join(QStringLiteral(", ")).toUtf8();
    const QByteArray steps = zsim::AllEndpoints().join(QStringLiteral(", ")).toUtf8();
    auto usage = [&kinds, &steps] {
        std::fprintf(stderr,
                     "usage: zembrit-sim [--journal] [--captcha TEXT] [--hostile KIND]"
                     " [--confirm-fails K] [--rate-limit SECONDS]"
                     " [--release "
                     "TRAIN:CODE:COUNT:AFTER[:YYYY-MM-DD]|TRAIN:CODE:COUNT:@[YYYY-MM-DDT]HH:MM:SS[:"
                     "YYYY-MM-DD]]..."
                     " [--no-seats TRAIN]..."
                     " [--clock-offset SECONDS] [--busy STEP:K]... [--busy-503 STEP:K:SECONDS]..."
                     " [--busy-503-bare STEP:K:SECONDS]..."
                     " [--busy-rate P] [--busy-seed N] [--drop STEP:K]... [--lose-answer STEP:K]..."
                     " [--redirect-307 STEP:K]... [--redirect-308 STEP:K]..."
                     " [--order-page SPELLING] [--order-listed-late K] [--wait-time-knows-no-order]"
                     " [--cert PEM --key PEM] [--end-with-stdin] [port]\n"
                     "port 0: any free port, named in the line \"zembrit-sim: serving ...\"\n"
                     "SPELLING: plain, entities, nbsp, long-date, attribute-gt\n"
                     "KIND: %s\n"
                     "STEP: %s\n"
                     "--busy-503-bare: as --busy-503, but the 503's page lacks the busy page's"
                     " words (\"系统忙，请稍后再试！\"), as a front server's would\n",
                     kinds.constData(), steps.constData());
        return 2;
    };

    // No addHelpOption(): --help has always been an unknown word, answered with the usage.
    const QCommandLineOption journalOption(QStringLiteral("journal"));
    const QCommandLineOption captchaOption(QStringLiteral("captcha"), QString(),
                                           QStringLiteral("TEXT"));
    const QCommandLineOption hostileOption(QStringLiteral("hostile"), QString(),
                                           QStringLiteral("KIND"));
    const QCommandLineOption confirmFailsOption(QStringLiteral("confirm-fails"), QString(),
                                                QStringLiteral("K"));
    const QCommandLineOption rateLimitOption(QStringLiteral("rate-limit"), QString(),
                                             QStringLiteral("SECONDS"));
    const QCommandLineOption releaseOption(QStringLiteral("release"), QString(),
                                           QStringLiteral("TRAIN:CODE:COUNT:AFTER"));
    const QCommandLineOption clockOffsetOption(QStringLiteral("clock-offset"), QString(),
                                               QStringLiteral("SECONDS"));
    const QCommandLineOption busyOption(QStringLiteral("busy"), QString(),
                                        QStringLiteral("STEP:K"));
    const QCommandLineOption busy503Option(QStringLiteral("busy-503"), QString(),
                                           QStringLiteral("STEP:K:SECONDS"));
    const QCommandLineOption bare503Option(QStringLiteral("busy-503-bare"), QString(),
                                           QStringLiteral("STEP:K:SECONDS"));
    const QCommandLineOption busyRateOption(QStringLiteral("busy-rate"), QString(),
                                            QStringLiteral("P"));
    const QCommandLineOption busySeedOption(QStringLiteral("busy-seed"), QString(),
                                            QStringLiteral("N"));
    const QCommandLineOption dropOption(QStringLiteral("drop"), QString(),
                                        QStringLiteral("STEP:K"));
    const QCommandLineOption loseAnswerOption(QStringLiteral("lose-answer"), QString(),
                                              QStringLiteral("STEP:K"));
    const QCommandLineOption redirect307Option(QStringLiteral("redirect-307"), QString(),
                                               QStringLiteral("STEP:K"));
    const QCommandLineOption redirect308Option(QStringLiteral("redirect-308"), QString(),
                                               QStringLiteral("STEP:K"));
    const QCommandLineOption orderPageOption(QStringLiteral("order-page"), QString(),
                                             QStringLiteral("SPELLING"));
    const QCommandLineOption listedLateOption(QStringLiteral("order-listed-late"), QString(),
                                              QStringLiteral("K"));
    const QCommandLineOption waitBlindOption(QStringLiteral("wait-time-knows-no-order"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QString(), QStringLiteral("PEM"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QString(), QStringLiteral("PEM"));
    const QCommandLineOption endWithStdinOption(QStringLiteral("end-with-stdin"));
    const QCommandLineOption noSeatsOption(QStringLiteral("no-seats"), QString(),
                                           QStringLiteral("TRAIN"));
    QCommandLineParser parser;
    parser.addOptions({journalOption,   captchaOption,      hostileOption,     confirmFailsOption,
                       rateLimitOption, releaseOption,      clockOffsetOption, busyOption,
                       busy503Option,   bare503Option,      busyRateOption,    busySeedOption,
                       dropOption,      loseAnswerOption,   redirect307Option, redirect308Option,
                       orderPageOption, listedLateOption,   waitBlindOption,   certOption,
                       keyOption,       endWithStdinOption, noSeatsOption});
    parser.addPositionalArgument(QStringLiteral("port"), QString(), QStringLiteral("[port]"));
    const QStringList args = app.arguments();
    if (!parser.parse(args))
        return usage();
    // The parser also takes "--captcha=AB3D" and reads a port after "--"; neither was ever
    // accepted here, so every word must be an option, a value of its own or the port.
    qsizetype words = parser.positionalArguments().size();
    for (const QString& name : parser.optionNames())
        words += journalOption.names().contains(name) || waitBlindOption.names().contains(name) ||
                         endWithStdinOption.names().contains(name)
                     ? 1
                     : 2;
    if (words != args.size() - 1)
        return usage();
    // Nor was an empty value; --hostile's is refused below as no kind.
    for (const QCommandLineOption* option :
         {&captchaOption, &confirmFailsOption, &rateLimitOption, &releaseOption, &clockOffsetOption,
          &busyOption, &busy503Option, &bare503Option, &busyRateOption, &busySeedOption,
          &dropOption, &loseAnswerOption, &redirect307Option, &redirect308Option, &orderPageOption,
          &listedLateOption, &certOption, &keyOption, &noSeatsOption}) {
        const QStringList values = parser.values(*option);
        if (std::any_of(values.begin(), values.end(), [](const QString& v) { return v.isEmpty(); }))
            return usage();
    }

    // A repeated option: every value must be good, the last one counts.
    const bool journal = parser.isSet(journalOption);
    const QString captcha = parser.value(captchaOption);
    zsim::Hostile hostile = zsim::Hostile::None;
    for (const QString& name : parser.values(hostileOption)) {
        bool ok = false;
        hostile = zsim::HostileKindFromName(name, &ok);
        if (!ok)
            return usage();
    }
    int confirmFails = 0;
    for (const QString& value : parser.values(confirmFailsOption)) {
        bool ok = false;
        confirmFails = value.toInt(&ok);
        if (!ok || confirmFails < 0)
            return usage();
    }
    double rateLimitSeconds = 2.0;
    for (const QString& value : parser.values(rateLimitOption)) {
        bool ok = false;
        rateLimitSeconds = value.toDouble(&ok);
        if (!ok || rateLimitSeconds < 0 || rateLimitSeconds > 3600)
            return usage();
    }
    double clockOffsetSeconds = 0;
    for (const QString& value : parser.values(clockOffsetOption)) {
        bool ok = false;
        clockOffsetSeconds = value.toDouble(&ok);
        if (!ok || clockOffsetSeconds < -86400 || clockOffsetSeconds > 86400)
            return usage();
    }
    // Every step named adds its count; the rate and the seed: the last one counts.
    QList<StepCount> busy, busy503, bare503, drops, lostAnswers, redirects307, redirects308;
    const QList<QPair<const QCommandLineOption*, QList<StepCount>*>> stepOptions = {
        {&busyOption, &busy},
        {&dropOption, &drops},
        {&loseAnswerOption, &lostAnswers},
        {&redirect307Option, &redirects307},
        {&redirect308Option, &redirects308}};
    for (const auto& [option, into] : stepOptions) {
        for (const QString& value : parser.values(*option)) {
            StepCount sc;
            if (!parseStepCount(value, false, &sc))
                return usage();
            into->append(sc);
        }
    }
    for (const QString& value : parser.values(busy503Option)) {
        StepCount sc;
        if (!parseStepCount(value, true, &sc))
            return usage();
        busy503.append(sc);
    }
    for (const QString& value : parser.values(bare503Option)) {
        StepCount sc;
        if (!parseStepCount(value, true, &sc))
            return usage();
        bare503.append(sc);
    }
    double busyRate = 0;
    for (const QString& value : parser.values(busyRateOption)) {
        bool ok = false;
        busyRate = value.toDouble(&ok);
        if (!ok || !(busyRate >= 0 && busyRate <= 1))
            return usage();
    }
    quint64 busySeed = 1;
    for (const QString& value : parser.values(busySeedOption)) {
        bool ok = false;
        busySeed = value.toULongLong(&ok);
        if (!ok)
            return usage();
    }
    zsim::OrderPageSpelling spelling = zsim::OrderPageSpelling::Plain;
    for (const QString& value : parser.values(orderPageOption)) {
        static const QHash<QString, zsim::OrderPageSpelling> names = {
            {QStringLiteral("plain"), zsim::OrderPageSpelling::Plain},
            {QStringLiteral("entities"), zsim::OrderPageSpelling::Entities},
            {QStringLiteral("nbsp"), zsim::OrderPageSpelling::Nbsp},
            {QStringLiteral("long-date"), zsim::OrderPageSpelling::LongDate},
            {QStringLiteral("attribute-gt"), zsim::OrderPageSpelling::AttributeGt}};
        if (!names.contains(value))
            return usage();
        spelling = names.value(value);
    }
    int listedLate = 0;
    for (const QString& value : parser.values(listedLateOption)) {
        bool ok = false;
        listedLate = value.toInt(&ok);
        if (!ok || listedLate < 0)
            return usage();
    }
    quint16 port = 18443;
    for (const QString& value : parser.positionalArguments()) {
        bool ok = false;
        const uint wanted = value.toUInt(&ok);
        if (!ok || wanted > 65535)
            return usage();
        port = quint16(wanted);
    }
    const QStringList releases = parser.values(releaseOption);

    // Both or neither: a certificate is no use without its key.
    if (parser.isSet(certOption) != parser.isSet(keyOption))
        return usage();
    const QString certDir = QStringLiteral(ZEMBRIT_CERT_DIR);
    const QString certFile = parser.isSet(certOption) ? parser.value(certOption)
                                                      : certDir + QStringLiteral("/server.pem");
    const QString keyFile =
        parser.isSet(keyOption) ? parser.value(keyOption) : certDir + QStringLiteral("/server.key");
    zsim::Server server(certFile, keyFile);
    server.setCaptchaText(captcha);
    server.setConfirmFails(confirmFails);
    server.setLeftTicketGapMs(int(rateLimitSeconds * 1000 + 0.5));
    server.setClockOffsetMs(qint64(std::llround(clockOffsetSeconds * 1000)));
    for (const StepCount& sc : std::as_const(busy))
        server.setBusy(sc.step, sc.count);
    for (const StepCount& sc : std::as_const(busy503))
        server.setBusy503(sc.step, sc.count, sc.seconds);
    for (const StepCount& sc : std::as_const(bare503))
        server.setBare503(sc.step, sc.count, sc.seconds);
    for (const StepCount& sc : std::as_const(drops))
        server.setDrop(sc.step, sc.count);
    for (const StepCount& sc : std::as_const(lostAnswers))
        server.setLoseAnswer(sc.step, sc.count);
    for (const StepCount& sc : std::as_const(redirects307))
        server.setRepeatRedirect(sc.step, sc.count, 307);
    for (const StepCount& sc : std::as_const(redirects308))
        server.setRepeatRedirect(sc.step, sc.count, 308);
    server.setBusyRate(busyRate, busySeed);
    server.setOrderPageSpelling(spelling);
    server.setOrderListedLate(listedLate);
    server.setWaitTimeKnowsNoOrder(parser.isSet(waitBlindOption));
    // Emptied first: a release on the same train adds to none.
    for (const QString& train : parser.values(noSeatsOption)) {
        if (!server.emptySeats(train)) {
            std::fprintf(stderr, "zembrit-sim: --no-seats %s: not a train it sells\n",
                         qPrintable(train));
            return 2;
        }
    }
    for (const QString& release : std::as_const(releases)) {
        if (!addRelease(server, release)) {
            std::fprintf(stderr,
                         "zembrit-sim: --release %s: not a train and class it sells"
                         " (TRAIN:CODE:COUNT:AFTER, e.g. G6011:O:5:3, or"
                         " TRAIN:CODE:COUNT:@[YYYY-MM-DDT]HH:MM:SS, e.g. G6011:O:5:@10:00:00)\n",
                         qPrintable(release));
            return 2;
        }
    }
    QTextStream out(stdout);
    if (journal) {
        // One line a request, as it is answered, for a person watching the terminal.
        QObject::connect(&server, &zsim::Server::journaled, &server, [&](const QString& line) {
            out << arrivalTime(server) << ' ' << line << '\n';
            out.flush();
        });
    }
    if (!server.listen(port)) {
        std::fprintf(stderr, "zembrit-sim: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }

    // Hostile: a plain-HTTP catcher on a free loopback port takes whatever the client is sent
    // to, and says so.
    zsim::Catcher catcher;
    if (hostile != zsim::Hostile::None) {
        if (!catcher.listen(0)) {
            std::fprintf(stderr, "zembrit-sim: cannot start the catcher\n");
            return 1;
        }
        catcher.setAnswer(zsim::HostileCatcherAnswer(hostile, server.baseAddress()));
        server.setHostile(hostile, catcher.port());
        QObject::connect(&catcher, &zsim::Catcher::caught, &server,
                         [&out](const QByteArray& bytes) {
                             out << "catcher: received " << bytes.size() << " bytes\n";
                             out.flush();
                         });
        out << "zembrit-sim: hostile (" << zsim::HostileKindName(hostile)
            << "), catcher on http://127.0.0.1:" << catcher.port() << "\n";
    }

    // Started by the client: it ends when the client's end of its input closes, however the
    // client ended.
    std::unique_ptr<QSocketNotifier> input;
    if (parser.isSet(endWithStdinOption)) {
        input = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&input] {
            char byte;
            if (::read(0, &byte, 1) <= 0) {
                input->setEnabled(false);
                QCoreApplication::exit(0);
            }
        });
    }

    QString demoUser;
    QFile accounts(QStringLiteral(":/sim/accounts.txt"));
    if (accounts.open(QIODevice::ReadOnly))
        demoUser = QString::fromUtf8(accounts.readLine()).section(QLatin1Char('|'), 0, 0);

    out << "zembrit-sim: serving " << server.baseAddress() << " (demo account: " << demoUser
        << ")\n";
    out.flush();
    return app.exec();
}
