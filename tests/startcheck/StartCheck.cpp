// A Qt generic plugin, loaded into the real, installed program only by the install check
// (QT_QPA_GENERIC_PLUGINS=zembritstartcheck, QT_PLUGIN_PATH naming this plugin's folder). Once the
// program's first event loop runs, it reports the message boxes on screen and how many stations
// the departure list holds, then ends the process: 0 when the window started with its stations
// and no notice, 1 otherwise (see awaitCaptcha for one step further). The program itself has no
// check mode and reads no setting for it; the plugin is never installed.
#include <QApplication>
#include <QComboBox>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// With ZEMBRIT_STARTCHECK_CAPTCHA set (read by this plugin only), the started window also asks
// its service for the sign-in captcha picture, as a click on the empty box does: the installed
// program then reached the service over HTTPS with the certificates it was installed with.
void awaitCaptcha(QLabel* picture, int triesLeft) {
    const QPixmap shown = picture->pixmap();
    if (shown.isNull() && triesLeft > 0) {
        QTimer::singleShot(100, [picture, triesLeft] { awaitCaptcha(picture, triesLeft - 1); });
        return;
    }
    const QWidget* window = picture->window();
    const auto* state = window->findChild<QLabel*>(QStringLiteral("SB_Panel2"));
    if (shown.isNull())
        std::printf("startcheck: no captcha picture (%s)\n",
                    state ? state->text().toUtf8().constData() : "");
    else
        std::printf("startcheck: captcha picture %dx%d\n", shown.width(), shown.height());
    std::fflush(stdout);
    std::_Exit(shown.isNull() ? 1 : 0);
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
    if (started && picture && qEnvironmentVariableIsSet("ZEMBRIT_STARTCHECK_CAPTCHA")) {
        QMetaObject::invokeMethod(picture, "clicked");
        awaitCaptcha(picture, 600);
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
