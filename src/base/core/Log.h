#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// The daily log file in <folder>/log/yyyy_MM_dd.txt. Never fails towards the caller.
void SetLogFolder(const QString& programFolder);
// Who tells the user, once per run, that the log cannot be written (the window); given the path.
void SetLogFailureTeller(std::function<void(const QString& path)> tell);
QString LogFolder();
QString LogFilePath(); // today's file

void WriteLog(const QString& label, const QString& description);
void WriteLog(const QString& label, const QString& description, const QVariant& extra);

// The text of one entry, without the CR LF line ends joined in; exposed for tests.
QString FormatLogEntry(const QString& time, const QString& label, const QString& description,
                       const QVariant* extra);
