#include "login/CaptchaImages.h"

#include "core/Log.h"
#include "core/MainUi.h"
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
    QEventLoop wait;
    connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    const bool failed = reply->error() != QNetworkReply::NoError;
    DownloadComplete(purpose, failed ? QByteArray() : reply->readAll(),
                     failed ? reply->errorString() : QString(), failed ? int(reply->error()) : 0);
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
    QLabel* picture = purpose == Login   ? static_cast<QLabel*>(m_ui.picRandCode)
                      : purpose == Order ? static_cast<QLabel*>(m_ui.picPostRandCode)
                                         : nullptr;
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    emit imageCaptured();
}
