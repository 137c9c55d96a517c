// Start-up, route choice, parameter view, notices and the log, through the window's controls.
#include "app/Clock.h"
#include "app/Log.h"
#include "app/Notice.h"
#include "app/frmMain.h"
#include "net/WebExchange.h"
#include "support/TestSupport.h"
#include "text/TextHelpers.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {
AppSettings settingsFor(const ProgramFolder& folder) {
    AppSettings s;
    s.baseAddress = QStringLiteral("https://127.0.0.1:9");
    s.programFolder = folder.path();
    return s;
}

template <typename T> T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QString tomorrow() {
    return QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { SetTodayProvider(nullptr); }
    void startsWithStationFile();
    void controlsHaveTheirNamesAndCaptions();
    void missingStationFileLeavesDesignState();
    void unloadableStationFile_data();
    void unloadableStationFile();
    void startedOnNewYearsEve();
    void destinationEqualToDepartureIsCleared();
    void departureMayEqualDestination();
    void swapMovesBothSides();
    void typingANameChangesNothing();
    void sameSelectionRunsNothing();
    void dateChangeSetsTrainDate();
    void parameterViewHas27Lines();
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
    QCOMPARE(modals.seen.size(), 0);
    QCOMPARE(w.run().RequestCode, 1000);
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
    QVERIFY(!tabs->isTabEnabled(1));
    QVERIFY(!child<QTimer>(&w, "tmrConfirrmControl")->isActive());
    QVERIFY(child<QTimer>(&w, "tmrLisen")->isActive());
    QCOMPARE(child<QComboBox>(&w, "cmbShiJian")->currentText(), QStringLiteral("00:00--24:00"));
    for (const char* disabled : {"cmdQuery", "cmdConfirmOrder", "cmdTermination", "chkAutoTry",
                                 "cmbFromCode", "cmbToCode"})
        QVERIFY2(!child<QWidget>(&w, disabled)->isEnabled(), disabled);
    auto* list = child<QTreeWidget>(&w, "lstvCheCi");
    for (int c = 0; c < 19; ++c)
        QCOMPARE(list->columnWidth(c), 53);
    // The captcha box takes no fifth character.
    w.show();
    auto* captcha = child<QLineEdit>(&w, "txtRandCode");
    QTest::keyClicks(captcha, QStringLiteral("AB12Z"));
    QCOMPARE(captcha->text(), QStringLiteral("AB12"));
}

void WindowTest::controlsHaveTheirNamesAndCaptions() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    QCOMPARE(w.windowTitle(), QStringLiteral("Zembrit订票"));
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
    auto* list = child<QTreeWidget>(&w, "lstvCheCi");
    QCOMPARE(list->columnCount(), 19);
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
        QCOMPARE(list->headerItem()->data(c, Qt::UserRole).toString(), keys[c]);
        QCOMPARE(list->headerItem()->text(c), heads[c]);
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
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].text,
             QStringLiteral("火车站点文件加载失败，请确定程序目录下是否有[station_name.txt]"
                            "文件存在！          "));
    QCOMPARE(modals.seen[0].title, QStringLiteral("提示信息"));
    QCOMPARE(w.run().RequestCode, 9001);
    QVERIFY(!child<QGroupBox>(&w, "fraConfirmTicket")->isHidden());
    QVERIFY(child<QTabWidget>(&w, "stbConfig")->isTabEnabled(1));
    QVERIFY(child<QLabel>(&w, "SB_Panel1")->text().isEmpty());
    QVERIFY(w.context().TrainDate.isEmpty());
    QCOMPARE(child<QComboBox>(&w, "cmbFrom")->count(), 0);
    QCOMPARE(child<QComboBox>(&w, "cmbFrom")->currentText(), QStringLiteral("cmbFrom"));
    QCOMPARE(child<QComboBox>(&w, "cmbTo")->currentText(), QStringLiteral("cmbTo"));
    QCOMPARE(child<QLineEdit>(&w, "txtRandCode")->maxLength(), 32767);
    auto* list = child<QTreeWidget>(&w, "lstvCheCi");
    QCOMPARE(list->columnWidth(0), 53);
    QCOMPARE(list->columnWidth(5), 96);
    QVERIFY(!child<QTimer>(&w, "tmrConfirrmControl")->isActive());
    QCOMPARE(folder.logEntryCount(), 0);
}

void WindowTest::unloadableStationFile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stationsKept");
    QTest::addColumn<bool>("logged");
    QTest::newRow("empty file") << QString() << 0 << false;
    QTest::newRow("no @") << QStringLiteral("var station_names ='';") << 0 << true;
    QTest::newRow("two-field record after good ones")
        << QStringLiteral("@aa|甲站|AAA|x@bb|乙站|BBB|y@cc|丙站@dd|丁站|DDD|") << 2 << true;
}

void WindowTest::unloadableStationFile() {
    QFETCH(QString, text);
    QFETCH(int, stationsKept);
    QFETCH(bool, logged);
    ProgramFolder folder(false);
    folder.writeStations(ToGbk(text));
    ModalWatcher modals;
    frmMain w(settingsFor(folder));
    QCOMPARE(modals.texts(), QStringList{QStringLiteral("站点加载错误          ")});
    QCOMPARE(w.run().RequestCode, 9002);
    auto* from = child<QComboBox>(&w, "cmbFrom");
    QCOMPARE(from->count(), stationsKept);
    QCOMPARE(child<QComboBox>(&w, "cmbToCode")->count(), stationsKept);
    QCOMPARE(from->findText(QStringLiteral("郑州东")), -1);
    QCOMPARE(from->currentText(), QStringLiteral("cmbFrom"));
    QCOMPARE(folder.logEntries(QStringLiteral("加载地区")).size(), logged ? 1 : 0);
    QVERIFY(!child<QGroupBox>(&w, "fraConfirmTicket")->isHidden());
}

void WindowTest::startedOnNewYearsEve() {
    SetTodayProvider([] { return QDate(2026, 12, 31); });
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    QCOMPARE(child<QDateEdit>(&w, "dtpDate")->date(), QDate(2027, 1, 1));
    QCOMPARE(w.context().TrainDate, QStringLiteral("2027-01-01"));
}

void WindowTest::destinationEqualToDepartureIsCleared() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    to->setCurrentIndex(3);
    QCOMPARE(w.context().To_Station_TeleCodeName, to->itemText(3));
    QVERIFY(!w.context().To_Station_TeleCode.isEmpty());
    to->setCurrentIndex(from->currentIndex());
    QCOMPARE(to->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&w, "cmbToCode")->currentIndex(), -1);
    QVERIFY(w.context().To_Station_TeleCode.isEmpty());
    QVERIFY(w.context().To_Station_TeleCodeName.isEmpty());
}

void WindowTest::departureMayEqualDestination() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    to->setCurrentIndex(4);
    from->setCurrentIndex(4);
    QCOMPARE(to->currentIndex(), 4);
    QCOMPARE(w.context().From_Station_TeleCode, w.context().To_Station_TeleCode);
    QCOMPARE(w.context().From_Station_TeleCode, child<QComboBox>(&w, "cmbFromCode")->itemText(4));
}

void WindowTest::swapMovesBothSides() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    auto* from = child<QComboBox>(&w, "cmbFrom");
    auto* to = child<QComboBox>(&w, "cmbTo");
    auto* codes = child<QComboBox>(&w, "cmbFromCode");
    from->setCurrentIndex(2);
    to->setCurrentIndex(5);
    QTest::mouseClick(child<QLabel>(&w, "picSwitch"), Qt::LeftButton);
    QCOMPARE(from->currentIndex(), 5);
    QCOMPARE(to->currentIndex(), 2);
    QCOMPARE(w.context().From_Station_TeleCode, codes->itemText(5));
    QCOMPARE(w.context().To_Station_TeleCode, codes->itemText(2));
    QCOMPARE(w.context().To_Station_TeleCodeName, from->itemText(2));
    // An empty destination moves to the departure side.
    to->setCurrentIndex(from->currentIndex());
    QCOMPARE(to->currentIndex(), -1);
    QTest::mouseClick(child<QLabel>(&w, "picSwitch"), Qt::LeftButton);
    QCOMPARE(from->currentIndex(), -1);
    QCOMPARE(to->currentIndex(), 5);
    QVERIFY(w.context().From_Station_TeleCode.isEmpty());
    QVERIFY(w.context().From_Station_TeleCodeName.isEmpty());
    QCOMPARE(w.context().To_Station_TeleCode, codes->itemText(5));
}

void WindowTest::typingANameChangesNothing() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    w.show();
    auto* from = child<QComboBox>(&w, "cmbFrom");
    const BookingContext before = w.context();
    from->lineEdit()->selectAll();
    // Chinese text arrives through the input method, as it does for a user.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("深圳北"));
    QApplication::sendEvent(from->lineEdit(), &typed);
    QCOMPARE(from->currentText(), QStringLiteral("深圳北"));
    QCOMPARE(w.context().From_Station_TeleCode, before.From_Station_TeleCode);
    QCOMPARE(w.context().From_Station_TeleCodeName, before.From_Station_TeleCodeName);
    QCOMPARE(child<QComboBox>(&w, "cmbFromCode")->currentIndex(), 0);
}

void WindowTest::sameSelectionRunsNothing() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    auto* from = child<QComboBox>(&w, "cmbFrom");
    w.context().From_Station_TeleCodeName = QStringLiteral("marker");
    from->setCurrentIndex(from->currentIndex());
    QCOMPARE(w.context().From_Station_TeleCodeName, QStringLiteral("marker"));
    from->setCurrentIndex(1);
    QCOMPARE(w.context().From_Station_TeleCodeName, from->itemText(1));
}

void WindowTest::dateChangeSetsTrainDate() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    child<QDateEdit>(&w, "dtpDate")->setDate(QDate(2013, 2, 15));
    QCOMPARE(w.context().TrainDate, QStringLiteral("2013-02-15"));
}

void WindowTest::parameterViewHas27Lines() {
    ProgramFolder folder;
    frmMain w(settingsFor(folder));
    auto* view = child<QPlainTextEdit>(&w, "txtParameter");
    view->setPlainText(QStringLiteral("typed by hand"));
    w.context().TrainNO = QStringLiteral("6c000G601108");
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().startsWith(QStringLiteral("StationTrainCode=")),
                             3000);
    const QString text = view->toPlainText();
    QVERIFY(!text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 27);
    QCOMPARE(lines[15], QStringLiteral("PassEngerCardType=0"));
    QCOMPARE(lines[20], QStringLiteral("StationTrainCode="));
    QCOMPARE(lines[24], QStringLiteral("TrainDate=") + tomorrow());
    QCOMPARE(lines[25], QStringLiteral("TrainNO=6c000G601108"));
    QCOMPARE(lines[26], QStringLiteral("TrainNO4="));
    QCOMPARE(lines[4], QStringLiteral("From_Station_TeleCode=VAP"));
    QCOMPARE(lines[7], QStringLiteral("To_Station_TeleCode="));
    QVERIFY(!text.contains(QStringLiteral("typed by hand")));
}

void WindowTest::logEntryFormat_data() {
    QTest::addColumn<QVariant>("extra");
    QTest::addColumn<QString>("expected");
    const QString rule(30, QLatin1Char('='));
    QTest::newRow("no extra") << QVariant()
                              << "09:05:07" + rule + "\r\n加载地区\r\nd\r\n" + rule + "\r\n";
    QTest::newRow("positive number")
        << QVariant(424) << "09:05:07" + rule + "\r\n加载地区\r\n 424 \r\nd\r\n" + rule + "\r\n";
    QTest::newRow("negative number")
        << QVariant(-7) << "09:05:07" + rule + "\r\n加载地区\r\n-7 \r\nd\r\n" + rule + "\r\n";
    QTest::newRow("text") << QVariant(QStringLiteral("x y"))
                          << "09:05:07" + rule + "\r\n加载地区\r\nx y\r\nd\r\n" + rule + "\r\n";
}

void WindowTest::logEntryFormat() {
    QFETCH(QVariant, extra);
    QFETCH(QString, expected);
    const QString entry = FormatLogEntry(QStringLiteral("09:05:07"), QStringLiteral("加载地区"),
                                         QStringLiteral("d"), extra.isValid() ? &extra : nullptr);
    QCOMPARE(entry, expected);
}

void WindowTest::logCreatesFolderAndAppends() {
    QTemporaryDir dir;
    SetLogFolder(dir.path());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("log"))));
    WriteLog(QStringLiteral("第一"), QStringLiteral("one"));
    WriteLog(QStringLiteral("第二"), QStringLiteral("two"), 5);
    QFile file(dir.filePath(QStringLiteral("log/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + ".txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.indexOf(QStringLiteral("第一\r\none\r\n")) >= 0);
    QVERIFY(text.indexOf(QStringLiteral("第二\r\n 5 \r\ntwo\r\n")) >
            text.indexOf(QStringLiteral("第一")));
    QCOMPARE(text.count(QString(30, QLatin1Char('='))), 4);
}

void WindowTest::unwritableLogLeavesCallerUnharmed() {
    QTemporaryDir dir;
    // A plain file where the log folder should be: neither folder nor file can be made.
    QFile blocker(dir.filePath(QStringLiteral("log")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetLogFolder(dir.path());
    WriteLog(QStringLiteral("标签"), QStringLiteral("lost"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("log"))).isFile());
    // ExtractBetween logs on a missing end marker and still answers.
    QCOMPARE(ExtractBetween(QStringLiteral("a=1"), QStringLiteral("a="), QStringLiteral(";")),
             QString());
}

void WindowTest::noticeAddsTenBlanks() {
    ModalWatcher modals;
    ShowNotice(nullptr, QStringLiteral("请输入密码！"));
    QCOMPARE(modals.seen.size(), 1);
    QCOMPARE(modals.seen[0].text, QStringLiteral("请输入密码！          "));
    QCOMPARE(modals.seen[0].title, QStringLiteral("提示信息"));
    QCOMPARE(modals.seen[0].icon, QMessageBox::Information);
    QCOMPARE(modals.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
