#pragma once

#include <QByteArray>
#include <QString>

namespace zsim::detail {

// Four characters from a set without look-alikes (no I, O, 0 or 1).
QString newCaptchaText();
// A small PNG of the text with some noise; needs a QGuiApplication for the font.
QByteArray drawCaptchaPng(const QString& text);

} // namespace zsim::detail
