#pragma once

#include <QString>

#include <QCoroTask>

// Opens `address` in the desktop's browser through the opener program, the address its one
// argument (never through a shell). True once the opener ended well, or still runs after a
// few seconds (a browser started in front of it); false when it could not start or failed.
QCoro::Task<bool> OpenInBrowser(QString address);

// Tests run a program of their own instead of the desktop's opener.
void SetBrowserProgramForTests(const QString& program);
