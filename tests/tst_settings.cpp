// The traveller's choices kept between runs, through the window against the stand-in: each choice
// made in one window is there in the next, restored without a request; a damaged settings file is
// set aside; links, FIFOs and a second window never make the files go astray.
#include "SimServer.h"
#include "support/TestSupport.h"
#include "window/app/ChoiceSettings.h"
#include "window/watch/SeatWatch.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {
// Both fields are UTF-8 bytes. typeText needs them converted with fromUtf8, while a search in a
// file's raw bytes can use cardNo as it stands.
struct Person {
    const char* name;
    // Eighteen characters, the last a check character. For the first person the weighted sum of
    // the seventeen digits is 167, and 167 mod 11 = 2, which is written X. A changed digit needs a
    // new last character to stay well formed.
    const char* cardNo;
};
// Invented people: area code 990000 names no place.
const Person kFamily[] = {
    {"赵一帆", "99000020010101001X"},
    {"钱二妹", "990000200202020022"},
    {"孙三宝", "990000200303030035"},
};

// Typed one character at a time, as an input method hands over Chinese text.
void typeText(QWidget* widget, const QString& text) {
    // A QChar is one UTF-16 unit, so a character outside the basic plane would arrive as two
    // separate key presses. The names used here have none.
    for (const QChar c : text) {
        // Key_unknown ties the event to no key, so what the box receives is the text carried with
        // it.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Fills both boxes, then presses the add button. It does not check that a row appeared, because
// one test expects the window to refuse the traveller; callers look at the list or the notices
// themselves.
void addTraveller(Flow& flow, const Person& p) {
    for (const auto& [box, text] :
         {std::pair{"txtAddName", p.name}, std::pair{"txtAddCardNo", p.cardNo}}) {
        auto* edit = flow.find<QLineEdit>(box);
        edit->setFocus();
        // With the old text selected, the first character typed replaces it. Otherwise a second
        // traveller's name could be added to the end of the first one's.
        edit->selectAll();
        typeText(edit, QString::fromUtf8(text));
    }
    flow.click("cmdAddPassenger");
}

// The ticks in row order, one entry for each row, so comparing the result checks the number of
// rows and their order as well. An empty list gives an empty result.
QList<bool> ticks(const Flow& flow) {
    QList<bool> out;
    auto* list = flow.find<QListWidget>("lstPassengers");
    for (int row = 0; row < list->count(); ++row)
        out << (list->item(row)->checkState() == Qt::Checked);
    return out;
}

// A pick from 席别's list, as the user makes it.
bool pickSeat(Flow& flow, const QString& name) {
    auto* box = flow.find<QComboBox>("cmbSeatType");
    for (int i = 0; i < box->count(); ++i) {
        // The opening bracket that follows the class name is part of the match, so a name that is
        // merely the beginning of a longer class name is not taken for it. With no match the box
        // is left as it was and the result is false.
        if (box->itemText(i).startsWith(name + QStringLiteral("（"))) {
            box->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user. Without this line, code connected to that signal would not see the pick.
            emit box->activated(i);
            return true;
        }
    }
    return false;
}

// Signs in, searches the shared route and clicks the row of G1001, in that order, since the row
// exists only after the search. A failed QVERIFY returns from this helper alone: the test counts
// as failed, but its caller runs on.
void g1001Checked(Flow& flow) {
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    const int row = flow.rowOf(QStringLiteral("G1001"));
    QVERIFY(row >= 0);
    flow.clickRow(row);
}

QString seatText(const Flow& flow) {
    return flow.find<QComboBox>("cmbSeatType")->currentText();
}

// A file that cannot be opened gives the same empty result as an empty file, so a check that
// something is absent from the bytes needs a check for emptiness before it.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat looks at the name itself and opens nothing, so this cannot block on a FIFO, and a link to
// a FIFO does not count as one. A missing file gives false.
bool isFifo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// As lstat does not follow links, a link to a regular file gives false. The link test relies on
// this to show that a real file has taken the link's place.
bool isRegular(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// All of a's notices come before all of b's, whatever the order in which they were shown. The last
// entry is therefore b's newest, provided b has any.
QStringList allTexts(Flow& a, Flow& b) {
    return a.modals().texts() + b.modals().texts();
}
} // namespace

// Most tests open a window on m_folder, close it by leaving a block, and open another on the same
// folder. The blocks matter: a window still open holds the files, and the next one would report
// that instead of reading them. A slot named with _data supplies the rows for the slot of the same
// name.
class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void choiceKeptAcrossWindows_data();
    void choiceKeptAcrossWindows();
    void pastDateBecomesToday();
    void olderWatchLinesRead();
    void keptDatesOnlyWithinTheWindow_data();
    void keptDatesOnlyWithinTheWindow();
    void lockIsTheUsersAlone();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void plantedLinkIsNeverFollowed_data();
    void plantedLinkIsNeverFollowed();
    void fifoDoesNotBlockStartUp_data();
    void fifoDoesNotBlockStartUp();
    void twoWindowsAtOnce();

  private:
    QTemporaryDir m_home;
    QString m_folder;  // the choice folder of each test
    QString m_outside; // where a planted link points
};

void SettingsTest::initTestCase() {
    // Nothing of the user's own: every folder the window may look at lies in this run's folder.
    QVERIFY(m_home.isValid());
    // Both variables have to be set before ChoiceFolder() is first asked, or the tests would work
    // on the folders of whoever runs them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    // A failure here makes Qt Test skip all the tests, so none of them runs against a folder
    // outside the temporary one.
    QVERIFY(ChoiceFolder().startsWith(m_home.path()));
}

void SettingsTest::init() {
    // Runs before each data row, not just each test, so nothing planted by one row reaches the
    // next. removeRecursively deletes a link without entering what it points to.
    QDir(m_home.filePath(QStringLiteral("config"))).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("outside"))).removeRecursively();
    m_folder = ChoiceFolder();
    m_outside = m_home.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_outside));
}

// The row's name is also its value, and the test picks its branch by it. A new choice needs a
// branch in both chains, one to make it and one to check it; without them the row would run just
// the general checks.
void SettingsTest::choiceKeptAcrossWindows_data() {
    QTest::addColumn<QString>("choice");
    for (const char* choice :
         {"account", "route", "date", "interval", "start time", "window size", "travellers' ticks",
          "account's tick", "class", "watch list", "auto try", "window and kinds"})
        QTest::newRow(choice) << QString::fromLatin1(choice);
}

void SettingsTest::choiceKeptAcrossWindows() {
    QFETCH(QString, choice);
    // A fresh window shows tomorrow, so a date nine days ahead cannot be mistaken for one that was
    // not restored. The start below lies in the future because a start that has passed comes back
    // unticked.
    const QDate date = QDate::currentDate().addDays(9);
    const QDateTime start(QDate::currentDate().addDays(2), QTime(8, 30, 0));
    // Declared outside the block because the first window is gone by the time the size is
    // compared.
    QSize size;
    {
        // The closing brace of this block ends the first window, which lets go of the files before
        // the second one opens on them.
        Flow first(true, m_folder);
        if (choice == QLatin1String("account")) {
            first.type("txtUID", QStringLiteral("zhangwei"));
            // Tab moves the focus out of the box, which makes a line edit emit editingFinished, as
            // when a user goes on to the next box.
            QTest::keyClick(first.find<QLineEdit>("txtUID"), Qt::Key_Tab);
        } else if (choice == QLatin1String("route")) {
            first.chooseRoute(QStringLiteral("北京西"), QStringLiteral("郑州东"));
        } else if (choice == QLatin1String("date")) {
            first.find<QDateEdit>("dtpDate")->setDate(date);
        } else if (choice == QLatin1String("interval")) {
            first.find<QSpinBox>("spnWatchSeconds")->setValue(37);
        } else if (choice == QLatin1String("start time")) {
            QTest::mouseClick(first.find<QCheckBox>("chkWatchStart"), Qt::LeftButton);
            first.find<QDateTimeEdit>("dteWatchStart")->setDateTime(start);
        } else if (choice == QLatin1String("window size")) {
            // The size is read back after the resize, since a minimum size may have limited it.
            // What counts is the size the window really had.
            first.window().resize(first.window().size() - QSize(30, 20));
            size = first.window().size();
        } else if (choice == QLatin1String("travellers' ticks")) {
            for (const Person& p : kFamily)
                addTraveller(first, p);
            // Travellers arrive ticked. Unticking the middle one then gives a pattern that neither
            // an all-ticked nor an all-unticked list could match.
            QCOMPARE(ticks(first), (QList<bool>{true, true, true}));
            first.find<QListWidget>("lstPassengers")->item(1)->setCheckState(Qt::Unchecked);
        } else if (choice == QLatin1String("account's tick")) {
            first.signIn();
            QCOMPARE(ticks(first), QList<bool>{true});
            first.find<QListWidget>("lstPassengers")->item(0)->setCheckState(Qt::Unchecked);
        } else if (choice == QLatin1String("class")) {
            g1001Checked(first);
            // Not the class chosen for the traveller, so the next window shows what was kept.
            QVERIFY2(!seatText(first).startsWith(QStringLiteral("一等座")),
                     qPrintable(seatText(first)));
            QVERIFY(pickSeat(first, QStringLiteral("一等座")));
        } else if (choice == QLatin1String("watch list")) {
            // Builds two entries: G1001 for tomorrow with two classes added one after the other,
            // then G1001 for the later date with a third class. The same train on another date is
            // an entry of its own, not one more class of the first.
            g1001Checked(first);
            QVERIFY(pickSeat(first, QStringLiteral("二等座")));
            first.click("cmdWatchAdd");
            QVERIFY(pickSeat(first, QStringLiteral("一等座")));
            first.click("cmdWatchAdd");
            // The same train on a later date, put first.
            auto* day = first.find<QDateEdit>("dtpDate");
            day->setDate(date);
            first.queryTrains();
            first.clickRow(first.rowOf(QStringLiteral("G1001")));
            QVERIFY(pickSeat(first, QStringLiteral("商务座")));
            first.click("cmdWatchAdd");
            // The later date was added last and so stands in row 1. Moving it up gives an order
            // that differs from the order of adding, so the next window has to keep the order
            // itself.
            first.find<QListWidget>("lstWatchTrains")->setCurrentRow(1);
            first.click("cmdWatchUp");
        } else if (choice == QLatin1String("window and kinds")) {
            auto* range = first.find<QComboBox>("cmbShiJian");
            range->setCurrentIndex(range->findText(QStringLiteral("06:00--12:00")));
            first.find<QCheckBox>("chkKindD")->setChecked(false);
            first.find<QCheckBox>("chkKindOther")->setChecked(false);
        } else if (choice == QLatin1String("auto try")) {
            // Ticked by hand in a panel opened by hand, which starts unticked.
            g1001Checked(first);
            first.click("cmdOrder");
            QVERIFY(!first.find<QWidget>("fraConfirmTicket")->isHidden());
            QVERIFY(!first.find<QCheckBox>("chkAutoTry")->isChecked());
            first.click("chkAutoTry");
        }
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(first.modals().texts(), QStringList());
    }

    Flow second(true, m_folder);
    QCOMPARE(second.modals().texts(), QStringList());
    // Restored without asking the service for anything, the route's list included.
    QCOMPARE(CountRequests(second.server(), ""), 0);
    QCOMPARE(second.rowCount(), 0);
    if (choice == QLatin1String("account")) {
        QCOMPARE(second.find<QLineEdit>("txtUID")->text(), QStringLiteral("zhangwei"));
        // The account comes back without its password, which has to be typed again.
        QCOMPARE(second.find<QLineEdit>("txtPWD")->text(), QString());
    } else if (choice == QLatin1String("route")) {
        QCOMPARE(second.find<QComboBox>("cmbFrom")->currentText(), QStringLiteral("北京西"));
        QCOMPARE(second.find<QComboBox>("cmbTo")->currentText(), QStringLiteral("郑州东"));
        // The boxes and the context behind them are checked separately, because a box could show
        // the route while the context was left without it.
        QCOMPARE(second.window().context().From_Station_TeleCodeName, QStringLiteral("北京西"));
        QCOMPARE(second.window().context().To_Station_TeleCodeName, QStringLiteral("郑州东"));
    } else if (choice == QLatin1String("date")) {
        QCOMPARE(second.find<QDateEdit>("dtpDate")->date(), date);
        QCOMPARE(second.window().context().TrainDate, date.toString(QStringLiteral("yyyy-MM-dd")));
    } else if (choice == QLatin1String("interval")) {
        QCOMPARE(second.find<QSpinBox>("spnWatchSeconds")->value(), 37);
    } else if (choice == QLatin1String("start time")) {
        QVERIFY(second.find<QCheckBox>("chkWatchStart")->isChecked());
        QCOMPARE(second.find<QDateTimeEdit>("dteWatchStart")->dateTime(), start);
    } else if (choice == QLatin1String("window size")) {
        QCOMPARE(second.window().size(), size);
    } else if (choice == QLatin1String("travellers' ticks")) {
        // The family's ticks are there before signing in. Signing in puts the account's own row in
        // front and must leave the other three as they were, including the unticked middle one.
        QCOMPARE(ticks(second), (QList<bool>{true, false, true}));
        second.signIn();
        // The account's row comes first, ticked: a party of three, as before the restart.
        QCOMPARE(ticks(second), (QList<bool>{true, true, false, true}));
    } else if (choice == QLatin1String("account's tick")) {
        second.signIn();
        QCOMPARE(ticks(second), QList<bool>{false});
    } else if (choice == QLatin1String("class")) {
        g1001Checked(second);
        QVERIFY2(seatText(second).startsWith(QStringLiteral("一等座")),
                 qPrintable(seatText(second)));
        // A train that does not sell it gets the usual choice.
        second.chooseRoute(QStringLiteral("上海虹桥"), QStringLiteral("杭州东"));
        second.queryTrains();
        const int row = second.rowOf(QStringLiteral("K8355"));
        QVERIFY(row >= 0);
        second.clickRow(row);
        // The first class with a seat that shows seats.
        QVERIFY2(seatText(second).startsWith(QStringLiteral("软座")), qPrintable(seatText(second)));
    } else if (choice == QLatin1String("watch list")) {
        auto* list = second.find<QListWidget>("lstWatchTrains");
        QCOMPARE(list->count(), 2);
        // The first entry was added with the date box at its starting value, tomorrow. If today
        // were 1 May, the rows would read 05-10 G1001 with one class, then 05-02 G1001 with two
        // classes in the order they were added.
        const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("MM-dd"));
        QCOMPARE(list->item(0)->text(),
                 date.toString(QStringLiteral("MM-dd")) + QStringLiteral(" G1001：商务座"));
        QCOMPARE(list->item(1)->text(), tomorrow + QStringLiteral(" G1001：二等座 > 一等座"));
        const QList<WatchEntry> plan = second.window().watch().watchList();
        QCOMPARE(plan.size(), 2);
        QCOMPARE(plan[0].key.date, date.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(plan[1].key.date,
                 QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
        // The entry carries the station codes of the shared route besides the train, so it does
        // not depend on what the route boxes show later.
        QCOMPARE(plan[1].key.fromCode, QStringLiteral("CWQ"));
        QCOMPARE(plan[1].key.toCode, QStringLiteral("IOQ"));
    } else if (choice == QLatin1String("window and kinds")) {
        QCOMPARE(second.find<QComboBox>("cmbShiJian")->currentText(),
                 QStringLiteral("06:00--12:00"));
        // The four kinds left alone must still be ticked, or a window that restored all of them as
        // unticked would pass.
        for (const char* kind : {"chkKindGC", "chkKindZ", "chkKindT", "chkKindK"})
            QVERIFY2(second.find<QCheckBox>(kind)->isChecked(), kind);
        QVERIFY(!second.find<QCheckBox>("chkKindD")->isChecked());
        QVERIFY(!second.find<QCheckBox>("chkKindOther")->isChecked());
    } else if (choice == QLatin1String("auto try")) {
        g1001Checked(second);
        second.click("cmdOrder");
        QVERIFY(!second.find<QWidget>("fraConfirmTicket")->isHidden());
        QVERIFY(second.find<QCheckBox>("chkAutoTry")->isChecked());
    }
    // Never the password, whatever was chosen.
    const QByteArray kept = fileBytes(m_folder + QStringLiteral("/settings.ini"));
    // Needed before the next check: a missing or unreadable file gives empty bytes, which contain
    // no password either.
    QVERIFY(!kept.isEmpty());
    QVERIFY(!kept.contains("demo1234"));
    // Qt keeps permissions as hex digits, with the group in 0x0070 and others in 0x0007. A file
    // with mode 0600 gives 0 here, while 0644 would give 0x0044 and fail.
    QCOMPARE(int(QFileInfo(m_folder + QStringLiteral("/settings.ini")).permissions() & 0x0077), 0);
}

void SettingsTest::pastDateBecomesToday() {
    QVERIFY(QDir().mkpath(m_folder));
    {
        // The block ends the QSettings object, which writes the file as it is destroyed. The
        // window opened afterwards then finds the values on disk.
        QSettings old(m_folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        old.setValue(QStringLiteral("route/date"),
                     QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyy-MM-dd")));
    }
    Flow flow(true, m_folder);
    QCOMPARE(flow.modals().texts(), QStringList());
    // A day gone by becomes today, not the tomorrow that a window with no kept date shows.
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->date(), QDate::currentDate());
}

// A plan kept before its entries had dates: each train is read as the train on the route and
// date the boxes show; a line of a day gone by leaves the plan with a word; a broken line is
// skipped.
void SettingsTest::olderWatchLinesRead() {
    QVERIFY(QDir().mkpath(m_folder));
    const QDate date = QDate::currentDate().addDays(4);
    const QString gone = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    {
        QSettings old(m_folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        old.setValue(QStringLiteral("route/from"), kFrom);
        old.setValue(QStringLiteral("route/to"), kTo);
        old.setValue(QStringLiteral("route/date"), date.toString(QStringLiteral("yyyy-MM-dd")));
        // The first line has three fields: train, number and classes. Its date and stations come
        // from the route keys above. The second has all six fields but is dated yesterday. The
        // third lacks the number. Just the first should survive.
        old.setValue(QStringLiteral("watch/trains"),
                     QStringList{QStringLiteral("G6011|6c000G601108|一等座>二等座"),
                                 gone + QStringLiteral("|CWQ|IOQ|G1001|6i000G100102|二等座"),
                                 QStringLiteral("G6113|二等座")});
    }
    Flow flow(true, m_folder);
    QCOMPARE(flow.modals().texts(), QStringList());
    const QList<WatchEntry> plan = flow.window().watch().watchList();
    QCOMPARE(plan.size(), 1);
    QCOMPARE(plan[0].key.date, date.toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(plan[0].key.fromCode, QStringLiteral("CWQ"));
    QCOMPARE(plan[0].key.toCode, QStringLiteral("IOQ"));
    QCOMPARE(plan[0].key.trainNo, QStringLiteral("6c000G601108"));
    QCOMPARE(plan[0].classes, (QStringList{QStringLiteral("一等座"), QStringLiteral("二等座")}));
    QCOMPARE(flow.find<QListWidget>("lstWatchTrains")->item(0)->text(),
             date.toString(QStringLiteral("MM-dd")) + QStringLiteral(" G6011：一等座 > 二等座"));
    // mid(5) drops the year, so 2030-05-01 becomes 05-01. The removed train is reported in the
    // watch label; as checked above, no message box opens for it.
    QCOMPARE(flow.find<QLabel>("lblWatchState")->text(),
             gone.mid(5) + QStringLiteral(" G1001 已过乘车日期，已移出监视列表"));
}

// A kept date or start time the window would not offer is no choice; a start that has passed
// comes back unticked, and the window says so, instead of starting a watch at once.
void SettingsTest::keptDatesOnlyWithinTheWindow_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("shownDate");  // empty: the box keeps tomorrow
    QTest::addColumn<QString>("shownStart"); // empty: the box keeps its own
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("word"); // in the watch state's tip; empty: none
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QDate today = QDate::currentDate();
    // The window offers sixty days, today included: today plus 59 is taken, and today plus 60, in
    // a row below, is refused.
    const QString last = today.addDays(59).toString(dateFormat);
    // Midnight at the start of today has passed at any later hour, yet it is still today's date.
    // That is why the row using it expects the box to show this time, unticked, while an
    // out-of-range start is not shown at all.
    const QString passed = QDateTime(today, QTime(0, 0)).toString(timeFormat);
    const QString ahead = QDateTime(today.addDays(2), QTime(8, 0)).toString(timeFormat);
    const QString far = QStringLiteral("9999-12-31 08:00:00");
    QTest::newRow("last day on sale, start ahead")
        << last << ahead << last << ahead << true << QString();
    QTest::newRow("date in 9999") << QStringLiteral("9999-12-31") << ahead << QString() << ahead
                                  << true << QString();
    QTest::newRow("day after the last on sale") << today.addDays(60).toString(dateFormat) << ahead
                                                << QString() << ahead << true << QString();
    QTest::newRow("start passed") << last << passed << last << passed << false
                                  << QStringLiteral("上次设定的开售时间已过，已取消勾选：") +
                                         passed;
    QTest::newRow("start in 9999")
        << last << far << last << QString() << false
        << QStringLiteral("上次设定的开售时间不在可选范围内，已取消勾选：") + far;
    // Text that is no time at all is treated like a start out of range: the box keeps its own
    // value, and the tip quotes the text as it was kept.
    QTest::newRow("start unreadable")
        << last << QStringLiteral("明天") << last << QString() << false
        << QStringLiteral("上次设定的开售时间不在可选范围内，已取消勾选：明天");
}

void SettingsTest::keptDatesOnlyWithinTheWindow() {
    QFETCH(QString, date);
    QFETCH(QString, start);
    QFETCH(QString, shownDate);
    QFETCH(QString, shownStart);
    QFETCH(bool, ticked);
    QFETCH(QString, word);
    QVERIFY(QDir().mkpath(m_folder));
    {
        QSettings old(m_folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        old.setValue(QStringLiteral("route/date"), date);
        old.setValue(QStringLiteral("watch/start"), start);
        // Stored as ticked in every row, so an unticked box can only be the window's decision
        // about the time.
        old.setValue(QStringLiteral("watch/startTicked"), true);
    }
    QString ownStart;
    {
        // The start box's own value is read from a window that is not given m_folder, so the file
        // just written has no influence on it. It is closed again before the window under test
        // opens.
        Flow fresh(true, QString());
        ownStart = fresh.find<QDateTimeEdit>("dteWatchStart")
                       ->dateTime()
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    Flow flow(true, m_folder);
    QCOMPARE(flow.modals().texts(), QStringList());
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->date().toString(QStringLiteral("yyyy-MM-dd")),
             shownDate.isEmpty()
                 ? QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"))
                 : shownDate);
    QCOMPARE(flow.find<QDateTimeEdit>("dteWatchStart")
                 ->dateTime()
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
             shownStart.isEmpty() ? ownStart : shownStart);
    QCOMPARE(flow.find<QCheckBox>("chkWatchStart")->isChecked(), ticked);
    auto* state = flow.find<QLabel>("lblWatchState");
    // The tip may hold something else, so these rows only ask that it does not speak of the start
    // time.
    if (word.isEmpty())
        QVERIFY(state->toolTip().isEmpty() ||
                !state->toolTip().contains(QStringLiteral("开售时间")));
    else {
        QCOMPARE(state->toolTip(), word);
        QVERIFY(!state->text().isEmpty());
    }
}

void SettingsTest::lockIsTheUsersAlone() {
    Flow flow(true, m_folder);
    struct stat st {};
    // The window has to be open while its lock is looked at, which is why flow lives to the end of
    // the test. A result of 0 shows that the lock exists and that st was filled in.
    QCOMPARE(::stat(QFile::encodeName(m_folder + QStringLiteral("/in-use.lock")).constData(), &st),
             0);
    // The mask drops the file type and keeps the permission bits. Creating the file with 0666
    // under a umask of 022 would give 0644 and fail here.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void SettingsTest::damagedFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a line that is no setting")
        << QByteArray("[route]\nfrom=\xe9\x95\xbf\xe6\xb2\x99\xe5\x8d\x97\nto \xe6\xb7\xb1\n");
    // The bytes 0xff and 0xfe do not occur anywhere in valid UTF-8, so no reading of this line as
    // text can succeed.
    QTest::newRow("not UTF-8") << QByteArray("[route]\nfrom=\xff\xfe\xfd\n");
    // The length is given because the constructor would otherwise stop at the NUL. The parts add
    // up to 8 for the section line, 6 up to the letter a, then the NUL, b and the line end: 17.
    QTest::newRow("a NUL byte") << QByteArray("[route]\nfrom=a\0b\n", 17);
    // 8 bytes plus 20000 lines of 4 gives 80008. Each line is a well-formed setting, so the length
    // is what gets this file refused.
    QTest::newRow("far too long") << QByteArray("[route]\n") + QByteArray("x=1\n").repeated(20000);
}

void SettingsTest::damagedFileIsSetAside() {
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(m_folder));
    const QString path = m_folder + QStringLiteral("/settings.ini");
    {
        // The file is closed at the end of the block, so all its bytes are on disk before the
        // window reads them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    {
        Flow flow(true, m_folder);
        QCOMPARE(flow.modals().texts().size(), 1);
        const QString notice = flow.modals().texts().first();
        const QString prefix = QStringLiteral("设置文件已损坏，未能读取，已另存为：");
        QVERIFY2(notice.startsWith(prefix), qPrintable(notice));
        // What follows the fixed words of the notice is the path of the copy, so the test also
        // proves that the user is told where the file really went.
        const QString aside = notice.mid(prefix.size()).trimmed();
        QCOMPARE(fileBytes(aside), content);
        // The window starts as on a first run, and a new choice is kept in a new file.
        QCOMPARE(flow.find<QComboBox>("cmbFrom")->currentIndex(), 0);
        flow.chooseRoute(kFrom, kTo);
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(fileBytes(aside), content);
    }
    // No notice this time: the damaged file was moved, not copied, and the file written since then
    // reads well.
    Flow again(true, m_folder);
    QCOMPARE(again.modals().texts(), QStringList());
    QCOMPARE(again.find<QComboBox>("cmbFrom")->currentText(), kFrom);
}

void SettingsTest::plantedLinkIsNeverFollowed_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("settings file") << "settings.ini";
    QTest::newRow("travellers file") << "travellers.json";
    QTest::newRow("the folder") << "";
}

void SettingsTest::plantedLinkIsNeverFollowed() {
    QFETCH(QString, planted);
    const QString target = m_outside + QStringLiteral("/target");
    // Creates the parent alone. For the folder row the name m_folder has to stay free, since the
    // link itself takes it.
    QVERIFY(QDir().mkpath(QFileInfo(m_folder).absolutePath()));
    if (planted.isEmpty()) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, m_folder));
    } else {
        QVERIFY(QDir().mkpath(m_folder));
        // The target does not exist, so the link dangles. Writing through it would create the
        // target, and the search of m_outside below would find it.
        QVERIFY(QFile::link(target, m_folder + QLatin1Char('/') + planted));
    }
    {
        Flow flow(true, m_folder);
        const QStringList notices = flow.modals().texts();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QStringLiteral("符号链接")), qPrintable(notices.first()));
        // Choices and a traveller written afterwards go to the folder, not through the link.
        flow.chooseRoute(kFrom, kTo);
        addTraveller(flow, kFamily[0]);
        QVERIFY(SettlingApplication::settle());
        // Still the one notice from the start: once the link is out of the way, saving raises no
        // further complaint.
        QCOMPARE(flow.modals().texts().size(), 1);
    }
    // Nothing reached the link's target, neither a file of that name nor into a folder.
    QStringList reached;
    QDirIterator it(m_outside, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        reached << it.next();
    // In the folder row the target is a directory made by this test, so it is the one entry
    // expected. Anything written into it would be listed too, as the search goes into
    // subdirectories.
    QCOMPARE(reached, planted.isEmpty() ? QStringList{target} : QStringList());
    // isDir follows links and would be true for the planted one as well, so isSymLink has to be
    // asked too.
    QVERIFY(QFileInfo(m_folder).isDir() && !QFileInfo(m_folder).isSymLink());
    QVERIFY(isRegular(m_folder + QStringLiteral("/settings.ini")));
    QVERIFY(isRegular(m_folder + QStringLiteral("/travellers.json")));
    QVERIFY(fileBytes(m_folder + QStringLiteral("/travellers.json")).contains(kFamily[0].cardNo));
    // The link was moved aside, still a link.
    const QString asideIn = planted.isEmpty() ? QFileInfo(m_folder).absolutePath() : m_folder;
    // QDir::System is needed in the file rows, because Qt lists a link whose target is missing
    // only with that flag.
    const QStringList aside =
        QDir(asideIn).entryList({QStringLiteral("*.set-aside-*")}, QDir::AllEntries | QDir::System);
    QCOMPARE(aside.size(), 1);
}

void SettingsTest::fifoDoesNotBlockStartUp_data() {
    QTest::addColumn<QString>("name");
    // Afterwards a regular file of that name: what is written next, or the lock this window holds
    // (QSettings' own lock lives only while it writes).
    QTest::addColumn<bool>("regularAfter");
    QTest::newRow("settings file") << "settings.ini" << true;
    QTest::newRow("travellers file") << "travellers.json" << true;
    QTest::newRow("the windows' lock") << "in-use.lock" << true;
    QTest::newRow("the settings' lock") << "settings.ini.lock" << false;
}

void SettingsTest::fifoDoesNotBlockStartUp() {
    QFETCH(QString, name);
    QFETCH(bool, regularAfter);
    QVERIFY(QDir().mkpath(m_folder));
    const QString path = m_folder + QLatin1Char('/') + name;
    // Opening a FIFO for reading normally waits until some process opens it for writing. None does
    // here, so a window that simply opened the name would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Reaching the window's first notice at all shows that the start-up did not wait on the FIFO.
    Flow flow(true, m_folder);
    const QStringList notices = flow.modals().texts();
    QCOMPARE(notices.size(), 1);
    const QString marker = QStringLiteral("已移到：");
    QVERIFY2(notices.first().contains(marker), qPrintable(notices.first()));
    // Takes everything after the marker as the path. Adding marker.size() skips the marker itself,
    // and trimmed removes any space or line end around the path.
    const QString aside =
        notices.first().mid(notices.first().indexOf(marker) + marker.size()).trimmed();
    // Shows that the FIFO was renamed, neither deleted nor replaced by a copy of its contents.
    QVERIFY2(isFifo(aside), qPrintable(aside));
    flow.chooseRoute(kFrom, kTo);
    addTraveller(flow, kFamily[1]);
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(flow.modals().texts().size(), 1);
    // Choices are written once the window is idle.
    QTRY_VERIFY(isRegular(m_folder + QStringLiteral("/settings.ini")));
    // Asked separately because in the row that expects no regular file, a FIFO still in its place
    // would satisfy the last check.
    QVERIFY(!isFifo(path));
    QCOMPARE(isRegular(path), regularAfter);
}

// One window holds the files; the other says so at once and keeps its changes to itself, so
// that neither window's changes are lost without a word.
void SettingsTest::twoWindowsAtOnce() {
    {
        Flow holder(true, m_folder);
        QCOMPARE(holder.modals().texts(), QStringList());
        Flow second(true, m_folder);
        const QStringList told = allTexts(holder, second);
        // The holder had no notices before the second window opened, so this single one shows that
        // just one window complains. The next line checks its words.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("另一个窗口正在使用设置和乘车人文件")),
                 qPrintable(told.first()));
        QVERIFY(!second.window().choices()->holds());

        holder.chooseRoute(kFrom, kTo);
        addTraveller(holder, kFamily[0]);
        second.chooseRoute(QStringLiteral("北京西"), QStringLiteral("郑州东"));
        addTraveller(second, kFamily[1]);
        QVERIFY(SettlingApplication::settle());
        // The second window's traveller is refused with a word, not listed as if kept.
        const QStringList after = allTexts(holder, second);
        // Notices add up over a window's life: one from the start and one for the refused
        // traveller. The second window's change of route adds none.
        QCOMPARE(after.size(), 2);
        QVERIFY2(after.last().startsWith(QStringLiteral("另一个窗口正在使用乘车人文件")),
                 qPrintable(after.last()));
        QCOMPARE(second.find<QListWidget>("lstPassengers")->count(), 0);
        QCOMPARE(holder.find<QListWidget>("lstPassengers")->count(), 1);
    }
    // Both windows are closed by now. The two chose different routes and travellers, so what this
    // window shows tells whose choices reached the files: the holder's, even after the second
    // window has closed.
    Flow next(true, m_folder);
    QCOMPARE(next.modals().texts(), QStringList());
    QCOMPARE(next.find<QComboBox>("cmbFrom")->currentText(), kFrom);
    QCOMPARE(next.find<QComboBox>("cmbTo")->currentText(), kTo);
    QCOMPARE(next.find<QListWidget>("lstPassengers")->count(), 1);
    // The files are free again once their holder is gone, so a later window can take them over.
    QVERIFY(next.window().choices()->holds());
}

ZEMBRIT_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
