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
#include "window/app/PasswordKeeper.h"
#include "window/login/CaptchaImages.h"
#include "window/login/LoginFlow.h"
#include "window/login/LoginPanel.h"
#include "window/order/OrderFlow.h"
#include "window/order/OrderPanel.h"
#include "window/order/PassengerPanel.h"
#include "window/query/RouteSelection.h"
#include "window/query/SeatClassChoice.h"
#include "window/query/TrainPanel.h"
#include "window/query/TrainQuery.h"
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
QString windowTitleFor(const QString& baseAddress) {
    const QString title = QStringLiteral("Zembrit订票");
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

// The remembered choices' keys in settings.ini.
const QString kAccount = QStringLiteral("account/name");
const QString kRememberPassword = QStringLiteral("account/rememberPassword");
const QString kFrom = QStringLiteral("route/from");
const QString kTo = QStringLiteral("route/to");
const QString kDate = QStringLiteral("route/date");
const QString kTimeRange = QStringLiteral("route/timeRange");
const QString kSeatClass = QStringLiteral("order/seatClass");
const QString kTicked = QStringLiteral("travellers/ticked");
const QString kAccountTicked = QStringLiteral("travellers/accountTicked");
const QString kWatchList = QStringLiteral("watch/trains");
const QString kWatchSeconds = QStringLiteral("watch/interval");
const QString kWatchStartTicked = QStringLiteral("watch/startTicked");
const QString kWatchStart = QStringLiteral("watch/start");
const QString kWindowSize = QStringLiteral("window/size");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr qsizetype kMostWatched = 20;

// "G6011|5l000G601100|一等座>二等座": one watched train a line.
QString watchLine(const WatchEntry& entry) {
    return entry.key.trainCode + QLatin1Char('|') + entry.key.trainNo + QLatin1Char('|') +
           entry.classes.join(QLatin1Char('>'));
}

std::optional<WatchEntry> watchEntry(const QString& line) {
    const QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    // The line names the train alone: it is asked on the route the list shows.
    WatchEntry entry{{QString(), QString(), QString(), parts[1], parts[0]}, {}};
    for (const QString& name : parts[2].split(QLatin1Char('>'), Qt::SkipEmptyParts))
        entry.classes << name;
    return entry;
}

template <typename T> T* child(QObject* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

frmMain::frmMain(const AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(windowTitleFor(m_settings.baseAddress));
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
    m_login = new LoginFlow(*m_loginPanel, m_run, *m_exchange, *m_captcha, base, this);
    m_links.parts = {m_route,          m_loginPanel, m_login, m_trainPanel, m_trains,
                     m_passengerPanel, m_clock,      nullptr, nullptr};
    m_query = new TrainQuery(*m_trainPanel, *m_trains, *m_exchange, m_links, base, this);
    m_links.parts.query = m_query;
    m_seatChoice = new SeatClassChoice(*m_trainPanel, *m_trains, this);
    m_order = new OrderFlow(*m_orderPanel, *m_exchange, *m_captcha, m_links, base, this);
    m_links.parts.order = m_order;
    m_watch = new SeatWatch(*m_trainPanel, *m_trains, *m_exchange, m_links, this);
    wire();
    QString travellers = TravellerFilePath();
    QStringList notices;
    if (!m_settings.choiceFolder.isEmpty()) {
        m_choices = new ChoiceSettings(m_settings.choiceFolder, this);
        m_keeper = new PasswordKeeper(this);
        notices = m_choices->Open();
        travellers = m_choices->folder() + QStringLiteral("/travellers.json");
        m_passengerPanel->setWritable(m_choices->holds(),
                                      QStringLiteral("另一个窗口正在使用乘车人文件，本窗口的"
                                                     "更改不会保存。"));
        connect(m_choices, &ChoiceSettings::writeFailed, this,
                [this](const QString& text) { ShowNotice(this, text); });
    }
    for (const QString& notice : std::as_const(notices))
        ShowNotice(this, notice);
    m_passengerPanel->LoadKept(travellers);

    m_tmrLisen->start();
    Form_Load();
}

frmMain::~frmMain() {
    // A keyring answer that comes later changes nothing.
    m_closing = true;
    if (m_choices) {
        m_choices->setValue(kWindowSize, isMaximized() ? normalGeometry().size() : size());
        // Nobody is told of a failed last write: the window is going.
        disconnect(m_choices, nullptr, this, nullptr);
        m_choices->Flush();
    }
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
    setStatusBar(bar);

    m_tmrLisen = named(new QTimer(this), "tmrLisen");
    m_tmrLisen->setInterval(1000);

    // What the window looks like before start-up touches it; a failed start-up leaves it so.
    m_orderPanel->setVisible(true);
    m_trainPanel->applyDesignState();
    // Opens inside the screen's free area, whatever its size and scale; the allowance is for
    // the window's frame, which the desktop draws.
    QSize first(900, 640);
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
            [this](const BookingContext& draft) { RecordDraft(m_context, draft); });
    connect(m_order, &OrderFlow::orderNumberKnown, this,
            [this](const QString& number) { RecordOrderNumber(m_context, number); });
    connect(m_login, &LoginFlow::sessionLost, m_watch, &SeatWatch::SessionLost);
    connect(m_login, &LoginFlow::signInState, m_panel1, shows(m_panel1));
    connect(m_order, &OrderFlow::orderState, m_panel3, shows(m_panel3));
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
    // The watch ends when the window no longer shows the watched train, or the panel opens.
    connect(m_query, &TrainQuery::trainListFilled, m_watch,
            [this] { m_watch->StopBecause(QStringLiteral("车次列表已刷新")); });
    connect(m_query, &TrainQuery::checkedRowChanged, m_watch, &SeatWatch::CheckedRowChanged);
    const auto routeChanged = [this] {
        m_watch->StopBecause(QStringLiteral("出发站、到达站或日期已改变"));
    };
    connect(m_trainPanel->fromBox(), &QComboBox::currentIndexChanged, m_watch, routeChanged);
    connect(m_trainPanel->toBox(), &QComboBox::currentIndexChanged, m_watch, routeChanged);
    connect(m_trainPanel, &TrainPanel::swapClicked, m_watch, routeChanged);
    connect(m_trainPanel->dateBox(), &QDateEdit::dateChanged, m_watch, routeChanged);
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
    RestoreChoices();
    KeepChoices();
}

void frmMain::RestoreChoices() {
    if (!m_choices)
        return;
    const ChoiceSettings& kept = *m_choices;
    TrainPanel& trains = *m_trainPanel;
    // The account, then its password from the keyring.
    const QString account = kept.value(kAccount).toString().left(64);
    if (!account.isEmpty()) {
        m_loginPanel->userBox()->setText(account);
        m_loginPanel->focusPassword();
    }
    if (kept.value(kRememberPassword).toBool()) {
        m_loginPanel->rememberPasswordBox()->setChecked(true);
        if (!account.isEmpty())
            FillKeptPassword(account);
    }
    // The route, the date and the time range; choosing them sends nothing.
    const auto choose = [](QComboBox* box, const QVariant& name) {
        const int at = box->findText(name.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!name.toString().isEmpty() && at >= 0)
            box->setCurrentIndex(at);
    };
    choose(trains.fromBox(), kept.value(kFrom));
    choose(trains.toBox(), kept.value(kTo));
    const QDate date = QDate::fromString(kept.value(kDate).toString(), kDateFormat);
    if (date.isValid())
        trains.dateBox()->setDate(std::max(date, Today()));
    choose(trains.timeRangeBox(), kept.value(kTimeRange));
    // The travellers' ticks; the class once a train's seats are read.
    if (kept.contains(kTicked) || kept.contains(kAccountTicked))
        m_passengerPanel->restoreTicks(kept.value(kTicked).toStringList(),
                                       kept.value(kAccountTicked, true).toBool());
    m_keptClass = kept.value(kSeatClass).toString().left(16);
    // The watch: its trains, interval and start time.
    QList<WatchEntry> watched;
    for (const QString& line : kept.value(kWatchList).toStringList().mid(0, kMostWatched)) {
        if (const std::optional<WatchEntry> entry = watchEntry(line))
            watched << *entry;
    }
    if (!watched.isEmpty())
        m_watch->RestoreWatchList(watched);
    bool ok = false;
    const int seconds = kept.value(kWatchSeconds).toInt(&ok);
    if (ok)
        child<QSpinBox>(this, "spnWatchSeconds")->setValue(seconds);
    const QDateTime start =
        QDateTime::fromString(kept.value(kWatchStart).toString(), kDateTimeFormat);
    if (start.isValid())
        child<QDateTimeEdit>(this, "dteWatchStart")->setDateTime(start);
    child<QCheckBox>(this, "chkWatchStart")->setChecked(kept.value(kWatchStartTicked).toBool());
    // The window's size, inside the screen.
    QSize size = kept.value(kWindowSize).toSize();
    if (size.isValid()) {
        if (const QScreen* at = screen())
            size = size.boundedTo(at->availableGeometry().size() - QSize(16, 48));
        resize(size.expandedTo(minimumSizeHint()));
    }
}

void frmMain::KeepChoices() {
    if (!m_choices)
        return;
    ChoiceSettings* kept = m_choices;
    TrainPanel& trains = *m_trainPanel;
    const auto keepAccount = [this, kept] {
        kept->setValue(kAccount, m_loginPanel->user().trimmed());
    };
    connect(m_loginPanel->userBox(), &QLineEdit::editingFinished, this, keepAccount);
    connect(m_loginPanel, &LoginPanel::loginRequested, this, keepAccount);
    connect(m_loginPanel->rememberPasswordBox(), &QCheckBox::clicked, this, [this, kept](bool on) {
        kept->setValue(kRememberPassword, on);
        const QString account = m_loginPanel->user().trimmed();
        if (account.isEmpty())
            return;
        if (!on)
            ForgetPassword(account);
        else if (!m_loginPanel->password().isEmpty())
            KeepPassword(account, m_loginPanel->password());
    });
    // A password that signed in is the one kept.
    connect(m_login, &LoginFlow::signInState, this, [this](const QString& text) {
        if (text == QStringLiteral("登陆成功！") &&
            m_loginPanel->rememberPasswordBox()->isChecked() &&
            !m_loginPanel->user().trimmed().isEmpty())
            KeepPassword(m_loginPanel->user().trimmed(), m_loginPanel->password());
    });
    const auto keepName = [kept](const QString& key, QComboBox* box) {
        return [kept, key, box] {
            if (box->currentIndex() >= 0)
                kept->setValue(key, box->currentText());
        };
    };
    connect(trains.fromBox(), &QComboBox::currentIndexChanged, this,
            keepName(kFrom, trains.fromBox()));
    connect(trains.toBox(), &QComboBox::currentIndexChanged, this, keepName(kTo, trains.toBox()));
    connect(trains.timeRangeBox(), &QComboBox::currentIndexChanged, this,
            keepName(kTimeRange, trains.timeRangeBox()));
    connect(trains.dateBox(), &QDateEdit::dateChanged, this,
            [kept](const QDate& date) { kept->setValue(kDate, date.toString(kDateFormat)); });
    connect(trains.seatBox(), &QComboBox::activated, this, [this, kept] {
        m_keptClass = m_seatChoice->chosenName();
        kept->setValue(kSeatClass, m_keptClass);
    });
    // The kept class is chosen once for each train whose seats are read, where it is sold.
    const auto classOpen = [this] { m_classOpen = true; };
    connect(m_query, &TrainQuery::trainListFilled, this, classOpen);
    connect(m_query, &TrainQuery::checkedRowChanged, this, classOpen);
    connect(m_query, &TrainQuery::seatCellsFilled, this, [this] {
        if (std::exchange(m_classOpen, false) && !m_keptClass.isEmpty())
            m_seatChoice->choose(m_keptClass);
    });
    connect(m_passengerPanel, &PassengerPanel::ticksChanged, this, [this, kept] {
        kept->setValue(kTicked, m_passengerPanel->tickedNumbers());
        kept->setValue(kAccountTicked, m_passengerPanel->accountTicked());
    });
    connect(m_watch, &SeatWatch::watchListChanged, this, [this, kept] {
        QStringList lines;
        for (const WatchEntry& entry : m_watch->watchList())
            lines << watchLine(entry);
        kept->setValue(kWatchList, lines);
    });
    connect(child<QSpinBox>(this, "spnWatchSeconds"), &QSpinBox::valueChanged, this,
            [kept](int seconds) { kept->setValue(kWatchSeconds, seconds); });
    connect(child<QCheckBox>(this, "chkWatchStart"), &QCheckBox::toggled, this,
            [kept](bool on) { kept->setValue(kWatchStartTicked, on); });
    connect(
        child<QDateTimeEdit>(this, "dteWatchStart"), &QDateTimeEdit::dateTimeChanged, this,
        [kept](const QDateTime& at) { kept->setValue(kWatchStart, at.toString(kDateTimeFormat)); });
}

QCoro::Task<> frmMain::FillKeptPassword(QString account) {
    const QPointer<frmMain> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Read(account);
    if (!self || m_closing)
        co_return;
    if (answer.outcome == PasswordKeeper::Outcome::Unavailable) {
        KeyringUnavailable(answer.reason);
        co_return;
    }
    // Typed meanwhile wins: only the untouched box of the same account is filled.
    if (answer.outcome == PasswordKeeper::Outcome::Done && m_loginPanel->password().isEmpty() &&
        m_loginPanel->user().trimmed() == account)
        m_loginPanel->passwordBox()->setText(answer.password);
}

QCoro::Task<> frmMain::KeepPassword(QString account, QString password) {
    const QPointer<frmMain> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Keep(account, password);
    if (self && !m_closing && answer.outcome == PasswordKeeper::Outcome::Unavailable)
        KeyringUnavailable(answer.reason);
}

QCoro::Task<> frmMain::ForgetPassword(QString account) {
    const QPointer<frmMain> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Forget(account);
    if (self && !m_closing && answer.outcome == PasswordKeeper::Outcome::Unavailable)
        KeyringUnavailable(answer.reason);
}

// Told once a run; the box is cleared so that nothing pretends to be kept.
void frmMain::KeyringUnavailable(const QString& reason) {
    m_loginPanel->rememberPasswordBox()->setChecked(false);
    if (m_choices)
        m_choices->setValue(kRememberPassword, false);
    if (std::exchange(m_keyringTold, true))
        return;
    ShowNotice(this, QStringLiteral("无法使用系统密钥环，密码没有保存，也不会写入任何文件：") +
                         (reason.isEmpty() ? QStringLiteral("未知原因") : reason));
}
