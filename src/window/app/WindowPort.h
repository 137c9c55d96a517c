#pragma once

#include "base/steps/BookingPort.h"
#include "window/captcha/CaptchaImages.h"

#include <QObject>
#include <QString>

#include <optional>

class OrderPanel;
class QWidget;
class StatusPanel;

// The booking steps' port in the window: the boxes over it, the order panel's line, status
// panel 3, the browser, and the order captcha held while its code is on its way.
class WindowPort : public QObject, public BookingPort {
    Q_OBJECT
  public:
    WindowPort(QWidget& window, OrderPanel& orderPanel, StatusPanel& status, CaptchaImages& captcha,
               QObject* parent = nullptr);

    void show(Line line, const QString& text) override;
    QCoro::Task<> tell(StepNotice notice) override;
    QCoro::Task<bool> ask(QString question) override;
    QCoro::Task<bool> openPage(QString address) override;
    void orderCodeOnItsWay(bool onItsWay) override;
    void orderTaken(const QString& number) override;

  signals:
    // What the order flow makes of an order taken.
    void taken(const QString& number);

  private:
    QWidget& m_window;
    OrderPanel& m_orderPanel;
    StatusPanel& m_status;
    CaptchaImages& m_captcha;
    std::optional<CaptchaImages::Posting> m_posting;
};
