#include "order/OrderFlow.h"

#include "core/BookingContext.h"
#include "core/CopyableNotice.h"
#include "core/Log.h"
#include "core/MainUi.h"
#include "core/Notice.h"
#include "login/CaptchaImages.h"
#include "login/LoginFlow.h"
#include "net/Addresses.h"
#include "net/WebExchange.h"
#include "order/OrderParsers.h"
#include "order/SeatClassChoice.h"
#include "query/TrainQuery.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <exception>

bool AnswerEndsRetries(const QString& text) {
    static const QString endings[] = {
        QStringLiteral("请不要重复提交订单"),
        QStringLiteral("过期"),
        QStringLiteral("验证码"),
        QStringLiteral("您还没有登录或登录已超时"),
    };
    for (const QString& ending : endings) {
        if (text.contains(ending))
            return true;
    }
    return false;
}

OrderFlow::OrderFlow(MainUi& ui, BookingContext& context, RunState& run, WebExchange& exchange,
                     CaptchaImages& captcha, LoginFlow& login, TrainQuery& query,
                     SeatClassChoice& seatChoice, const QString& baseAddress, QObject* parent)
    : QObject(parent), m_ui(ui), m_context(context), m_run(run), m_exchange(exchange),
      m_captcha(captcha), m_login(login), m_query(query), m_seatChoice(seatChoice),
      m_base(baseAddress) {
    connect(m_ui.cmdOrder, &QPushButton::clicked, this, &OrderFlow::cmdOrder_Click);
    connect(m_ui.cmdCancel, &QPushButton::clicked, this, &OrderFlow::cmdCancel_Click);
    connect(m_ui.cmdPostOrder, &QPushButton::clicked, this, &OrderFlow::cmdPostOrder_Click);
    connect(m_ui.cmdConfirmOrder, &QPushButton::clicked, this, &OrderFlow::cmdConfirmOrder_Click);
    connect(m_ui.cmdTermination, &QPushButton::clicked, this, &OrderFlow::cmdTermination_Click);
    connect(m_ui.tmrConfirrmControl, &QTimer::timeout, this, &OrderFlow::tmrConfirrmControl_Timer);
    m_exchange.registerReader(3001, [this](const QString& text) { OrderAnswer(text); });
}

void OrderFlow::cmdOrder_Click() {
    if (!m_login.AccountReady) {
        ShowNotice(m_ui.cmdOrder->window(),
                   QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    // Checks that only inform come first; nothing is touched before the exchange is free.
    if (m_exchange.refuseWhileBusy())
        return;
    if (m_query.RouteReady && !m_query.RouteReady())
        return;
    // Only the train the list shows, with the seats shown for it, is booked.
    if (!m_query.CheckedTrainDescribed()) {
        ShowNotice(m_ui.cmdOrder->window(), QStringLiteral("请先选择车次！"));
        return;
    }
    // Without a class nothing is sent: an order always names the class it books.
    const QString seatCode = m_seatChoice.chosenCode();
    if (seatCode.isEmpty()) {
        ShowNotice(m_ui.cmdOrder->window(), QStringLiteral("请选择席别！"));
        m_ui.cmbSeatType->setFocus();
        return;
    }
    // The class goes with this order: a later change of the box changes nothing it sends.
    m_context.SeatTypeCode = seatCode;
    SeatTypeName = m_seatChoice.chosenName();
    m_run.RequestCode = 3001;
    const QString body =
        OrderRequestBody(m_context, m_ui.cmbFrom->currentText(), m_ui.cmbTo->currentText());
    WebRequest& request = m_exchange.SharedRequest;
    request.PostHostURI = m_base + addr::OrderRequest;
    request.RefererLine = addr::RefererPrefix + m_base + addr::QueryInitReferer;
    request.ContentTypeLine = addr::FormContentTypeLine;
    request.Method = QStringLiteral("POST");
    request.PostData = body;
    m_exchange.SendWebRequest(request);
}

void OrderFlow::OrderAnswer(const QString& answer) {
    const QString message = OrderRequestMessage(answer);
    if (!message.isEmpty()) {
        ShowNotice(m_ui.cmdOrder->window(), message);
        return;
    }
    ExtractFormToken(answer);
    if (ExtractLeftTicket(answer)) {
        ToggleOrderPanel();
        ShowOrderSummary();
    }
}

void OrderFlow::ExtractFormToken(const QString& answer) {
    const std::optional<QString> token = FindFormToken(answer);
    if (token && !token->isEmpty())
        m_context.Token = *token;
}

bool OrderFlow::ExtractLeftTicket(const QString& answer) {
    const LeftTicketFind found = FindLeftTicket(answer);
    if (found.markerFound) {
        if (found.value.isEmpty())
            return false;
        m_context.LeftTicketStr = found.value;
        return true;
    }
    ShowNotice(m_ui.cmdOrder->window(),
               found.message.isEmpty() ? QStringLiteral("预订车票失败！") : found.message);
    return false;
}

void OrderFlow::ToggleOrderPanel() {
    for (QWidget* frame :
         {static_cast<QWidget*>(m_ui.fraLogin), static_cast<QWidget*>(m_ui.fraCheCi),
          static_cast<QWidget*>(m_ui.fraOrder)})
        frame->setEnabled(!frame->isEnabled());
    m_ui.fraConfirmTicket->setVisible(m_ui.fraConfirmTicket->isHidden());
    // A check passed for the train of an earlier opening says nothing about this one.
    m_checkPassed = false;
    updateConfirmControls();
    if (!m_ui.fraConfirmTicket->isHidden()) {
        m_ui.fraConfirmTicket->raise();
        // A captcha left from an earlier order belongs to that order.
        m_ui.txtPostRandCode->clear();
        m_ui.picPostRandCode->clear();
        m_ui.picPostRandCode->setFocus();
        emit orderPanelOpened();
    }
}

void OrderFlow::ShowOrderSummary() {
    m_ui.lblPassEngerName1->setText(m_context.PassEngerName);
    m_ui.lblPassEngerCardNO1->setText(m_context.PassEngerCardNO);
    m_ui.lblMobileNO1->setText(m_context.MobileNO);
    m_ui.lblCheCi->setText(m_context.StationTrainCode);
    m_ui.lblTrainDate->setText(m_context.TrainDate);
    m_ui.lblFromStation->setText(m_context.From_Station_TeleCodeName);
    m_ui.lblToStation->setText(m_context.To_Station_TeleCodeName);
    m_ui.lblTicketNumber->setText(QStringLiteral("1"));
    m_ui.lblSeatType1->setText(SeatTypeName);
}

void OrderFlow::cmdCancel_Click() {
    ToggleOrderPanel();
}

void OrderFlow::cmdPostOrder_Click() {
    QWidget* window = m_ui.cmdPostOrder->window();
    if (m_ui.txtPostRandCode->text().isEmpty()) {
        ShowHint(window, QStringLiteral("请输入验证码！"));
        return;
    }
    if (m_exchange.refuseWhileBusy())
        return;
    m_ui.lblTicketState->setText(QStringLiteral("正在提交数据..."));
    m_run.RequestCode = 3002;
    const QString captcha = m_ui.txtPostRandCode->text();
    m_ui.cmdPostOrder->setEnabled(false);
    m_ui.cmdCancel->setEnabled(false);
    auto release = [this] {
        m_ui.cmdPostOrder->setEnabled(true);
        m_ui.cmdCancel->setEnabled(true);
    };

    WebRequest& request = m_exchange.SharedRequest;
    request.PostData = OrderCheckBody(m_context, captcha);
    request.PostHostURI = m_base + OrderCheckPath(captcha);
    request.RefererLine = addr::RefererPrefix + m_base + addr::ConfirmInitReferer;
    request.ContentTypeLine = addr::FormContentTypeLine;
    request.Method = QStringLiteral("POST");
    if (!m_exchange.SendWebRequest(request)) {
        release();
        return;
    }
    if (m_exchange.responseText().contains(QStringLiteral("验证码"))) {
        m_captcha.CaptchaPurpose = CaptchaImages::Order;
        m_captcha.RefreshCaptcha();
        ShowNotice(window, QStringLiteral("验证码输入不正确！"));
        release();
        return;
    }

    request.PostHostURI = m_base + QueueCountPath(m_context);
    request.RefererLine = addr::RefererPrefix + m_base + addr::ConfirmInitReferer;
    request.ContentTypeLine = addr::FormContentTypeLine;
    request.Method = QStringLiteral("GET");
    request.PostData.clear();
    if (!m_exchange.SendWebRequest(request)) {
        release();
        return;
    }
    const QString queue = m_exchange.responseText();
    WriteLog(QStringLiteral("提交完成："), queue);
    if (queue.contains(QLatin1Char('*'))) {
        m_checkPassed = true;
        m_ordered = false;
        m_attempt = 0;
        armConfirmation();
    }
    release();
}

void OrderFlow::tmrConfirrmControl_Timer() {
    cmdConfirmOrder_Click();
}

void OrderFlow::cmdConfirmOrder_Click() {
    // One attempt at a time: a tick or click during the payment question's box waits its turn.
    if (m_attemptRunning)
        return;
    // One order per passed check, whatever armed the timer.
    if (m_ordered) {
        disarmConfirmation();
        return;
    }
    // A tick that meets a running transfer leaves the timer armed: the next tick books.
    if (m_exchange.refuseWhileBusy())
        return;
    m_attemptRunning = true;
    m_mayRepeat = true;
    ++m_attempt;
    m_ui.lblTicketState->setText(QStringLiteral("正在确认订单（第 %1 次）...").arg(m_attempt));
    bool paid = false;
    try {
        paid = confirmAttempt();
    } catch (const std::exception&) {
        paid = false; // any failure ends the attempt silently; the closing step still runs
    }
    closingStep(paid);
    m_attemptRunning = false;
    updateConfirmControls();
}

bool OrderFlow::confirmAttempt() {
    QWidget* window = m_ui.cmdPostOrder->window();
    disarmConfirmation();
    m_run.RequestCode = 3003;
    const QString captcha = m_ui.txtPostRandCode->text();
    WebRequest& request = m_exchange.SharedRequest;
    request.PostData = ConfirmBody(m_context, captcha);
    // Identity and mobile numbers go to the log masked; built now, from what is sent.
    const QString confirmLogged = ConfirmBody(MaskedForLog(m_context), captcha);
    request.PostHostURI = m_base + addr::Confirmation;
    request.RefererLine = addr::RefererPrefix + m_base + addr::ConfirmInitReferer;
    request.Method = QStringLiteral("POST");
    StopRequested = false;
    if (!m_exchange.SendWebRequest(request))
        return false;
    WriteLog(QStringLiteral("PostData:"), confirmLogged);
    const QString confirmation = m_exchange.responseText();
    WriteLog(QStringLiteral("1.确认订单后返回的值："), confirmation);

    if (ReadJsonPairs(confirmation, Pairs)) {
        for (int row = 0; row < JsonPairs::Rows; ++row) {
            for (int column = 0; column < 2; ++column) {
                const QString& cell = Pairs.cells[row][column];
                if (cell.isEmpty() || cell.compare(QStringLiteral("errmsg"), Qt::CaseInsensitive))
                    continue;
                const QString value = Pairs.cells[row][1];
                if (value.compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0) {
                    // The service took this check's order: no attempt may follow it.
                    m_ordered = true;
                    updateConfirmControls();
                    QMessageBox ask(QMessageBox::Question, QStringLiteral("提示"),
                                    QStringLiteral("订票成功咯，现在是否立即去浏览器支付？"),
                                    QMessageBox::Yes | QMessageBox::No, window);
                    if (ask.exec() == QMessageBox::Yes)
                        OpenPaymentPage();
                } else {
                    if (AnswerEndsRetries(value))
                        m_mayRepeat = false;
                    ShowNotice(window, value);
                    return false;
                }
            }
        }
    }

    // The payment question's box lets other handlers run: this attempt names its requests again.
    m_run.RequestCode = 3003;
    request.PostHostURI = m_base + addr::WaitTime;
    request.Method = QStringLiteral("GET");
    request.PostData.clear();
    request.RefererLine = addr::RefererPrefix + m_base + addr::ConfirmInitReferer;
    request.ContentTypeLine = addr::FormContentTypeLine;
    if (!m_exchange.SendWebRequest(request))
        return false;
    WriteLog(QStringLiteral("PostData:"), request.PostData);
    WriteLog(QStringLiteral("2.确认订单后返回的值："), m_exchange.responseText());
    if (!m_exchange.SendWebRequest(request))
        return false;
    const QString wait = m_exchange.responseText();
    const QString message = WaitTimeMessage(wait);
    if (!message.isEmpty()) {
        if (AnswerEndsRetries(message))
            m_mayRepeat = false;
        ShowNotice(window, message);
        return false;
    }
    WriteLog(QStringLiteral("PostData:"), request.PostData);
    WriteLog(QStringLiteral("3.确认订单后返回的值："), wait);
    if (!ExtractOrderId(wait))
        return false;
    m_ordered = true;
    updateConfirmControls();

    request.PostData = PaymentBody(m_context, captcha);
    const QString paymentLogged = PaymentBody(MaskedForLog(m_context), captcha);
    request.PostHostURI = m_base + PaymentPath(m_context.OrderID);
    request.RefererLine = addr::RefererPrefix + m_base + addr::ConfirmInitReferer;
    request.ContentTypeLine = addr::FormContentTypeLine;
    request.Method = QStringLiteral("POST");
    if (!m_exchange.SendWebRequest(request))
        return false;
    WriteLog(QStringLiteral("PostData:"), paymentLogged);
    WriteLog(QStringLiteral("PostHostURI:"), request.PostHostURI);
    WriteLog(QStringLiteral("4.确认订单后返回的值："), m_exchange.responseText());
    m_ui.SB_Panel3->setText(QStringLiteral("请牢记订单号：") + m_context.OrderID);
    return true;
}

void OrderFlow::closingStep(bool paid) {
    // A repeat only while it can succeed, and never after 终止.
    const bool repeat = m_ui.chkAutoTry->isChecked() && !StopRequested && m_mayRepeat &&
                        !m_ordered && !m_ui.fraConfirmTicket->isHidden();
    if (repeat)
        armConfirmation();
    else
        disarmConfirmation();
    // A completed payment request leaves its success text in view.
    m_ui.lblTicketState->setText(paid ? QStringLiteral("订票成功！") : QString());
    m_ui.cmdPostOrder->setEnabled(true);
}

bool OrderFlow::ExtractOrderId(const QString& answer) {
    const std::optional<QString> id = FindOrderId(answer);
    if (id) {
        m_context.OrderID = *id;
        return true;
    }
    QMessageBox box(QMessageBox::NoIcon, m_ui.cmdPostOrder->window()->windowTitle(),
                    QStringLiteral("未获取到OrderID"), QMessageBox::Ok,
                    m_ui.cmdPostOrder->window());
    box.exec();
    return false;
}

void OrderFlow::OpenPaymentPage() {
    const QString address = m_base + addr::UnfinishedOrders;
    if (!QDesktopServices::openUrl(QUrl(address)))
        ShowCopyableNotice(m_ui.cmdPostOrder->window(),
                           QStringLiteral("无法打开浏览器，请手动打开以下地址付款："), address);
}

void OrderFlow::cmdTermination_Click() {
    // A running attempt finishes; its closing step reads the request and arms nothing.
    StopRequested = true;
    disarmConfirmation();
}

void OrderFlow::armConfirmation() {
    m_ui.tmrConfirrmControl->setInterval(3000);
    m_ui.tmrConfirrmControl->start();
    updateConfirmControls();
}

void OrderFlow::disarmConfirmation() {
    m_ui.tmrConfirrmControl->stop();
    m_ui.tmrConfirrmControl->setInterval(0);
    updateConfirmControls();
}

void OrderFlow::updateConfirmControls() {
    const bool open = !m_ui.fraConfirmTicket->isHidden();
    m_ui.chkAutoTry->setEnabled(open);
    m_ui.cmdConfirmOrder->setEnabled(open && m_checkPassed && !m_ordered);
    m_ui.cmdTermination->setEnabled(m_ui.tmrConfirrmControl->isActive() || m_attemptRunning);
}
