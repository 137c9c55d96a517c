#include "window/captcha/CaptchaImages.h"

#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/AnswerLimits.h"
#include "base/net/WebExchange.h"
#include "window/ui/RunningStep.h"
#include "window/ui/Widgets.h"

#include <QBuffer>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>

namespace {
// Why a picture is refused before it is decoded; empty when it may be decoded.
QString CaptchaRefusal(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return QString();
    if (size.width() > limits::kMaxCaptchaSide || size.height() > limits::kMaxCaptchaSide)
        return QStringLiteral("验证码图片尺寸 %1×%2 超过 %3×%3，未显示")
            .arg(size.width())
            .arg(size.height())
            .arg(limits::kMaxCaptchaSide);
    return QString();
}

// The control whose click during a picture's wait for a retry asks again at once.
RetryOwner pictureOwner(int purpose) {
    return purpose == CaptchaImages::Login ? RetryOwner::LoginPicture : RetryOwner::OrderPicture;
}
} // namespace

CaptchaImages::Posting::Posting(CaptchaImages& images, Purpose purpose)
    : m_images(&images), m_purpose(purpose) {
    ++images.m_posting[purpose];
}

CaptchaImages::Posting::~Posting() {
    if (m_images)
        --m_images->m_posting[m_purpose];
}

CaptchaImages::CaptchaImages(WebExchange& exchange, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_exchange(exchange), m_baseAddress(baseAddress) {}

void CaptchaImages::setBox(Purpose purpose, ClickLabel* picture, QLineEdit* input) {
    m_picture[purpose] = picture;
    m_input[purpose] = input;
    connect(picture, &ClickLabel::clicked, this,
            purpose == Login ? &CaptchaImages::picRandCode_Click
                             : &CaptchaImages::picPostRandCode_Click);
    input->installEventFilter(this);
}

bool CaptchaImages::eventFilter(QObject* watched, QEvent* event) {
    // The box that takes the focus decides which picture a refresh fetches.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_input[Login])
            m_purpose = Login;
        else if (watched == m_input[Order])
            m_purpose = Order;
    }
    return QObject::eventFilter(watched, event);
}

void CaptchaImages::picRandCode_Click() {
    RefreshCaptcha(Login);
}

void CaptchaImages::picPostRandCode_Click() {
    RefreshCaptcha(Order);
}

QCoro::Task<> CaptchaImages::RefreshCaptcha(Purpose purpose) {
    const RunningStep step;
    // Bound to this fetch: a click on the other box during the wait is a fetch of its own.
    m_purpose = purpose;
    QString path;
    if (purpose == Login)
        path = addr::LoginCaptcha;
    else if (purpose == Order)
        path = addr::OrderCaptcha;
    else
        co_return;
    // The code typed for this box is being checked: a new picture would void it.
    if (m_posting[purpose] > 0) {
        m_exchange.refuseWhileBusy();
        co_return;
    }
    m_latest = purpose;
    if (m_loading[purpose]) {
        // The image already on its way to this box serves this refresh too; one waiting for a
        // retry is asked for now.
        m_exchange.tryNow(pictureOwner(purpose));
        co_return;
    }
    m_loading[purpose] = true;
    m_lastAddress = m_baseAddress + path;
    QPointer<CaptchaImages> alive(this);
    const FetchedBody fetched =
        co_await m_exchange.Fetch(m_lastAddress, limits::kMaxCaptchaBytes,
                                  {QStringLiteral("验证码"), pictureOwner(purpose), true});
    if (!alive || m_exchange.isShutDown())
        co_return;
    // Stopped by the traveller: the box keeps its picture and what was typed for it.
    if (fetched.stopped) {
        m_loading[purpose] = false;
        co_return;
    }
    DownloadComplete(purpose, fetched.bytes, fetched.failure, fetched.failureNumber);
    m_loading[purpose] = false;

    // Whatever was typed belonged to the picture just replaced; only the box of the latest
    // click takes the focus.
    QLineEdit* box = m_input[purpose];
    if (box && box->isVisibleTo(box->window()) && box->isEnabled()) {
        box->clear();
        if (m_latest == purpose)
            box->setFocus(Qt::OtherFocusReason);
    }
}

void CaptchaImages::DownloadComplete(int purpose, const QByteArray& bytes, const QString& failure,
                                     int failureNumber) {
    const QString label = purpose == Login   ? QStringLiteral("登陆验证码")
                          : purpose == Order ? QStringLiteral("订单提交验证码")
                                             : QString();
    QImage image;
    QString description = failure;
    int number = failureNumber;
    if (description.isEmpty()) {
        description = CaptchaRefusal(bytes);
        if (!description.isEmpty())
            number = 413;
    }
    if (description.isEmpty() && !image.loadFromData(bytes)) {
        description = QStringLiteral("文档中没有图片");
        number = 424;
    }
    if (!description.isEmpty()) {
        if (!label.isEmpty())
            WriteLog(label, description, number);
        return;
    }
    // Straight to its box: the system clipboard belongs to the user.
    QLabel* picture = purpose == Login || purpose == Order ? m_picture[purpose] : nullptr;
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    emit imageCaptured();
}
