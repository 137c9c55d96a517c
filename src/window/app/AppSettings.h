#pragma once

#include <QString>

// Everything the window needs from outside; filled by main() from the build settings.
struct AppSettings {
    QString baseAddress;   // service base address, no trailing slash
    QString programFolder; // folder holding station_name.txt and log/
    QString extraCaFile;   // PEM certificates trusted besides the system's; empty for none
    // Where the remembered choices (settings.ini) and the travellers file live, held by one window
    // at a time; empty: no choice is remembered and the travellers file stays in the per-user
    // configuration folder (test windows start as a first run).
    QString choiceFolder;
};
