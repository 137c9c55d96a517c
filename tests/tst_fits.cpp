// The window at the sizes a traveller meets (the first size, a small 960×500 window, a 1920×1080
// screen at scale 2) and its small courtesies: closing while something is under way asks first,
// 删除 asks and leaves no row chosen, a refused traveller's faulty box takes the cursor, past
// days are greyed and refused, and every tab can be used.
#include "SimServer.h"
#include "base/core/Clock.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/watch/SeatWatch.h"

#include <QtTest>

using namespace testsupport;

namespace {
// Invented people: area code 990000 names no place, so no number can be a real person's.
struct Person {
    const char* name;
    const char* cardNo;
    const char* mobile;
};
const Person kKept[] = {
    {"赵一帆", "99000020010101001X", "13700000101"},
    {"钱二妹", "990000200202020022", ""},
    {"欧阳孙三宝", "990000200303030035", "13700000303"},
    {"李四喜", "990000199904040049", "13700000404"},
    {"周五", "990000199905050038", ""},
};

QString travellerFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/travellers.json");
}

void keepTravellers() {
    QJsonArray rows;
    for (const Person& p : kKept)
        rows.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(p.name)},
                                {QStringLiteral("cardNo"), QString::fromLatin1(p.cardNo)},
                                {QStringLiteral("mobile"), QString::fromLatin1(p.mobile)}});
    QVERIFY(QDir().mkpath(QFileInfo(travellerFile()).absolutePath()));
    QFile f(travellerFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("travellers"), rows}}).toJson());
}

// True when the whole of `w` lies inside the visible part of the page's scroll area.
bool inView(QWidget* w, QScrollArea* page) {
    const QRect shown(w->mapTo(page->viewport(), QPoint(0, 0)), w->size());
    return w->isVisible() && page->viewport()->rect().contains(shown);
}

// True when a box shows all of its text: its end in view leaves its start in view too.
bool showsWhole(QLineEdit* box) {
    box->setCursorPosition(0);
    box->repaint();
    const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    box->setCursorPosition(int(box->text().size()));
    box->repaint();
    const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    const int width = box->fontMetrics().horizontalAdvance(box->text());
    box->setCursorPosition(0);
    return end - start >= width - 1 && end <= box->rect().right();
}

void layOut() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Typed one character at a time, as an input method hands over Chinese text.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->clear();
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Signed in, the trains listed, G6011 checked with its seats read.
void upToTrain(Flow& flow) {
    flow.signIn();
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    const int row = flow.rowOf(QStringLiteral("G6011"));
    QVERIFY(row >= 0);
    flow.clickRow(row);
}
} // namespace

class FitsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void fitsAtEverySize_data();
    void fitsAtEverySize();
    void closingAsksWhileSomethingRuns_data();
    void closingAsksWhileSomethingRuns();
    void closingDuringARetryAsks();
    void removingATravellerAsks();
    void refusedTravellerFocusesTheFault_data();
    void refusedTravellerFocusesTheFault();
    void pastDaysCannotBePicked();
    void everyTabCanBeUsed();

  private:
    QTemporaryDir m_config;
};

void FitsTest::initTestCase() {
    // The traveller file goes to a folder of this run, never the user's own.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(travellerFile().startsWith(m_config.path()));
}

void FitsTest::init() {
    QDir(QFileInfo(travellerFile()).absolutePath()).removeRecursively();
}

void FitsTest::fitsAtEverySize_data() {
    QTest::addColumn<QSize>("size");
    // The size the window opens at on a screen with room for it (the test screen has not).
    QTest::newRow("first size") << QSize(900, 640);
    QTest::newRow("960x500") << QSize(960, 500);
    // A 1920×1080 screen at scale 2 is 960×540 logical; the window opens inside its free area.
    QTest::newRow("scale 2 on 1920x1080") << QSize(944, 492);
}

void FitsTest::fitsAtEverySize() {
    QFETCH(QSize, size);
    keepTravellers();
    Flow flow;
    flow.signIn();
    frmMain& w = flow.window();
    w.resize(size);
    layOut();
    QCOMPARE(w.size(), size);
    auto* page = flow.find<QScrollArea>("scrTab0");
    // The row of 席别, 预定 and the watch is in view without scrolling, and so are the route row
    // and the list's first rows.
    for (const char* name : {"cmbSeatType", "cmdOrder", "chkWatch", "spnWatchSeconds", "cmdQuery",
                             "cmdQueryCheCi", "lstvCheCi", "lstPassengers", "cmdRemovePassenger"})
        QVERIFY2(inView(flow.find<QWidget>(name), page), name);
    QCOMPARE(page->verticalScrollBar()->value(), 0);
    // The account's passenger in 订购信息 shows whole, the numbers to their last digit.
    for (const char* name : {"txtPassEngerName", "txtPassEngerCardNO", "txtMobileNO"}) {
        auto* box = flow.find<QLineEdit>(name);
        QVERIFY2(!box->text().isEmpty(), name);
        QVERIFY2(showsWhole(box), qPrintable(QStringLiteral("%1: %2 in %3 px")
                                                 .arg(QLatin1String(name), box->text())
                                                 .arg(box->width())));
    }
    // Every traveller's row shows whole: the name and the number's last four characters, as wide
    // as the list's own delegate measures it.
    auto* list = flow.find<QListWidget>("lstPassengers");
    QCOMPARE(list->count(), 1 + int(std::size(kKept)));
    QVERIFY(list->sizeHintForColumn(0) <= list->viewport()->width());
    QVERIFY(list->viewport()->height() >= 3 * list->sizeHintForRow(0));
    for (int row = 1; row < list->count(); ++row) {
        const Person& p = kKept[row - 1];
        const QString text = list->item(row)->text();
        QVERIFY2(text.startsWith(QString::fromUtf8(p.name) + QLatin1Char(' ')), qPrintable(text));
        QVERIFY2(text.endsWith(QString::fromLatin1(p.cardNo).right(4)), qPrintable(text));
        QVERIFY2(!text.contains(QString::fromLatin1(p.cardNo).left(6)), qPrintable(text));
    }
    QVERIFY(list->item(0)->text().startsWith(QStringLiteral("王小明（本人） ")));
    // The order panel, opened, still fits over the list and the rows under it.
    flow.find<QWidget>("fraConfirmTicket")->show();
    layOut();
    auto* order = flow.find<QWidget>("fraConfirmTicket");
    for (const char* name : {"cmdPostOrder", "cmdCancel", "txtPostRandCode"}) {
        auto* control = flow.find<QWidget>(name);
        const QRect at(control->mapTo(order, QPoint(0, 0)), control->size());
        QVERIFY2(order->rect().contains(at), name);
    }
    order->hide();
}

void FitsTest::closingAsksWhileSomethingRuns_data() {
    QTest::addColumn<QString>("under");
    QTest::addColumn<QString>("question");
    QTest::newRow("nothing") << QString() << QString();
    QTest::newRow("a watch") << QStringLiteral("watch")
                             << QStringLiteral("自动查询余票正在进行，确定要关闭窗口吗？");
    QTest::newRow("an order panel")
        << QStringLiteral("order") << QStringLiteral("订单确认面板尚未关闭，确定要关闭窗口吗？");
}

void FitsTest::closingAsksWhileSomethingRuns() {
    QFETCH(QString, under);
    QFETCH(QString, question);
    Flow flow;
    frmMain& w = flow.window();
    if (!under.isEmpty())
        upToTrain(flow);
    if (under == QLatin1String("watch")) {
        // Sold out in the wanted class: the watch goes on asking.
        SetSecondMsForTests(Waits::Watch, 100);
        flow.find<QSpinBox>("spnWatchSeconds")->setValue(5);
        QVERIFY(flow.server().setSeats(QStringLiteral("G6011"), QStringLiteral("二等座"), 0));
        flow.clickRow(flow.rowOf(QStringLiteral("G6011")));
        QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
        flow.click("chkWatch");
        QVERIFY(w.watch().isWatching());
    } else if (under == QLatin1String("order")) {
        flow.click("cmdOrder");
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isVisible());
    }
    flow.modals().clear();
    if (question.isEmpty()) {
        w.close();
        QVERIFY(SettlingApplication::settle());
        QCOMPARE(flow.modals().texts(), QStringList());
        QVERIFY(!w.isVisible());
        return;
    }
    // 否 keeps the window and what runs in it.
    flow.modals().questionAnswer = QMessageBox::No;
    w.close();
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(flow.modals().texts(), QStringList{question});
    QCOMPARE(flow.modals().seen.first().title, QStringLiteral("提示"));
    QVERIFY(w.isVisible());
    if (under == QLatin1String("watch"))
        QVERIFY(w.watch().isWatching());
    else
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isVisible());
    // 是 closes it.
    flow.modals().clear();
    flow.modals().questionAnswer = QMessageBox::Yes;
    w.close();
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(flow.modals().texts(), QStringList{question});
    QTRY_VERIFY(!w.isVisible());
}

void FitsTest::closingDuringARetryAsks() {
    Flow flow;
    frmMain& w = flow.window();
    SetSecondMsForTests(Waits::Retry, 1000);
    flow.chooseRoute(kFrom, kTo);
    flow.server().setBusy(QStringLiteral("train list"), 100);
    flow.modals().questionAnswer = QMessageBox::No;
    bool waited = false;
    QTimer::singleShot(300, &w, [&] {
        waited = w.exchange().retryWaiting();
        w.close();
    });
    QTimer::singleShot(900, &w, [&] {
        // Answered 否: the wait goes on until the step's own button stops it.
        QVERIFY(w.isVisible());
        QVERIFY(w.exchange().retryWaiting());
        // Seen waiting on whole seconds: the retries left may count short ones.
        SetSecondMsForTests(Waits::Retry, Flow::kRetrySecondMs);
        flow.click("cmdQueryCheCi");
    });
    flow.queryTrains();
    QVERIFY(waited);
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("正在等待重试，确定要关闭窗口吗？")});
    // Nothing under way any more: the window closes without a question.
    flow.modals().clear();
    w.close();
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(flow.modals().texts(), QStringList());
    QVERIFY(!w.isVisible());
}

void FitsTest::removingATravellerAsks() {
    keepTravellers();
    Flow flow;
    auto* list = flow.find<QListWidget>("lstPassengers");
    auto* remove = flow.find<QPushButton>("cmdRemovePassenger");
    QFile f(travellerFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    list->setCurrentRow(1);
    QVERIFY(remove->isEnabled());
    // 否: nothing removed, nothing written.
    flow.modals().questionAnswer = QMessageBox::No;
    flow.click("cmdRemovePassenger");
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("确定要删除乘车人“钱二妹”（身份证尾号0022）吗？")});
    QCOMPARE(flow.modals().seen.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(list->count(), int(std::size(kKept)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();
    // 是: that traveller goes, and no other row is left chosen for a second 删除.
    flow.modals().clear();
    flow.modals().questionAnswer = QMessageBox::Yes;
    flow.click("cmdRemovePassenger");
    QCOMPARE(flow.modals().texts().size(), 1);
    QCOMPARE(list->count(), int(std::size(kKept)) - 1);
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(!list->item(row)->text().startsWith(QStringLiteral("钱二妹")));
    QCOMPARE(list->currentRow(), -1);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!remove->isEnabled());
    flow.modals().clear();
    flow.click("cmdRemovePassenger");
    QCOMPARE(flow.modals().texts(), QStringList());
    QCOMPARE(list->count(), int(std::size(kKept)) - 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QVERIFY(!after.contains("990000200202020022"));
    QVERIFY(after.contains("99000020010101001X"));
}

void FitsTest::refusedTravellerFocusesTheFault_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("faulty");
    const QString good = QStringLiteral("990000199904040049");
    QTest::newRow("no name") << QString() << good << QString() << QStringLiteral("txtAddName");
    QTest::newRow("a comma in the name")
        << QStringLiteral("李，四") << good << QString() << QStringLiteral("txtAddName");
    QTest::newRow("short number") << QStringLiteral("李四喜") << QStringLiteral("99000019990404")
                                  << QStringLiteral("13700000404")
                                  << QStringLiteral("txtAddCardNo");
    QTest::newRow("wrong check character")
        << QStringLiteral("李四喜") << QStringLiteral("990000199904040048") << QString()
        << QStringLiteral("txtAddCardNo");
    QTest::newRow("listed already")
        << QStringLiteral("李四") << QStringLiteral("99000020010101001X") << QString()
        << QStringLiteral("txtAddCardNo");
    QTest::newRow("bad mobile") << QStringLiteral("李四喜") << good << QStringLiteral("1370000")
                                << QStringLiteral("txtAddMobile");
}

void FitsTest::refusedTravellerFocusesTheFault() {
    QFETCH(QString, name);
    QFETCH(QString, cardNo);
    QFETCH(QString, mobile);
    QFETCH(QString, faulty);
    {
        QVERIFY(QDir().mkpath(QFileInfo(travellerFile()).absolutePath()));
        QFile f(travellerFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"travellers":[{"name":"赵一帆","cardNo":"99000020010101001X","mobile":""}]})");
    }
    Flow flow;
    // Typed as a user does, the last box confirmed with Return.
    typeInto(flow.find<QLineEdit>("txtAddName"), name);
    typeInto(flow.find<QLineEdit>("txtAddCardNo"), cardNo);
    typeInto(flow.find<QLineEdit>("txtAddMobile"), mobile);
    QTest::keyClick(flow.find<QLineEdit>("txtAddMobile"), Qt::Key_Return);
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(flow.modals().texts().size(), 1);
    QCOMPARE(flow.find<QListWidget>("lstPassengers")->count(), 1);
    auto* box = flow.find<QLineEdit>(qPrintable(faulty));
    // The window's own focus: the offscreen platform does not re-activate it after the box.
    QCOMPARE(flow.window().focusWidget(), box);
    QCOMPARE(box->selectedText(), box->text());
}

void FitsTest::pastDaysCannotBePicked() {
    Flow flow;
    auto* date = flow.find<QDateEdit>("dtpDate");
    QCalendarWidget* calendar = date->calendarWidget();
    const QDate today = Today();
    QCOMPARE(calendar->minimumDate(), today);
    // Past days are drawn greyed on every page the calendar shows, today and later are not.
    const QBrush greyed = calendar->palette().brush(QPalette::Disabled, QPalette::Text);
    for (const QDate& page : {today, today.addMonths(-1), today.addMonths(1)}) {
        calendar->setCurrentPage(page.year(), page.month());
        QCOMPARE(calendar->dateTextFormat(today.addDays(-1)).foreground(), greyed);
        QCOMPARE(calendar->dateTextFormat(today.addDays(-20)).foreground(), greyed);
        QVERIFY(calendar->dateTextFormat(today).foreground() != greyed);
        QVERIFY(calendar->dateTextFormat(today.addDays(1)).foreground() != greyed);
    }
    // Picking one changes nothing: the date stays a day that is sold.
    calendar->setSelectedDate(today.addDays(-3));
    QVERIFY(calendar->selectedDate() >= today);
    date->setDate(today.addDays(-3));
    QVERIFY(date->date() >= today);
}

void FitsTest::everyTabCanBeUsed() {
    Flow flow;
    auto* tabs = flow.find<QTabWidget>("stbConfig");
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY2(tabs->isTabEnabled(i), qPrintable(tabs->tabText(i)));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(flow.find<QWidget>("txtParameter")->isVisible());
}

ZEMBRIT_TEST_MAIN(FitsTest)
#include "tst_fits.moc"
