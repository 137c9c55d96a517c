// The stand-in ticketing service as a program of its own, for running the client by hand.

#include "SimHostile.h"
#include "SimServer.h"

#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Captcha text is drawn with QPainter, which needs a platform even without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // zembrit-sim [--journal] [--captcha TEXT] [--hostile KIND] [--confirm-fails K]
    //             [--rate-limit SECONDS] [--release TRAIN:CODE:COUNT:AFTER]... [PORT]
    quint16 port = 18443;
    bool journal = false;
    QString captcha;
    zsim::Hostile hostile = zsim::Hostile::None;
    int confirmFails = 0;
    double rateLimitSeconds = 2.0;
    QStringList releases;
    const QStringList args = app.arguments().mid(1);
    const QByteArray kinds = zsim::HostileKindNames().join(QStringLiteral(", ")).toUtf8();
    auto usage = [&kinds] {
        std::fprintf(stderr,
                     "usage: zembrit-sim [--journal] [--captcha TEXT] [--hostile KIND]"
                     " [--confirm-fails K] [--rate-limit SECONDS]"
                     " [--release TRAIN:CODE:COUNT:AFTER]... [port]\n"
                     "KIND: %s\n",
                     kinds.constData());
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size() && !args[i + 1].isEmpty();
        if (args[i] == QLatin1String("--hostile")) {
            bool ok = false;
            if (i + 1 < args.size())
                hostile = zsim::HostileKindFromName(args[++i], &ok);
            if (!ok)
                return usage();
            continue;
        }
        if (args[i] == QLatin1String("--journal")) {
            journal = true;
            continue;
        }
        if (args[i] == QLatin1String("--captcha") && hasValue) {
            captcha = args[++i];
            continue;
        }
        if (args[i] == QLatin1String("--confirm-fails") && hasValue) {
            bool ok = false;
            confirmFails = args[++i].toInt(&ok);
            if (!ok || confirmFails < 0)
                return usage();
            continue;
        }
        if (args[i] == QLatin1String("--release") && hasValue) {
            releases << args[++i];
            continue;
        }
        if (args[i] == QLatin1String("--rate-limit") && hasValue) {
            bool ok = false;
            rateLimitSeconds = args[++i].toDouble(&ok);
            if (!ok || rateLimitSeconds < 0 || rateLimitSeconds > 3600)
                return usage();
            continue;
        }
        bool ok = false;
        const uint wanted = args[i].toUInt(&ok);
        if (!ok || wanted == 0 || wanted > 65535)
            return usage();
        port = quint16(wanted);
    }

    const QString certDir = QStringLiteral(ZEMBRIT_CERT_DIR);
    zsim::Server server(certDir + QStringLiteral("/server.pem"),
                        certDir + QStringLiteral("/server.key"));
    server.setCaptchaText(captcha);
    server.setConfirmFails(confirmFails);
    server.setLeftTicketGapMs(int(rateLimitSeconds * 1000 + 0.5));
    for (const QString& release : std::as_const(releases)) {
        // G6011:O:5:3 = five 二等座 on G6011 after its third remaining-ticket query.
        const QStringList parts = release.split(QLatin1Char(':'));
        bool countOk = false, afterOk = false;
        const int count = parts.value(2).toInt(&countOk);
        const int after = parts.value(3).toInt(&afterOk);
        if (parts.size() != 4 || !countOk || !afterOk ||
            !server.addRelease(parts[0], parts[1], count, after)) {
            std::fprintf(stderr,
                         "zembrit-sim: --release %s: not a train and class it sells"
                         " (TRAIN:CODE:COUNT:AFTER, e.g. G6011:O:5:3)\n",
                         qPrintable(release));
            return 2;
        }
    }
    QTextStream out(stdout);
    if (journal) {
        // One line a request, as it is answered, for a person watching the terminal.
        QObject::connect(&server, &zsim::Server::journaled, &server, [&out](const QString& line) {
            out << line << '\n';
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

    QString demoUser;
    QFile accounts(QStringLiteral(":/sim/accounts.txt"));
    if (accounts.open(QIODevice::ReadOnly))
        demoUser = QString::fromUtf8(accounts.readLine()).section(QLatin1Char('|'), 0, 0);

    out << "zembrit-sim: serving " << server.baseAddress() << " (demo account: " << demoUser
        << ")\n";
    out.flush();
    return app.exec();
}
