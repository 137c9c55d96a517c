#pragma once

#include <QString>

// The certificates of the program's own stand-in, made for this user at its first start and kept
// in `folder` (0700): a CA that may vouch only for loopback names (127.0.0.0/8 and localhost, as
// X.509 name constraints), its private key (0600, never packaged), and a server certificate for
// 127.0.0.1 and localhost with its key (0600). Made again when one is missing or unreadable.
struct StandInCerts {
    QString caPem, serverPem, serverKey;
    QString failure; // empty when the three files are ready
    bool ok() const { return failure.isEmpty(); }
};

StandInCerts EnsureStandInCerts(const QString& folder);
