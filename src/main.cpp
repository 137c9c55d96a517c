#include "base/core/PrivateMemory.h"
#include "base/install/LocalStandIn.h"
#include "base/install/ServiceConf.h"
#include "window/app/AppSettings.h"
#include "window/app/Chinese.h"
#include "window/app/ChoiceSettings.h"
#include "window/app/frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {
// --help and --version, the only options; everything else the program needs is built in.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("火车票订票客户端：登陆网站，查询车次与余票，为最多五位乘车人订票。"));
    parser.addHelpOption();
    parser.addVersionOption();
}

// The installation's setting over the build's; while it names a loopback address and the
// stand-in lies beside the program, that stand-in is started for this user and the window talks to
// it. A build folder has none beside the program: there the address is used as it stands.
std::unique_ptr<LocalStandIn> applyServiceSetting(AppSettings& settings) {
    ServiceSetting builtIn{settings.baseAddress, settings.extraCaFile, QString()};
    const ServiceSetting chosen = ReadServiceConf(QStringLiteral(ZEMBRIT_SERVICE_CONF), 0, builtIn);
    settings.baseAddress = chosen.address;
    settings.extraCaFile = chosen.caFile;
    if (!chosen.word.isEmpty())
        settings.startNotices << chosen.word;
    const QString program = QDir(settings.programFolder).filePath(QStringLiteral("zembrit-sim"));
    if (!IsLocalAddress(settings.baseAddress) || !QFileInfo(program).isExecutable())
        return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/stand-in");
    const StandInCerts certs = EnsureStandInCerts(folder);
    if (!certs.ok()) {
        settings.startNotices
            << QStringLiteral("本程序自带的模拟服务未能启动：%1。").arg(certs.failure);
        return {};
    }
    auto standIn = std::make_unique<LocalStandIn>(program, certs);
    if (!standIn->start({})) {
        settings.startNotices
            << QStringLiteral("本程序自带的模拟服务未能启动：%1。").arg(standIn->failure());
        return {};
    }
    settings.baseAddress = standIn->baseAddress();
    settings.extraCaFile = standIn->caFile();
    settings.ownStandIn = standIn.get();
    return standIn;
}

void setNames() {
    QCoreApplication::setApplicationName(QStringLiteral("zembrit"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEMBRIT_VERSION));
}
} // namespace

int main(int argc, char* argv[]) {
    KeepMemoryPrivate();
    {
        // Help and version are answered without a display, as on a terminal with none. Qt's own
        // window options (-platform, -style…) are not known here; the window's application takes
        // them off before the options are checked for good below.
        QCoreApplication early(argc, argv);
        setNames();
        InstallQtChinese();
        QCommandLineParser parser;
        describe(parser);
        // Unknown options wait for the second reading.
        (void)parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }
    QApplication app(argc, argv);
    setNames();
    InstallQtChinese();
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(QStringLiteral("%1：不接受参数“%2”，请用 --help 查看用法。")
                                        .arg(QCoreApplication::applicationName(),
                                             parser.positionalArguments().first())));
        return 1;
    }
    AppSettings settings;
    settings.baseAddress = QStringLiteral(ZEMBRIT_SERVICE_BASE_URL);
    settings.programFolder = QCoreApplication::applicationDirPath();
    // A relative name is a file of the program folder, wherever the folder was installed.
    const QString extraCaFile = QStringLiteral(ZEMBRIT_EXTRA_CA_FILE);
    if (!extraCaFile.isEmpty())
        settings.extraCaFile = QDir(settings.programFolder).filePath(extraCaFile);
    settings.choiceFolder = ChoiceFolder();
    // Declared before the window, so that it ends after it.
    const std::unique_ptr<LocalStandIn> standIn = applyServiceSetting(settings);
    frmMain window(settings);
    window.show();
    return app.exec();
}
