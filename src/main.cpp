#include "app/AppSettings.h"
#include "app/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppSettings settings;
    settings.baseAddress = QStringLiteral(ZEMBRIT_SERVICE_BASE_URL);
    settings.programFolder = QCoreApplication::applicationDirPath();
    settings.extraCaFile = QStringLiteral(ZEMBRIT_EXTRA_CA_FILE);
    frmMain window(settings);
    window.show();
    return app.exec();
}
