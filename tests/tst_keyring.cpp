// 记住密码 through the window: the password kept in a real Secret Service (gnome-keyring,
// unlocked with a test password) and filled at the next start, removed when unticked; without
// a Secret Service on the bus the window says so once and keeps nothing. Never in a file.
//
// Run by tests/keyring-session.sh, which starts each case inside a D-Bus session of its own and
// sets ZEMBRIT_TEST_KEYRING to "present", "locked" or "absent"; run alone, the cases are skipped.
#include "SimServer.h"
#include "support/TestSupport.h"
#include "window/app/ChoiceSettings.h"
#include "window/app/PasswordKeeper.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace testsupport;

namespace {
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo1234");

bool secretServiceOnBus() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kSecretService).value();
}

// Every file under the folders, with each form the password could take in it.
QStringList filesHolding(const QStringList& folders, const QString& secret) {
    const QList<QByteArray> forms = {
        secret.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2),
        secret.toUtf8().toBase64(QByteArray::OmitTrailingEquals),
        secret.toUtf8().toHex(),
    };
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (const QByteArray& form : forms) {
                if (bytes.contains(form))
                    found << path;
            }
        }
    }
    return found;
}

PasswordKeeper::Answer readKept(const QString& account) {
    PasswordKeeper keeper;
    return QCoro::waitFor(keeper.Read(account));
}

QCheckBox* rememberBox(const Flow& flow) {
    return flow.find<QCheckBox>("chkRememberPassword");
}

// A click on the box's square, as the user makes it.
void clickRemember(const Flow& flow) {
    QCheckBox* box = rememberBox(flow);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, square.center());
}
} // namespace

class KeyringTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void keptInKeyringAndFilledAtStart();
    void noKeyringToldOnceNothingKept();
    void noKeyringAtStartUp();

  private:
    QStringList folders(const Flow& flow) const;
    QString m_mode;
};

void KeyringTest::initTestCase() {
    m_mode = qEnvironmentVariable("ZEMBRIT_TEST_KEYRING");
    if (m_mode != QLatin1String("present") && m_mode != QLatin1String("locked") &&
        m_mode != QLatin1String("absent"))
        QSKIP("run by tests/keyring-session.sh, inside a D-Bus session of its own");
    // The script gives this run folders of its own; nothing here may touch the user's.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"})
        QVERIFY2(qEnvironmentVariable(name).startsWith(QDir::tempPath()), name);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    if (m_mode != QLatin1String("absent")) {
        // The daemon registers once it has started.
        QTRY_VERIFY_WITH_TIMEOUT(secretServiceOnBus(), 20000);
    } else {
        QVERIFY(!secretServiceOnBus());
    }
}

QStringList KeyringTest::folders(const Flow& flow) const {
    return {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
            qEnvironmentVariable("HOME"), const_cast<Flow&>(flow).folder().path()};
}

void KeyringTest::keptInKeyringAndFilledAtStart() {
    if (m_mode != QLatin1String("present"))
        QSKIP("needs the Secret Service");
    QDir(ChoiceFolder()).removeRecursively();
    {
        Flow first(true, ChoiceFolder());
        // Ticked before anything is typed: nothing to keep yet; the password that signs in is.
        clickRemember(first);
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(readKept(kUser).outcome, PasswordKeeper::Outcome::NotFound);
        first.signIn(kUser, kPassword);
        QCOMPARE(first.panel(1), QStringLiteral("登陆成功！"));
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(first.modals().texts(), QStringList());
        const PasswordKeeper::Answer kept = readKept(kUser);
        QCOMPARE(kept.outcome, PasswordKeeper::Outcome::Done);
        QCOMPARE(kept.password, kPassword);
        QCOMPARE(filesHolding(folders(first), kPassword), QStringList());
    }
    {
        Flow second(true, ChoiceFolder());
        // Filled from the keyring at start, with the remembered account.
        QTRY_COMPARE(second.find<QLineEdit>("txtPWD")->text(), kPassword);
        QCOMPARE(second.find<QLineEdit>("txtUID")->text(), kUser);
        QVERIFY(rememberBox(second)->isChecked());
        QCOMPARE(second.modals().texts(), QStringList());
        // It signs in as typed.
        QTest::mouseClick(second.find<QLabel>("picRandCode"), Qt::LeftButton);
        second.type("txtRandCode", second.server().currentLoginCaptcha());
        second.click("cmdLogin");
        QCOMPARE(second.panel(1), QStringLiteral("登陆成功！"));
        // Unticked: removed from the keyring.
        clickRemember(second);
        QVERIFY(!rememberBox(second)->isChecked());
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(readKept(kUser).outcome, PasswordKeeper::Outcome::NotFound);
        QCOMPARE(filesHolding(folders(second), kPassword), QStringList());
    }
    Flow third(true, ChoiceFolder());
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(third.find<QLineEdit>("txtUID")->text(), kUser);
    QCOMPARE(third.find<QLineEdit>("txtPWD")->text(), QString());
    QVERIFY(!rememberBox(third)->isChecked());
    QCOMPARE(third.modals().texts(), QStringList());
}

// Without a Secret Service, or with one whose keyring stays locked (no prompt can be shown).
void KeyringTest::noKeyringToldOnceNothingKept() {
    if (m_mode == QLatin1String("present"))
        QSKIP("needs a bus without a usable Secret Service");
    QDir(ChoiceFolder()).removeRecursively();
    {
        Flow flow(true, ChoiceFolder());
        flow.type("txtUID", kUser);
        flow.type("txtPWD", kPassword);
        clickRemember(flow);
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(flow.modals().texts().size(), 1);
        QVERIFY2(flow.modals().texts().first().startsWith(QStringLiteral("无法使用系统密钥环")),
                 qPrintable(flow.modals().texts().first()));
        // Nothing pretends to be kept.
        QVERIFY(!rememberBox(flow)->isChecked());
        // Asked again, and a sign-in with the box ticked: no second notice.
        clickRemember(flow);
        QVERIFY(SettlingApplication::settle());
        clickRemember(flow);
        flow.signIn(kUser, kPassword);
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
        QCOMPARE(flow.modals().texts().size(), 1);
        QVERIFY(!rememberBox(flow)->isChecked());
        QCOMPARE(filesHolding(folders(flow), kPassword), QStringList());
    }
    Flow again(true, ChoiceFolder());
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(again.find<QLineEdit>("txtPWD")->text(), QString());
    QVERIFY(!rememberBox(again)->isChecked());
    QCOMPARE(again.modals().texts(), QStringList());
    QCOMPARE(filesHolding(folders(again), kPassword), QStringList());
}

void KeyringTest::noKeyringAtStartUp() {
    if (m_mode != QLatin1String("absent"))
        QSKIP("needs a bus without a Secret Service");
    QDir(ChoiceFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(ChoiceFolder()));
    {
        QSettings kept(ChoiceFolder() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        kept.setValue(QStringLiteral("account/name"), kUser);
        kept.setValue(QStringLiteral("account/rememberPassword"), true);
    }
    Flow flow(true, ChoiceFolder());
    QVERIFY(SettlingApplication::settle());
    QTRY_COMPARE(flow.modals().texts().size(), 1);
    QVERIFY2(flow.modals().texts().first().startsWith(QStringLiteral("无法使用系统密钥环")),
             qPrintable(flow.modals().texts().first()));
    QCOMPARE(flow.find<QLineEdit>("txtUID")->text(), kUser);
    QCOMPARE(flow.find<QLineEdit>("txtPWD")->text(), QString());
    QVERIFY(!rememberBox(flow)->isChecked());
}

ZEMBRIT_TEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
