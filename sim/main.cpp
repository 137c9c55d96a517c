// The stand-in ticketing service as a program of its own, for running the client by hand.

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

    // zembrit-sim [--journal] [--captcha TEXT] [PORT]
    quint16 port = 18443;
    bool journal = false;
    QString captcha;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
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
            std::fprintf(stderr, "usage: zembrit-sim [--journal] [--captcha TEXT] [port]\n");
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

    QString demoUser;
    QFile accounts(QStringLiteral(":/sim/accounts.txt"));
    if (accounts.open(QIODevice::ReadOnly))
        demoUser = QString::fromUtf8(accounts.readLine()).section(QLatin1Char('|'), 0, 0);

    out << "zembrit-sim: serving " << server.baseAddress() << " (demo account: " << demoUser
        << ")\n";
    out.flush();
    return app.exec();
}
