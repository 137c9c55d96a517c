#pragma once

#include <QImage>
#include <QObject>
#include <QString>

struct MainUi;
class WebExchange;

// Fetches the captcha in use on the run's own network manager, so the image belongs to the same
// session as the requests that carry its text.
class CaptchaImages : public QObject {
    Q_OBJECT
  public:
    enum Purpose { None = 0, Login = 1, Order = 2 };

    CaptchaImages(MainUi& ui, WebExchange& exchange, const QString& baseAddress,
                  QObject* parent = nullptr);

    int CaptchaPurpose = None;

    void RefreshCaptcha();
    void picRandCode_Click();
    void picPostRandCode_Click();
    void txtRandCode_GotFocus();
    void txtPostRandCode_GotFocus();

    bool isBusy() const { return m_loading[Login] || m_loading[Order]; }
    QString lastAddress() const { return m_lastAddress; }

  signals:
    void imageCaptured();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void DownloadComplete(int purpose, const QByteArray& bytes, const QString& failure,
                          int failureNumber);

    MainUi& m_ui;
    WebExchange& m_exchange;
    QString m_baseAddress;
    QString m_lastAddress;
    // One image on its way per box at most; the latest accepted click keeps the focus.
    bool m_loading[3] = {false, false, false};
    int m_latest = None;
};
