#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class ClickLabel;
class QLineEdit;
class WebExchange;

// Fetches the captcha in use on the run's own network manager, so the image belongs to the same
// session as the requests that carry its text.
class CaptchaImages : public QObject {
    Q_OBJECT
  public:
    enum Purpose { None = 0, Login = 1, Order = 2 };

    CaptchaImages(WebExchange& exchange, const QString& baseAddress, QObject* parent = nullptr);

    // The picture and the box its text is typed into, for one purpose.
    void setBox(Purpose purpose, ClickLabel* picture, QLineEdit* input);

    // Fetches a picture for the box of `purpose`; done once it is in its box (or refused).
    QCoro::Task<> RefreshCaptcha(Purpose purpose);
    // The box the latest refresh was for, or that took the focus since.
    Purpose purpose() const { return m_purpose; }
    void picRandCode_Click();
    void picPostRandCode_Click();

    bool isBusy() const { return m_loading[Login] || m_loading[Order]; }

    // Held while the code typed in a box is on its way to the service (sent, or waiting for a
    // retry): no new picture is fetched for that box meanwhile, since the service would drop the
    // code being checked.
    class Posting {
      public:
        Posting(CaptchaImages& images, Purpose purpose);
        ~Posting();
        Posting(const Posting&) = delete;
        Posting& operator=(const Posting&) = delete;

      private:
        QPointer<CaptchaImages> m_images;
        Purpose m_purpose;
    };
    bool isPosting(Purpose purpose) const { return m_posting[purpose] > 0; }
    QString lastAddress() const { return m_lastAddress; }

  signals:
    void imageCaptured();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void DownloadComplete(int purpose, const QByteArray& bytes, const QString& failure,
                          int failureNumber);

    WebExchange& m_exchange;
    QString m_baseAddress;
    QString m_lastAddress;
    ClickLabel* m_picture[3] = {nullptr, nullptr, nullptr};
    QLineEdit* m_input[3] = {nullptr, nullptr, nullptr};
    // One image on its way per box at most; the latest accepted click keeps the focus.
    bool m_loading[3] = {false, false, false};
    int m_posting[3] = {0, 0, 0};
    int m_latest = None;
    Purpose m_purpose = None;
};
