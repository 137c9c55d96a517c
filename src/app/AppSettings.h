#pragma once

#include <QString>

// Everything the window needs from outside; filled by main() from the build settings.
struct AppSettings {
    QString baseAddress;   // service base address, no trailing slash
    QString programFolder; // folder holding station_name.txt and log/
    QString extraCaFile;   // PEM certificates trusted besides the system's; empty for none
};
