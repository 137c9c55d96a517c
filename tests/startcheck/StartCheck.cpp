// A Qt generic plugin, loaded into the real, installed program only by the install check
// (QT_QPA_GENERIC_PLUGINS=zembritstartcheck, QT_PLUGIN_PATH naming this plugin's folder). Once the
// program's first event loop runs, it reports the message boxes on screen and how many stations
// the departure list holds, then ends the process: 0 when the window started with its stations
// and no notice, 1 otherwise. The program itself has no check mode and reads no setting for it;
// the plugin is never installed.
#include <QApplication>
#include <QComboBox>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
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
    // The window may be inside a modal box's loop; nothing is left to save.
    std::_Exit(notices.isEmpty() && count > 0 ? 0 : 1);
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
