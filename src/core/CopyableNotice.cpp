#include "core/CopyableNotice.h"

#include <QMessageBox>

void ShowCopyableNotice(QWidget* parent, const QString& text, const QString& address) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示信息"),
                    text + QLatin1Char('\n') + address, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}
