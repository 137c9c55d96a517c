#pragma once

#include "base/booking/Passenger.h"

#include <QDate>
#include <QList>
#include <QString>

// The travellers one adds, kept between runs in one private file of the per-user configuration
// folder: the folder 0700, the file 0600, written whole to a temporary file and renamed over
// the old one. Only names, papers (kind and number), fares and mobile numbers are kept; a file
// written before papers and fares were kept reads as adults on second-generation identity cards.
// Neither the file nor its folder is followed when it is a symbolic link (see PrivateFiles.h).

// travellers.json in the per-user configuration folder.
QString TravellerFilePath();

struct TravellerLoad {
    QList<Passenger> travellers;
    bool damaged = false;
    QString setAsidePath;    // where a damaged file was moved; empty when it could not be moved
    bool notRegular = false; // a link, FIFO or device stood in the file's place
};

// No file reads as no travellers. A file that cannot be read whole as a list of valid,
// distinct travellers is damaged: it is moved aside (never emptied) and nothing is loaded. A
// link, a FIFO or a device in the file's place is moved aside unopened, as damaged.
TravellerLoad LoadTravellers(const QString& path, const QDate& today);

// Writes the list whole; false (and the reason in `error`) when the file cannot be written.
bool SaveTravellers(const QString& path, const QList<Passenger>& travellers, QString* error);
