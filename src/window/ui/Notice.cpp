#include "window/ui/Notice.h"

#include "base/core/Awaiting.h"
#include "base/core/Log.h"
#include "base/text/TextHelpers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {
// The texts often come from an answer of the service: shown as they stand, never as rich text,
// so no link opens and no picture or file is loaded from them.
QMessageBox* showPlain(QWidget* parent, const QString& title, const QString& text) {
    auto* box =
        new QMessageBox(QMessageBox::Information, title, QString(), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->open();
    return box;
}
} // namespace

QMessageBox* ShowNotice(QWidget* parent, const QString& text) {
    return showPlain(parent, QStringLiteral("提示信息"),
                     ReadableLength(text) + QString(10, QLatin1Char(' ')));
}

QMessageBox* ShowHint(QWidget* parent, const QString& text) {
    return showPlain(parent, QStringLiteral("提示"), ReadableLength(text));
}

QCoro::Task<int> Closed(QMessageBox* box) {
    QPointer<QMessageBox> alive(box);
    if (!alive)
        co_return 0;
    if (alive->isVisible())
        co_await Emitted(box, &QDialog::finished);
    co_return alive ? alive->result() : 0;
}

void TellLogFailuresInNotices() {
    SetLogFailureTeller([](const QString& path) {
        ShowNotice(QApplication::activeWindow(), QStringLiteral("日志文件无法写入：") + path);
    });
}
