// The stand-in ticketing service as a program of its own, for running the client by hand.

#include "SimServer.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Captcha text is drawn with QPainter, which needs a platform even without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    quint16 port = 18443;
    if (argc > 1) {
        bool ok = false;
        const uint wanted = QString::fromLocal8Bit(argv[1]).toUInt(&ok);
        if (!ok || wanted == 0 || wanted > 65535) {
            std::fprintf(stderr, "usage: zembrit-sim [port]\n");
            return 2;
        }
        port = quint16(wanted);
    }

    const QString certDir = QStringLiteral(ZEMBRIT_CERT_DIR);
    zsim::Server server(certDir + QStringLiteral("/server.pem"),
                        certDir + QStringLiteral("/server.key"));
    if (!server.listen(port)) {
        std::fprintf(stderr, "zembrit-sim: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }

    QString demoUser;
    QFile accounts(QStringLiteral(":/sim/accounts.txt"));
    if (accounts.open(QIODevice::ReadOnly))
        demoUser = QString::fromUtf8(accounts.readLine()).section(QLatin1Char('|'), 0, 0);

    QTextStream out(stdout);
    out << "zembrit-sim: serving " << server.baseAddress() << " (demo account: " << demoUser
        << ")\n";
    out.flush();
    return app.exec();
}
