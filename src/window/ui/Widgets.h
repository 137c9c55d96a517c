#pragma once

#include <QLabel>

// A picture box that reports clicks. When it takes the focus, Space or Return counts as a click.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A status bar panel: a text longer than the panel ends in an ellipsis at its edge, and the
// whole text shows as its tooltip. text() stays the whole text, always shown as plain text.
class StatusPanel : public QLabel {
    Q_OBJECT
  public:
    explicit StatusPanel(QWidget* parent = nullptr);
    // A fixed width in twips, turned into pixels at the screen's logical resolution; 0 lets the
    // panel take whatever room the bar gives it.
    void setWidthTwips(int twips);
    // At least `minTwips` wide, wider for a longer text up to a third of the bar, and never so
    // wide that `rest` loses the room it keeps.
    void setGrowingWidth(int minTwips, const StatusPanel* rest);
    // Takes whatever room the bar gives it, but never less than `sample` needs.
    void setKeepsWhole(const QString& sample);
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int pixelWidth() const;
    int textWidth(const QString& text) const;
    int m_twips = 0;
    bool m_grows = false;
    const StatusPanel* m_rest = nullptr;
    QString m_keepsWhole;
    QObject* m_watchedBar = nullptr;
};

class QGroupBox;

// Building blocks every panel uses for its controls.
namespace ui {

// Twips at 96 dots per inch.
constexpr int twips(int t) {
    return t * 96 / 1440;
}

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Labels show names, numbers and messages from the service's answers: plain text only.
QLabel* label(const char* name, const QString& text);
// A label showing a value, in the window's dark blue.
QLabel* valueLabel(const char* name, const QString& text);
QGroupBox* frame(const char* name, const QString& caption, bool blueCaption);
// A captcha picture that can be clicked, or focused and pressed.
ClickLabel* captchaPicture(const char* name);

} // namespace ui
