// The build's throw-away CA: its private key is gone once the certificate step ends, however it
// ends. A stand-in for openssl writes a key wherever it is asked to and notes where; the step is
// then let finish, made to fail, or interrupted while the CA key exists.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const char* const kFakeOpenssl = R"(#!/bin/sh
keyout=""
out=""
while [ $# -gt 0 ]; do
    case "$1" in
    -keyout) keyout="$2"; shift ;;
    -out) out="$2"; shift ;;
    esac
    shift
done
if [ -n "$keyout" ]; then
    echo "-----BEGIN PRIVATE KEY-----" > "$keyout"
    echo "$keyout" >> "$FAKE_LOG"
fi
[ -n "$out" ] && echo "-----BEGIN CERTIFICATE-----" > "$out"
case "$FAKE_MODE" in
fail) exit 1 ;;
hang) if [ -n "$keyout" ]; then touch "$FAKE_LOG.ready"; sleep 30; fi ;;
esac
exit 0
)";
} // namespace

class CertsTest : public QObject {
    Q_OBJECT
  private slots:
    void caKeyNeverOutlivesTheStep_data();
    void caKeyNeverOutlivesTheStep();
};

void CertsTest::caKeyNeverOutlivesTheStep_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::newRow("finishes") << "ok" << 0;
    QTest::newRow("openssl fails") << "fail" << 0;
    QTest::newRow("interrupted (SIGINT)") << "hang" << int(SIGINT);
    QTest::newRow("terminated (SIGTERM)") << "hang" << int(SIGTERM);
    QTest::newRow("hung up (SIGHUP)") << "hang" << int(SIGHUP);
}

void CertsTest::caKeyNeverOutlivesTheStep() {
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("openssl"));
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(kFakeOpenssl);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString log = dir.filePath(QStringLiteral("keys.txt"));
    const QString out = dir.filePath(QStringLiteral("certs"));

    QProcess step;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FAKE_LOG"), log);
    env.insert(QStringLiteral("FAKE_MODE"), mode);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    step.setProcessEnvironment(env);
    const QString sim = QStringLiteral(ZEMBRIT_SOURCE_DIR) + QStringLiteral("/sim/");
    // The build's own command line for the step.
    step.start(QStringLiteral("sh"),
               {sim + QStringLiteral("make_certs.sh"), QStringLiteral(ZEMBRIT_CMAKE), fake, out,
                sim + QStringLiteral("make_certs.cmake")});
    QVERIFY(step.waitForStarted());
    if (signal != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + QStringLiteral(".ready")), 20000);
        QVERIFY(::kill(pid_t(step.processId()), signal) == 0);
    }
    QVERIFY(step.waitForFinished(20000));
    if (mode == QLatin1String("ok"))
        QCOMPARE(step.exitCode(), 0);
    else
        QVERIFY(step.exitStatus() != QProcess::NormalExit || step.exitCode() != 0);

    QFile keys(log);
    QVERIFY(keys.open(QIODevice::ReadOnly));
    int caKeys = 0;
    for (const QByteArray& line : keys.readAll().split('\n')) {
        if (!line.endsWith("/ca.key"))
            continue;
        ++caKeys;
        QVERIFY2(!QFile::exists(QString::fromLocal8Bit(line)), line.constData());
    }
    QCOMPARE(caKeys, 1);
    // Nothing else in the folders that looks like the CA's key either.
    QDirIterator all(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        QVERIFY2(!path.endsWith(QLatin1String("/ca.key")), qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(CertsTest)
#include "tst_certs.moc"
