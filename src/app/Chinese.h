#pragma once

class QWidget;

// Qt's own dialogs, buttons and calendar in Simplified Chinese, whatever the system's locale:
// Qt's translation is installed once per run, and the window and everything it opens take the
// zh_CN locale.
void UseChinese(QWidget* window);
