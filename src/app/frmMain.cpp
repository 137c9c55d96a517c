#include "app/frmMain.h"

#include "app/Chinese.h"
#include "app/ParameterView.h"
#include "app/RouteSelection.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Notice.h"
#include "login/CaptchaImages.h"
#include "login/LoginFlow.h"
#include "net/WebExchange.h"
#include "order/OrderFlow.h"
#include "order/SeatClassChoice.h"
#include "query/TrainQuery.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {
// Twips at 96 dots per inch.
constexpr int twips(int t) {
    return t * 96 / 1440;
}

const char* const kDarkBlue = "color: rgb(0, 0, 192);";

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(const char* name, const QString& text) {
    return named(new QLabel(text), name);
}

QLabel* valueLabel(const char* name, const QString& text) {
    QLabel* l = label(name, text);
    l->setStyleSheet(QString::fromLatin1(kDarkBlue));
    return l;
}

QGroupBox* frame(const char* name, const QString& caption, bool blueCaption) {
    auto* box = named(new QGroupBox(caption), name);
    if (blueCaption)
        box->setStyleSheet(QStringLiteral("QGroupBox#%1::title { color: rgb(0, 0, 192); }")
                               .arg(QString::fromLatin1(name)));
    return box;
}

// A name box whose text field only holds text: nothing typed, completed or confirmed there
// chooses an entry; only the drop-down list does.
void typedNameSelectsNothing(QComboBox* box) {
    box->setCompleter(nullptr);
    if (QLineEdit* edit = box->lineEdit()) {
        QObject::disconnect(edit, &QLineEdit::editingFinished, box, nullptr);
        QObject::disconnect(edit, &QLineEdit::returnPressed, box, nullptr);
    }
}

QPixmap switchPicture() {
    QPixmap pix(18, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 192), 1.5));
    p.drawLine(2, 5, 16, 5);
    p.drawLine(12, 2, 16, 5);
    p.drawLine(2, 11, 16, 11);
    p.drawLine(2, 11, 6, 14);
    return pix;
}
} // namespace

frmMain::frmMain(const AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Zembrit订票"));
    SetLogFolder(m_settings.programFolder);
    UseChinese(this);
    buildUi();
    applyDesignState();

    m_exchange = new WebExchange(m_run, this);
    m_exchange->setObjectName(QStringLiteral("InetWatch"));
    // The debug box is given the answers only while it can be seen (see eventFilter).
    m_exchange->setStatePanel(m_ui.SB_Panel2);
    m_exchange->setExtraCaFile(m_settings.extraCaFile, QUrl(m_settings.baseAddress).host());

    m_route = new RouteSelection(m_ui, m_context, m_run, this);
    m_captcha = new CaptchaImages(m_ui, *m_exchange, m_settings.baseAddress, this);
    m_captcha->setObjectName(QStringLiteral("WBRandCode"));
    m_login = new LoginFlow(m_ui, m_run, *m_exchange, *m_captcha, m_settings.baseAddress, this);
    m_query = new TrainQuery(m_ui, m_context, m_run, *m_exchange, m_settings.baseAddress, this);
    m_seatChoice = new SeatClassChoice(m_ui, this);
    m_order = new OrderFlow(m_ui, m_context, m_run, *m_exchange, *m_captcha, *m_login, *m_query,
                            *m_seatChoice, m_settings.baseAddress, this);
    wire();

    m_ui.tmrLisen->start();
    Form_Load();
}

frmMain::~frmMain() = default;

void frmMain::buildUi() {
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    m_ui.stbConfig = named(new QTabWidget, "stbConfig");
    m_ui.stbConfig->addTab(buildTab0(), QStringLiteral("登陆网站"));
    m_ui.stbConfig->addTab(buildTab1(), QStringLiteral("其它信息"));
    layout->addWidget(m_ui.stbConfig);
    setCentralWidget(central);

    m_ui.SB = named(new QStatusBar, "SB");
    auto* panel1 = named(new StatusPanel, "SB_Panel1");
    auto* panel2 = named(new StatusPanel, "SB_Panel2");
    auto* panel3 = named(new StatusPanel, "SB_Panel3");
    for (StatusPanel* panel : {panel1, panel2, panel3}) {
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
    }
    // The third panel keeps room for the order number, whole.
    panel3->setKeepsWhole(QStringLiteral("请牢记订单号：") + QString(10, QLatin1Char('W')));
    panel1->setGrowingWidth(1440, panel3);
    panel2->setGrowingWidth(1440, panel3);
    m_ui.SB_Panel1 = panel1;
    m_ui.SB_Panel2 = panel2;
    m_ui.SB_Panel3 = panel3;
    m_ui.SB->addWidget(m_ui.SB_Panel1);
    m_ui.SB->addWidget(m_ui.SB_Panel2);
    m_ui.SB->addWidget(m_ui.SB_Panel3, 1);
    setStatusBar(m_ui.SB);

    m_ui.tmrLisen = named(new QTimer(this), "tmrLisen");
    m_ui.tmrLisen->setInterval(1000);
    m_ui.tmrConfirrmControl = named(new QTimer(this), "tmrConfirrmControl");
    resize(900, 640);
}

QWidget* frmMain::buildTab0() {
    m_tab0 = new QWidget;
    m_tab0->setObjectName(QStringLiteral("tab0"));
    auto* grid = new QGridLayout(m_tab0);

    // Sign-in frame: three rows, the button to their right.
    m_ui.fraLogin = frame("fraLogin", QStringLiteral("1、登陆信息"), true);
    auto* login = new QGridLayout(m_ui.fraLogin);
    m_ui.lblUID = label("lblUID", QStringLiteral("用户名："));
    m_ui.txtUID = named(new QLineEdit, "txtUID");
    m_ui.lblPWD = label("lblPWD", QStringLiteral("密  码："));
    m_ui.txtPWD = named(new QLineEdit, "txtPWD");
    m_ui.txtPWD->setEchoMode(QLineEdit::Password);
    m_ui.txtPWD->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    m_ui.lblRandCode = label("lblRandCode", QStringLiteral("验证码："));
    m_ui.txtRandCode = named(new QLineEdit, "txtRandCode");
    m_ui.picRandCode = named(new ClickLabel, "picRandCode");
    m_ui.picRandCode->setToolTip(QStringLiteral("点击可刷新验证码."));
    m_ui.picRandCode->setFixedSize(80, 28);
    m_ui.picRandCode->setFrameShape(QFrame::Box);
    m_ui.picRandCode->setCursor(Qt::PointingHandCursor);
    m_ui.picRandCode->setFocusPolicy(Qt::StrongFocus);
    m_ui.cmdLogin = named(new QPushButton(QStringLiteral("登陆")), "cmdLogin");
    m_ui.lblTorrent = label("lblTorrent", QString());
    m_ui.lblTorrent->setVisible(false); // receives the seed; never meant to be seen
    login->addWidget(m_ui.lblUID, 0, 0);
    login->addWidget(m_ui.txtUID, 0, 1, 1, 2);
    login->addWidget(m_ui.lblPWD, 1, 0);
    login->addWidget(m_ui.txtPWD, 1, 1, 1, 2);
    login->addWidget(m_ui.lblRandCode, 2, 0);
    login->addWidget(m_ui.txtRandCode, 2, 1);
    login->addWidget(m_ui.picRandCode, 2, 2);
    login->addWidget(m_ui.cmdLogin, 0, 3, 3, 1);
    login->addWidget(m_ui.lblTorrent, 3, 0);
    m_ui.cmdLogin->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    // Passenger frame.
    m_ui.fraOrder = frame("fraOrder", QStringLiteral("2、订购信息"), true);
    auto* order = new QGridLayout(m_ui.fraOrder);
    m_ui.lblPassEngerName = label("lblPassEngerName", QStringLiteral("姓名："));
    m_ui.txtPassEngerName = named(new QLineEdit, "txtPassEngerName");
    m_ui.lblPassEngerCardNO = label("lblPassEngerCardNO", QStringLiteral("身份证："));
    m_ui.txtPassEngerCardNO = named(new QLineEdit, "txtPassEngerCardNO");
    m_ui.lblMobileNO = label("lblMobileNO", QStringLiteral("手机号："));
    m_ui.txtMobileNO = named(new QLineEdit, "txtMobileNO");
    order->addWidget(m_ui.lblPassEngerName, 0, 0);
    order->addWidget(m_ui.txtPassEngerName, 0, 1);
    order->addWidget(m_ui.lblPassEngerCardNO, 1, 0);
    order->addWidget(m_ui.txtPassEngerCardNO, 1, 1);
    order->addWidget(m_ui.lblMobileNO, 2, 0);
    order->addWidget(m_ui.txtMobileNO, 2, 1);

    // Train frame.
    m_ui.fraCheCi = frame("fraCheCi", QStringLiteral("3、车次信息"), true);
    auto* cheCi = new QVBoxLayout(m_ui.fraCheCi);
    auto* top = new QHBoxLayout;
    // Both sides hold the same stations in the same order: the two name boxes show one list and
    // the two code boxes another, each box keeping its own selection. Set before the boxes become
    // editable, which gives them a view that would otherwise be set up twice.
    auto* stationNames = new QStringListModel(this);
    auto* stationCodes = new QStringListModel(this);
    m_ui.lblFrom = label("lblFrom", QStringLiteral("从"));
    m_ui.cmbFrom = named(new QComboBox, "cmbFrom");
    m_ui.cmbFrom->setModel(stationNames);
    m_ui.cmbFrom->setEditable(true);
    m_ui.cmbFrom->setInsertPolicy(QComboBox::NoInsert);
    m_ui.cmbFromCode = named(new QComboBox(m_ui.cmbFrom), "cmbFromCode");
    m_ui.cmbFromCode->setModel(stationCodes);
    m_ui.lblTo = label("lblTo", QStringLiteral("到"));
    m_ui.cmbTo = named(new QComboBox, "cmbTo");
    m_ui.cmbTo->setModel(stationNames);
    m_ui.cmbTo->setEditable(true);
    m_ui.cmbTo->setInsertPolicy(QComboBox::NoInsert);
    m_ui.cmbToCode = named(new QComboBox(m_ui.cmbTo), "cmbToCode");
    m_ui.cmbToCode->setModel(stationCodes);
    for (QComboBox* codes : {m_ui.cmbFromCode, m_ui.cmbToCode}) {
        codes->setEnabled(false);
        codes->setVisible(false); // carries the codes only; the user never sees it
    }
    for (QComboBox* names : {m_ui.cmbFrom, m_ui.cmbTo}) {
        // Sized by a fixed width, not by measuring thousands of station names at start-up.
        names->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        names->setMinimumContentsLength(8);
    }
    for (QComboBox* names : {m_ui.cmbFrom, m_ui.cmbTo})
        typedNameSelectsNothing(names);
    m_ui.picSwitch = named(new ClickLabel, "picSwitch");
    m_ui.picSwitch->setPixmap(switchPicture());
    m_ui.picSwitch->setFixedSize(18, 16);
    m_ui.picSwitch->setCursor(Qt::PointingHandCursor);
    m_ui.lblDate = label("lblDate", QStringLiteral("出发日期"));
    m_ui.dtpDate = named(new QDateEdit, "dtpDate");
    m_ui.dtpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_ui.dtpDate->setCalendarPopup(true);
    m_ui.cmbShiJian = named(new QComboBox, "cmbShiJian");
    m_ui.cmbShiJian->addItem(QStringLiteral("00:00--24:00"));
    m_ui.cmdQueryCheCi = named(new QPushButton(QStringLiteral("查询车次")), "cmdQueryCheCi");
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui.lblFrom, m_ui.cmbFrom, m_ui.lblTo, m_ui.cmbTo, m_ui.picSwitch, m_ui.lblDate,
             m_ui.dtpDate, m_ui.cmbShiJian, m_ui.cmdQueryCheCi})
        top->addWidget(w);
    top->addStretch(1);
    cheCi->addLayout(top);

    m_ui.lstvCheCi = named(new QTreeWidget, "lstvCheCi");
    m_ui.lstvCheCi->setColumnCount(19);
    m_ui.lstvCheCi->setRootIsDecorated(false);
    m_ui.lstvCheCi->setUniformRowHeights(true);
    m_ui.lstvCheCi->setAllColumnsShowFocus(true);
    m_ui.lstvCheCi->header()->setStretchLastSection(false);
    QStringList captions;
    for (const TrainColumn& column : kTrainColumns)
        captions << QString::fromUtf8(column.caption);
    m_ui.lstvCheCi->setHeaderLabels(captions);
    for (int column = 0; column < 19; ++column)
        m_ui.lstvCheCi->headerItem()->setData(column, Qt::UserRole,
                                              QString::fromLatin1(kTrainColumns[column].key));
    cheCi->addWidget(m_ui.lstvCheCi, 1);

    auto* bottom = new QHBoxLayout;
    m_ui.cmdQuery = named(new QPushButton(QStringLiteral("查询")), "cmdQuery");
    m_ui.cmdOrder = named(new QPushButton(QStringLiteral("预定")), "cmdOrder");
    m_ui.lblSeatType = label("lblSeatType", QStringLiteral("席别："));
    m_ui.cmbSeatType = named(new QComboBox, "cmbSeatType");
    m_ui.cmbSeatType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_ui.cmbSeatType->setMinimumContentsLength(9);
    m_ui.lblSeatType->setBuddy(m_ui.cmbSeatType);
    m_ui.chkWatch = named(new QCheckBox(QStringLiteral("自动查询余票")), "chkWatch");
    m_ui.lblWatchSeconds = label("lblWatchSeconds", QStringLiteral("间隔(秒)："));
    m_ui.spnWatchSeconds = named(new QSpinBox, "spnWatchSeconds");
    m_ui.spnWatchSeconds->setRange(5, 600);
    m_ui.spnWatchSeconds->setValue(10);
    m_ui.lblWatchSeconds->setBuddy(m_ui.spnWatchSeconds);
    m_ui.lblWatchState = label("lblWatchState", QString());
    m_ui.lblWatchState->setTextFormat(Qt::PlainText);
    bottom->addWidget(m_ui.cmdQuery);
    bottom->addStretch(1);
    bottom->addWidget(m_ui.lblSeatType);
    bottom->addWidget(m_ui.cmbSeatType);
    bottom->addWidget(m_ui.cmdOrder);
    bottom->addSpacing(16);
    bottom->addWidget(m_ui.chkWatch);
    bottom->addWidget(m_ui.lblWatchSeconds);
    bottom->addWidget(m_ui.spnWatchSeconds);
    bottom->addWidget(m_ui.lblWatchState);
    cheCi->addLayout(bottom);
    QWidget::setTabOrder(m_ui.cmdQuery, m_ui.cmbSeatType);
    QWidget::setTabOrder(m_ui.cmbSeatType, m_ui.cmdOrder);
    QWidget::setTabOrder(m_ui.cmdOrder, m_ui.chkWatch);
    QWidget::setTabOrder(m_ui.chkWatch, m_ui.spnWatchSeconds);

    grid->addWidget(m_ui.fraLogin, 0, 0);
    grid->addWidget(m_ui.fraOrder, 0, 1);
    grid->addWidget(m_ui.fraCheCi, 1, 0, 1, 2);
    grid->setRowStretch(1, 1);

    buildConfirmPanel(m_tab0);
    // However small the window, the order panel fits over the list.
    m_ui.lstvCheCi->setMinimumSize(m_ui.fraConfirmTicket->minimumSizeHint());
    for (QWidget* w : {static_cast<QWidget*>(m_ui.lstvCheCi), static_cast<QWidget*>(m_ui.fraCheCi),
                       static_cast<QWidget*>(m_ui.fraConfirmTicket)})
        w->installEventFilter(this);
    return m_tab0;
}

void frmMain::buildConfirmPanel(QWidget* page) {
    // Lies over the train list, outside the tab's layout.
    m_ui.fraConfirmTicket = frame("fraConfirmTicket", QStringLiteral("请确认"), true);
    m_ui.fraConfirmTicket->setParent(page);
    m_ui.fraConfirmTicket->setAutoFillBackground(true);
    auto* panel = new QGridLayout(m_ui.fraConfirmTicket);

    m_ui.Frame4 = frame("Frame4", QStringLiteral("订票人信息"), false);
    auto* who = new QGridLayout(m_ui.Frame4);
    m_ui.Label1 = label("Label1", QStringLiteral("姓   名："));
    m_ui.lblPassEngerName1 = valueLabel("lblPassEngerName1", QStringLiteral("王小明"));
    m_ui.Label3 = label("Label3", QStringLiteral("身份证："));
    m_ui.lblPassEngerCardNO1 = valueLabel("lblPassEngerCardNO1", QStringLiteral("-"));
    m_ui.Label5 = label("Label5", QStringLiteral("手机号："));
    m_ui.lblMobileNO1 = valueLabel("lblMobileNO1", QStringLiteral("-"));
    who->addWidget(m_ui.Label1, 0, 0);
    who->addWidget(m_ui.lblPassEngerName1, 0, 1);
    who->addWidget(m_ui.Label3, 1, 0);
    who->addWidget(m_ui.lblPassEngerCardNO1, 1, 1);
    who->addWidget(m_ui.Label5, 2, 0);
    who->addWidget(m_ui.lblMobileNO1, 2, 1);

    m_ui.Frame3 = frame("Frame3", QStringLiteral("车票信息"), false);
    auto* what = new QGridLayout(m_ui.Frame3);
    m_ui.Label7 = label("Label7", QStringLiteral("车    次："));
    m_ui.lblCheCi = valueLabel("lblCheCi", QStringLiteral("G6011"));
    m_ui.Label9 = label("Label9", QStringLiteral("乘车日期："));
    m_ui.lblTrainDate = valueLabel("lblTrainDate", QStringLiteral("2013-02-15"));
    m_ui.Label11 = label("Label11", QStringLiteral("票    数："));
    m_ui.lblTicketNumber = valueLabel("lblTicketNumber", QStringLiteral("1张"));
    m_ui.Label13 = label("Label13", QStringLiteral("出发地："));
    m_ui.lblFromStation = valueLabel("lblFromStation", QStringLiteral("长沙南"));
    m_ui.Label15 = label("Label15", QStringLiteral("目的地："));
    m_ui.lblToStation = valueLabel("lblToStation", QStringLiteral("深圳北"));
    m_ui.Label17 = label("Label17", QStringLiteral("席  别："));
    m_ui.lblSeatType1 = valueLabel("lblSeatType1", QString());
    // Room for the longest values the panel shows, so that it is laid out once for all.
    const QList<QPair<QLabel*, QString>> longest = {
        {m_ui.lblPassEngerName1, QStringLiteral("欧阳小明明")},
        {m_ui.lblPassEngerCardNO1, QStringLiteral("11010519491231002X")},
        {m_ui.lblMobileNO1, QStringLiteral("13800000000")},
        {m_ui.lblCheCi, QStringLiteral("G12345")},
        {m_ui.lblTrainDate, QStringLiteral("2013-02-15")},
        {m_ui.lblFromStation, QStringLiteral("乌鲁木齐南")},
        {m_ui.lblToStation, QStringLiteral("乌鲁木齐南")},
        {m_ui.lblSeatType1, QStringLiteral("高级软卧")},
    };
    for (const auto& [value, sample] : longest)
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(sample) + 2);
    what->addWidget(m_ui.Label7, 0, 0);
    what->addWidget(m_ui.lblCheCi, 0, 1);
    what->addWidget(m_ui.Label9, 0, 2);
    what->addWidget(m_ui.lblTrainDate, 0, 3);
    what->addWidget(m_ui.Label11, 1, 0);
    what->addWidget(m_ui.lblTicketNumber, 1, 1);
    what->addWidget(m_ui.Label13, 2, 0);
    what->addWidget(m_ui.lblFromStation, 2, 1);
    what->addWidget(m_ui.Label15, 2, 2);
    what->addWidget(m_ui.lblToStation, 2, 3);
    what->addWidget(m_ui.Label17, 3, 0);
    what->addWidget(m_ui.lblSeatType1, 3, 1);

    auto* captchaRow = new QHBoxLayout;
    m_ui.txtPostRandCode = named(new QLineEdit, "txtPostRandCode");
    m_ui.picPostRandCode = named(new ClickLabel, "picPostRandCode");
    m_ui.picPostRandCode->setToolTip(QStringLiteral("点击可刷新验证码."));
    m_ui.picPostRandCode->setFixedSize(80, 28);
    m_ui.picPostRandCode->setFrameShape(QFrame::Box);
    m_ui.picPostRandCode->setCursor(Qt::PointingHandCursor);
    m_ui.picPostRandCode->setFocusPolicy(Qt::StrongFocus);
    m_ui.lblTicketState = valueLabel("lblTicketState", QString());
    captchaRow->addWidget(new QLabel(QStringLiteral("验证码：")));
    captchaRow->addWidget(m_ui.txtPostRandCode);
    captchaRow->addWidget(m_ui.picPostRandCode);
    captchaRow->addWidget(m_ui.lblTicketState, 1);

    auto* buttons = new QHBoxLayout;
    m_ui.cmdPostOrder = named(new QPushButton(QStringLiteral("提交")), "cmdPostOrder");
    m_ui.cmdConfirmOrder = named(new QPushButton(QStringLiteral("确定订单")), "cmdConfirmOrder");
    m_ui.cmdTermination = named(new QPushButton(QStringLiteral("终止")), "cmdTermination");
    m_ui.cmdCancel = named(new QPushButton(QStringLiteral("取消")), "cmdCancel");
    m_ui.chkAutoTry = named(new QCheckBox(QStringLiteral("自动重试")), "chkAutoTry");
    m_ui.cmdConfirmOrder->setEnabled(false);
    m_ui.cmdTermination->setEnabled(false);
    m_ui.chkAutoTry->setEnabled(false);
    buttons->addWidget(m_ui.chkAutoTry);
    buttons->addStretch(1);
    for (QPushButton* b :
         {m_ui.cmdPostOrder, m_ui.cmdConfirmOrder, m_ui.cmdTermination, m_ui.cmdCancel})
        buttons->addWidget(b);

    panel->addWidget(m_ui.Frame4, 0, 0);
    panel->addWidget(m_ui.Frame3, 0, 1);
    panel->addLayout(captchaRow, 1, 0, 1, 2);
    panel->addLayout(buttons, 2, 0, 1, 2);
}

QWidget* frmMain::buildTab1() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    m_ui.fraParameter = frame("fraParameter", QStringLiteral("各参数值"), false);
    m_ui.txtParameter = named(new QPlainTextEdit, "txtParameter");
    m_ui.txtParameter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(m_ui.fraParameter))->addWidget(m_ui.txtParameter);
    m_ui.fraOutPut = frame("fraOutPut", QStringLiteral("输出信息"), false);
    m_ui.txtDebugPrint = named(new QPlainTextEdit, "txtDebugPrint");
    m_ui.txtDebugPrint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(m_ui.fraOutPut))->addWidget(m_ui.txtDebugPrint);
    row->addWidget(m_ui.fraParameter, 1);
    row->addWidget(m_ui.fraOutPut, 1);
    return page;
}

// What the window looks like before start-up touches it; a failed start-up leaves it so.
void frmMain::applyDesignState() {
    m_ui.fraConfirmTicket->setVisible(true);
    m_ui.cmbFrom->setEditText(QStringLiteral("cmbFrom"));
    m_ui.cmbTo->setEditText(QStringLiteral("cmbTo"));
    m_ui.cmbShiJian->setCurrentIndex(-1);
    m_ui.dtpDate->setDate(QDate(2013, 2, 15));
    for (int column = 0; column < 19; ++column)
        m_ui.lstvCheCi->setColumnWidth(column, column < 5 ? twips(800) : twips(1440));
    m_ui.cmdQuery->setEnabled(false);
}

// The order panel lies over the train list, below the route row; the list is never smaller
// than the panel (see buildTab0).
void frmMain::placeConfirmPanel() {
    QRect area(m_ui.lstvCheCi->mapTo(m_tab0, QPoint(0, 0)), m_ui.lstvCheCi->size());
    area.setSize(area.size().expandedTo(m_ui.fraConfirmTicket->minimumSizeHint()));
    m_ui.fraConfirmTicket->setGeometry(area);
    m_ui.fraConfirmTicket->raise();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == m_ui.lstvCheCi || watched == m_ui.fraCheCi) &&
        (type == QEvent::Resize || type == QEvent::Move))
        placeConfirmPanel();
    else if (watched == m_ui.fraConfirmTicket && type == QEvent::Show)
        placeConfirmPanel();
    if (watched == m_ui.txtDebugPrint && (type == QEvent::Show || type == QEvent::Hide)) {
        // A long answer takes seconds to lay out in the box; nobody sees a hidden one.
        const bool shown = type == QEvent::Show;
        m_exchange->setDebugBox(shown ? m_ui.txtDebugPrint : nullptr);
        if (shown && m_ui.txtDebugPrint->toPlainText() != m_exchange->responseText())
            m_ui.txtDebugPrint->setPlainText(m_exchange->responseText());
    }
    if (type == QEvent::KeyPress && (watched == m_ui.cmbFrom || watched == m_ui.cmbTo ||
                                     watched == m_ui.dtpDate || watched == m_ui.cmbShiJian)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_ui.cmdQueryCheCi->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::wire() {
    connect(m_ui.tmrLisen, &QTimer::timeout, this, &frmMain::tmrLisen_Timer);
    m_query->RouteReady = [this] { return m_route->RouteReady(); };
    // Return does what the frame's button does.
    for (QLineEdit* box : {m_ui.txtUID, m_ui.txtPWD, m_ui.txtRandCode})
        connect(box, &QLineEdit::returnPressed, m_ui.cmdLogin, &QPushButton::click);
    // The route row's boxes: a Return their text field leaves unused reaches the box.
    for (QWidget* box :
         std::initializer_list<QWidget*>{m_ui.cmbFrom, m_ui.cmbTo, m_ui.dtpDate, m_ui.cmbShiJian})
        box->installEventFilter(this);
    connect(m_ui.txtPostRandCode, &QLineEdit::returnPressed, m_ui.cmdPostOrder,
            &QPushButton::click);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_ui.fraConfirmTicket);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_ui.cmdCancel, &QPushButton::click);
    m_ui.txtDebugPrint->installEventFilter(this);
    connect(m_ui.cmbFrom, &QComboBox::currentIndexChanged, m_route, &RouteSelection::cmbFrom_Click);
    connect(m_ui.cmbTo, &QComboBox::currentIndexChanged, m_route, &RouteSelection::cmbTo_Click);
    connect(m_ui.picSwitch, &ClickLabel::clicked, m_route, &RouteSelection::picSwitch_Click);
    connect(m_ui.dtpDate, &QDateEdit::dateChanged, m_route, &RouteSelection::dtpDate_Change);
    connect(m_query, &TrainQuery::trainListFilled, m_seatChoice, &SeatClassChoice::Clear);
    connect(m_query, &TrainQuery::checkedRowChanged, m_seatChoice, &SeatClassChoice::Clear);
    connect(m_query, &TrainQuery::seatCellsFilled, m_seatChoice, &SeatClassChoice::FillFromRow);
}

void frmMain::tmrLisen_Timer() {
    m_ui.txtParameter->setPlainText(ParameterViewText(m_context) + ParameterViewTail(m_context));
}

void frmMain::Form_Load() {
    m_run.RequestCode = 1000;
    m_ui.tmrConfirrmControl->stop();
    m_ui.tmrConfirrmControl->setInterval(1000);
    m_run.StationFilePath = m_settings.programFolder + QStringLiteral("/station_name.txt");
    if (!QFile::exists(m_run.StationFilePath)) {
        ShowNotice(this, QStringLiteral("火车站点文件加载失败，请确定程序目录下是否有[station_"
                                        "name.txt]文件存在！"));
        m_run.RequestCode = 9001;
        return;
    }
    if (!m_route->LoadStations(m_ui.cmbFrom, m_ui.cmbFromCode, m_ui.cmbTo, m_ui.cmbToCode)) {
        ShowNotice(this, QStringLiteral("站点加载错误"));
        m_run.RequestCode = 9002;
        return;
    }
    m_ui.fraConfirmTicket->setVisible(false);
    m_ui.cmbShiJian->setCurrentIndex(0);
    m_context.TrainDate = m_ui.dtpDate->date().toString(QStringLiteral("yyyy-MM-dd"));
    m_ui.cmbFrom->setCurrentIndex(0);
    m_ui.cmbTo->setCurrentIndex(0);
    m_ui.stbConfig->setCurrentIndex(0);
    m_ui.txtRandCode->setMaxLength(4);
    m_ui.dtpDate->setDate(Today().addDays(1));
    m_ui.SB_Panel1->setText(QStringLiteral("未登陆"));
    for (int column = 0; column < 19; ++column)
        m_ui.lstvCheCi->setColumnWidth(column, twips(800));
    m_ui.stbConfig->setTabEnabled(1, false);
    m_ui.txtUID->setFocus();
}
