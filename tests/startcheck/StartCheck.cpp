// A Qt generic plugin, loaded into the real, installed program only by the install check
// (QT_QPA_GENERIC_PLUGINS=zembritstartcheck, QT_PLUGIN_PATH naming this plugin's folder). Once the
// program's first event loop runs, it reports the message boxes on screen and how many stations
// the departure list holds, then ends the process: 0 when the window started with its stations
// and no notice, 1 otherwise (see awaitCaptcha for one step further). The program itself has no
// check mode and reads no setting for it; the plugin is never installed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// With ZEMBRIT_STARTCHECK_CAPTCHA set (read by this plugin only), the started window also asks
// its service for the sign-in captcha picture, as a click on the empty box does. "picture": the
// picture must come (the installed program reached the service over HTTPS with the certificates
// it was installed with). "log": the service's answer is one the program refuses and logs; the
// report names the folder the log went to.
void awaitCaptcha(QLabel* picture, int triesLeft) {
    const QPixmap shown = picture->pixmap();
    if (shown.isNull() && triesLeft > 0) {
        QTimer::singleShot(100, [picture, triesLeft] { awaitCaptcha(picture, triesLeft - 1); });
        return;
    }
    if (shown.isNull())
        std::printf("startcheck: no captcha picture\n");
    else
        std::printf("startcheck: captcha picture %dx%d\n", shown.width(), shown.height());
    std::fflush(stdout);
    std::_Exit(shown.isNull() ? 1 : 0);
}

void awaitLog(int triesLeft) {
    const QStringList folders = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/log"),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/log")};
    for (const QString& folder : folders) {
        if (!QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty()) {
            std::printf("startcheck: log in %s\n", QFile::encodeName(folder).constData());
            std::fflush(stdout);
            std::_Exit(0);
        }
    }
    if (triesLeft > 0) {
        QTimer::singleShot(100, [triesLeft] { awaitLog(triesLeft - 1); });
        return;
    }
    std::printf("startcheck: no log written\n");
    std::fflush(stdout);
    std::_Exit(1);
}

void report(int triesLeft) {
    QStringList notices;
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            notices << box->text();
        if (widget->objectName() == QLatin1StringView("frmMain"))
            window = widget;
    }
    if (notices.isEmpty() && !(window && window->isVisible()) && triesLeft > 0) {
        QTimer::singleShot(100, [triesLeft] { report(triesLeft - 1); });
        return;
    }
    const auto* stations =
        window ? window->findChild<QComboBox*>(QStringLiteral("cmbFrom")) : nullptr;
    const int count = stations ? stations->count() : 0;
    for (const QString& notice : std::as_const(notices))
        std::printf("startcheck: notice: %s\n", notice.trimmed().toUtf8().constData());
    std::printf("startcheck: window %s, stations: %d\n", window ? "built" : "missing", count);
    std::fflush(stdout);
    const bool started = notices.isEmpty() && count > 0;
    auto* picture = window ? window->findChild<QLabel*>(QStringLiteral("picRandCode")) : nullptr;
    const QString captcha = qEnvironmentVariable("ZEMBRIT_STARTCHECK_CAPTCHA");
    if (started && picture && !captcha.isEmpty()) {
        QMetaObject::invokeMethod(picture, "clicked");
        if (captcha == QLatin1String("log"))
            awaitLog(300);
        else
            awaitCaptcha(picture, 300);
        return;
    }
    // The window may be inside a modal box's loop; nothing is left to save.
    std::_Exit(started ? 0 : 1);
}
} // namespace

class StartCheck : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StartCheck.json")
  public:
    QObject* create(const QString&, const QString&) override {
        QTimer::singleShot(0, [] { report(100); });
        return new QObject;
    }
};

#include "StartCheck.moc"
