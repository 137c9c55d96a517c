#include "login/CaptchaImages.h"

#include "core/Log.h"
#include "core/MainUi.h"
#include "net/Addresses.h"
#include "net/AnswerLimits.h"
#include "net/WebExchange.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>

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
} // namespace

CaptchaImages::CaptchaImages(MainUi& ui, WebExchange& exchange, const QString& baseAddress,
                             QObject* parent)
    : QObject(parent), m_ui(ui), m_exchange(exchange), m_baseAddress(baseAddress) {
    connect(m_ui.picRandCode, &ClickLabel::clicked, this, &CaptchaImages::picRandCode_Click);
    connect(m_ui.picPostRandCode, &ClickLabel::clicked, this,
            &CaptchaImages::picPostRandCode_Click);
    m_ui.txtRandCode->installEventFilter(this);
    m_ui.txtPostRandCode->installEventFilter(this);
}

bool CaptchaImages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_ui.txtRandCode)
            txtRandCode_GotFocus();
        else if (watched == m_ui.txtPostRandCode)
            txtPostRandCode_GotFocus();
    }
    return QObject::eventFilter(watched, event);
}

void CaptchaImages::txtRandCode_GotFocus() {
    CaptchaPurpose = Login;
}
void CaptchaImages::txtPostRandCode_GotFocus() {
    CaptchaPurpose = Order;
}

void CaptchaImages::picRandCode_Click() {
    CaptchaPurpose = Login;
    RefreshCaptcha();
}

void CaptchaImages::picPostRandCode_Click() {
    CaptchaPurpose = Order;
    RefreshCaptcha();
}

void CaptchaImages::RefreshCaptcha() {
    // The purpose is bound now: a click on the other box during the wait changes it.
    const int purpose = CaptchaPurpose;
    QString path;
    if (purpose == Login)
        path = addr::LoginCaptcha;
    else if (purpose == Order)
        path = addr::OrderCaptcha;
    else
        return;
    m_latest = purpose;
    if (m_loading[purpose])
        return; // the image already on its way to this box serves this refresh too
    m_loading[purpose] = true;
    m_lastAddress = m_baseAddress + path;
    QNetworkRequest request{QUrl(m_lastAddress)};
    request.setSslConfiguration(m_exchange.sslConfigurationFor(request.url()));
    request.setTransferTimeout(m_exchange.timeoutMs());
    QNetworkReply* reply = m_exchange.manager()->get(request);
    const BoundedBody body =
        ReceiveBounded(reply, limits::kMaxCaptchaBytes, m_exchange.transferDeadlineMs());
    QString failure;
    if (body.tooLarge)
        failure = QStringLiteral("验证码图片超过 %1 字节，未显示").arg(limits::kMaxCaptchaBytes);
    else if (body.timedOut)
        failure = QStringLiteral("验证码图片传输超时");
    else if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    DownloadComplete(purpose, failure.isEmpty() ? body.bytes : QByteArray(), failure,
                     failure.isEmpty() ? 0 : int(reply->error()));
    reply->deleteLater();
    m_loading[purpose] = false;

    // Whatever was typed belonged to the picture just replaced; only the box of the latest
    // click takes the focus.
    QLineEdit* box = purpose == Login ? m_ui.txtRandCode : m_ui.txtPostRandCode;
    if (box->isVisibleTo(box->window()) && box->isEnabled()) {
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
    QLabel* picture = purpose == Login   ? static_cast<QLabel*>(m_ui.picRandCode)
                      : purpose == Order ? static_cast<QLabel*>(m_ui.picPostRandCode)
                                         : nullptr;
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    emit imageCaptured();
}
