/*
 * Makes the captcha text and its picture, both from the global random generator, so neither can be
 * repeated from a seed. The caller has to keep the text, since the picture does not carry it in
 * readable form.
 */
#include "SimCaptcha.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace zsim::detail {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kWidth = 78;
constexpr int kHeight = 26;
} // namespace

QString newCaptchaText() {
    auto* rng = QRandomGenerator::global();
    QString text;
    // sizeof counts the closing NUL, so one is taken off: 32 characters, indices 0 to 31.
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(kAlphabet[rng->bounded(int(sizeof(kAlphabet) - 1))]);
    return text;
}

QByteArray drawCaptchaPng(const QString& text) {
    auto* rng = QRandomGenerator::global();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(235 + rng->bounded(20), 240, 230 + rng->bounded(25)));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 60; ++i) {
            p.setPen(QColor(rng->bounded(256), rng->bounded(256), rng->bounded(256)));
            p.drawPoint(rng->bounded(kWidth), rng->bounded(kHeight));
        }
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(120 + rng->bounded(100), 120 + rng->bounded(100), 200), 1));
            p.drawLine(rng->bounded(kWidth), rng->bounded(kHeight), rng->bounded(kWidth),
                       rng->bounded(kHeight));
        }
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(18);
        font.setBold(true);
        p.setFont(font);
        for (int i = 0; i < text.size(); ++i) {
            p.save();
            // Glyphs start at x = 6, 23, 40 and 57, which fits four into the width of 78; longer
            // text would run off the edge.
            p.translate(6 + i * 17, 20 + rng->bounded(3));
            p.rotate(rng->bounded(31) - 15);
            p.setPen(QColor(rng->bounded(120), rng->bounded(100), 60 + rng->bounded(120)));
            p.drawText(0, 0, text.mid(i, 1));
            // Without the restore, each glyph's shift and tilt would add to those before it.
            p.restore();
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace zsim::detail
