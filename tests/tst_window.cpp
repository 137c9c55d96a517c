// Start-up, route choice, parameter view, notices and the log, through the window's controls.
#include "SimServer.h"
#include "base/core/Clock.h"
#include "base/core/Log.h"
#include "base/core/ParameterView.h"
#include "base/net/WebExchange.h"
#include "base/text/TextHelpers.h"
#include "support/TestSupport.h"
#include "window/app/frmMain.h"
#include "window/ui/Notice.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

using namespace testsupport;

namespace {
// The folder must outlive any use of its path, so each test declares it before the window, which
// makes the window the first of the two to be destroyed.
AppSettings settingsFor(const ProgramFolder& folder) {
    AppSettings s;
    s.baseAddress = QStringLiteral("https://127.0.0.1:9");
    s.programFolder = folder.path();
    return s;
}

// Nothing listens at the address: a step that sends fails, and its retries should not keep the
// test waiting for minutes.
void quickRetries(frmMain& w) {
    SetSecondMsForTests(Waits::Retry, testsupport::Flow::kRetrySecondMs);
    w.exchange().setStopAfterRetriesForTests(testsupport::Flow::kStopAfterRetries);
}

// Looks a control up by object name and type through the whole tree below w. A wrong name or a
// wrong type ends the run through qFatal, so callers use the result without a null check. T may be
// a base class: the status panels are found as QLabel in some tests and as StatusPanel in another.
template <typename T> T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Uses the system clock and ignores a date set through SetTodayProvider, so compare it with the
// window only in tests that leave the provider alone. The text form is the one BookingContext
// keeps in TrainDate.
QString tomorrow() {
    return QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

// Joins both parts of the parameter view into one string, so that a single comparison before and
// after an action shows whether any field listed there changed. parameterViewHas28Lines checks
// that text then tail, in this order, gives the complete 28 lines.
QString wholeContext(const BookingContext& c) {
    return ParameterViewText(c) + ParameterViewTail(c);
}

// Reads the rows by position, so order and duplicates survive. The station tests need both,
// because the same station may stand in the list twice.
QStringList items(QComboBox* box) {
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i);
    return all;
}

// Text arrives through the input method, as Chinese text does for a user.
void commitText(QWidget* edit, const QString& text) {
    // A commit string is inserted at the cursor and replaces selected text; without a selection it
    // is added to what is there. sendEvent delivers at once, so the edit holds the text when this
    // returns.
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(edit, &typed);
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class has no fields: tests build their own folder and window, and what can carry
// over is process-wide state such as the date provider and the log folder.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs after each test and each data row, also when a check failed and the test returned
    // early. Without it the date fixed by startedOnNewYearsEve would reach later tests, for
    // example parameterViewHas28Lines, which compares TrainDate with the real tomorrow.
    void cleanup() { SetTodayProvider(nullptr); }
    void startsWithStationFile();
    void controlsHaveTheirNamesAndCaptions();
    void missingStationFileLeavesDesignState();
    void missingStationFileSendsNothing();
    void unloadableStationFile_data();
    void unloadableStationFile();
    void startedOnNewYearsEve();
    void destinationEqualToDepartureIsCleared();
    void departureMayEqualDestination();
    void swapMovesBothSides();
    void typingANameChoosesIt_data();
    void typingANameChoosesIt();
    void dropDownChoiceRunsTheHandler();
    void stationListsFromAKnownFile_data();
    void stationListsFromAKnownFile();
    void statusPanelsWidenToTheirText_data();
    void statusPanelsWidenToTheirText();
    void passwordShowsStars();
    void sameSelectionRunsNothing();
    void dateChangeSetsTrainDate();
    void parameterViewHas28Lines();
    void logEntryFormat_data();
    void logEntryFormat();
    void logCreatesFolderAndAppends();
    void unwritableLogLeavesCallerUnharmed();
    void noticeAddsTenBlanks();
};

void WindowTest::startsWithStationFile() {
    ProgramFolder folder;
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(modals.seen.size(), 0);
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    QCOMPARE(from->currentIndex(), 0);
    QCOMPARE(from->currentText(), QStringLiteral("北京北"));
    QCOMPARE(w.context().From_Station_TeleCode, QStringLiteral("VAP"));
    QCOMPARE(w.context().From_Station_TeleCodeName, QStringLiteral("北京北"));
    QCOMPARE(to->currentIndex(), -1);
    QCOMPARE(to->currentText(), QString());
    QVERIFY(w.context().To_Station_TeleCode.isEmpty());
    QVERIFY(w.context().To_Station_TeleCodeName.isEmpty());
    // The fixed station closes both lists, after whatever the file held.
    QCOMPARE(from->itemText(from->count() - 1), QStringLiteral("郑州东"));
    auto* toCodes = child<QComboBox>(&w, "cmbToCode");
    QCOMPARE(toCodes->itemText(toCodes->count() - 1), QStringLiteral("ZAF"));
    QCOMPARE(toCodes->count(), to->count());
    QCOMPARE(w.context().TrainDate, tomorrow());
    QCOMPARE(child<QDateEdit>(&w, "dtpDate")->date(), QDate::currentDate().addDays(1));
    QCOMPARE(child<QLabel>(&w, "SB_Panel1")->text(), QStringLiteral("未登陆"));
    QVERIFY(child<QLabel>(&w, "SB_Panel2")->text().isEmpty());
    QVERIFY(child<QLabel>(&w, "SB_Panel3")->text().isEmpty());
    QVERIFY(child<QGroupBox>(&w, "fraConfirmTicket")->isHidden());
    auto* tabs = child<QTabWidget>(&w, "stbConfig");
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->isTabEnabled(1)); // a tab that can be used
    QVERIFY(!child<QTimer>(&w, "tmrConfirrmControl")->isActive());
    QVERIFY(child<QTimer>(&w, "tmrLisen")->isActive());
    QCOMPARE(child<QComboBox>(&w, "cmbShiJian")->currentText(), QStringLiteral("00:00--24:00"));
    for (const char* disabled : {"cmdQuery", "cmdConfirmOrder", "cmdTermination", "chkAutoTry",
                                 "cmbFromCode", "cmbToCode"})
        QVERIFY2(!child<QWidget>(&w, disabled)->isEnabled(), disabled);
    auto* list = child<QTreeView>(&w, "lstvCheCi");
    // Each column holds its caption; the train and its times come first, then the seat classes.
    for (int c = 0; c < 19; ++c) {
        const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(list->columnWidth(c) >= list->fontMetrics().horizontalAdvance(caption),
                 qPrintable(caption));
    }
    QCOMPARE(list->header()->logicalIndex(1), 5);
    QCOMPARE(list->header()->logicalIndex(5), 8);
    // The captcha box takes no fifth character.
    w.show();
    auto* captcha = child<QLineEdit>(&w, "txtRandCode");
    QTest::keyClicks(captcha, QStringLiteral("AB12Z"));
    QCOMPARE(captcha->text(), QStringLiteral("AB12"));
}

void WindowTest::controlsHaveTheirNamesAndCaptions() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    // The test's base address is a loopback one: the title names the local stand-in.
    QCOMPARE(w.windowTitle(), QStringLiteral("Zembrit订票 — 本地模拟服务 127.0.0.1:9"));
    const QList<QPair<const char*, QString>> captions = {
        {"fraLogin", QStringLiteral("1、登陆信息")},
        {"fraOrder", QStringLiteral("2、订购信息")},
        {"fraCheCi", QStringLiteral("3、车次信息")},
        {"fraConfirmTicket", QStringLiteral("请确认")},
        {"Frame4", QStringLiteral("订票人信息")},
        {"Frame3", QStringLiteral("车票信息")},
        {"fraParameter", QStringLiteral("各参数值")},
        {"fraOutPut", QStringLiteral("输出信息")},
    };
    for (const auto& [name, caption] : captions)
        QCOMPARE(child<QGroupBox>(&w, name)->title(), caption);
    const QList<QPair<const char*, QString>> texts = {
        {"lblUID", QStringLiteral("用户名：")},
        {"lblPWD", QStringLiteral("密  码：")},
        {"lblRandCode", QStringLiteral("验证码：")},
        {"lblPassEngerName", QStringLiteral("姓名：")},
        {"lblPassEngerCardNO", QStringLiteral("身份证：")},
        {"lblMobileNO", QStringLiteral("手机号：")},
        {"lblFrom", QStringLiteral("从")},
        {"lblTo", QStringLiteral("到")},
        {"lblDate", QStringLiteral("出发日期")},
        {"Label1", QStringLiteral("姓   名：")},
        {"Label7", QStringLiteral("车    次：")},
        {"Label9", QStringLiteral("乘车日期：")},
        {"Label11", QStringLiteral("票    数：")},
        {"Label13", QStringLiteral("出发地：")},
        {"Label15", QStringLiteral("目的地：")},
    };
    for (const auto& [name, text] : texts)
        QCOMPARE(child<QLabel>(&w, name)->text(), text);
    const QList<QPair<const char*, QString>> buttons = {
        {"cmdLogin", QStringLiteral("登陆")},       {"cmdQueryCheCi", QStringLiteral("查询车次")},
        {"cmdQuery", QStringLiteral("查询")},       {"cmdOrder", QStringLiteral("预定")},
        {"cmdPostOrder", QStringLiteral("提交")},   {"cmdConfirmOrder", QStringLiteral("确定订单")},
        {"cmdTermination", QStringLiteral("终止")}, {"cmdCancel", QStringLiteral("取消")},
        {"chkAutoTry", QStringLiteral("自动重试")},
    };
    for (const auto& [name, text] : buttons)
        QCOMPARE(child<QAbstractButton>(&w, name)->text(), text);
    QCOMPARE(child<QLabel>(&w, "picRandCode")->toolTip(), QStringLiteral("点击可刷新验证码."));
    QCOMPARE(child<QLabel>(&w, "picPostRandCode")->toolTip(), QStringLiteral("点击可刷新验证码."));
    QCOMPARE(child<QLineEdit>(&w, "txtPWD")->echoMode(), QLineEdit::Password);
    auto* tabs = child<QTabWidget>(&w, "stbConfig");
    QCOMPARE(tabs->tabText(0), QStringLiteral("登陆网站"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("其它信息"));
    auto* list = child<QTreeView>(&w, "lstvCheCi");
    QCOMPARE(list->model()->columnCount(), 19);
    const QStringList keys = {"ID",
                              "StartStationName",
                              "EndStationName",
                              "StartTime",
                              "EndTime",
                              "TrainCode",
                              "TrainNO",
                              "LiShi",
                              "SWZ",
                              "TDZ",
                              "1DZ",
                              "2DZ",
                              "GJRW",
                              "RW",
                              "YW",
                              "RZ",
                              "YZ",
                              "WZ",
                              "QT"};
    const QStringList heads = {"ID",     "发站",     "到站",     "始发",   "到达",
                               "车次",   "车次代码", "历时",     "商务座", "特等座",
                               "一等座", "二等座",   "高级软卧", "软卧",   "硬卧",
                               "软座",   "硬座",     "无座",     "其它"};
    for (int c = 0; c < 19; ++c) {
        QCOMPARE(list->model()->headerData(c, Qt::Horizontal, Qt::UserRole).toString(), keys[c]);
        QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), heads[c]);
    }
    for (const char* name :
         {"SB", "SB_Panel1", "SB_Panel2", "SB_Panel3", "txtParameter", "txtDebugPrint",
          "lblTorrent", "lblTicketState", "picSwitch", "InetWatch", "WBRandCode", "tmrLisen"})
        QVERIFY2(w.findChild<QObject*>(QString::fromLatin1(name)), name);
}

void WindowTest::missingStationFileLeavesDesignState() {
    ProgramFolder folder(false);
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].text,
             QStringLiteral("火车站点文件加载失败，请确定程序目录下是否有[station_name.txt]"
                            "文件存在！          "));
    QCOMPARE(modals.seen[0].title, QStringLiteral("提示信息"));
    QVERIFY(!child<QGroupBox>(&w, "fraConfirmTicket")->isHidden());
    QVERIFY(child<QTabWidget>(&w, "stbConfig")->isTabEnabled(1));
    QVERIFY(child<QLabel>(&w, "SB_Panel1")->text().isEmpty());
    QVERIFY(w.context().TrainDate.isEmpty());
    QCOMPARE(child<QComboBox>(&w, "cmbFrom")->count(), 0);
    QCOMPARE(child<QComboBox>(&w, "cmbFrom")->currentText(), QStringLiteral("cmbFrom"));
    QCOMPARE(child<QComboBox>(&w, "cmbTo")->currentText(), QStringLiteral("cmbTo"));
    QCOMPARE(child<QLineEdit>(&w, "txtRandCode")->maxLength(), 32767);
    auto* list = child<QTreeView>(&w, "lstvCheCi");
    QCOMPARE(list->columnWidth(0), 53);
    QCOMPARE(list->columnWidth(5), 96);
    QVERIFY(!child<QTimer>(&w, "tmrConfirrmControl")->isActive());
    QCOMPARE(folder.logEntryCount(), 0);
}

void WindowTest::missingStationFileSendsNothing() {
    // Unlike the other windows in these tests, this one is run against a live simulated server,
    // whose counters can prove that nothing was sent.
    Flow flow(false);
    QCOMPARE(flow.modals().seen.size(), 1);
    // Left alone for a while, the window asks the service for nothing.
    QTest::qWait(1500);
    // The wait keeps the event loop running, so timers have had their chance to fire. Counting
    // accepted connections as well catches a connection that was opened without a request
    // following it.
    QCOMPARE(flow.server().requests().size(), 0);
    QCOMPARE(flow.server().connectionsAccepted(), 0);
    // The date box keeps its design value, since setting it to tomorrow belongs to the part of
    // start-up that was not reached. The text check pins the display format too.
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->date(), QDate(2013, 2, 15));
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->text(), QStringLiteral("2013-02-15"));
    // Counted again after the wait: still only the start-up notice, none added by a timer.
    QCOMPARE(flow.modals().seen.size(), 1);
}

void WindowTest::unloadableStationFile_data() {
    // stationsKept is the number of rows left in the lists after the failed load, and logged tells
    // whether one entry tagged 加载地区 is expected. The notice to the user is the same for all rows.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stationsKept");
    QTest::addColumn<bool>("logged");
    // An empty file brings the notice but no log entry, in contrast to the two rows after it.
    QTest::newRow("empty file") << QString() << 0 << false;
    // Records begin at an @. Text without one has no record to read, so no station is kept, and
    // the failure is logged.
    QTest::newRow("no @") << QStringLiteral("var station_names ='';") << 0 << true;
    // The third record, cc|丙站, ends before its code field, and loading stops there. The two
    // stations read before it stay in the list, and 丁站 after it is not reached although its record
    // is complete, which gives 2.
    QTest::newRow("two-field record after good ones")
        << QStringLiteral("@aa|甲站|AAA|x@bb|乙站|BBB|y@cc|丙站@dd|丁站|DDD|") << 2 << true;
}

void WindowTest::unloadableStationFile() {
    QFETCH(QString, text);
    QFETCH(int, stationsKept);
    QFETCH(bool, logged);
    ProgramFolder folder(false);
    // The station file is GBK encoded, so the row's text is converted to those bytes before it is
    // written.
    folder.writeStations(ToGbk(text));
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(modals.texts(), QStringList{QStringLiteral("站点加载错误          ")});
    auto* from = child<QComboBox>(&w, "cmbFrom");
    // Name and code boxes must keep the same number of rows even when loading breaks off halfway,
    // or the pairing by position would be lost.
    QCOMPARE(from->count(), stationsKept);
    QCOMPARE(child<QComboBox>(&w, "cmbToCode")->count(), stationsKept);
    // The fixed station is appended only after a complete load. Here the list ends with what was
    // read before the error.
    QCOMPARE(from->findText(QStringLiteral("郑州东")), -1);
    // Even where two stations were kept, nothing gets selected: the edit field still shows the
    // control's name.
    QCOMPARE(from->currentText(), QStringLiteral("cmbFrom"));
    QCOMPARE(folder.logEntries(QStringLiteral("加载地区")).size(), logged ? 1 : 0);
    QVERIFY(!child<QGroupBox>(&w, "fraConfirmTicket")->isHidden());
}

void WindowTest::startedOnNewYearsEve() {
    // The date must be fixed before the window is constructed, because start-up derives the travel
    // date from it. One day after 2026-12-31 is 2027-01-01, so day, month and year all roll over
    // together.
    SetTodayProvider([] { return QDate(2026, 12, 31); });
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(child<QDateEdit>(&w, "dtpDate")->date(), QDate(2027, 1, 1));
    QCOMPARE(w.context().TrainDate, QStringLiteral("2027-01-01"));
}

void WindowTest::destinationEqualToDepartureIsCleared() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    // A different station is chosen first, so that the emptied fields further down are a change
    // and not simply the start-up state.
    to->setCurrentIndex(3);
    QCOMPARE(w.context().To_Station_TeleCodeName, to->itemText(3));
    QVERIFY(!w.context().To_Station_TeleCode.isEmpty());
    // Both lists have the same order, so an equal index means the same station. The departure
    // stands at 0; choosing 0 as the destination resets the name box and the code box to -1 and
    // empties both context fields.
    to->setCurrentIndex(from->currentIndex());
    QCOMPARE(to->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&w, "cmbToCode")->currentIndex(), -1);
    QVERIFY(w.context().To_Station_TeleCode.isEmpty());
    QVERIFY(w.context().To_Station_TeleCodeName.isEmpty());
}

void WindowTest::departureMayEqualDestination() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    // The order matters. The same-station rule acts when the destination changes, so the
    // destination is set first and the departure is then moved onto it. The other way round the
    // destination would be cleared.
    to->setCurrentIndex(4);
    from->setCurrentIndex(4);
    QCOMPARE(to->currentIndex(), 4);
    // Both sides now carry the same code, and nothing was reset: the rule works in one direction
    // only.
    QCOMPARE(w.context().From_Station_TeleCode, w.context().To_Station_TeleCode);
    QCOMPARE(w.context().From_Station_TeleCode, child<QComboBox>(&w, "cmbFromCode")->itemText(4));
}

void WindowTest::swapMovesBothSides() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    auto* codes = child<QComboBox>(&w, "cmbFromCode");
    // Different positions on the two sides make the result unambiguous: 2 and 5 must come back as
    // 5 and 2.
    from->setCurrentIndex(2);
    to->setCurrentIndex(5);
    QTest::mouseClick(child<QLabel>(&w, "picSwitch"), Qt::LeftButton);
    QCOMPARE(from->currentIndex(), 5);
    QCOMPARE(to->currentIndex(), 2);
    // One code list serves for checking both sides, since cmbFromCode and cmbToCode hold the same
    // codes in the same order.
    QCOMPARE(w.context().From_Station_TeleCode, codes->itemText(5));
    QCOMPARE(w.context().To_Station_TeleCode, codes->itemText(2));
    QCOMPARE(w.context().To_Station_TeleCodeName, from->itemText(2));
    // An empty destination moves to the departure side.
    to->setCurrentIndex(from->currentIndex());
    // The departure is at 5 after the first swap, so choosing 5 as the destination triggers the
    // same-station rule and leaves it empty. The next click therefore swaps 5 with -1, and the
    // departure's code and name must become empty with it.
    QCOMPARE(to->currentIndex(), -1);
    QTest::mouseClick(child<QLabel>(&w, "picSwitch"), Qt::LeftButton);
    QCOMPARE(from->currentIndex(), -1);
    QCOMPARE(to->currentIndex(), 5);
    QVERIFY(w.context().From_Station_TeleCode.isEmpty());
    QVERIFY(w.context().From_Station_TeleCodeName.isEmpty());
    QCOMPARE(w.context().To_Station_TeleCode, codes->itemText(5));
}

void WindowTest::typingANameChoosesIt_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    // finish names the way the entry is ended: return, enter, tab, focus (another box gets the
    // focus) or pick (the first entry of the match list is taken).
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QString>("chosen"); // null: nothing changes; empty: the box is cleared
    QTest::addColumn<QString>("notice");
    // A default-constructed QString is null, while QString("") is empty but not null. The test
    // tells the two apart with isNull, so a row that expects a cleared box has to use QString("").
    const QString unchanged;
    const QString noDestination = QStringLiteral("到达站不在车站列表中，请从列表中选择！");
    QTest::newRow("departure, Return")
        << QByteArray("cmbFrom") << QStringLiteral("深圳北") << QStringLiteral("return")
        << QStringLiteral("深圳北") << QString();
    QTest::newRow("departure, Tab")
        << QByteArray("cmbFrom") << QStringLiteral("深圳北") << QStringLiteral("tab")
        << QStringLiteral("深圳北") << QString();
    QTest::newRow("destination, focus leaves")
        << QByteArray("cmbTo") << QStringLiteral("武汉") << QStringLiteral("focus")
        << QStringLiteral("武汉") << QString();
    // 广 only begins a station name, so no station is chosen. Return also starts the train query,
    // which refuses with the notice; the next row ends a similar entry with Tab and expects no
    // notice.
    QTest::newRow("destination, start of a name, Return")
        << QByteArray("cmbTo") << QStringLiteral("广") << QStringLiteral("return") << unchanged
        << noDestination;
    QTest::newRow("destination, start of a name, Tab")
        << QByteArray("cmbTo") << QStringLiteral("深") << QStringLiteral("tab") << unchanged
        << QString();
    // The typed name is a valid station, but it is the departure's, so the same-station rule
    // clears the box. That is the one row with an empty and not null result.
    QTest::newRow("destination, the departure's name, Tab")
        << QByteArray("cmbTo") << QStringLiteral("北京北") << QStringLiteral("tab") << QString("")
        << QString();
    QTest::newRow("destination, name, Enter")
        << QByteArray("cmbTo") << QStringLiteral("长沙南") << QStringLiteral("enter")
        << QStringLiteral("长沙南") << QString();
    // Latin input is matched too: csn are the initials of 长沙南. The rows that follow cover full
    // pinyin and capital letters.
    QTest::newRow("departure, initials, Return")
        << QByteArray("cmbFrom") << QStringLiteral("csn") << QStringLiteral("return")
        << QStringLiteral("长沙南") << QString();
    QTest::newRow("destination, full pinyin, Tab")
        << QByteArray("cmbTo") << QStringLiteral("shenzhenbei") << QStringLiteral("tab")
        << QStringLiteral("深圳北") << QString();
    QTest::newRow("destination, capital initials, focus leaves")
        << QByteArray("cmbTo") << QStringLiteral("SZB") << QStringLiteral("focus")
        << QStringLiteral("深圳北") << QString();
    // sz fits more than one station, so nothing is chosen and the typed letters stay in the box.
    QTest::newRow("destination, initials of two stations, Tab")
        << QByteArray("cmbTo") << QStringLiteral("sz") << QStringLiteral("tab") << unchanged
        << QString();
    // shenzhen is the start of more than one full pinyin name. Here the user decides through the
    // match list, and its first entry is 深圳.
    QTest::newRow("destination, pinyin start, first match picked")
        << QByteArray("cmbTo") << QStringLiteral("shenzhen") << QStringLiteral("pick")
        << QStringLiteral("深圳") << QString();
}

void WindowTest::typingANameChoosesIt() {
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(QString, chosen);
    QFETCH(QString, notice);
    ProgramFolder folder;
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    w.show();
    w.activateWindow();
    // Keyboard focus needs an active window. Without this wait the focus checks below could run
    // before the window system has activated it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    auto* fromCodes = child<QComboBox>(&w, "cmbFromCode");
    auto* toCodes = child<QComboBox>(&w, "cmbToCode");
    // Gives the destination a real station, so the rows that expect no change have something to
    // lose and the departure rows start with both sides filled.
    to->setCurrentIndex(3);
    // Name and code boxes of both sides are recorded, so that a row without a choice can prove
    // that neither side moved.
    const QList<int> positions = {from->currentIndex(), fromCodes->currentIndex(),
                                  to->currentIndex(), toCodes->currentIndex()};
    const QString before = wholeContext(w.context());
    auto* target = child<QComboBox>(&w, box.constData());
    auto* codes = target == from ? fromCodes : toCodes;
    QLineEdit* edit = target->lineEdit();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // The committed text must replace the current name. Without the selection 深圳北 would be
    // inserted into 北京北, and the result would match no station.
    edit->selectAll();
    commitText(edit, typed);
    // Qt has separate codes for the main Return key and for Enter on the keypad, so each gets its
    // own row and branch.
    if (finish == QLatin1String("return"))
        QTest::keyClick(edit, Qt::Key_Return);
    else if (finish == QLatin1String("enter"))
        QTest::keyClick(edit, Qt::Key_Enter);
    else if (finish == QLatin1String("tab"))
        QTest::keyClick(edit, Qt::Key_Tab);
    else if (finish == QLatin1String("pick")) {
        // The matches pop up under the box; the keys go to the list, as a user's do.
        QWidget* matches = QApplication::activePopupWidget();
        // activePopupWidget returns null when no match list has opened, and this check stops the
        // test before a key is sent to it.
        QVERIFY(matches);
        QTest::keyClick(matches, Qt::Key_Down);
        QTest::keyClick(matches, Qt::Key_Return);
        QVERIFY(!matches->isVisible());
    } else
        child<QLineEdit>(&w, "txtUID")->setFocus();
    // Tab and a focus change must take the focus out of the box, and the choice depends on that,
    // so the test waits for it. The other three endings do not require the focus to move.
    QTRY_VERIFY(!edit->hasFocus() || finish == QLatin1String("return") ||
                finish == QLatin1String("enter") || finish == QLatin1String("pick"));
    // Return and Enter also run 查询车次, which refuses a box that names no station.
    QCOMPARE(modals.texts(),
             notice.isEmpty() ? QStringList() : QStringList{notice + QString(10, u' ')});
    // Without a match the typed text remains visible, but no index and no context field may follow
    // it. The shown text and the selected station differ in this state.
    if (chosen.isNull()) {
        QCOMPARE(target->currentText(), typed);
        QCOMPARE((QList<int>{from->currentIndex(), fromCodes->currentIndex(), to->currentIndex(),
                             toCodes->currentIndex()}),
                 positions);
        QCOMPARE(wholeContext(w.context()), before);
        return;
    }
    // Chosen as a pick from the list is, same-station rule included.
    QCOMPARE(target->currentText(), chosen);
    // findText compares whole strings, so 深圳 finds its own row and not 深圳北. A cleared box has to
    // stand at -1.
    QCOMPARE(target->currentIndex(), chosen.isEmpty() ? -1 : target->findText(chosen));
    QCOMPARE(codes->currentIndex(), target->currentIndex());
    const BookingContext& c = w.context();
    QCOMPARE(target == from ? c.From_Station_TeleCodeName : c.To_Station_TeleCodeName, chosen);
    // The context must hold the code from the same row as the name; a name with the code of
    // another station would pass the check above.
    QCOMPARE(target == from ? c.From_Station_TeleCode : c.To_Station_TeleCode,
             codes->currentText());
}

void WindowTest::dropDownChoiceRunsTheHandler() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* to = child<QComboBox>(&w, "cmbTo");
    // Leaves a typed but unfinished name in the box. The row picked from the list afterwards must
    // win over it.
    commitText(to->lineEdit(), QStringLiteral("武汉"));
    to->showPopup();
    QAbstractItemView* view = to->view();
    QTRY_VERIFY(view->isVisible());
    // Marks row 2 in the open list, and Return then confirms it as a user would. Calling
    // setCurrentIndex on the box itself would bypass the list.
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(to->currentIndex(), 2);
    QCOMPARE(to->currentText(), to->itemText(2));
    QCOMPARE(w.context().To_Station_TeleCodeName, to->itemText(2));
    QCOMPARE(w.context().To_Station_TeleCode, child<QComboBox>(&w, "cmbToCode")->itemText(2));
}

void WindowTest::stationListsFromAKnownFile_data() {
    // The file is given as raw bytes, because line breaks matter. In the first row the pieces
    // between the @ signs are x, k1|N1|C1|y, k2|N2 CR LF |C2|z and k3|N3|C3|w. The lead-in x is no
    // station, the second field is the name, the third the code, and the break inside the second
    // record vanishes. With the fixed station that makes four rows.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("codes");
    // Two lines; the second record runs over the line break.
    QTest::newRow("worked example")
        << QByteArray("x@k1|N1|C1|y@k2|N2\r\n|C2|z@k3|N3|C3|w")
        << QStringList{"N1", "N2", "N3", "郑州东"} << QStringList{"C1", "C2", "C3", "ZAF"};
    // The fixed station is appended without a search for duplicates, so 郑州东 stands at 1 and again
    // at 3. The @ at the end has no record after it and adds no row.
    QTest::newRow("the fixed station also in the file")
        << ToGbk(QStringLiteral("@bjb|北京北|VAP|0@zzd|郑州东|ZAF|1@wh|武汉|WHN|2@"))
        << QStringList{"北京北", "郑州东", "武汉", "郑州东"}
        << QStringList{"VAP", "ZAF", "WHN", "ZAF"};
}

void WindowTest::stationListsFromAKnownFile() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, codes);
    ProgramFolder folder(false);
    folder.writeStations(file);
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(modals.seen.size(), 0);
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    auto* fromCodes = child<QComboBox>(&w, "cmbFromCode");
    auto* toCodes = child<QComboBox>(&w, "cmbToCode");
    QCOMPARE(items(from), names);
    QCOMPARE(items(fromCodes), codes);
    QCOMPARE(items(to), names);
    QCOMPARE(items(toCodes), codes);
    QCOMPARE(w.context().From_Station_TeleCodeName, names[0]);
    QCOMPARE(w.context().From_Station_TeleCode, codes[0]);
    // Every position chooses its own name and code, on both sides.
    for (int i = names.size() - 1; i >= 0; --i) {
        // Counting down makes each step a real change. Start-up selects 0, and setting an index
        // that is already current runs no handler, so an upward loop would not test its first
        // step.
        from->setCurrentIndex(i);
        QCOMPARE(w.context().From_Station_TeleCodeName, names[i]);
        QCOMPARE(w.context().From_Station_TeleCode, codes[i]);
        // The destination stays one position ahead and wraps to 0 at the end, for four stations 3
        // with 0, then 2 with 3. It never equals the departure's position, so the same-station
        // rule does not clear it.
        to->setCurrentIndex((i + 1) % names.size());
        QCOMPARE(w.context().To_Station_TeleCodeName, names[(i + 1) % names.size()]);
        QCOMPARE(w.context().To_Station_TeleCode, codes[(i + 1) % names.size()]);
    }
}

void WindowTest::statusPanelsWidenToTheirText_data() {
    QTest::addColumn<QString>("text");
    // inch is the lower limit for short text, text a panel that has grown to fit, and third the
    // upper limit, where the text is cut.
    QTest::addColumn<QString>("width"); // "inch": 1440 twips; "text": the whole text; "third"
    QTest::newRow("short") << QStringLiteral("未登陆") << "inch";
    QTest::newRow("captcha message") << QStringLiteral("请输入正确的验证码！") << "text";
    QTest::newRow("transfer state") << QStringLiteral("与主机通讯时出现了错误。") << "text";
    QTest::newRow("longer than a third")
        << QStringLiteral("密码输入错误,如果输错次数超过4次，用户将被锁定。请在十五分钟后重试。")
               .repeated(2)
        << "third";
}

void WindowTest::statusPanelsWidenToTheirText() {
    QFETCH(QString, text);
    QFETCH(QString, width);
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* bar = child<QStatusBar>(&w, "SB");
    QList<StatusPanel*> panels;
    for (const char* name : {"SB_Panel1", "SB_Panel2", "SB_Panel3"})
        panels << child<StatusPanel>(&w, name);
    // 1440 twips are one inch.
    const int inch = panels[0]->logicalDpiX();
    const QString order = QStringLiteral("请牢记订单号：E123456789");
    panels[0]->setText(text);
    panels[1]->setText(text);
    panels[2]->setText(order);
    QTest::qWait(50);
    for (int i = 0; i < 2; ++i) {
        StatusPanel* panel = panels[i];
        QCOMPARE(panel->text(), text);
        QVERIFY(panel->width() >= inch);
        QVERIFY(panel->width() <= bar->width() / 3);
        const QString shown = panel->shownText();
        if (width == QLatin1String("inch"))
            QCOMPARE(panel->width(), inch);
        if (width == QLatin1String("third")) {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(text.startsWith(shown.chopped(1)));
            QVERIFY(panel->width() >= bar->width() / 3 - 60);
        } else {
            QCOMPARE(shown, text);
        }
        QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
        // The whole text as a tooltip, whatever is shown.
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(panel, &hover);
        QTRY_COMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    }
    // The third panel takes the rest of the bar, up to the request rate at its end, and shows
    // the order number whole.
    auto* rate = bar->findChild<QLabel*>(QStringLiteral("lblRequestRate"));
    QVERIFY(rate);
    QVERIFY(panels[1]->geometry().left() > panels[0]->geometry().right());
    QVERIFY(panels[2]->geometry().left() > panels[1]->geometry().right());
    QVERIFY(rate->geometry().left() > panels[2]->geometry().right());
    QVERIFY(panels[2]->width() >
            bar->width() - panels[0]->width() - panels[1]->width() - rate->width() - 60);
    QCOMPARE(panels[2]->shownText(), order);
    // A short text again: back to 1440 twips.
    panels[0]->setText(QStringLiteral("未登陆"));
    QTest::qWait(50);
    QCOMPARE(panels[0]->width(), inch);
}

void WindowTest::passwordShowsStars() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    w.show();
    auto* password = child<QLineEdit>(&w, "txtPWD");
    password->setFocus();
    // The trailing blank is deliberate: it must be kept in the value and count as a character,
    // giving four stars for four keys.
    QTest::keyClicks(password, QStringLiteral("ab1 "));
    QCOMPARE(password->text(), QStringLiteral("ab1 "));
    // QLineEdit normally takes its mask character from the style, often a round dot, so plain
    // stars have to be provided by the program.
    QCOMPARE(password->displayText(), QStringLiteral("****"));
}

void WindowTest::sameSelectionRunsNothing() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* from = child<QComboBox>(&w, "cmbFrom");
    BookingContext marked = w.context();
    marked.From_Station_TeleCodeName = QStringLiteral("marker");
    w.setRecordForTests(marked);
    from->setCurrentIndex(from->currentIndex());
    QCOMPARE(w.context().From_Station_TeleCodeName, QStringLiteral("marker"));
    from->setCurrentIndex(1);
    QCOMPARE(w.context().From_Station_TeleCodeName, from->itemText(1));
}

void WindowTest::dateChangeSetsTrainDate() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* date = child<QDateEdit>(&w, "dtpDate");
    const QDate later = Today().addDays(5);
    date->setDate(later);
    QCOMPARE(w.context().TrainDate, later.toString(QStringLiteral("yyyy-MM-dd")));
    // No ticket is sold for a past day: the calendar starts at today.
    QCOMPARE(date->minimumDate(), Today());
    // A date below the minimum is raised to it, so yesterday turns into today. The box stood five
    // days ahead before, so this is still a change, and TrainDate has to follow to the corrected
    // date.
    date->setDate(Today().addDays(-1));
    QCOMPARE(date->date(), Today());
    QCOMPARE(w.context().TrainDate, Today().toString(QStringLiteral("yyyy-MM-dd")));
}

void WindowTest::parameterViewHas28Lines() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    quickRetries(w);
    QVERIFY(SettlingApplication::settleModals());
    auto* view = child<QPlainTextEdit>(&w, "txtParameter");
    view->setPlainText(QStringLiteral("typed by hand"));
    BookingContext numbered = w.context();
    numbered.TrainNO = QStringLiteral("6c000G601108");
    w.setRecordForTests(numbered);
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().startsWith(QStringLiteral("StationTrainCode=")),
                             3000);
    const QString text = view->toPlainText();
    QVERIFY(!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 28);
    QCOMPARE(lines[15], QStringLiteral("PassEngerCardType=0"));
    QCOMPARE(lines[16], QStringLiteral("SeatTypeCode="));
    QCOMPARE(lines[21], QStringLiteral("StationTrainCode="));
    QCOMPARE(lines[25], QStringLiteral("TrainDate=") + tomorrow());
    QCOMPARE(lines[26], QStringLiteral("TrainNO=6c000G601108"));
    QCOMPARE(lines[27], QStringLiteral("TrainNO4="));
    QCOMPARE(lines[4], QStringLiteral("From_Station_TeleCode=VAP"));
    QCOMPARE(lines[7], QStringLiteral("To_Station_TeleCode="));
    QVERIFY(!text.contains(QStringLiteral("typed by hand")));

    // Every field its own value: the whole view, in its order, with its labels.
    BookingContext c = w.context();
    c.StationTrainCode = QStringLiteral("G6011");
    c.LiShi = QStringLiteral("03:20");
    c.Train_Start_Time = QStringLiteral("07:00");
    c.TrainNO4 = QStringLiteral("6c000G601104");
    c.From_Station_TeleCode = QStringLiteral("CWQ");
    c.From_Station_TeleCodeName = QStringLiteral("长沙南");
    c.From_Station_NO = QStringLiteral("01");
    c.To_Station_TeleCode = QStringLiteral("IOQ");
    c.To_Station_TeleCodeName = QStringLiteral("深圳北");
    c.To_Station_NO = QStringLiteral("07");
    c.Arrive_Time = QStringLiteral("10:20");
    c.ypInfoDetail = QStringLiteral("O*****0005M*****0000");
    c.mmStr = QStringLiteral("3q2+7w==");
    c.LocationCode = QStringLiteral("Q6");
    c.PassEngerCardNO = QStringLiteral("44030519851120471X");
    c.PassEngerCardType = 3;
    c.SeatTypeCode = QStringLiteral("O");
    c.PassEngerName = QStringLiteral("李四");
    c.LeftTicketStr = QStringLiteral("O*****0005M*****0000P*****00001*****0000");
    c.MobileNO = QStringLiteral("13912345678");
    c.OrderID = QStringLiteral("E123456789");
    c.Token = QStringLiteral("a3f1c9e07b2d4c58a1e6f0b9d2c7e4a1");
    c.Train_Class_Arr = QStringLiteral("QB#D#Z#T#K#QT#");
    c.TrainDate = QStringLiteral("2013-02-15");
    c.TrainNO = QStringLiteral("6c000G601108");
    w.setRecordForTests(c);
    const QString expected =
        QStringLiteral("StationTrainCode=G6011\r\n"
                       "LiShi=03:20\r\n"
                       "Train_Start_Time=07:00\r\n"
                       "TrainNO4=6c000G601104\r\n"
                       "From_Station_TeleCode=CWQ\r\n"
                       "From_Station_TeleCodeName=长沙南\r\n"
                       "From_Station_NO=01\r\n"
                       "To_Station_TeleCode=IOQ\r\n"
                       "To_Station_TeleCodeName=深圳北\r\n"
                       "To_Station_NO=07\r\n"
                       "Arrive_Time=10:20\r\n"
                       "ypInfoDetail=O*****0005M*****0000\r\n"
                       "mmStr=3q2+7w==\r\n"
                       "LocationCode=Q6\r\n"
                       "PassEngerCardNO=44030519851120471X\r\n"
                       "PassEngerCardType=3\r\n"
                       "SeatTypeCode=O\r\n"
                       "PassEngerName=李四\r\n"
                       "LeftTicketStr=O*****0005M*****0000P*****00001*****0000\r\n"
                       "MobileNO=13912345678\r\n"
                       "OrderID=E123456789\r\n"
                       "StationTrainCode=G6011\r\n"
                       "Token=a3f1c9e07b2d4c58a1e6f0b9d2c7e4a1\r\n"
                       "Train_Class_Arr=QB#D#Z#T#K#QT#\r\n"
                       "Train_Start_Time=07:00\r\n"
                       "TrainDate=2013-02-15\r\n"
                       "TrainNO=6c000G601108\r\n"
                       "TrainNO4=6c000G601104");
    // The box shows CR LF as its line ends; read it back as the lines it holds.
    QTRY_COMPARE_WITH_TIMEOUT(
        view->toPlainText().split(QLatin1Char('\n')).join(u'|').remove(u'\r'),
        QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("|")), 3000);
    QCOMPARE(ParameterViewText(c) + ParameterViewTail(c), expected);
}

void WindowTest::logEntryFormat_data() {
    QTest::addColumn<QVariant>("extra");
    QTest::addColumn<QString>("expected");
    // Thirty equals signs, written straight after the time and again on a line of their own at the
    // end of the entry.
    const QString rule(30, QLatin1Char('='));
    // Without an extra value the tag is followed directly by the message, with no blank line in
    // between.
    QTest::newRow("no extra") << QVariant()
                              << "09:05:07" + rule + "\r\n加载地区\r\nd\r\n" + rule + "\r\n";
    // A positive number has a blank where the sign would stand and another one behind it, so 424
    // is written as " 424 ". The negative row fills the first place with the minus sign: "-7 ".
    QTest::newRow("positive number")
        << QVariant(424) << "09:05:07" + rule + "\r\n加载地区\r\n 424 \r\nd\r\n" + rule + "\r\n";
    QTest::newRow("negative number")
        << QVariant(-7) << "09:05:07" + rule + "\r\n加载地区\r\n-7 \r\nd\r\n" + rule + "\r\n";
    // Text is written as it is, without the surrounding blanks that numbers get.
    QTest::newRow("text") << QVariant(QStringLiteral("x y"))
                          << "09:05:07" + rule + "\r\n加载地区\r\nx y\r\nd\r\n" + rule + "\r\n";
}

void WindowTest::logEntryFormat() {
    QFETCH(QVariant, extra);
    QFETCH(QString, expected);
    // The extra value is passed by pointer, and null means there is none. An invalid QVariant in
    // the row stands for that case.
    const QString entry = FormatLogEntry(QStringLiteral("09:05:07"), QStringLiteral("加载地区"),
                                         QStringLiteral("d"), extra.isValid() ? &extra : nullptr);
    QCOMPARE(entry, expected);
}

void WindowTest::logCreatesFolderAndAppends() {
    QTemporaryDir dir;
    SetLogFolder(dir.path());
    // Setting the folder alone creates nothing; the log subfolder appears with the first entry.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("log"))));
    WriteLog(QStringLiteral("第一"), QStringLiteral("one"));
    // The second call must add to the same file. Its extra value 5 also shows that WriteLog
    // formats numbers as FormatLogEntry does.
    WriteLog(QStringLiteral("第二"), QStringLiteral("two"), 5);
    // One file per day, named after the date with underscores, for example 2013_02_15.txt, and
    // read back as UTF-8.
    QFile file(dir.filePath(QStringLiteral("log/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + ".txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.indexOf(QStringLiteral("第一\r\none\r\n")) >= 0);
    QVERIFY(text.indexOf(QStringLiteral("第二\r\n 5 \r\ntwo\r\n")) >
            text.indexOf(QStringLiteral("第一")));
    // Each entry has one rule at its head and one at its foot, so two entries give four. Two would
    // mean that the second entry had replaced the first.
    QCOMPARE(text.count(QString(30, QLatin1Char('='))), 4);
}

void WindowTest::unwritableLogLeavesCallerUnharmed() {
    QTemporaryDir dir;
    // A plain file where the log folder should be: neither folder nor file can be made.
    QFile blocker(dir.filePath(QStringLiteral("log")));
    // Opening for writing and closing again is enough to create the empty file that occupies the
    // name.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetLogFolder(dir.path());
    WriteLog(QStringLiteral("标签"), QStringLiteral("lost"));
    // The entry is lost without disturbing the caller, and the file in the way is neither removed
    // nor replaced by a folder.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("log"))).isFile());
    // ExtractBetween logs on a missing end marker and still answers.
    QCOMPARE(ExtractBetween(QStringLiteral("a=1"), QStringLiteral("a="), QStringLiteral(";")),
             QString());
}

void WindowTest::noticeAddsTenBlanks() {
    ModalWatcher modals;
    // A null parent is allowed, so a notice can be raised without a main window.
    ShowNotice(nullptr, QStringLiteral("请输入密码！"));
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].text, QStringLiteral("请输入密码！          "));
    QCOMPARE(modals.seen[0].title, QStringLiteral("提示信息"));
    // A notice only informs: it has the information icon and OK as its single button, so there is
    // no answer for callers to evaluate.
    QCOMPARE(modals.seen[0].icon, QMessageBox::Information);
    QCOMPARE(modals.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// WindowTest is declared with Q_OBJECT in a .cpp file, so the moc file has to be included here,
// after the class definition; without it the class would lack its meta-object and the link would
// fail.
ZEMBRIT_TEST_MAIN(WindowTest)
#include "tst_window.moc"
