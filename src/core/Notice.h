#pragma once

#include <QString>

class QWidget;

// The notice box: the text followed by ten blanks, information icon, title "提示信息".
void ShowNotice(QWidget* parent, const QString& text);

// The few places that use their own box with the title "提示".
void ShowHint(QWidget* parent, const QString& text);
