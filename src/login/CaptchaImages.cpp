#include "login/CaptchaImages.h"

#include "app/Log.h"
#include "app/MainUi.h"
#include "net/Addresses.h"
#include "net/WebExchange.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>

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
    QString path;
    if (CaptchaPurpose == Login)
        path = addr::LoginCaptcha;
    else if (CaptchaPurpose == Order)
        path = addr::OrderCaptcha;
    else
        return;
    if (m_busy)
        return; // the image already on its way serves this refresh too
    m_busy = true;
    m_lastAddress = m_baseAddress + path;
    QNetworkRequest request{QUrl(m_lastAddress)};
    request.setSslConfiguration(m_exchange.sslConfigurationFor(request.url()));
    request.setTransferTimeout(m_exchange.timeoutMs());
    QNetworkReply* reply = m_exchange.manager()->get(request);
    QEventLoop wait;
    connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    const bool failed = reply->error() != QNetworkReply::NoError;
    DownloadComplete(failed ? QByteArray() : reply->readAll(),
                     failed ? reply->errorString() : QString(), failed ? int(reply->error()) : 0);
    reply->deleteLater();
    m_busy = false;

    QLineEdit* box = CaptchaPurpose == Login   ? m_ui.txtRandCode
                     : CaptchaPurpose == Order ? m_ui.txtPostRandCode
                                               : nullptr;
    if (box && box->isVisibleTo(box->window()) && box->isEnabled()) {
        box->clear();
        box->setFocus(Qt::OtherFocusReason);
    }
}

void CaptchaImages::DownloadComplete(const QByteArray& bytes, const QString& failure,
                                     int failureNumber) {
    const QString label = CaptchaPurpose == Login   ? QStringLiteral("登陆验证码")
                          : CaptchaPurpose == Order ? QStringLiteral("订单提交验证码")
                                                    : QString();
    QImage image;
    QString description = failure;
    int number = failureNumber;
    if (description.isEmpty() && !image.loadFromData(bytes)) {
        description = QStringLiteral("文档中没有图片");
        number = 424;
    }
    if (!description.isEmpty()) {
        if (!label.isEmpty())
            WriteLog(label, description, number);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(image);
    QLabel* picture = CaptchaPurpose == Login   ? static_cast<QLabel*>(m_ui.picRandCode)
                      : CaptchaPurpose == Order ? static_cast<QLabel*>(m_ui.picPostRandCode)
                                                : nullptr;
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    emit imageCaptured();
}
