#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The notice box with an address the user must copy: the text, then the address on a line of
// its own, shown as plain text that can be selected with the mouse or the keyboard. Opens modal
// and returns at once.
QMessageBox* ShowCopyableNotice(QWidget* parent, const QString& text, const QString& address);
