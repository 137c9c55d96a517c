/*
 * Builds a message box with selectable text and opens it without blocking; since closing deletes
 * the box, the returned pointer must not be used after that.
 */
#include "window/ui/CopyableNotice.h"

#include <QMessageBox>

QMessageBox* ShowCopyableNotice(QWidget* parent, const QString& text, const QString& address) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示信息"),
                                text + QLatin1Char('\n') + address, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
    return box;
}
