#include "window/ui/BrowserOpener.h"

#include "base/core/Awaiting.h"
#include "base/core/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {
QString& browserProgram() {
    static QString program = QStringLiteral("xdg-open");
    return program;
}

// An opener still running this long has started a browser and waits for it.
constexpr int kOpenerWaitSeconds = 5;
} // namespace

void SetBrowserProgramForTests(const QString& program) {
    browserProgram() = program.isEmpty() ? QStringLiteral("xdg-open") : program;
}

QCoro::Task<bool> OpenInBrowser(QString address) {
    // Owned by the application: an opener that waits for its browser outlives the step.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(browserProgram());
    opener->setArguments({address});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    struct Ending {
        bool ended = false;
        bool opened = false;
    };
    const auto ending = std::make_shared<Ending>();
    // Fires at the opener's end, or once it ran long enough to be waiting for its browser.
    auto* settled = new QTimer(opener);
    settled->setSingleShot(true);
    QObject::connect(opener, &QProcess::finished, settled,
                     [ending, settled](int code, QProcess::ExitStatus status) {
                         *ending = {true, status == QProcess::NormalExit && code == 0};
                         settled->start(0);
                     });
    QObject::connect(opener, &QProcess::errorOccurred, settled,
                     [ending, settled](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         *ending = {true, false};
                         settled->start(0);
                     });
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    settled->start(int(kOpenerWaitSeconds * SecondMs(Waits::Confirmation)));
    const QPointer<QProcess> alive(opener);
    opener->start();
    co_await Emitted(settled, &QTimer::timeout);
    if (ending->ended && alive && opener->state() == QProcess::NotRunning)
        opener->deleteLater();
    co_return ending->ended ? ending->opened : bool(alive);
}
