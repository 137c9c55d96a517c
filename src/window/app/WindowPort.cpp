#include "window/app/WindowPort.h"

#include "base/text/TextHelpers.h"
#include "window/order/OrderPanel.h"
#include "window/ui/BrowserOpener.h"
#include "window/ui/CopyableNotice.h"
#include "window/ui/Notice.h"
#include "window/ui/Widgets.h"

#include <QMessageBox>
#include <QPointer>

WindowPort::WindowPort(QWidget& window, OrderPanel& orderPanel, StatusPanel& status,
                       CaptchaImages& captcha, QObject* parent)
    : QObject(parent), m_window(window), m_orderPanel(orderPanel), m_status(status),
      m_captcha(captcha) {}

void WindowPort::show(Line line, const QString& text) {
    if (line == Line::Step)
        m_orderPanel.setTicketState(text);
    else
        m_status.setText(ShownText(text));
}

QCoro::Task<> WindowPort::tell(StepNotice notice) {
    QMessageBox* box = nullptr;
    switch (notice.kind) {
    case StepNotice::Notice:
        box = ShowNotice(&m_window, notice.text);
        break;
    case StepNotice::Hint:
        box = ShowHint(&m_window, notice.text);
        break;
    case StepNotice::Copyable:
        box = ShowCopyableNotice(&m_window, notice.text, notice.address);
        break;
    case StepNotice::Outcome:
        box = new QMessageBox(notice.warning ? QMessageBox::Warning : QMessageBox::Information,
                              notice.title,
                              notice.address.isEmpty() ? ReadableLength(notice.text)
                                                       : ReadableLength(notice.text) +
                                                             QLatin1Char('\n') + notice.address,
                              QMessageBox::Ok, &m_window);
        box->setObjectName(QStringLiteral("msgOrderOutcome"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->open();
        break;
    }
    co_await Closed(box);
}

QCoro::Task<bool> WindowPort::ask(QString question) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), question,
                                QMessageBox::Yes | QMessageBox::No, &m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    co_return co_await Closed(box) == QMessageBox::Yes;
}

QCoro::Task<bool> WindowPort::openPage(QString address) {
    co_return co_await OpenInBrowser(address);
}

void WindowPort::orderCodeOnItsWay(bool onItsWay) {
    if (!onItsWay)
        m_posting.reset();
    else if (!m_posting)
        m_posting.emplace(m_captcha, CaptchaImages::Order);
}

void WindowPort::orderTaken(const QString& number) {
    emit taken(number);
}
