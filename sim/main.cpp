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

    // zembrit-sim [--journal] [--captcha TEXT] [--hostile KIND] [PORT]
    quint16 port = 18443;
    bool journal = false;
    QString captcha;
    zsim::Hostile hostile = zsim::Hostile::None;
    const QStringList args = app.arguments().mid(1);
    const QByteArray kinds = zsim::HostileKindNames().join(QStringLiteral(", ")).toUtf8();
    auto usage = [&kinds] {
        std::fprintf(stderr,
                     "usage: zembrit-sim [--journal] [--captcha TEXT] [--hostile KIND] [port]\n"
                     "KIND: %s\n",
                     kinds.constData());
    };
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--hostile")) {
            bool ok = false;
            if (i + 1 < args.size())
                hostile = zsim::HostileKindFromName(args[++i], &ok);
            if (!ok) {
                usage();
                return 2;
            }
            continue;
        }
        if (args[i] == QLatin1String("--journal")) {
            journal = true;
            continue;
        }
        if (args[i] == QLatin1String("--captcha") && i + 1 < args.size() &&
            !args[i + 1].isEmpty()) {
            captcha = args[++i];
            continue;
        }
        bool ok = false;
        const uint wanted = args[i].toUInt(&ok);
        if (!ok || wanted == 0 || wanted > 65535) {
            usage();
            return 2;
        }
        port = quint16(wanted);
    }

    const QString certDir = QStringLiteral(ZEMBRIT_CERT_DIR);
    zsim::Server server(certDir + QStringLiteral("/server.pem"),
                        certDir + QStringLiteral("/server.key"));
    server.setCaptchaText(captcha);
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
