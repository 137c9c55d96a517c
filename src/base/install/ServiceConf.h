#pragma once

#include <QString>

#include <sys/types.h>

// Where the program finds its service: an installation setting, a file the administrator owns.
//
//     # 服务地址与它的证书（证书可不填：只信任系统的证书）
//     address = https://tickets.example.invalid
//     ca = /etc/zembrit/service-ca.pem
//
// Blank lines and lines starting with "#" are skipped; each key at most once; `address` is an
// https address with no path; `ca`, when given, an absolute path. The file is taken only when it
// is a regular file owned by `owner` (root) that nobody else may write; otherwise the built-in
// address stands and `word` says why.
struct ServiceSetting {
    QString address; // no trailing slash
    QString caFile;  // empty: the system's trust alone
    QString word;    // a notice for the traveller; empty when all is well (a missing file too)
};

ServiceSetting ReadServiceConf(const QString& path, uid_t owner, const ServiceSetting& builtIn);

// A loopback host (127.0.0.0/8, ::1, localhost): the program's own stand-in.
bool IsLocalAddress(const QString& address);
