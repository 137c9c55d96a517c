#include "core/Widgets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Holding the key down counts as one click; the repeats are still accepted below, so they
        // do not travel on to the parent.
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Without a mark a keyboard user cannot tell that the picture holds the focus.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect().adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

StatusPanel::StatusPanel(QWidget* parent) : QLabel(parent) {
    // The panels show the service's own messages: never links, never pictures.
    setTextFormat(Qt::PlainText);
}

void StatusPanel::setWidthTwips(int twips) {
    m_twips = twips;
    setSizePolicy(twips > 0 ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateGeometry();
}

int StatusPanel::pixelWidth() const {
    // A twip is 1/1440 inch: 1500 twips at 96 dpi make 100 pixels.
    return m_twips * logicalDpiX() / 1440;
}

QSize StatusPanel::sizeHint() const {
    QSize size = QLabel::sizeHint();
    if (m_twips > 0)
        size.setWidth(pixelWidth());
    return size;
}

QSize StatusPanel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(m_twips > 0 ? pixelWidth() : 0);
    return size;
}

QString StatusPanel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

bool StatusPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (text().isEmpty()) {
            QToolTip::hideText();
        } else {
            // A tooltip takes rich text on its own guess: a text that looks like markup is
            // escaped, so that it shows as it stands.
            const QString tip = Qt::mightBeRichText(text())
                                    ? Qt::convertFromPlainText(text(), Qt::WhiteSpaceNormal)
                                    : text();
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QLabel::event(event);
}

// Replaces QLabel's painting, which would clip a long text instead of ending it with an ellipsis.
void StatusPanel::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(area, int(alignment()), shownText());
}
