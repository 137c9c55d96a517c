#pragma once

class QWidget;

// Qt's own dialogs, buttons and calendar in Simplified Chinese, whatever the system's locale:
// Qt's translation is installed once per run, and the window and everything it opens take the
// zh_CN locale. Chinese text is drawn with the Simplified Chinese glyph forms.
void UseChinese(QWidget* window);

// Installs Qt's Chinese translation into the running application, once; false when it is missing.
bool InstallQtChinese();
