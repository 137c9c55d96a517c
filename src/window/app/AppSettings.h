#pragma once

#include <QString>
#include <QStringList>

class LocalStandIn;

// Everything the window needs from outside; filled by main() from the build settings.
struct AppSettings {
    QString baseAddress;   // service base address, no trailing slash
    QString programFolder; // folder holding station_name.txt and log/
    QString extraCaFile;   // PEM certificates trusted besides the system's; empty for none
    // Where the remembered choices (settings.ini) and the travellers file live, held by one window
    // at a time; empty: no choice is remembered and the travellers file stays in the per-user
    // configuration folder (test windows start as a first run).
    QString choiceFolder;
    // The program's own stand-in, started for this window while the service address is a
    // loopback one; null otherwise. The window may start it again for a rehearsal.
    LocalStandIn* ownStandIn = nullptr;
    // What the installation's settings had to say, shown once the window is up.
    QStringList startNotices;
};
