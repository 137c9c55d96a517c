/*
 * Implements a clickable label, a status panel that elides its text, and small factories that name
 * and style controls. A StatusPanel is set to one of its width modes by a setter, and the layout
 * then learns the width through sizeHint() and minimumSizeHint(). Setters and the filter on the
 * parent bar call updateGeometry() so that the layout asks again. The panel paints its own text,
 * so text() stays whole while shownText() gives what fits.
 */
#include "window/ui/Widgets.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The release must fall inside the label, so dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key counts once. The repeats are still accepted, or they would travel on to the
        // parent, where Return can press a dialog's default button.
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
    m_grows = false;
    setSizePolicy(twips > 0 ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateGeometry();
}

// `rest` is kept as a bare pointer and read in every later sizeHint(), so it must live as long as
// this panel is laid out.
void StatusPanel::setGrowingWidth(int minTwips, const StatusPanel* rest) {
    m_twips = minTwips;
    m_grows = true;
    m_rest = rest;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
}

void StatusPanel::setKeepsWhole(const QString& sample) {
    m_twips = 0;
    m_grows = false;
    m_keepsWhole = sample;
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateGeometry();
}

// 1440 twips make an inch: 1500 twips at 96 dots per inch are 100 pixels. Unlike ui::twips(), this
// follows the screen's own resolution.
int StatusPanel::pixelWidth() const {
    return m_twips * logicalDpiX() / 1440;
}

int StatusPanel::textWidth(const QString& text) const {
    const QMargins m = contentsMargins();
    // One pixel either side of the text keeps it off the frame.
    return fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * margin() + 2;
}

// With a bar of 400 pixels and a rest panel needing 150, the cap is the smaller of 133 and (400 -
// 150 - 24) / 2 = 113. The configured minimum is applied last, so it wins even over a smaller cap.
QSize StatusPanel::sizeHint() const {
    QSize size = QLabel::sizeHint();
    if (m_grows) {
        int width = textWidth(text());
        if (const QWidget* bar = parentWidget()) {
            int cap = bar->width() / 3;
            // The bar's own margins and spacing, and the rest panel's room.
            if (m_rest)
                cap = std::min(cap, (bar->width() - m_rest->minimumSizeHint().width() - 24) / 2);
            width = std::min(width, cap);
        }
        size.setWidth(std::max(width, pixelWidth()));
    } else if (m_twips > 0) {
        size.setWidth(pixelWidth());
    }
    return size;
}

// QLabel's own minimum would grow with the text, and a long message could then force the window
// wider. The sample comes first, then the set width; otherwise the panel may shrink to nothing.
QSize StatusPanel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (!m_keepsWhole.isEmpty())
        size.setWidth(textWidth(m_keepsWhole));
    else
        size.setWidth(m_twips > 0 ? pixelWidth() : 0);
    return size;
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
    // A third of the bar changes with the bar.
    if (watched == m_watchedBar && event->type() == QEvent::Resize && m_grows)
        updateGeometry();
    return QLabel::eventFilter(watched, event);
}

// Must use the same width as the area in paintEvent(), or the ellipsis would miss the panel's
// edge.
QString StatusPanel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

bool StatusPanel::event(QEvent* event) {
    // The event comes after the move, so parentWidget() is already the new bar. The filter leaves
    // the old bar first, whose resizing no longer matters here.
    if (event->type() == QEvent::ParentChange) {
        if (m_watchedBar)
            m_watchedBar->removeEventFilter(this);
        m_watchedBar = parentWidget();
        if (m_watchedBar)
            m_watchedBar->installEventFilter(this);
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (text().isEmpty()) {
            // An empty panel also takes down a tooltip still showing from before.
            QToolTip::hideText();
        } else {
            // A tooltip takes rich text on its own guess: a text that looks like markup is
            // escaped, so that it shows as it stands.
            const QString tip = Qt::mightBeRichText(text())
                                    ? Qt::convertFromPlainText(text(), Qt::WhiteSpaceNormal)
                                    : text();
            QToolTip::showText(help->globalPos(), tip, this);
        }
        // Handled here in full, so a text set with setToolTip() never shows on a panel.
        return true;
    }
    return QLabel::event(event);
}

// QLabel's own painting is bypassed because it would cut a long text off without an ellipsis.
void StatusPanel::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(area, int(alignment()), shownText());
}

namespace ui {

QLabel* label(const char* name, const QString& text) {
    QLabel* l = named(new QLabel, name);
    // The format is set before the text, so the text is never examined for markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* valueLabel(const char* name, const QString& text) {
    QLabel* l = label(name, text);
    l->setStyleSheet(QStringLiteral("color: rgb(0, 0, 192);"));
    return l;
}

QGroupBox* frame(const char* name, const QString& caption, bool blueCaption) {
    auto* box = named(new QGroupBox(caption), name);
    // The selector carries the object name, which keeps the colour off group boxes nested inside
    // this one.
    if (blueCaption)
        box->setStyleSheet(QStringLiteral("QGroupBox#%1::title { color: rgb(0, 0, 192); }")
                               .arg(QString::fromLatin1(name)));
    return box;
}

ClickLabel* captchaPicture(const char* name) {
    ClickLabel* picture = named(new ClickLabel, name);
    picture->setToolTip(QStringLiteral("点击可刷新验证码."));
    picture->setFixedSize(80, 28);
    picture->setFrameShape(QFrame::Box);
    picture->setCursor(Qt::PointingHandCursor);
    // A QLabel takes no focus by default; without this the key handling and the focus frame of
    // ClickLabel would never come into play.
    picture->setFocusPolicy(Qt::StrongFocus);
    return picture;
}

} // namespace ui
