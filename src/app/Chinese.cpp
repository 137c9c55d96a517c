/*
 * Sets the Chinese locale as the default and on the given window at every call, and installs Qt's
 * translation at the first.
 */
#include "app/Chinese.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

void UseChinese(QWidget* window) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Popups and message boxes are windows of their own and take the default locale.
    QLocale::setDefault(chinese);
    window->setLocale(chinese);
    static bool installed = false;
    if (installed)
        return;
    // Set before loading, so a missing translation file is logged once and not again for each
    // window.
    installed = true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        QCoreApplication::installTranslator(translator);
    else
        WriteLog(QStringLiteral("加载翻译"),
                 QStringLiteral("未找到 Qt 的中文翻译 qtbase_zh_CN.qm：") + folder);
}
