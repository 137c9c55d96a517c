#include "core/Notice.h"

#include <QMessageBox>

namespace {
// The texts often come from an answer of the service: shown as they stand, never as rich text,
// so no link opens and no picture or file is loaded from them.
void showPlain(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}
} // namespace

void ShowNotice(QWidget* parent, const QString& text) {
    showPlain(parent, QStringLiteral("提示信息"), text + QString(10, QLatin1Char(' ')));
}

void ShowHint(QWidget* parent, const QString& text) {
    showPlain(parent, QStringLiteral("提示"), text);
}
