// The installation's own settings: the service's address from a root-owned file, and the
// certificates of the program's own stand-in, made for one user.
#include "base/install/LocalStandIn.h"
#include "base/install/ServiceConf.h"
#include "base/install/StandInCerts.h"
#include "base/net/WebExchange.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const ServiceSetting kBuiltIn{QStringLiteral("https://127.0.0.1:18443"),
                              QStringLiteral("/usr/lib/zembrit/stand-in-ca.pem"), QString()};

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}
} // namespace

class InstallTest : public QObject {
    Q_OBJECT
  private slots:
    void serviceConf_data();
    void serviceConf();
    void serviceConfOwnerAndKind_data();
    void serviceConfOwnerAndKind();
    void localAddress_data();
    void localAddress();
    void standInCertsArePrivateAndConstrained();
    void standInCertsKeptAndRemade();
    void ownStandInServesWithThem();
};

void InstallTest::serviceConf_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("word"); // a part of the word; empty: none
    QTest::newRow("address and ca")
        << QByteArray("# 服务\naddress = https://tickets.example.invalid:8443\n"
                      "ca = /etc/zembrit/ca.pem\n")
        << "https://tickets.example.invalid:8443"
        << "/etc/zembrit/ca.pem"
        << "";
    QTest::newRow("address alone, trailing slash, blanks")
        << QByteArray("\n  address=https://tickets.example.invalid/  \n\n")
        << "https://tickets.example.invalid"
        << ""
        << "";
    QTest::newRow("loopback") << QByteArray("address = https://127.0.0.1:18443\n")
                              << "https://127.0.0.1:18443"
                              << ""
                              << "";
    QTest::newRow("no equals sign") << QByteArray("address https://x.invalid\n") << kBuiltIn.address
                                    << kBuiltIn.caFile << "第 1 行";
    QTest::newRow("unknown key") << QByteArray(
                                        "address = https://x.invalid\nproxy = http://p.invalid\n")
                                 << kBuiltIn.address << kBuiltIn.caFile << "第 2 行有未知的名称";
    QTest::newRow("plain http") << QByteArray("address = http://x.invalid\n") << kBuiltIn.address
                                << kBuiltIn.caFile << "不是 https 地址";
    QTest::newRow("a path") << QByteArray("address = https://x.invalid/otsweb\n")
                            << kBuiltIn.address << kBuiltIn.caFile << "不是 https 地址";
    QTest::newRow("user in address") << QByteArray("address = https://me:pw@x.invalid\n")
                                     << kBuiltIn.address << kBuiltIn.caFile << "不是 https 地址";
    QTest::newRow("relative ca") << QByteArray("address = https://x.invalid\nca = ca.pem\n")
                                 << kBuiltIn.address << kBuiltIn.caFile << "不是绝对路径";
    QTest::newRow("twice") << QByteArray(
                                  "address = https://x.invalid\naddress = https://y.invalid\n")
                           << kBuiltIn.address << kBuiltIn.caFile << "重复";
    QTest::newRow("no address") << QByteArray("ca = /etc/zembrit/ca.pem\n") << kBuiltIn.address
                                << kBuiltIn.caFile << "没有给出 address";
    QTest::newRow("not text") << QByteArray("address = https://x.invalid\n\xff\xfe\0\n", 31)
                              << kBuiltIn.address << kBuiltIn.caFile << "不是 UTF-8";
    QTest::newRow("huge") << QByteArray(100 * 1024, '#') << kBuiltIn.address << kBuiltIn.caFile
                          << "过大";
}

void InstallTest::serviceConf() {
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    QFETCH(QString, ca);
    QFETCH(QString, word);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("service.conf"));
    QVERIFY(write(path, text));
    const ServiceSetting s = ReadServiceConf(path, ::getuid(), kBuiltIn);
    QCOMPARE(s.address, address);
    QCOMPARE(s.caFile, ca);
    if (word.isEmpty()) {
        QVERIFY2(s.word.isEmpty(), qPrintable(s.word));
    } else {
        QVERIFY2(s.word.contains(word), qPrintable(s.word));
        // It names the file and what is used instead.
        QVERIFY(s.word.contains(path));
        QVERIFY(s.word.contains(kBuiltIn.address));
    }
}

void InstallTest::serviceConfOwnerAndKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("word");
    QTest::newRow("missing: the build's, silently") << "missing"
                                                    << "";
    QTest::newRow("another owner") << "owner"
                                   << "不属于 root";
    QTest::newRow("group may write") << "group-writable"
                                     << "可被他人修改";
    QTest::newRow("a link") << "link"
                            << "无法读取";
    QTest::newRow("a folder") << "folder"
                              << "不是普通文件";
}

void InstallTest::serviceConfOwnerAndKind() {
    QFETCH(QString, kind);
    QFETCH(QString, word);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("service.conf"));
    const QString real = dir.filePath(QStringLiteral("real.conf"));
    QVERIFY(write(real, "address = https://x.invalid\n"));
    uid_t owner = ::getuid();
    if (kind == QLatin1String("owner")) {
        QVERIFY(QFile::rename(real, path));
        owner = ::getuid() + 1;
    } else if (kind == QLatin1String("group-writable")) {
        QVERIFY(QFile::rename(real, path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(real, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    }
    const ServiceSetting s = ReadServiceConf(path, owner, kBuiltIn);
    QCOMPARE(s.address, kBuiltIn.address);
    QCOMPARE(s.caFile, kBuiltIn.caFile);
    if (word.isEmpty())
        QVERIFY2(s.word.isEmpty(), qPrintable(s.word));
    else
        QVERIFY2(s.word.contains(word) && s.word.contains(path), qPrintable(s.word));
}

void InstallTest::localAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");
    QTest::newRow("127.0.0.1") << "https://127.0.0.1:18443" << true;
    QTest::newRow("127.1.2.3") << "https://127.1.2.3" << true;
    QTest::newRow("::1") << "https://[::1]:18443" << true;
    QTest::newRow("localhost") << "https://LocalHost:1" << true;
    QTest::newRow("another host") << "https://tickets.example.invalid" << false;
    QTest::newRow("a name starting with 127") << "https://127.0.0.1.example.invalid" << false;
}

void InstallTest::localAddress() {
    QFETCH(QString, address);
    QFETCH(bool, local);
    QCOMPARE(IsLocalAddress(address), local);
}

void InstallTest::standInCertsArePrivateAndConstrained() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/stand-in"));
    const StandInCerts certs = EnsureStandInCerts(folder);
    QVERIFY2(certs.ok(), qPrintable(certs.failure));
    QCOMPARE(modeOf(folder), 0700);
    for (const char* name : {"ca.key", "server.key", "ca.pem", "server.pem"})
        QCOMPARE(modeOf(folder + QLatin1Char('/') + QLatin1String(name)), 0600);
    QFile key(folder + QStringLiteral("/ca.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QVERIFY(key.readAll().startsWith("-----BEGIN PRIVATE KEY-----"));

    const QSslCertificate ca = QSslCertificate::fromPath(certs.caPem).value(0);
    const QSslCertificate server = QSslCertificate::fromPath(certs.serverPem).value(0);
    QVERIFY(!ca.isNull() && !server.isNull());
    // The authority may vouch for loopback names alone, and says so as a critical extension.
    bool constrained = false;
    for (const QSslCertificateExtension& e : ca.extensions()) {
        if (e.oid() != QLatin1String("2.5.29.30"))
            continue;
        constrained = e.isCritical();
        const QString text = ca.toText();
        QVERIFY2(text.contains(QLatin1String("IP:127.0.0.0/255.0.0.0")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("DNS:localhost")), qPrintable(text));
    }
    QVERIFY(constrained);
    // The server's certificate chains to it for the name the client checks.
    const QList<QSslError> errors =
        QSslCertificate::verify({server, ca}, QStringLiteral("127.0.0.1"));
    bool onlyUntrustedRoot = true;
    for (const QSslError& e : errors)
        onlyUntrustedRoot =
            onlyUntrustedRoot && (e.error() == QSslError::SelfSignedCertificateInChain ||
                                  e.error() == QSslError::UnableToGetLocalIssuerCertificate);
    QVERIFY2(onlyUntrustedRoot, qPrintable(errors.value(0).errorString()));
    QVERIFY(server.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains("127.0.0.1"));
}

void InstallTest::standInCertsKeptAndRemade() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("stand-in"));
    const StandInCerts first = EnsureStandInCerts(folder);
    QVERIFY(first.ok());
    const QSslCertificate ca = QSslCertificate::fromPath(first.caPem).value(0);
    // Kept from one start to the next.
    QVERIFY(EnsureStandInCerts(folder).ok());
    QCOMPARE(QSslCertificate::fromPath(first.caPem).value(0), ca);
    // A damaged file: made again, whole.
    QVERIFY(write(first.serverKey, "damaged"));
    QVERIFY(EnsureStandInCerts(folder).ok());
    const QSslCertificate again = QSslCertificate::fromPath(first.caPem).value(0);
    QVERIFY(!again.isNull());
    QVERIFY(again != ca);
    QCOMPARE(QSslCertificate::fromPath(first.serverPem).value(0).issuerDisplayName(),
             again.subjectDisplayName());
    QCOMPARE(modeOf(first.serverKey), 0600);
}

void InstallTest::ownStandInServesWithThem() {
    QTemporaryDir dir;
    const StandInCerts certs = EnsureStandInCerts(dir.filePath(QStringLiteral("stand-in")));
    QVERIFY(certs.ok());
    LocalStandIn standIn(QStringLiteral(ZEMBRIT_SIM_PROGRAM), certs);
    QVERIFY2(standIn.start({QStringLiteral("--captcha"), QStringLiteral("AB3D")}),
             qPrintable(standIn.failure()));
    QVERIFY(standIn.port() != 0);
    QSignalSpy journal(&standIn, &LocalStandIn::journaled);

    WebExchange exchange;
    exchange.setExtraCaFile(certs.caPem, QStringLiteral("127.0.0.1"));
    auto fetch = [&exchange](const QString& address) {
        FetchedBody body;
        bool done = false;
        QCoro::connect(exchange.Fetch(address, 256 * 1024), &exchange,
                       [&](FetchedBody b) { body = b, done = true; });
        if (!QTest::qWaitFor([&done] { return done; }, 20000))
            body.failure = QStringLiteral("no answer in 20 s");
        return body;
    };
    const QString picture = QStringLiteral("/otsweb/passCodeAction.do?rand=sjrand");
    FetchedBody body = fetch(standIn.baseAddress() + picture);
    QVERIFY2(body.failure.isEmpty(), qPrintable(body.failure));
    QVERIFY(QImage::fromData(body.bytes).width() > 0);
    QTRY_VERIFY(!journal.isEmpty());
    QVERIFY2(journal.first().first().toString().contains(QLatin1String("ok GET /otsweb/passCode")),
             qPrintable(journal.first().first().toString()));

    // Started again (a rehearsal's options), it keeps its port: the window's address holds.
    const quint16 port = standIn.port();
    QVERIFY(standIn.start({QStringLiteral("--busy-rate"), QStringLiteral("0")}));
    QCOMPARE(standIn.port(), port);
    body = fetch(standIn.baseAddress() + picture);
    QVERIFY2(body.failure.isEmpty(), qPrintable(body.failure));

    standIn.stop();
    QVERIFY(!standIn.running());
    body = fetch(standIn.baseAddress() + picture);
    QVERIFY(!body.failure.isEmpty());
}

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
