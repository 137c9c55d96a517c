#include "app/AppSettings.h"
#include "app/ChoiceSettings.h"
#include "app/frmMain.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppSettings settings;
    settings.baseAddress = QStringLiteral(ZEMBRIT_SERVICE_BASE_URL);
    settings.programFolder = QCoreApplication::applicationDirPath();
    // A relative name is a file of the program folder, wherever the folder was installed.
    const QString extraCaFile = QStringLiteral(ZEMBRIT_EXTRA_CA_FILE);
    if (!extraCaFile.isEmpty())
        settings.extraCaFile = QDir(settings.programFolder).filePath(extraCaFile);
    settings.choiceFolder = ChoiceFolder();
    frmMain window(settings);
    window.show();
    return app.exec();
}
