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
// whole text shows as its tooltip. text() stays the whole text.
class StatusPanel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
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
