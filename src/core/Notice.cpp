#include "core/Notice.h"

#include <QMessageBox>

void ShowNotice(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示信息"),
                    text + QString(10, QLatin1Char(' ')), QMessageBox::Ok, parent);
    box.exec();
}

void ShowHint(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}
