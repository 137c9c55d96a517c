// The program on its own: its stand-in started for the window, the installation's words shown,
// and a service whose certificate is not trusted named as such wherever it is met.
#include "SimServer.h"
#include "base/install/LocalStandIn.h"
#include "base/install/StandInCerts.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace testsupport;

namespace {
template <typename T> T* find(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control named %s", name);
    return widget;
}

QString panel2(QWidget& window) {
    return find<QLabel>(window, "SB_Panel2")->text();
}
} // namespace

class StandaloneTest : public QObject {
    Q_OBJECT
  private slots:
    void untrustedServiceSaysSo_data();
    void untrustedServiceSaysSo();
    void windowOnItsOwnStandIn();
    void installationWordsShown();
};

void StandaloneTest::untrustedServiceSaysSo_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("logLabel");
    QTest::newRow("the sign-in captcha picture")
        << "picture"
        << "验证码图片：服务的证书或加密连接未通过检查，已中止。"
        << "登陆验证码";
    QTest::newRow("the train list")
        << "list"
        << "与主机通讯时出现了错误：服务的证书或加密连接未通过检查，已中止。"
        << "加密连接";
}

void StandaloneTest::untrustedServiceSaysSo() {
    QFETCH(QString, step);
    QFETCH(QString, panel);
    QFETCH(QString, logLabel);
    // A stand-in whose certificate no authority the window trusts has signed.
    zsim::Server server(certDir() + QStringLiteral("/selfsigned.pem"),
                        certDir() + QStringLiteral("/selfsigned.key"));
    QVERIFY(server.listen(0));
    ProgramFolder folder;
    ModalWatcher modals;
    AppSettings settings;
    settings.baseAddress = server.baseAddress();
    settings.programFolder = folder.path();
    settings.extraCaFile = certDir() + QStringLiteral("/ca.pem");
    frmMain window(settings);
    window.show();
    QVERIFY(SettlingApplication::settle());
    if (step == QLatin1String("picture")) {
        QTest::mouseClick(find<QLabel>(window, "picRandCode"), Qt::LeftButton);
        QVERIFY(SettlingApplication::settle());
        QVERIFY(find<QLabel>(window, "picRandCode")->pixmap().isNull());
    } else {
        auto* from = find<QComboBox>(window, "cmbFrom");
        auto* to = find<QComboBox>(window, "cmbTo");
        from->setCurrentIndex(from->findText(kFrom));
        to->setCurrentIndex(to->findText(kTo));
        QTest::mouseClick(find<QPushButton>(window, "cmdQueryCheCi"), Qt::LeftButton);
        QVERIFY(SettlingApplication::settle());
    }
    QTRY_COMPARE(panel2(window), panel);
    const QStringList entries = folder.logEntries(logLabel);
    QCOMPARE(entries.size(), 1);
    // The log keeps what Qt said of the handshake.
    QVERIFY2(entries.first().contains(QStringLiteral("服务的证书或加密连接未通过检查")),
             qPrintable(entries.first()));
    // The service saw no request: the handshake ended it.
    QCOMPARE(server.journalTimesMs().size(), 0);
}

void StandaloneTest::windowOnItsOwnStandIn() {
    QTemporaryDir data;
    const StandInCerts certs = EnsureStandInCerts(data.filePath(QStringLiteral("stand-in")));
    QVERIFY2(certs.ok(), qPrintable(certs.failure));
    LocalStandIn standIn(QStringLiteral(ZEMBRIT_SIM_PROGRAM), certs);
    QVERIFY2(standIn.start({QStringLiteral("--captcha"), QStringLiteral("AB3D")}),
             qPrintable(standIn.failure()));
    ProgramFolder folder;
    ModalWatcher modals;
    AppSettings settings;
    settings.baseAddress = standIn.baseAddress();
    settings.programFolder = folder.path();
    settings.extraCaFile = standIn.caFile();
    settings.ownStandIn = &standIn;
    frmMain window(settings);
    window.show();
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Zembrit订票 — 本程序自带的模拟服务 127.0.0.1:%1").arg(standIn.port()));
    // Signed in over HTTPS, trusting nothing but the certificate made for this user.
    QTest::mouseClick(find<QLabel>(window, "picRandCode"), Qt::LeftButton);
    QVERIFY(SettlingApplication::settle());
    QTRY_VERIFY(!find<QLabel>(window, "picRandCode")->pixmap().isNull());
    QTest::keyClicks(find<QLineEdit>(window, "txtUID"), QStringLiteral("demo"));
    QTest::keyClicks(find<QLineEdit>(window, "txtPWD"), QStringLiteral("demo1234"));
    QTest::keyClicks(find<QLineEdit>(window, "txtRandCode"), QStringLiteral("AB3D"));
    QTest::mouseClick(find<QPushButton>(window, "cmdLogin"), Qt::LeftButton);
    QVERIFY(SettlingApplication::settle());
    QTRY_COMPARE(find<QLabel>(window, "SB_Panel1")->text(), QStringLiteral("登陆成功！"));
    QVERIFY(modals.seen.isEmpty());
}

void StandaloneTest::installationWordsShown() {
    ProgramFolder folder;
    ModalWatcher modals;
    AppSettings settings;
    settings.baseAddress = QStringLiteral("https://127.0.0.1:9");
    settings.programFolder = folder.path();
    const QString word = QStringLiteral(
        "服务设置文件 /etc/zembrit/service.conf 第 2 行有未知的名称（只认 address 和 ca），"
        "已改用内置的服务地址 https://127.0.0.1:9。");
    settings.startNotices << word;
    frmMain window(settings);
    window.show();
    QTRY_VERIFY(!modals.texts().isEmpty());
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(modals.texts().size(), 1);
    // The box pads its text to a readable width.
    QCOMPARE(modals.texts().first().trimmed(), word);
    // The loopback address without a stand-in of the program's own: said as before.
    QCOMPARE(window.windowTitle(), QStringLiteral("Zembrit订票 — 本地模拟服务 127.0.0.1:9"));
}

ZEMBRIT_TEST_MAIN(StandaloneTest)
#include "tst_standalone.moc"
