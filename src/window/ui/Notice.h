#pragma once

#include <QString>

#include <QCoroTask>

class QMessageBox;
class QWidget;

// The notice box: the text followed by ten blanks, information icon, title "提示信息". Opens
// modal and returns at once; the box deletes itself when it closes.
QMessageBox* ShowNotice(QWidget* parent, const QString& text);

// The few places that use their own box with the title "提示".
QMessageBox* ShowHint(QWidget* parent, const QString& text);

// Awaits the box's closing and gives the button that closed it (0 when there is no box).
QCoro::Task<int> Closed(QMessageBox* box);

// Failures to write the log are told in a notice over the active window.
void TellLogFailuresInNotices();
