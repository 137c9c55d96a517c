// What the client trusts: the stand-in's certificate authority vouches only for the loopback
// names, only for the service's own host, and its private key is gone once the build is done.
#include "SimServer.h"
#include "base/core/BookingContext.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"

#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace testsupport;

namespace {
// Serves both as the address that sockets connect to and as the host for which the extra authority
// is registered.
const QString kServiceHost = QStringLiteral("127.0.0.1");

QString caFile() {
    return certDir() + QStringLiteral("/ca.pem");
}

// Answers every plain-HTTP request with a redirect to one address.
class Redirector : public QObject {
  public:
    // The target is sent as it stands in the Location header, so it has to be a complete address.
    explicit Redirector(const QString& target) : m_target(target.toUtf8()) {
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    // A request may arrive in pieces. The answer waits for the blank line that
                    // ends the headers.
                    if (!m_received.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_target +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the pending answer has been written; the disconnected
                    // signal then frees the socket.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // No port is given, so the system picks a free one. Call this before address(), which reads
    // the chosen port.
    bool listen() { return m_listener.listen(QHostAddress::LocalHost); }
    QString address() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort());
    }

  private:
    QTcpServer m_listener;
    QByteArray m_target, m_received;
};

// The public key of a PEM certificate or private key, as the openssl command writes it.
QByteArray publicKeyOf(const QString& pemFile, bool isCertificate) {
    QProcess openssl;
    // Both commands print the public key in the same PEM form, so the key of a certificate and
    // that of a private key can be compared byte by byte.
    const QStringList args = isCertificate
                                 ? QStringList{"x509", "-in", pemFile, "-pubkey", "-noout"}
                                 : QStringList{"pkey", "-in", pemFile, "-pubout"};
    openssl.start(QStringLiteral(ZEMBRIT_OPENSSL), args);
    // A run that takes over 30 seconds or ends with an error code gives an empty result, which
    // callers must rule out before comparing keys.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return {};
    return openssl.readAllStandardOutput();
}
} // namespace

class TrustTest : public QObject {
    Q_OBJECT
  private slots:
    void caVouchesOnlyForLoopbackNames_data();
    void caVouchesOnlyForLoopbackNames();
    void extraTrustOnlyForTheServiceHost_data();
    void extraTrustOnlyForTheServiceHost();
    void redirectToAnotherHostUsesSystemTrust_data();
    void redirectToAnotherHostUsesSystemTrust();
    void buildFolderHoldsNoCaKey();
};

void TrustTest::caVouchesOnlyForLoopbackNames_data() {
    // certName selects the certificate and key the server presents; peerName is the name the
    // client checks them against.
    QTest::addColumn<QString>("certName");
    QTest::addColumn<QString>("peerName");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("loopback address") << "server"
                                      << "127.0.0.1" << true;
    QTest::newRow("localhost") << "server"
                               << "localhost" << true;
    QTest::newRow("test-only host name") << "otherhost"
                                         << "tickets.invalid" << true;
    // The certificate comes from the same authority, but its name lies outside what that authority
    // may vouch for, so the handshake has to fail.
    QTest::newRow("outside the constraints") << "outside"
                                             << "www.example.com" << false;
}

void TrustTest::caVouchesOnlyForLoopbackNames() {
    QFETCH(QString, certName);
    QFETCH(QString, peerName);
    QFETCH(bool, accepted);
    zsim::Server server(certDir() + "/" + certName + ".pem", certDir() + "/" + certName + ".key");
    QVERIFY(server.listen(0));
    WebExchange exchange;
    exchange.setExtraCaFile(caFile(), kServiceHost);
    // The configuration the client uses for its service, extra certificates included; only the
    // name checked differs between the rows.
    QSslSocket socket;
    socket.setSslConfiguration(
        exchange.sslConfigurationFor(QUrl(QStringLiteral("https://") + kServiceHost)));
    QList<QSslError> errors;
    // Errors are collected but not ignored, so any of them still ends the handshake.
    connect(&socket, &QSslSocket::sslErrors, this,
            [&errors](const QList<QSslError>& e) { errors << e; });
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    QSignalSpy failed(&socket, &QAbstractSocket::errorOccurred);
    // Every row connects to the loopback address and passes the name to verify separately, so
    // names such as tickets.invalid need no lookup.
    socket.connectToHostEncrypted(kServiceHost, server.port(), peerName);
    // Success and failure each raise one of the two signals, so a refused handshake ends the wait
    // at once and does not use up the ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(encrypted.size() + failed.size() > 0, 10000);
    QCOMPARE(socket.isEncrypted(), accepted);
    if (accepted) {
        QVERIFY(errors.isEmpty());
    } else {
        QVERIFY(!errors.isEmpty());
        // Refused for what the authority may vouch for, not for a name the certificate lacks.
        for (const QSslError& e : std::as_const(errors))
            QVERIFY2(e.error() != QSslError::HostNameMismatch, qPrintable(e.errorString()));
    }
}

void TrustTest::extraTrustOnlyForTheServiceHost_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("extra");
    QTest::newRow("service host") << "https://127.0.0.1:18443/otsweb/" << true;
    // Trust follows the host alone: another port keeps it, while localhost loses it although it
    // usually leads to the same machine.
    QTest::newRow("service host, other port") << "https://127.0.0.1:9/x" << true;
    QTest::newRow("localhost") << "https://localhost:18443/otsweb/" << false;
    QTest::newRow("another site") << "https://www.example.com/" << false;
}

void TrustTest::extraTrustOnlyForTheServiceHost() {
    QFETCH(QString, address);
    QFETCH(bool, extra);
    WebExchange exchange;
    exchange.setExtraCaFile(caFile(), kServiceHost);
    const QSslCertificate ca = QSslCertificate::fromPath(caFile()).value(0);
    // Without this check a missing file would give a null certificate, and the rows expecting
    // false would pass for the wrong reason.
    QVERIFY(!ca.isNull());
    // Only the configuration is inspected. No connection is opened, so nothing has to listen at
    // the addresses in the rows.
    const auto trusted = exchange.sslConfigurationFor(QUrl(address)).caCertificates();
    QCOMPARE(trusted.contains(ca), extra);
}

void TrustTest::redirectToAnotherHostUsesSystemTrust_data() {
    QTest::addColumn<QString>("trustedHost");
    QTest::addColumn<bool>("completed");
    QTest::newRow("extra trust for the first host only") << "127.0.0.1" << false;
    // Another host is outside the service's origin: refused before any question of trust.
    QTest::newRow("extra trust for the redirect's host") << "localhost" << false;
}

void TrustTest::redirectToAnotherHostUsesSystemTrust() {
    QFETCH(QString, trustedHost);
    QFETCH(bool, completed);
    // The stand-in answers for localhost with a certificate of the build's authority.
    zsim::Server server(certDir() + QStringLiteral("/server.pem"),
                        certDir() + QStringLiteral("/server.key"));
    QVERIFY(server.listen(0));
    Redirector redirector(QStringLiteral("https://localhost:%1").arg(server.port()) +
                          addr::WaitTime);
    QVERIFY(redirector.listen());
    WebExchange exchange;
    exchange.setExtraCaFile(caFile(), trustedHost);
    QLabel panel;
    QObject::connect(&exchange, &WebExchange::news, &panel,
                     [&panel](const ExchangeNews& news) { panel.setText(ExchangeNewsText(news)); });
    WebRequest request;
    request.PostHostURI = redirector.address() + addr::WaitTime;
    request.Method = QStringLiteral("GET");
    QCOMPARE(Send(exchange, request).completed(), completed);
    QCOMPARE(panel.text(), InetStateText(completed ? 12 : 11));
    QCOMPARE(CountRequests(server, "queryOrderWaitTime"), completed ? 1 : 0);
}

void TrustTest::buildFolderHoldsNoCaKey() {
    QVERIFY(!QFile::exists(certDir() + QStringLiteral("/ca.key")));
    const QByteArray caPublicKey = publicKeyOf(caFile(), true);
    // An empty key here would differ from every key found below, and the comparisons would prove
    // nothing.
    QVERIFY(!caPublicKey.isEmpty());
    // Every private key anywhere in the build folder belongs to a certificate, never the CA.
    int keys = 0;
    // Hidden files and all subfolders are included, so a key is found wherever a build step left
    // it.
    QDirIterator files(QStringLiteral(ZEMBRIT_BUILD_DIR), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // Files above 65,536 bytes, such as large build products, are skipped without being read.
        if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        // Matching the end of the label covers the different kinds of PEM private key, whatever
        // word stands before PRIVATE KEY. The file's name plays no part.
        if (!text.startsWith("-----BEGIN") || !text.contains("PRIVATE KEY-----"))
            continue;
        ++keys;
        const QByteArray publicKey = publicKeyOf(path, false);
        // A key that openssl cannot read fails the test; otherwise its empty result would pass as
        // different from the authority's key.
        QVERIFY2(!publicKey.isEmpty(), qPrintable(path));
        QVERIFY2(publicKey != caPublicKey, qPrintable(path));
    }
    QVERIFY(keys >= 2); // the servers' own keys were found, so the search looked in the right place
}

ZEMBRIT_TEST_MAIN(TrustTest)
#include "tst_trust.moc"
