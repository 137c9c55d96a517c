#include "window/app/frmMain.h"

#include "base/booking/BookingRecord.h"
#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/core/ParameterView.h"
#include "base/core/ServiceClock.h"
#include "base/net/WebExchange.h"
#include "base/order/TravellerFile.h"
#include "base/query/TrainListModel.h"
#include "base/text/TextHelpers.h"
#include "window/app/Chinese.h"
#include "window/app/ChoiceSettings.h"
#include "window/app/ExchangeWords.h"
#include "window/app/RememberedChoices.h"
#include "window/app/WindowPort.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"
#include "window/login/LoginPanel.h"
#include "window/order/OrderFlow.h"
#include "window/order/OrderPanel.h"
#include "window/order/PassengerPanel.h"
#include "window/query/RouteSelection.h"
#include "window/query/SeatClassChoice.h"
#include "window/query/TrainPanel.h"
#include "window/query/TrainQuery.h"
#include "window/rehearsal/Rehearsal.h"
#include "window/ui/Notice.h"
#include "window/ui/RunningStep.h"
#include "window/ui/Widgets.h"
#include "window/watch/SeatWatch.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace ui;

namespace {
// A loopback base address is the local stand-in: the title says so, so that nobody takes it
// for the real service.
QString windowTitleFor(const QString& baseAddress, bool ownStandIn) {
    const QString title = QStringLiteral("Zembrit订票");
    if (ownStandIn)
        return title + QStringLiteral(" — 本程序自带的模拟服务 ") + QUrl(baseAddress).authority();
    const QUrl url(baseAddress);
    const QString host = url.host();
    const QHostAddress address(host);
    const bool loopback = address.isNull()
                              ? host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                              : address.isLoopback();
    if (!loopback)
        return title;
    return title + QStringLiteral(" — 本地模拟服务 ") + url.authority();
}

template <typename T> T* child(QObject* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

frmMain::frmMain(const AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(windowTitleFor(m_settings.baseAddress, m_settings.ownStandIn != nullptr));
    SetLogFolder(m_settings.programFolder);
    TellLogFailuresInNotices();
    UseChinese(this);
    m_trains = new TrainListModel(this);
    buildUi();

    m_exchange = new WebExchange(this);
    m_exchange->setObjectName(QStringLiteral("InetWatch"));
    m_exchange->setExtraCaFile(m_settings.extraCaFile, QUrl(m_settings.baseAddress).host());
    m_clock = new ServiceClock(this);

    const QString& base = m_settings.baseAddress;
    m_route = new RouteSelection(*m_trainPanel, this);
    m_captcha = new CaptchaImages(*m_exchange, base, this);
    m_captcha->setObjectName(QStringLiteral("WBRandCode"));
    m_captcha->setBox(CaptchaImages::Login, m_loginPanel->captchaPicture(),
                      m_loginPanel->captchaInput());
    m_captcha->setBox(CaptchaImages::Order, m_orderPanel->captchaPicture(),
                      m_orderPanel->captchaInput());
    m_login = new LoginFlow(*m_loginPanel, *m_exchange, *m_captcha, base, this);
    m_links.parts = {m_route,          m_loginPanel, m_login, m_trainPanel, m_trains,
                     m_passengerPanel, m_clock,      nullptr, nullptr};
    m_query = new TrainQuery(*m_trainPanel, *m_trains, *m_exchange, m_links, base, this);
    m_links.parts.query = m_query;
    m_seatChoice = new SeatClassChoice(*m_trainPanel, *m_trains, this);
    m_port = new WindowPort(*this, *m_orderPanel, *m_panel3, *m_captcha, this);
    m_order = new OrderFlow(*m_orderPanel, *m_exchange, *m_captcha, m_links, *m_port, base, this);
    connect(m_port, &WindowPort::taken, m_order, &OrderFlow::orderTaken);
    m_links.parts.order = m_order;
    m_watch = new SeatWatch(*m_trainPanel, *m_trains, *m_exchange, m_links, this);
    m_rehearsal = new Rehearsal({this, m_settings.ownStandIn, m_exchange, m_login, m_watch,
                                 m_trains, &m_links, m_clock, m_cmdRehearsal, m_lblRehearsal,
                                 [this] { return underWay(); }},
                                this);
    connect(m_port, &WindowPort::taken, m_rehearsal, &Rehearsal::orderTaken);
    wire();
    QString travellers = TravellerFilePath();
    QStringList notices = m_settings.startNotices;
    if (!m_settings.choiceFolder.isEmpty()) {
        m_remembered =
            new RememberedChoices(m_settings.choiceFolder,
                                  {this, m_loginPanel, m_login, m_trainPanel, m_passengerPanel,
                                   m_seatChoice, m_query, m_watch, m_order},
                                  this);
        notices += m_remembered->open();
        const ChoiceSettings& kept = m_remembered->settings();
        travellers = kept.folder() + QStringLiteral("/travellers.json");
        m_passengerPanel->setWritable(kept.holds(),
                                      QStringLiteral("另一个窗口正在使用乘车人文件，本窗口的"
                                                     "更改不会保存。"));
    }
    for (const QString& notice : std::as_const(notices))
        ShowNotice(this, notice);
    m_passengerPanel->LoadKept(travellers);

    m_tmrLisen->start();
    Form_Load();
}

frmMain::~frmMain() {
    if (m_remembered)
        m_remembered->close(isMaximized() ? normalGeometry().size() : size());
    // Every step still waiting ends now, while the controls it may touch still exist.
    m_exchange->shutDown();
    for (QDialog* box : findChildren<QDialog*>()) {
        if (box->isVisible())
            box->reject();
    }
}

void frmMain::buildUi() {
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    m_tabs = named(new QTabWidget, "stbConfig");

    m_tab0 = new QWidget;
    m_tab0->setObjectName(QStringLiteral("tab0"));
    auto* tab0 = new QVBoxLayout(m_tab0);
    m_loginPanel = new LoginPanel;
    m_trainPanel = new TrainPanel(*m_trains);
    // Made after the train frame: Tab runs through the route row as before.
    m_passengerPanel = new PassengerPanel;
    auto* top = new QHBoxLayout;
    top->addWidget(m_loginPanel);
    top->addWidget(m_passengerPanel, 1);
    tab0->addLayout(top);
    tab0->addWidget(m_trainPanel, 1);
    // Lies over the train list and the rows under it, outside the tab's layout; however small
    // the window, the order panel fits there. The list gives up its height first: the rows under
    // it (席别, 预定, the watch) stay in view on a small screen.
    m_orderPanel = new OrderPanel(m_tab0);
    QWidget* list = m_trainPanel->listView();
    const QSize panelLeast = m_orderPanel->minimumSizeHint();
    const int rows = list->fontMetrics().height() * 4; // the header and three trains
    list->setMinimumSize(panelLeast.width(),
                         std::max(rows, panelLeast.height() - m_trainPanel->heightBelowList()));
    for (QWidget* w :
         {list, static_cast<QWidget*>(m_trainPanel), static_cast<QWidget*>(m_orderPanel)})
        w->installEventFilter(this);

    // A screen too small for the whole page still reaches every control: the page scrolls.
    auto* page = named(new QScrollArea, "scrTab0");
    page->setWidget(m_tab0);
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    // A screen narrower than the page (800 pixels) scrolls it sideways too.
    page->setMinimumWidth(std::min(m_tab0->minimumSizeHint().width() +
                                       page->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                   760));
    page->setMinimumHeight(360);
    m_tabs->addTab(page, QStringLiteral("登陆网站"));
    m_tabs->addTab(buildParameterTab(), QStringLiteral("其它信息"));
    m_cmdRehearsal = named(new QPushButton(QStringLiteral("演练开售…")), "cmdRehearsal");
    m_tabs->setCornerWidget(m_cmdRehearsal, Qt::TopRightCorner);
    // A rehearsal says so above everything else while it lasts.
    m_lblRehearsal = named(new QLabel, "lblRehearsal");
    m_lblRehearsal->setWordWrap(true);
    m_lblRehearsal->setTextFormat(Qt::PlainText);
    m_lblRehearsal->setStyleSheet(QStringLiteral(
        "QLabel#lblRehearsal { background: rgb(255, 228, 160); color: rgb(128, 48, 0);"
        " font-weight: bold; padding: 4px; }"));
    m_lblRehearsal->hide();
    layout->addWidget(m_lblRehearsal);
    layout->addWidget(m_tabs);
    setCentralWidget(central);

    auto* bar = named(new QStatusBar, "SB");
    m_panel1 = named(new StatusPanel, "SB_Panel1");
    m_panel2 = named(new StatusPanel, "SB_Panel2");
    m_panel3 = named(new StatusPanel, "SB_Panel3");
    for (StatusPanel* panel : {m_panel1, m_panel2, m_panel3}) {
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
    }
    // The third panel keeps room for the order number, whole.
    m_panel3->setKeepsWhole(QStringLiteral("请牢记订单号：") + QString(10, QLatin1Char('W')));
    m_panel1->setGrowingWidth(1440, m_panel3);
    m_panel2->setGrowingWidth(1440, m_panel3);
    bar->addWidget(m_panel1);
    bar->addWidget(m_panel2);
    bar->addWidget(m_panel3, 1);
    // The window's own pace, for the traveller who wonders how hard it asks the service.
    m_lblRequestRate = named(new QLabel(RequestRateText(0, 0)), "lblRequestRate");
    m_lblRequestRate->setToolTip(
        QStringLiteral("最近一分钟发出的请求数；任意两个请求之间至少相隔 1 秒"));
    bar->addPermanentWidget(m_lblRequestRate);
    setStatusBar(bar);

    m_tmrLisen = named(new QTimer(this), "tmrLisen");
    m_tmrLisen->setInterval(1000);

    // What the window looks like before start-up touches it; a failed start-up leaves it so.
    m_orderPanel->setVisible(true);
    m_trainPanel->applyDesignState();
    // Opens inside the screen's free area, whatever its size and scale; the allowance is for
    // the window's frame, which the desktop draws.
    // At least 900 wide, and wide enough for the whole page (its fields, measured in the
    // window's font, may ask more) where the screen has room: nothing opens cut.
    const int around = 2 * m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                       layout->contentsMargins().left() + layout->contentsMargins().right() + 8;
    QSize first(std::max(900, m_tab0->minimumSizeHint().width() + around), 640);
    if (const QScreen* at = screen())
        first = first.boundedTo(at->availableGeometry().size() - QSize(16, 48));
    resize(first);
}

QWidget* frmMain::buildParameterTab() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    QGroupBox* fraParameter = frame("fraParameter", QStringLiteral("各参数值"), false);
    m_txtParameter = named(new QPlainTextEdit, "txtParameter");
    m_txtParameter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(fraParameter))->addWidget(m_txtParameter);
    QGroupBox* fraOutPut = frame("fraOutPut", QStringLiteral("输出信息"), false);
    m_txtDebugPrint = named(new QPlainTextEdit, "txtDebugPrint");
    m_txtDebugPrint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(fraOutPut))->addWidget(m_txtDebugPrint);
    row->addWidget(fraParameter, 1);
    row->addWidget(fraOutPut, 1);
    m_txtDebugPrint->installEventFilter(this);
    return page;
}

// The order panel lies over the train list and the rows under it, below the route row; the
// list is never smaller than the panel (see buildUi).
void frmMain::placeOrderPanel() {
    QWidget* list = m_trainPanel->listView();
    // Down to the train frame's end: the rows under the list have no use while an order is
    // confirmed, and the room shows the whole order.
    const QPoint top = list->mapTo(m_tab0, QPoint(0, 0));
    const int bottom = list->mapTo(m_tab0, QPoint(0, list->height())).y();
    const int frameEnd = m_trainPanel->mapTo(m_tab0, QPoint(0, m_trainPanel->height())).y() - 8;
    QRect area(top, QSize(list->width(), std::max(bottom, frameEnd) - top.y()));
    area.setSize(area.size().expandedTo(m_orderPanel->minimumSizeHint()));
    m_orderPanel->setGeometry(area);
    m_orderPanel->raise();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == m_trainPanel->listView() || watched == m_trainPanel) &&
        (type == QEvent::Resize || type == QEvent::Move))
        placeOrderPanel();
    else if (watched == m_orderPanel && type == QEvent::Show)
        placeOrderPanel();
    if (watched == m_txtDebugPrint && type == QEvent::Show) {
        // A long answer takes seconds to lay out in the box; nobody sees a hidden one, so the
        // box catches up when it is shown.
        if (m_txtDebugPrint->toPlainText() != m_shownAnswer)
            m_txtDebugPrint->setPlainText(m_shownAnswer);
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::showAnswer(const QString& text) {
    m_shownAnswer = text;
    if (m_txtDebugPrint->isVisible())
        m_txtDebugPrint->setPlainText(text);
}

QString frmMain::underWay() const {
    if (m_watch->isWatching())
        return QStringLiteral("自动查询余票正在进行");
    if (m_exchange->retryWaiting())
        return QStringLiteral("正在等待重试");
    if (m_orderOpen)
        return QStringLiteral("订单确认面板尚未关闭");
    return QString();
}

void frmMain::closeEvent(QCloseEvent* event) {
    const QString what = underWay();
    if (m_closeAgreed || what.isEmpty()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_closeQuestion && m_closeQuestion->isVisible())
        m_closeQuestion->raise();
    else
        askToClose(what);
}

QCoro::Task<> frmMain::askToClose(QString what) {
    const RunningStep running;
    auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"),
                                what + QStringLiteral("，确定要关闭窗口吗？"),
                                QMessageBox::Yes | QMessageBox::No, this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setDefaultButton(QMessageBox::No);
    ask->open();
    m_closeQuestion = ask;
    QPointer<frmMain> alive(this);
    const int button = co_await Closed(ask);
    if (!alive || m_exchange->isShutDown())
        co_return;
    m_closeQuestion = nullptr;
    if (button != QMessageBox::Yes)
        co_return;
    // Closed from the event loop, not from inside the answer's own handling (nor a close
    // still being delivered).
    QTimer::singleShot(0, this, [this] {
        m_closeAgreed = true;
        close();
        m_closeAgreed = false;
    });
}

void frmMain::wire() {
    // Esc stops a wait for a retry first; otherwise it is the open order panel's 取消.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_exchange->retryWaiting())
            m_exchange->stopRetries();
        else if (m_orderPanel->isVisible())
            m_orderPanel->pressEscape();
    });
    connect(m_tmrLisen, &QTimer::timeout, this, &frmMain::tmrLisen_Timer);
    connect(m_tmrLisen, &QTimer::timeout, this, &frmMain::showServerTime);
    // Live: requests leave the last minute as time goes, not only as new ones are sent.
    const auto showRate = [this] {
        const qint64 held = m_exchange->paceHeldMs() * 1000 / SecondMs(Waits::Retry);
        m_lblRequestRate->setText(RequestRateText(m_exchange->requestsInLastMinute(), held));
    };
    connect(m_exchange, &WebExchange::paceChanged, m_lblRequestRate, showRate);
    connect(m_tmrLisen, &QTimer::timeout, m_lblRequestRate, showRate);
    connect(m_exchange, &WebExchange::answerDated, m_clock, &ServiceClock::addAnswer);
    connect(m_clock, &ServiceClock::changed, this, &frmMain::showServerTime);
    // Hidden characters in received text show as what they are (see ShownText).
    const auto shows = [](StatusPanel* panel) {
        return [panel](const QString& text) { panel->setText(ShownText(text)); };
    };
    connect(m_exchange, &WebExchange::news, m_panel2,
            [show = shows(m_panel2)](const ExchangeNews& news) { show(ExchangeNewsText(news)); });
    connect(m_exchange, &WebExchange::responseTextChanged, this, &frmMain::showAnswer);
    connect(m_query, &TrainQuery::answerRead, this, &frmMain::showAnswer);
    // The record the parameter view shows: each step's value, written here alone.
    connect(m_route, &RouteSelection::routeChosen, this,
            [this](const RouteChoice& route) { RecordRoute(m_context, route); });
    connect(m_query, &TrainQuery::trainDescribed, this,
            [this](const DescribedTrain& train) { RecordTrain(m_context, train); });
    connect(m_order, &OrderFlow::orderDrafted, this,
            [this](const OrderDraft& draft) { RecordDraft(m_context, draft); });
    connect(m_order, &OrderFlow::orderNumberKnown, this,
            [this](const QString& number) { RecordOrderNumber(m_context, number); });
    connect(m_login, &LoginFlow::sessionLost, m_watch, &SeatWatch::SessionLost);
    connect(m_login, &LoginFlow::signInState, m_panel1, shows(m_panel1));
    connect(m_watch, &SeatWatch::watchAlert, m_panel3, shows(m_panel3));
    connect(m_login, &LoginFlow::accountPassenger, m_passengerPanel,
            &PassengerPanel::setAccountPassenger);
    // The frames under the order panel are greyed while it is open.
    connect(m_order, &OrderFlow::orderPanelToggled, this, [this](bool open) {
        m_orderOpen = open;
        m_loginPanel->setFramesEnabled(!open);
        m_passengerPanel->setEnabled(!open);
        m_trainPanel->setFrameEnabled(!open);
    });
    connect(m_trainPanel, &TrainPanel::orderClicked, m_order, &OrderFlow::cmdOrder_Click);
    connect(m_query, &TrainQuery::trainListFilled, m_seatChoice, &SeatClassChoice::Clear);
    connect(m_query, &TrainQuery::checkedRowChanged, m_seatChoice, &SeatClassChoice::Clear);
    connect(m_query, &TrainQuery::trainListEmptied, m_seatChoice, &SeatClassChoice::Clear);
    connect(m_query, &TrainQuery::seatCellsFilled, m_seatChoice, &SeatClassChoice::FillFromRow);
    // The watch asks by keys, whatever the list shows; a refreshed list of a watched train's own
    // route and date that lacks it ends that train's watch; opening the order panel ends all.
    connect(m_query, &TrainQuery::trainListFilled, m_watch,
            [this] { m_watch->TrainListFilled(m_route->route(), m_query->ListRange()); });
    connect(m_order, &OrderFlow::orderPanelOpened, m_watch, &SeatWatch::Stop);
}

void frmMain::tmrLisen_Timer() {
    m_txtParameter->setPlainText(ParameterViewText(m_context) + ParameterViewTail(m_context));
}

void frmMain::showServerTime() {
    const OffsetEstimator& estimate = m_clock->estimate();
    QString tip;
    if (estimate.known())
        tip = QStringLiteral("由 %1 个应答得出，误差不超过 %2 秒")
                  .arg(estimate.kept())
                  .arg(QString::number(double(estimate.halfWidthMs()) / 1000.0, 'f', 3));
    m_trainPanel->setServerTime(m_clock->text(), tip);
}

void frmMain::Form_Load() {
    m_run.StationFilePath = m_settings.programFolder + QStringLiteral("/station_name.txt");
    if (!QFile::exists(m_run.StationFilePath)) {
        ShowNotice(this, QStringLiteral("火车站点文件加载失败，请确定程序目录下是否有[station_"
                                        "name.txt]文件存在！"));
        return;
    }
    TrainPanel& trains = *m_trainPanel;
    if (!m_route->LoadStations(m_run.StationFilePath, trains.fromBox(), trains.fromCodeBox(),
                               trains.toBox(), trains.toCodeBox())) {
        ShowNotice(this, QStringLiteral("站点加载错误"));
        return;
    }
    m_orderPanel->setVisible(false);
    trains.timeRangeBox()->setCurrentIndex(0);
    RecordRoute(m_context, m_route->route());
    trains.fromBox()->setCurrentIndex(0);
    trains.toBox()->setCurrentIndex(0);
    m_tabs->setCurrentIndex(0);
    m_loginPanel->setCaptchaMaxLength(4);
    trains.dateBox()->setDate(Today().addDays(1));
    trains.setFirstDay(Today()); // the service sells no ticket for a past day
    m_panel1->setText(QStringLiteral("未登陆"));
    showServerTime();
    trains.fitColumns();
    m_loginPanel->focusUser();
    if (m_remembered) {
        m_remembered->restore();
        m_remembered->keep();
    }
}

ChoiceSettings* frmMain::choices() {
    return m_remembered ? &m_remembered->settings() : nullptr;
}
