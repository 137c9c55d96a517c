#include "window/app/Chinese.h"

#include "base/core/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

namespace {
// Han characters missing from the first family would otherwise take the system's fallback, which
// under an English or Japanese locale draws Japanese forms (户 as 戸).
constexpr const char* kSimplifiedChineseFamilies[] = {"Noto Sans CJK SC", "Source Han Sans SC",
                                                      "WenQuanYi Micro Hei"};

void preferSimplifiedGlyphs() {
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    for (const char* family : kSimplifiedChineseFamilies) {
        if (!families.contains(QLatin1String(family)))
            families << QString::fromLatin1(family);
    }
    if (families == font.families())
        return;
    font.setFamilies(families);
    QApplication::setFont(font);
}
} // namespace

bool InstallQtChinese() {
    // Kept by the application it was installed into: a later application installs it anew.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void UseChinese(QWidget* window) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Popups and message boxes are windows of their own and take the default locale.
    QLocale::setDefault(chinese);
    window->setLocale(chinese);
    preferSimplifiedGlyphs();
    static bool told = false;
    if (told)
        return;
    told = true;
    if (!InstallQtChinese())
        WriteLog(QStringLiteral("加载翻译"),
                 QStringLiteral("未找到 Qt 的中文翻译 qtbase_zh_CN.qm：") +
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
