#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The traveller's own files (choices, travellers) in one private folder of the per-user
// configuration. Neither the folder nor a file in it is ever followed when it is a symbolic link,
// and nothing but a regular file is ever opened there: a FIFO would block the start-up, a link
// would carry the identity numbers wherever it points.

struct PrivateFolder {
    bool usable = false;
    QStringList setAside; // what stood in the way and was moved, each as "from → to"
    QString problem;      // why the folder cannot be used
};

// Makes `folder` (0700) when it is missing; a link, a FIFO or any other non-folder in its place
// is renamed aside (never followed) and a folder made instead. A folder of another user is not
// used. The folders above it are taken as they are.
PrivateFolder PreparePrivateFolder(const QString& folder);

// When `path` is something other than a regular file (a link, a FIFO, a device, a socket, a
// folder), renames it aside, without opening it, to "<path>.set-aside-<time>" and returns that
// name; `failed` tells a rename that did not succeed. Empty: nothing was in the way.
QString SetAsideUnlessRegular(const QString& path, bool* failed = nullptr);

enum class PrivateRead { Missing, Read, TooLong, NotRegular, Failed };
// Reads a regular file of at most `maxBytes`, never through a link and never blocking on a
// FIFO.
PrivateRead ReadPrivateFile(const QString& path, qint64 maxBytes, QByteArray* bytes);

// Writes `bytes` whole to a new 0600 file beside `path`, then renames it over `path`. A link at
// `path` is replaced, never written through; the folder is opened without following a link.
bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* error);

// "<path>.<what>-<yyyyMMdd-hhmmss-zzz>", a name beside `path` that is free.
QString AsideName(const QString& path, const QString& what);
