#include "window/query/TrainPanel.h"

#include "base/core/Clock.h"
#include "base/query/TrainColumns.h"
#include "base/query/TrainListModel.h"
#include "base/text/TextHelpers.h"
#include "window/ui/Widgets.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace ui;

namespace {
// The row a watch asks now is tinted, whichever row is checked; its text keeps its width.
class AskedRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(TrainListModel::AskedRole).toBool())
            option->backgroundBrush = QColor(255, 236, 179);
    }
};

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

TrainPanel::TrainPanel(TrainListModel& trains, QWidget* parent)
    : QWidget(parent), m_trains(trains) {
    setObjectName(QStringLiteral("TrainPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_fraCheCi = frame("fraCheCi", QStringLiteral("3、车次信息"), true);
    outer->addWidget(m_fraCheCi);
    auto* cheCi = new QVBoxLayout(m_fraCheCi);
    buildRouteRow(cheCi);
    buildKindRow(cheCi);
    buildList(cheCi);
    buildBottomRow(cheCi);
    buildWatchRow(cheCi);
}

void TrainPanel::buildRouteRow(QLayout* frame) {
    auto* top = new QHBoxLayout;
    // Both sides hold the same stations in the same order: the two name boxes show one list and
    // the two code boxes another, each box keeping its own selection. Set before the boxes become
    // editable, which gives them a view that would otherwise be set up twice.
    auto* stationNames = new QStringListModel(this);
    auto* stationCodes = new QStringListModel(this);
    QLabel* lblFrom = label("lblFrom", QStringLiteral("从"));
    m_cmbFrom = named(new QComboBox, "cmbFrom");
    m_cmbFrom->setModel(stationNames);
    m_cmbFrom->setEditable(true);
    m_cmbFrom->setInsertPolicy(QComboBox::NoInsert);
    m_cmbFromCode = named(new QComboBox(m_cmbFrom), "cmbFromCode");
    m_cmbFromCode->setModel(stationCodes);
    QLabel* lblTo = label("lblTo", QStringLiteral("到"));
    m_cmbTo = named(new QComboBox, "cmbTo");
    m_cmbTo->setModel(stationNames);
    m_cmbTo->setEditable(true);
    m_cmbTo->setInsertPolicy(QComboBox::NoInsert);
    m_cmbToCode = named(new QComboBox(m_cmbTo), "cmbToCode");
    m_cmbToCode->setModel(stationCodes);
    for (QComboBox* codes : {m_cmbFromCode, m_cmbToCode}) {
        codes->setEnabled(false);
        codes->setVisible(false); // carries the codes only; the user never sees it
    }
    for (QComboBox* names : {m_cmbFrom, m_cmbTo}) {
        // Sized by a fixed width, not by measuring thousands of station names at start-up.
        names->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        names->setMinimumContentsLength(8);
        typedNameSelectsNothing(names);
    }
    m_picSwitch = named(new ClickLabel, "picSwitch");
    m_picSwitch->setPixmap(switchPicture());
    m_picSwitch->setFixedSize(18, 16);
    m_picSwitch->setCursor(Qt::PointingHandCursor);
    QLabel* lblDate = label("lblDate", QStringLiteral("出发日期"));
    m_dtpDate = named(new QDateEdit, "dtpDate");
    m_dtpDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dtpDate->setCalendarPopup(true);
    m_cmbShiJian = named(new QComboBox, "cmbShiJian");
    // Sent as shown: the service answers the trains leaving within the range.
    m_cmbShiJian->addItems({QStringLiteral("00:00--24:00"), QStringLiteral("00:00--06:00"),
                            QStringLiteral("06:00--12:00"), QStringLiteral("12:00--18:00"),
                            QStringLiteral("18:00--24:00")});
    m_cmdQueryCheCi = named(new QPushButton(QStringLiteral("查询车次")), "cmdQueryCheCi");
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblFrom, m_cmbFrom, lblTo, m_cmbTo, m_picSwitch, lblDate,
                                         m_dtpDate, m_cmbShiJian, m_cmdQueryCheCi})
        top->addWidget(w);
    top->addStretch(1);
    static_cast<QBoxLayout*>(frame)->addLayout(top);

    connect(m_cmdQueryCheCi, &QPushButton::clicked, this, &TrainPanel::queryTrainsClicked);
    connect(m_picSwitch, &ClickLabel::clicked, this, &TrainPanel::swapClicked);
    // A Return the boxes' text fields leave unused reaches the box: it runs 查询车次.
    for (QWidget* box :
         std::initializer_list<QWidget*>{m_cmbFrom, m_cmbTo, m_dtpDate, m_cmbShiJian})
        box->installEventFilter(this);
}

// The kinds of train shown: ticking one off hides its rows and says how many are hidden; the
// query itself asks every kind, as it always did.
void TrainPanel::buildKindRow(QLayout* frame) {
    auto* row = new QHBoxLayout;
    row->addWidget(label("lblKinds", QStringLiteral("车次类型：")));
    const struct {
        const char* name;
        const char* text;
    } kinds[kTrainKindCount] = {
        {"chkKindGC", "G/C 高铁·城际"}, {"chkKindD", "D 动车"}, {"chkKindZ", "Z 直达"},
        {"chkKindT", "T 特快"},         {"chkKindK", "K 快速"}, {"chkKindOther", "其他"},
    };
    for (int i = 0; i < kTrainKindCount; ++i) {
        m_kindBoxes[i] = named(new QCheckBox(QString::fromUtf8(kinds[i].text)), kinds[i].name);
        m_kindBoxes[i]->setChecked(true);
        row->addWidget(m_kindBoxes[i]);
        connect(m_kindBoxes[i], &QCheckBox::toggled, this, &TrainPanel::applyKinds);
    }
    m_lblKindHidden = label("lblKindHidden", QString());
    row->addSpacing(16);
    row->addWidget(m_lblKindHidden);
    row->addStretch(1);
    static_cast<QBoxLayout*>(frame)->addLayout(row);
}

bool TrainPanel::rowShown(int row) const {
    if (row < 1 || row > m_trains.trainCount())
        return false;
    return m_kindBoxes[int(TrainKindOf(m_trains.cellText(row, column::TrainCode)))]->isChecked();
}

void TrainPanel::applyKinds() {
    m_hidden = 0;
    for (int row = 1; row <= m_trains.trainCount(); ++row) {
        const bool shown = rowShown(row);
        m_lstvCheCi->setRowHidden(row - 1, QModelIndex(), !shown);
        m_hidden += shown ? 0 : 1;
    }
    m_lblKindHidden->setText(HiddenTrainsText(m_hidden));
    const int checked = m_trains.checkedRow();
    if (checked > 0 && !rowShown(checked))
        emit checkedRowHidden();
}

void TrainPanel::buildList(QLayout* frame) {
    m_lstvCheCi = named(new QTreeView, "lstvCheCi");
    m_lstvCheCi->setModel(&m_trains);
    m_lstvCheCi->setItemDelegate(new AskedRowDelegate(m_lstvCheCi));
    m_lstvCheCi->setRootIsDecorated(false);
    m_lstvCheCi->setItemsExpandable(false);
    m_lstvCheCi->setUniformRowHeights(true);
    m_lstvCheCi->setAllColumnsShowFocus(true);
    m_lstvCheCi->header()->setStretchLastSection(false);
    static_cast<QBoxLayout*>(frame)->addWidget(m_lstvCheCi, 1);
    m_lblNoTrains = label("lblNoTrains", QString());
    m_lblNoTrains->setAlignment(Qt::AlignCenter);
    m_lblNoTrains->setWordWrap(true);
    m_lblNoTrains->hide();
    (new QVBoxLayout(m_lstvCheCi->viewport()))->addWidget(m_lblNoTrains);
    connect(m_lstvCheCi, &QTreeView::clicked, this, &TrainPanel::onRowClicked);
    // The words over an empty list go once it is filled or emptied again.
    connect(&m_trains, &QAbstractItemModel::modelReset, this, &TrainPanel::trainsChanged);
    m_lstvCheCi->installEventFilter(this);
}

void TrainPanel::trainsChanged() {
    m_lblNoTrains->hide();
    applyKinds();
}

// The watched trains and their classes, the start time, the alert's trial and the service's clock.
void TrainPanel::buildWatchRow(QLayout* frame) {
    auto* row = new QHBoxLayout;
    m_lstWatchTrains = named(new QListWidget, "lstWatchTrains");
    m_lstWatchTrains->setFixedHeight(m_lstWatchTrains->fontMetrics().height() * 3 + 8);
    m_lstWatchTrains->setMinimumWidth(twips(2600));
    auto* buttons = new QGridLayout;
    m_cmdWatchAdd = named(new QPushButton(QStringLiteral("添加")), "cmdWatchAdd");
    m_cmdWatchAdd->setToolTip(QStringLiteral("把勾选的车次和所选席别加入自动查询"));
    m_cmdWatchAddAll = named(new QPushButton(QStringLiteral("全部加入")), "cmdWatchAddAll");
    m_cmdWatchAddAll->setToolTip(
        QStringLiteral("把列表中显示的全部车次加入自动查询，席别按所选席别，未选则任一有票席别"));
    m_cmdWatchRemove = named(new QPushButton(QStringLiteral("移除")), "cmdWatchRemove");
    m_cmdWatchUp = named(new QPushButton(QStringLiteral("上移")), "cmdWatchUp");
    m_cmdWatchDown = named(new QPushButton(QStringLiteral("下移")), "cmdWatchDown");
    for (QPushButton* b : {m_cmdWatchUp, m_cmdWatchDown})
        b->setToolTip(QStringLiteral("越靠前越优先预订"));
    buttons->addWidget(m_cmdWatchAdd, 0, 0);
    buttons->addWidget(m_cmdWatchAddAll, 0, 1);
    buttons->addWidget(m_cmdWatchUp, 1, 0);
    buttons->addWidget(m_cmdWatchDown, 1, 1);
    buttons->addWidget(m_cmdWatchRemove, 2, 0);
    m_chkWatchStart = named(new QCheckBox(QStringLiteral("开售时间：")), "chkWatchStart");
    m_dteWatchStart = named(new QDateTimeEdit, "dteWatchStart");
    m_dteWatchStart->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_dteWatchStart->setToolTip(QStringLiteral("服务器时间"));
    const QDateTime now = LocalNow();
    // A sale starts within the days on sale; any other start is no choice.
    m_dteWatchStart->setDateTimeRange(
        QDateTime(now.date(), QTime(0, 0)),
        QDateTime(now.date().addDays(kDaysOnSale), QTime(23, 59, 59)));
    m_dteWatchStart->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(3600));
    m_cmdAlertTest = named(new QPushButton(QStringLiteral("试提醒")), "cmdAlertTest");
    m_lblServerTime = label("lblServerTime", QStringLiteral("服务器时间"));
    m_lblServerTime->setFixedHeight(m_lblServerTime->sizeHint().height());
    // The watch's state, the start time and the service's clock stacked beside the list, so the
    // row stays narrow.
    auto* start = new QHBoxLayout;
    connect(m_chkWatchStart, &QCheckBox::toggled, this, &TrainPanel::watchStartChanged);
    connect(m_dteWatchStart, &QDateTimeEdit::dateTimeChanged, this, &TrainPanel::watchStartChanged);
    start->addWidget(m_chkWatchStart);
    start->addWidget(m_dteWatchStart);
    start->addWidget(m_cmdAlertTest);
    start->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_lblWatchState);
    right->addLayout(start);
    right->addWidget(m_lblServerTime);
    row->addWidget(m_lstWatchTrains);
    row->addLayout(buttons);
    row->addSpacing(16);
    row->addLayout(right);
    row->addStretch(1);
    static_cast<QBoxLayout*>(frame)->addLayout(row);
    m_watchRow = row;

    connect(m_cmdWatchAdd, &QPushButton::clicked, this, &TrainPanel::watchAddClicked);
    connect(m_cmdWatchRemove, &QPushButton::clicked, this, &TrainPanel::watchRemoveClicked);
    connect(m_cmdWatchAddAll, &QPushButton::clicked, this, &TrainPanel::watchAddAllClicked);
    connect(m_cmdWatchUp, &QPushButton::clicked, this, &TrainPanel::watchUpClicked);
    connect(m_cmdWatchDown, &QPushButton::clicked, this, &TrainPanel::watchDownClicked);
    connect(m_cmdAlertTest, &QPushButton::clicked, this, &TrainPanel::alertTestClicked);
}

void TrainPanel::buildBottomRow(QLayout* frame) {
    auto* bottom = new QHBoxLayout;
    m_cmdQuery = named(new QPushButton(QStringLiteral("查询")), "cmdQuery");
    m_cmdOrder = named(new QPushButton(QStringLiteral("预定")), "cmdOrder");
    QLabel* lblSeatType = label("lblSeatType", QStringLiteral("席别："));
    m_cmbSeatType = named(new QComboBox, "cmbSeatType");
    m_cmbSeatType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cmbSeatType->setMinimumContentsLength(9);
    lblSeatType->setBuddy(m_cmbSeatType);
    m_chkWatch = named(new QCheckBox(QStringLiteral("自动查询余票")), "chkWatch");
    QLabel* lblWatchSeconds = label("lblWatchSeconds", QStringLiteral("间隔(秒)："));
    m_spnWatchSeconds = named(new QSpinBox, "spnWatchSeconds");
    m_spnWatchSeconds->setRange(5, 600);
    m_spnWatchSeconds->setValue(10);
    lblWatchSeconds->setBuddy(m_spnWatchSeconds);
    m_lblWatchState = label("lblWatchState", QString());
    // As wide as its longest own text, so the row never shifts while a watch runs.
    const QFontMetrics metrics(m_lblWatchState->font());
    int stateWidth = 0;
    for (const QString& text : {QStringLiteral("已查询 9999 次，WWWWW 无票，下次 00:00:00"),
                                QStringLiteral("已停止：出发站、到达站或日期已改变"),
                                QStringLiteral("传输失败，600 秒后再查"),
                                QStringLiteral("已停止：登录已失效，请重新登陆后再开始"),
                                QStringLiteral("12-31 WWWWW 已过乘车日期，已移出监视列表"),
                                QStringLiteral("WWWWW 已不在车次列表中，已移出监视列表")})
        stateWidth = std::max(stateWidth, metrics.horizontalAdvance(text));
    m_lblWatchState->setFixedWidth(stateWidth + 8);
    // Nor grows when it first gets a text.
    m_lblWatchState->setText(QStringLiteral("距开售"));
    m_lblWatchState->setFixedHeight(m_lblWatchState->sizeHint().height());
    m_lblWatchState->clear();
    bottom->addWidget(m_cmdQuery);
    bottom->addStretch(1);
    bottom->addWidget(lblSeatType);
    bottom->addWidget(m_cmbSeatType);
    bottom->addWidget(m_cmdOrder);
    bottom->addSpacing(16);
    bottom->addWidget(m_chkWatch);
    bottom->addWidget(lblWatchSeconds);
    bottom->addWidget(m_spnWatchSeconds);
    static_cast<QBoxLayout*>(frame)->addLayout(bottom);
    m_bottomRow = bottom;
    QWidget::setTabOrder(m_cmdQuery, m_cmbSeatType);
    QWidget::setTabOrder(m_cmbSeatType, m_cmdOrder);
    QWidget::setTabOrder(m_cmdOrder, m_chkWatch);
    QWidget::setTabOrder(m_chkWatch, m_spnWatchSeconds);

    connect(m_cmdQuery, &QPushButton::clicked, this, &TrainPanel::queryClicked);
    connect(m_cmdOrder, &QPushButton::clicked, this, &TrainPanel::orderClicked);
    connect(m_chkWatch, &QCheckBox::clicked, this, &TrainPanel::watchClicked);
    connect(m_spnWatchSeconds, &QSpinBox::valueChanged, this, &TrainPanel::watchSecondsChanged);
}

QString TrainPanel::timeRange() const {
    return m_cmbShiJian->currentText();
}

QString TrainPanel::travelDate() const {
    return m_dtpDate->date().toString(QStringLiteral("yyyy-MM-dd"));
}

void TrainPanel::setFirstDay(const QDate& first) {
    m_dtpDate->setDateRange(first, first.addDays(kDaysOnSale - 1));
    QCalendarWidget* calendar = m_dtpDate->calendarWidget();
    calendar->setDateTextFormat(QDate(), QTextCharFormat()); // the formats of earlier days
    connect(calendar, &QCalendarWidget::currentPageChanged, this, &TrainPanel::greyPastDays,
            Qt::UniqueConnection);
    greyPastDays(calendar->yearShown(), calendar->monthShown());
}

// The calendar refuses a day before its minimum but draws it like any other: those shown on the
// page (the month and the days of its neighbours around it) are greyed.
void TrainPanel::greyPastDays(int year, int month) {
    QCalendarWidget* calendar = m_dtpDate->calendarWidget();
    const QDate first = calendar->minimumDate();
    QTextCharFormat past;
    past.setForeground(calendar->palette().brush(QPalette::Disabled, QPalette::Text));
    past.setToolTip(QStringLiteral("不能选择已过去的日期"));
    // Six weeks before the first day too: a page of its month may begin that far back.
    const QDate start = std::min(QDate(year, month, 1).addDays(-14), first.addDays(-42));
    for (QDate day = start; day < first && day < start.addDays(100); day = day.addDays(1))
        calendar->setDateTextFormat(day, past);
}

void TrainPanel::showNoTrains(const QString& text) {
    m_lblNoTrains->setText(text);
    m_lblNoTrains->setVisible(m_trains.trainCount() == 0);
}

void TrainPanel::fitColumns() {
    // The train, its times and every seat class side by side in a window of 900 pixels; the
    // train's own end stations and its internal number follow, reached by scrolling.
    QHeaderView* header = m_lstvCheCi->header();
    const int order[] = {0, column::TrainCode, 3, 4, column::FirstCell}; // FirstCell: 历时
    int visual = 0;
    for (int logical : order)
        header->moveSection(header->visualIndex(logical), visual++);
    for (int c = column::FirstCell + 1; c < column::Count; ++c)
        header->moveSection(header->visualIndex(c), visual++);
    const QFontMetrics text = m_lstvCheCi->fontMetrics();
    const QFontMetrics caption = header->fontMetrics();
    const int margin =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    auto fit = [&](int c, const QString& sample) {
        const int wanted =
            std::max(caption.horizontalAdvance(QString::fromUtf8(kTrainColumns[c].caption)),
                     text.horizontalAdvance(sample));
        m_lstvCheCi->setColumnWidth(c, wanted + margin);
    };
    const int checkBox = header->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, header);
    m_lstvCheCi->setColumnWidth(0,
                                checkBox + text.horizontalAdvance(QStringLiteral("99")) + margin);
    fit(1, QStringLiteral("乌鲁木齐"));
    fit(2, QStringLiteral("乌鲁木齐"));
    fit(3, QStringLiteral("00:00"));
    fit(4, QStringLiteral("00:00"));
    fit(column::TrainCode, QStringLiteral("G6011"));
    fit(column::TrainNo, QStringLiteral("6c000G601100"));
    fit(column::FirstCell, QStringLiteral("00:00"));
    for (int c = column::FirstCell + 1; c < column::Count; ++c)
        fit(c, QStringLiteral("999"));
}

QWidget* TrainPanel::listView() const {
    return m_lstvCheCi;
}

int TrainPanel::heightBelowList() const {
    const QLayout* frame = m_fraCheCi->layout();
    const int spacing = std::max(0, frame->spacing());
    return m_bottomRow->sizeHint().height() + m_watchRow->sizeHint().height() + 2 * spacing +
           frame->contentsMargins().bottom();
}

void TrainPanel::setQueryEnabled(bool enabled) {
    m_cmdQuery->setEnabled(enabled);
}

void TrainPanel::focusSeatBox() {
    m_cmbSeatType->setFocus();
}

int TrainPanel::watchSeconds() const {
    return m_spnWatchSeconds->value();
}

bool TrainPanel::watchTicked() const {
    return m_chkWatch->isChecked();
}

void TrainPanel::setWatchTicked(bool ticked) {
    const QSignalBlocker blocker(m_chkWatch);
    m_chkWatch->setChecked(ticked);
}

void TrainPanel::setWatchState(const QString& text, const QString& tip) {
    m_lblWatchState->setText(ShownText(text));
    m_lblWatchState->setToolTip(ShownText(tip.isEmpty() ? text : tip));
}

QString TrainPanel::watchState() const {
    return m_lblWatchState->text();
}

void TrainPanel::setWatchList(const QStringList& rows) {
    const int current = m_lstWatchTrains->currentRow();
    m_lstWatchTrains->clear();
    m_lstWatchTrains->addItems(rows);
    m_lstWatchTrains->setCurrentRow(std::min(current, int(rows.size()) - 1));
}

int TrainPanel::watchListCurrentRow() const {
    return m_lstWatchTrains->currentRow();
}

void TrainPanel::setWatchListCurrentRow(int row) {
    m_lstWatchTrains->setCurrentRow(row);
}

bool TrainPanel::watchStartTicked() const {
    return m_chkWatchStart->isChecked();
}

QDateTime TrainPanel::watchStart() const {
    return m_dteWatchStart->dateTime();
}

void TrainPanel::setServerTime(const QString& text, const QString& tip) {
    m_lblServerTime->setText(text);
    m_lblServerTime->setToolTip(tip);
}

void TrainPanel::setFrameEnabled(bool enabled) {
    m_fraCheCi->setEnabled(enabled);
}

bool TrainPanel::frameEnabled() const {
    return m_fraCheCi->isEnabled();
}

void TrainPanel::applyDesignState() {
    m_cmbFrom->setEditText(QStringLiteral("cmbFrom"));
    m_cmbTo->setEditText(QStringLiteral("cmbTo"));
    m_cmbShiJian->setCurrentIndex(-1);
    m_dtpDate->setDate(QDate(2013, 2, 15));
    for (int c = 0; c < column::Count; ++c)
        m_lstvCheCi->setColumnWidth(c, c < 5 ? twips(800) : twips(1440));
    m_cmdQuery->setEnabled(false);
}

bool TrainPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Space on the current row does what a click on its box does.
    if (watched == m_lstvCheCi && key->key() == Qt::Key_Space &&
        key->modifiers() == Qt::NoModifier) {
        const QModelIndex current = m_lstvCheCi->currentIndex();
        const int row = current.isValid() ? current.row() + 1 : 0;
        if (row > 0 && !key->isAutoRepeat())
            emit rowActivated(row);
        return true;
    }
    if ((watched == m_cmbFrom || watched == m_cmbTo || watched == m_dtpDate ||
         watched == m_cmbShiJian) &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        m_cmdQueryCheCi->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrainPanel::onRowClicked(const QModelIndex& index) {
    // A click on the check box and one anywhere else on the row do the same.
    if (index.isValid())
        emit rowActivated(index.row() + 1);
}
