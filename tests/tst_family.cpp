// A family on one order, through the window against the stand-in: travellers added, refused,
// kept in a private file between runs, ticked by mouse and keyboard, and booked together; a
// class with too few seats is refused before anything is sent, and at the confirmation.
#include "SimServer.h"
#include "base/order/TravellerFile.h"
#include "base/query/SeatClass.h"
#include "support/TestSupport.h"
#include "window/watch/SeatWatch.h"

#include <QtTest>

using namespace testsupport;
using basesupport::FormValue;

namespace {
// Notices are compared as whole texts, and the expected ones end in ten blanks, so the blanks are
// appended to each expected notice instead of being written into it.
const QString kBlanks(10, QLatin1Char(' '));
const QString kAccountName = QStringLiteral("王小明");

// Invented people: area code 990000 names no place, so no number can be a real person's.
struct Person {
    const char* name;
    const char* cardNo;
    const char* mobile;
};
// Tests pick people by index, so the order matters. The numbers carry true check characters and
// hold the birth date at places 7 to 14, 20010101 for the first. The second person has no mobile,
// which the window accepts.
const Person kFamily[] = {
    {"赵一帆", "99000020010101001X", "13700000101"},
    {"钱二妹", "990000200202020022", ""},
    {"孙三宝", "990000200303030035", "13700000303"},
    {"李四喜", "990000199904040049", "13700000404"},
};

// Looked up afresh on each call, because a test may open two windows one after the other and each
// has its own list.
QListWidget* travellerList(const Flow& flow) {
    return flow.find<QListWidget>("lstPassengers");
}

// Takes the text before the first blank and drops the account's mark, so "王小明（本人） …2160" gives
// "王小明". A name with a blank in it would be cut to its first word and other marks would stay, so
// tests with fares and papers compare rowTexts instead.
QStringList rowNames(const Flow& flow, bool tickedOnly) {
    QStringList names;
    QListWidget* list = travellerList(flow);
    for (int row = 0; row < list->count(); ++row) {
        if (!tickedOnly || list->item(row)->checkState() == Qt::Checked)
            names << list->item(row)
                         ->text()
                         .section(QLatin1Char(' '), 0, 0)
                         .remove(QStringLiteral("（本人）"));
    }
    return names;
}

// Typed one character at a time, as an input method hands over Chinese text.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // A Chinese character has no key code, so the event carries it as its text under
        // Key_unknown, and the edit box inserts that text.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Fills the three boxes and presses the add button, leaving the fare and paper boxes as they are.
// An empty text sends no keys, so that box keeps what it held; an accepted add leaves the boxes
// empty, as the blank mobile of the child in familyOfKindsBookedExactly shows.
void addByMouse(Flow& flow, const Person& p) {
    // The first entry spells out std::pair to give the list its element type; the braced entries
    // after it are then converted to that type.
    for (const auto& [box, text] : {std::pair{"txtAddName", p.name},
                                    {"txtAddCardNo", p.cardNo},
                                    {"txtAddMobile", p.mobile}}) {
        auto* edit = flow.find<QLineEdit>(box);
        QTest::mouseClick(edit, Qt::LeftButton);
        // Text left from a refused traveller is selected here, so that typing replaces it instead
        // of adding to it.
        edit->selectAll();
        typeText(edit, QString::fromUtf8(text));
    }
    flow.click("cmdAddPassenger");
}

// Adds a traveller without the mouse. The focus is asked for again before each step, so the test
// also pins the tab order: name, then number, then mobile. A box put between them would receive
// the wrong text.
void addByKeyboard(Flow& flow, const Person& p) {
    auto* name = flow.find<QLineEdit>("txtAddName");
    name->setFocus();
    typeText(name, QString::fromUtf8(p.name));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(p.cardNo));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(p.mobile));
    // Return in the mobile box must add the traveller, since the button is not pressed here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// Clicks the tick box itself, since a click on the row's text would select the row and leave its
// tick alone. The box's place depends on the style, so the style is asked for it with an option
// built like the list's own.
void toggleByMouse(Flow& flow, int row) {
    QListWidget* list = travellerList(flow);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    // Without HasCheckIndicator the style reserves no room for a tick box, and there would be no
    // place to click.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list, whose frame would shift it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// Space toggles the tick of the current row, so the row is made current first.
void toggleByKeyboard(Flow& flow, int row) {
    QListWidget* list = travellerList(flow);
    list->setFocus();
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

// Signed in, G1001 listed with `seats` 二等座 left and its row clicked, the class chosen.
void g1001Chosen(Flow& flow, int seats) {
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.server().setSeats(QStringLiteral("G1001"), QStringLiteral("O"), seats));
    const int row = flow.rowOf(QStringLiteral("G1001"));
    // Clicking needs a listed row; a negative row means that the train is not in the list.
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
}

// Worked out on each call and not kept in a constant, because initTestCase changes the environment
// it depends on. A constant set at start-up would name the user's own folder.
QString travellerFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/travellers.json");
}
} // namespace

// Qt Test runs the private slots in the order declared: initTestCase once, then init before each
// test and each data row. A slot ending in _data supplies the rows for the slot it is named after.
// The traveller file is shared through one path, so init clears it between runs.
class TestFamily : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void seatCountRule_data();
    void seatCountRule();
    void refusedTraveller_data();
    void refusedTraveller();
    void keptAcrossWindowsPrivately();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void partyBookedTogether_data();
    void partyBookedTogether();
    void familyOfThree_data();
    void familyOfThree();
    void tooFewSeatsAtOrder();
    void tooFewSeatsAtConfirmation();
    void watchWaitsForSeatsForEveryone();
    void familyOfKindsBookedExactly();
    void kindsRefusedBeforeSending_data();
    void kindsRefusedBeforeSending();
    void fileWrittenBeforeKindsReadsAsAdults();
    void accountFareRemembered();

  private:
    // Holds the traveller file for the whole run and is deleted with this object, so it must
    // outlive all the windows.
    QTemporaryDir m_config;
};

void TestFamily::initTestCase() {
    // The traveller file goes to a folder of this run, never the user's own.
    QVERIFY(m_config.isValid());
    // Must come before any window opens, since a window reads the traveller file as it starts.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // Checks the redirection before anything is written. If it fails here, Qt Test runs none of
    // the tests, and init() never gets to delete a folder outside m_config.
    QVERIFY(travellerFile().startsWith(m_config.path()));
}

void TestFamily::init() {
    // The whole folder goes, not just the file. Copies set aside by an earlier row vanish too, and
    // the program has to create the folder itself, which lets keptAcrossWindowsPrivately check the
    // permissions it gives.
    QDir(QFileInfo(travellerFile()).absolutePath()).removeRecursively();
}

// The two answers are separate questions. "enough" lets an order through; "fewer" is true when the
// cell shows a count above zero that is below the party, as with 2 for three. They are never both
// true, and for 无 and -- both are false.
void TestFamily::seatCountRule_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("travellers");
    QTest::addColumn<bool>("enough");
    QTest::addColumn<bool>("fewer");
    // 有 gives no number, yet it counts as enough for a full party of five.
    QTest::newRow("有 for five") << QStringLiteral("有") << 5 << true << false;
    QTest::newRow("3 for three") << QStringLiteral("3") << 3 << true << false;
    QTest::newRow("2 for three") << QStringLiteral("2") << 3 << false << true;
    QTest::newRow("1 for one") << QStringLiteral("1") << 1 << true << false;
    // A sold-out cell is not "fewer": there is no remaining count to tell the traveller about.
    QTest::newRow("无 for one") << QStringLiteral("无") << 1 << false << false;
    QTest::newRow("-- for two") << QStringLiteral("--") << 2 << false << false;
}

void TestFamily::seatCountRule() {
    QFETCH(QString, cell);
    QFETCH(int, travellers);
    QFETCH(bool, enough);
    QFETCH(bool, fewer);
    QCOMPARE(SeatCellHasSeatsFor(cell, travellers), enough);
    QCOMPARE(SeatCellShowsFewer(cell, travellers), fewer);
}

void TestFamily::refusedTraveller_data() {
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("message");
    // This is the second person's number with its last character raised by one. The weighted sum
    // of the first 17 digits is 186, which leaves 10 when divided by 11; that calls for a 2, so
    // the 3 is refused.
    QTest::newRow("wrong check character")
        << "990000200202020023" << QStringLiteral("身份证号码校验位（第18位）不正确，请核对号码！");
    QTest::newRow("17 characters")
        << "99000020020202002" << QStringLiteral("身份证号码应为18位，现为17位！");
    // X is allowed as the last character; the A at place 9 is what breaks the rule.
    QTest::newRow("a letter") << "99000020A20202002X"
                              << QStringLiteral("身份证号码前17位只能是数字！");
    // The check character is right here: the weighted sum is 286, which 11 divides evenly, and
    // that calls for the 1 at the end. So the date is the sole reason for the refusal.
    QTest::newRow("30 February") << "990000199902300011"
                                 << QStringLiteral(
                                        "身份证号码第7至14位的出生日期“19990230”不是有效日期！");
    // The check character is right again (sum 245, remainder 3, character 9), and 1 January is a
    // real day. The date is refused because it lies in the future.
    QTest::newRow("born in 2099") << "990000209901010019"
                                  << QStringLiteral(
                                         "身份证号码第7至14位的出生日期“20990101”不是有效日期！");
    // The same number is refused for a second adult but accepted for a child, as
    // familyOfKindsBookedExactly shows. The notice masks the first 14 characters.
    QTest::newRow("twice") << kFamily[0].cardNo
                           << QStringLiteral("身份证号码为**************001X的乘车人已在列表中！");
}

// Nobody signs in, so the list holds just the added traveller. A refusal must leave three things
// as they were: the list, the typed text and the file.
void TestFamily::refusedTraveller() {
    QFETCH(QString, cardNo);
    QFETCH(QString, message);
    Flow flow;
    addByMouse(flow, kFamily[0]);
    QCOMPARE(flow.modals().texts(), QStringList());
    const QByteArray kept = [] {
        QFile f(travellerFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Guards the comparison at the end: an empty result would mean that the first traveller was
    // not saved or the file could not be read.
    QVERIFY(!kept.isEmpty());

    // Person holds bare pointers, so the bytes need a named owner that lives until addByMouse
    // returns.
    const QByteArray number = cardNo.toLatin1();
    addByMouse(flow, {"周五", number.constData(), ""});
    QCOMPARE(flow.modals().texts(), QStringList{message + kBlanks});
    QCOMPARE(rowNames(flow, false), QStringList{QString::fromUtf8(kFamily[0].name)});
    // What was typed stays, to be mended.
    QCOMPARE(flow.find<QLineEdit>("txtAddCardNo")->text(), cardNo);
    QFile f(travellerFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kept);
}

// The first window sits in its own block, so it is closed before the file is examined and before a
// second window reads it.
void TestFamily::keptAcrossWindowsPrivately() {
    {
        Flow flow;
        flow.signIn();
        addByMouse(flow, kFamily[0]);
        addByMouse(flow, kFamily[1]);
        QCOMPARE(flow.modals().texts(), QStringList());
        // After signing in, the account's passenger comes first, and added travellers follow
        // already ticked.
        QCOMPARE(rowNames(flow, true),
                 (QStringList{kAccountName, QString::fromUtf8(kFamily[0].name),
                              QString::fromUtf8(kFamily[1].name)}));
        // The account's own passenger cannot be removed.
        travellerList(flow)->setCurrentRow(0);
        QVERIFY(!flow.find<QPushButton>("cmdRemovePassenger")->isEnabled());
    }
    const QFileInfo file(travellerFile());
    // The mask keeps the read, write and execute bits of owner, user, group and others. The
    // expected value is 0x6600, file mode 0600 on Unix: group and others get nothing.
    QCOMPARE(int(file.permissions() & 0x7777),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser));
    const QFileInfo folder(file.absolutePath());
    // The folder also needs the execute bit to be entered, so the expected value is 0x7700, mode
    // 0700.
    QCOMPARE(int(folder.permissions() & 0x7777),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
    QFile f(file.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Shows that numbers do stand in the file as plain text, without which the searches below for
    // absent texts would prove nothing.
    QVERIFY(bytes.contains(kFamily[1].cardNo));
    // Only added travellers are kept: not the account, not its password.
    for (const char* secret : {"demo1234", "110105198803142160", "demo"})
        QVERIFY2(!bytes.contains(secret), secret);
    // Nothing else lies in the folder: no temporary file was left behind.
    QCOMPARE(QDir(file.absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{file.fileName()});

    Flow again;
    // Nobody has signed in to this window, so both rows come from the file and the account's
    // passenger is missing. Row 0 is therefore an added traveller, who can be removed.
    QCOMPARE(rowNames(again, false),
             (QStringList{QString::fromUtf8(kFamily[0].name), QString::fromUtf8(kFamily[1].name)}));
    travellerList(again)->setCurrentRow(0);
    again.click("cmdRemovePassenger");
    QCOMPARE(rowNames(again, false), QStringList{QString::fromUtf8(kFamily[1].name)});
    QVERIFY(f.seek(0));
    f.close();
    // Opened again by path, so the read sees the file that lies there now, even if saving replaced
    // the old one instead of writing into it.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains(kFamily[0].cardNo));
}

void TestFamily::damagedFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray(
        "{\"travellers\":[{\"name\":\"赵一帆\",\"cardNo\":\"99");
    // Well-formed JSON whose one traveller has a number that fails the check, so values are
    // checked as well as syntax.
    QTest::newRow("a wrong check character")
        << QByteArray("{\"travellers\":[{\"name\":\"x\",\"cardNo\":\"990000200202020023\","
                      "\"mobile\":\"\"}]}");
}

void TestFamily::damagedFileIsSetAside() {
    QFETCH(QByteArray, content);
    // init() has removed the folder, and opening a file for writing does not create one.
    QVERIFY(QDir().mkpath(QFileInfo(travellerFile()).absolutePath()));
    {
        QFile f(travellerFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The window reads the file while it is being built, so the notice is there before anything is
    // clicked.
    Flow flow;
    QCOMPARE(flow.modals().texts().size(), 1);
    const QString notice = flow.modals().texts().first();
    const QString prefix = QStringLiteral("乘车人文件已损坏，未能读取，已另存为：");
    QVERIFY2(notice.startsWith(prefix), qPrintable(notice));
    // The notice is the prefix, the path of the copy and then padding, so cutting the prefix and
    // trimming leaves the path.
    const QString aside = notice.mid(prefix.size()).trimmed();
    QFile moved(aside);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), content);
    QVERIFY(!QFile::exists(travellerFile()));
    QCOMPARE(travellerList(flow)->count(), 0);

    // Saving must work again after the damage: a new file appears, no second notice comes, and the
    // copy set aside keeps its bytes.
    addByMouse(flow, kFamily[2]);
    QCOMPARE(flow.modals().texts().size(), 1);
    QVERIFY(QFile::exists(travellerFile()));
    QVERIFY(moved.seek(0));
    QCOMPARE(moved.readAll(), content);
}

void TestFamily::partyBookedTogether_data() {
    QTest::addColumn<int>("size");
    // Five is the number of name labels in the order panel, and the account plus the four people
    // of kFamily fill them exactly.
    for (int n = 1; n <= 5; ++n)
        QTest::addRow("%d", n) << n;
}

void TestFamily::partyBookedTogether() {
    QFETCH(int, size);
    ScopedUrlCatcher browser;
    Flow flow;
    flow.signIn();
    QStringList names{kAccountName};
    QStringList numbers{QStringLiteral("110105198803142160")};
    // The account's passenger takes one place, so size 3 adds two people and size 1 adds none.
    for (int i = 0; i + 1 < size; ++i) {
        addByMouse(flow, kFamily[i]);
        names << QString::fromUtf8(kFamily[i].name);
        numbers << QString::fromUtf8(kFamily[i].cardNo);
    }
    QCOMPARE(rowNames(flow, true), names);
    g1001Chosen(flow, 20);
    flow.orderAndSubmit();
    QCOMPARE(flow.find<QLabel>("lblTicketNumber")->text(), QString::number(size));
    for (int k = 1; k <= 5; ++k) {
        const QByteArray label = "lblPassEngerName" + QByteArray::number(k);
        // value() gives an empty string past the end, so unused labels must be blank: with two
        // travellers, labels 3 to 5.
        QCOMPARE(flow.find<QLabel>(label.constData())->text(), names.value(k - 1));
    }
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO1")->text(),
             QStringLiteral("**************2160"));
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts().size(), 1);
    QVERIFY(flow.modals().texts()[0].startsWith(QStringLiteral("订票成功咯")));

    // The stand-in read the passengers from every slot, in list order, and took a seat each.
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].passengerNames, names);
    QCOMPARE(orders[0].passengerCardNos, numbers);
    // One seat goes for each traveller, so a party of five leaves 15 of the 20.
    QCOMPARE(flow.server().seatsLeft(QStringLiteral("G1001"), QStringLiteral("O")), 20 - size);
    QVERIFY(orders[0].paymentRequested);
    for (const char* step : {"checkOrderInfo", "confirmSingleForQueue", "payOrder"}) {
        const auto sent = RequestsTo(flow.server(), step);
        QCOMPARE(sent.size(), 1);
        const FormPairs pairs = FormDecode(QString::fromUtf8(sent[0].body));
        int filled = 0;
        for (const auto& [name, value] : pairs)
            filled += name == QStringLiteral("passengerTickets") ? 1 : 0;
        QCOMPARE(filled, size);
        // The position is checked as well as the content. 18 pairs come before the first
        // traveller, each traveller takes nine, and the name is the fifth of them: for three
        // travellers the last name is at 18 + 18 + 4 = 40.
        QCOMPARE(pairs.value(18 + 9 * (size - 1) + 4).second, names.last());
    }
    // The log holds every passenger's number masked, none whole.
    const QString log = flow.folder().logText();
    for (const QString& number : numbers) {
        QVERIFY2(!log.contains(number), qPrintable(number));
        // The numbers have 18 characters, so the masked form is 14 stars and the last four.
        QVERIFY(log.contains(QString(14, QLatin1Char('*')) + number.right(4)));
    }
}

void TestFamily::familyOfThree_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("keyboard") << true;
}

void TestFamily::familyOfThree() {
    QFETCH(bool, keyboard);
    ScopedUrlCatcher browser;
    Flow flow;
    flow.signIn();
    for (int i = 0; i < 3; ++i)
        keyboard ? addByKeyboard(flow, kFamily[i]) : addByMouse(flow, kFamily[i]);
    QCOMPARE(flow.modals().texts(), QStringList());
    // Three added travellers and the account's passenger in row 0, so kFamily[i] stands in row i +
    // 1.
    QCOMPARE(travellerList(flow)->count(), 4);
    // The second added stays home; the account's own passenger too.
    for (int row : {2, 0})
        keyboard ? toggleByKeyboard(flow, row) : toggleByMouse(flow, row);
    // Rows 1 and 3 stay ticked. The order must close the gap between them and keep the list's
    // order.
    const QStringList family{QString::fromUtf8(kFamily[0].name),
                             QString::fromUtf8(kFamily[2].name)};
    QCOMPARE(rowNames(flow, true), family);
    g1001Chosen(flow, 10);
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts().size(), 1);
    QVERIFY(flow.modals().texts()[0].startsWith(QStringLiteral("订票成功咯")));
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].passengerNames, family);
    // With the account's passenger unticked, the order's contact number is that of the first
    // traveller who goes.
    QCOMPARE(orders[0].mobile, QString::fromUtf8(kFamily[0].mobile));
}

// The window compares the party with the seats shown before it sends an order: three travellers
// against two seats.
void TestFamily::tooFewSeatsAtOrder() {
    Flow flow;
    flow.signIn();
    addByMouse(flow, kFamily[0]);
    addByMouse(flow, kFamily[1]);
    g1001Chosen(flow, 2);
    flow.click("cmdOrder");
    QCOMPARE(
        flow.modals().texts(),
        QStringList{QStringLiteral("二等座只剩2张，不够3位乘车人，请另选席别或车次！") + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());

    // Two of them fit.
    flow.modals().clear();
    // Row 2 is the second added traveller; unticking it leaves two people for two seats, and the
    // same click on the order button now opens the panel.
    toggleByMouse(flow, 2);
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(), QStringList());
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
}

void TestFamily::tooFewSeatsAtConfirmation() {
    Flow flow;
    flow.signIn();
    addByMouse(flow, kFamily[0]);
    addByMouse(flow, kFamily[1]);
    // Exactly enough for three, so the check in the window passes and the shortage can come up
    // later, at the confirmation.
    g1001Chosen(flow, 3);
    flow.orderAndSubmit();
    // Someone else bought one while the check passed.
    QVERIFY(flow.server().setSeats(QStringLiteral("G1001"), QStringLiteral("O"), 2));
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("没有足够的票!") + kBlanks});
    QVERIFY(flow.server().orders().isEmpty());
    // The refused order took nothing: the two seats are still there, so no part of the party was
    // booked.
    QCOMPARE(flow.server().seatsLeft(QStringLiteral("G1001"), QStringLiteral("O")), 2);
}

void TestFamily::watchWaitsForSeatsForEveryone() {
    Flow flow;
    // A watch second is cut to 100 ms, so the interval of 5 set below takes about half a second.
    SetSecondMsForTests(Waits::Watch, 100);
    flow.find<QSpinBox>("spnWatchSeconds")->setValue(5);
    flow.signIn();
    addByMouse(flow, kFamily[0]);
    addByMouse(flow, kFamily[1]);
    g1001Chosen(flow, 0);
    // Choosing the train has already sent queries, so the watch's own are counted from here.
    const int before = CountRequests(flow.server(), "queryLeftTicket");
    // Two seats after the watch's first answer, five after its second.
    QVERIFY(flow.server().addRelease(QStringLiteral("G1001"), QStringLiteral("O"), 2, 1));
    QVERIFY(flow.server().addRelease(QStringLiteral("G1001"), QStringLiteral("O"), 3, 2));
    flow.click("chkWatch");
    QVERIFY(QTest::qWaitFor([&] { return !flow.find<QWidget>("fraConfirmTicket")->isHidden(); },
                            20000));
    // The first answer shows no seats, the second 2, too few for three travellers, and the third 2
    // + 3 = 5, so the order goes out after exactly three queries.
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket") - before, 3);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 1);
    QCOMPARE(flow.find<QLabel>("lblTicketNumber")->text(), QStringLiteral("3"));
}

namespace {
// A traveller added with the kinds chosen in the panel's boxes.
void addWithKinds(Flow& flow, const char* name, const char* cardNo, const char* ticket,
                  const char* card) {
    // Both boxes are set before addByMouse, because its last step adds the traveller with whatever
    // is chosen then.
    auto* ticketBox = flow.find<QComboBox>("cmbAddTicketType");
    auto* cardBox = flow.find<QComboBox>("cmbAddCardType");
    ticketBox->setCurrentIndex(ticketBox->findText(QString::fromUtf8(ticket)));
    cardBox->setCurrentIndex(cardBox->findText(QString::fromUtf8(card)));
    addByMouse(flow, {name, cardNo, ""});
}

// Gives the rows in full, with the marks for fare and paper and the last four characters of the
// number.
QStringList rowTexts(const Flow& flow) {
    QStringList texts;
    for (int row = 0; row < travellerList(flow)->count(); ++row)
        texts << travellerList(flow)->item(row)->text();
    return texts;
}
} // namespace

void TestFamily::familyOfKindsBookedExactly() {
    ScopedUrlCatcher browser;
    Flow flow;
    flow.signIn();
    addByMouse(flow, kFamily[0]);
    // The panel says a child may carry an adult's number.
    auto* ticketBox = flow.find<QComboBox>("cmbAddTicketType");
    ticketBox->setCurrentIndex(ticketBox->findText(QStringLiteral("儿童")));
    QCOMPARE(flow.find<QLineEdit>("txtAddCardNo")->placeholderText(),
             QStringLiteral("可用成人的证件号"));
    addWithKinds(flow, "赵乐乐", kFamily[0].cardNo, "儿童", "二代身份证");
    // Typed with a small e; the order forms below must carry E1234567.
    addWithKinds(flow, "Anna Berg", "e1234567", "成人", "护照");
    QCOMPARE(flow.modals().texts(), QStringList());
    QCOMPARE(rowTexts(flow),
             (QStringList{QStringLiteral("王小明（本人） …2160"), QStringLiteral("赵一帆 …001X"),
                          QStringLiteral("赵乐乐（儿童） …001X"),
                          QStringLiteral("Anna Berg（护照） …4567")}));
    // The next traveller starts as an adult on an identity card again.
    QCOMPARE(flow.find<QComboBox>("cmbAddTicketType")->currentText(), QStringLiteral("成人"));
    QCOMPARE(flow.find<QComboBox>("cmbAddCardType")->currentText(), QStringLiteral("二代身份证"));
    toggleByMouse(flow, 0); // the account's passenger stays home
    g1001Chosen(flow, 10);
    flow.orderAndSubmit();
    // The order panel shows each traveller's fare and paper.
    QCOMPARE(flow.find<QLabel>("lblPassEngerName2")->text(), QStringLiteral("赵乐乐（儿童）"));
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO2")->text(),
             QStringLiteral("**************001X"));
    // A paper other than the identity card is named beside the number, not beside the name, while
    // a child's fare is marked beside the name as above.
    QCOMPARE(flow.find<QLabel>("lblPassEngerName3")->text(), QStringLiteral("Anna Berg"));
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO3")->text(), QStringLiteral("护照 ****4567"));
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts().size(), 1);
    QVERIFY(flow.modals().texts()[0].startsWith(QStringLiteral("订票成功咯")));
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.server().orders()[0].passengerNames,
             (QStringList{QStringLiteral("赵一帆"), QStringLiteral("赵乐乐"),
                          QStringLiteral("Anna Berg")}));

    // The three fields of each traveller as they went, byte for byte, in every order form.
    const QByteArray adult = "O%2C0%2C1%2C%E8%B5%B5%E4%B8%80%E5%B8%86"
                             "%2C1%2C99000020010101001X%2C13700000101%2CY";
    for (const char* step : {"checkOrderInfo", "confirmSingleForQueue", "payOrder"}) {
        const auto sent = RequestsTo(flow.server(), step);
        QCOMPARE(sent.size(), 1);
        const QByteArray body = sent[0].body;
        // Decoded, the value reads O,0,1,赵一帆,1,99000020010101001X,13700000101,Y: class first, fare
        // third, paper fifth, then number and mobile.
        QVERIFY2(body.contains("passengerTickets=" + adult), body.constData());
        // The child differs from the adult in the fare, 2 instead of 1, and in the name; the empty
        // mobile still keeps its place between two commas.
        QVERIFY(body.contains("passengerTickets=O%2C0%2C2%2C%E8%B5%B5%E4%B9%90"
                              "%E4%B9%90%2C1%2C99000020010101001X%2C%2CY"));
        // The passport's paper code is B, and the blank in the name is sent as %20, not as a plus
        // sign.
        QVERIFY(body.contains("passengerTickets=O%2C0%2C1%2CAnna%20Berg%2CB%2C"
                              "E1234567%2C%2CY"));
        QVERIFY(body.contains("oldPassengers=%E8%B5%B5%E4%B9%90%E4%B9%90"
                              "%2C1%2C99000020010101001X"));
        QVERIFY(body.contains("oldPassengers=Anna%20Berg%2CB%2CE1234567"));
        const FormPairs pairs = FormDecode(QString::fromUtf8(body));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_1_ticket")), QStringLiteral("1"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_2_ticket")), QStringLiteral("2"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_3_ticket")), QStringLiteral("1"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_1_cardtype")), QStringLiteral("1"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_2_cardtype")), QStringLiteral("1"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_3_cardtype")), QStringLiteral("B"));
        QCOMPARE(FormValue(pairs, QStringLiteral("passenger_3_cardno")),
                 QStringLiteral("E1234567"));
    }
    // The file keeps the kinds.
    QFile f(travellerFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const TravellerLoad kept = LoadTravellers(travellerFile(), QDate::currentDate());
    // Three and not four: the account's passenger is in the list but is not written to the file.
    QCOMPARE(kept.travellers.size(), 3);
    QCOMPARE(kept.travellers[1].ticket, TicketKind::Child);
    QCOMPARE(kept.travellers[2].card, CardKind::Passport);
}

void TestFamily::kindsRefusedBeforeSending_data() {
    QTest::addColumn<bool>("accountTravels");
    QTest::addColumn<QString>("fare"); // the added traveller's
    QTest::addColumn<QString>("seat");
    QTest::addColumn<QString>("words");
    QTest::newRow("a child alone") << false << QStringLiteral("儿童") << QStringLiteral("二等座")
                                   << QStringLiteral("儿童票不能单独购买，须与成人票同时购买！");
    // The account's adult travels too, so the rule about the class is the one that refuses.
    QTest::newRow("a student in 一等座")
        << true << QStringLiteral("学生") << QStringLiteral("一等座")
        << QStringLiteral("学生票只发售硬座、二等座和无座，请另选席别！");
}

void TestFamily::kindsRefusedBeforeSending() {
    QFETCH(bool, accountTravels);
    QFETCH(QString, fare);
    QFETCH(QString, seat);
    QFETCH(QString, words);
    Flow flow;
    flow.signIn();
    // The temporary bytes of the fare live until the call returns, which is as long as
    // addWithKinds needs them.
    addWithKinds(flow, kFamily[1].name, kFamily[1].cardNo, fare.toUtf8().constData(), "二代身份证");
    QCOMPARE(flow.modals().texts(), QStringList());
    if (!accountTravels)
        toggleByMouse(flow, 0);
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    // "M" is 一等座. With ten seats there, the student is refused for the class and not for want of
    // seats.
    QVERIFY(flow.server().setSeats(QStringLiteral("G1001"), QStringLiteral("M"), 10));
    flow.clickRow(flow.rowOf(QStringLiteral("G1001")));
    QVERIFY(flow.chooseSeat(seat));
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(), QStringList{words + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
}

void TestFamily::fileWrittenBeforeKindsReadsAsAdults() {
    // A file of the form written before fares and papers were kept, with a tick kept by number.
    QVERIFY(QDir().mkpath(QFileInfo(travellerFile()).absolutePath()));
    {
        QFile f(travellerFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\n    \"travellers\": [\n        {\n            \"cardNo\": "
                "\"99000020010101001X\",\n            \"mobile\": \"13700000101\",\n"
                "            \"name\": \"赵一帆\"\n        }\n    ]\n}\n");
    }
    const TravellerLoad load = LoadTravellers(travellerFile(), QDate::currentDate());
    QVERIFY(!load.damaged);
    QCOMPARE(load.travellers.size(), 1);
    // The file names neither fare nor paper, and missing values are read as an adult with an
    // identity card, not as damage.
    QCOMPARE(load.travellers[0].ticket, TicketKind::Adult);
    QCOMPARE(load.travellers[0].card, CardKind::SecondGenerationId);
    Flow flow;
    QCOMPARE(flow.modals().texts(), QStringList());
    QCOMPARE(rowTexts(flow), QStringList{QStringLiteral("赵一帆 …001X")});
    // A child joins on that number; the file now keeps the kinds of both.
    addWithKinds(flow, "赵乐乐", kFamily[0].cardNo, "儿童", "二代身份证");
    QCOMPARE(flow.modals().texts(), QStringList());
    QFile f(travellerFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The child's fare is kept as the text "2", the same code that the order forms carry.
    QVERIFY(bytes.contains("\"ticket\": \"2\""));
    QVERIFY(bytes.contains("\"cardType\": \"1\""));
    // A kind the program never wrote is a damaged file.
    const TravellerLoad bad = [&] {
        QFile w(travellerFile());
        w.open(QIODevice::WriteOnly);
        // The replacement works on a copy, as it changes the bytes in place. Just the fare changes
        // from 2 to 9, so nothing else can be the cause of the damage found.
        w.write(QByteArray(bytes).replace("\"ticket\": \"2\"", "\"ticket\": \"9\""));
        // Closed before loading, so that the buffered bytes are in the file when it is read.
        w.close();
        return LoadTravellers(travellerFile(), QDate::currentDate());
    }();
    QVERIFY(bad.damaged);
}

void TestFamily::accountFareRemembered() {
    // Both windows get this folder, so it has to outlive them; what the first one keeps there is
    // what the second finds.
    QTemporaryDir choices;
    {
        Flow flow(true, choices.path());
        flow.signIn();
        auto* own = flow.find<QComboBox>("cmbOwnTicketType");
        own->setCurrentIndex(own->findText(QStringLiteral("学生")));
        QCOMPARE(rowTexts(flow).value(0), QStringLiteral("王小明（本人·学生） …2160"));
    }
    Flow again(true, choices.path());
    // The choice is back before anyone signs in, and signing in then applies it to the account's
    // row.
    QCOMPARE(again.find<QComboBox>("cmbOwnTicketType")->currentText(), QStringLiteral("学生"));
    again.signIn();
    QCOMPARE(rowTexts(again).value(0), QStringLiteral("王小明（本人·学生） …2160"));
    // The student travels at student fare in 二等座.
    ScopedUrlCatcher browser;
    g1001Chosen(again, 10);
    again.orderAndSubmit();
    QVERIFY(again.waitForConfirmation());
    const auto sent = RequestsTo(again.server(), "confirmSingleForQueue");
    QCOMPARE(sent.size(), 1);
    const FormPairs pairs = FormDecode(QString::fromUtf8(sent[0].body));
    // Fare code 3 is the student's. 二等座 is one of the classes sold at that fare, so this order
    // goes through, unlike the one for 一等座 in kindsRefusedBeforeSending.
    QCOMPARE(FormValue(pairs, QStringLiteral("passenger_1_ticket")), QStringLiteral("3"));
    QCOMPARE(FormValue(pairs, QStringLiteral("passengerTickets")),
             QStringLiteral("O,0,3,王小明,1,110105198803142160,13900000001,Y"));
    QCOMPARE(again.server().orders().size(), 1);
}

ZEMBRIT_TEST_MAIN(TestFamily)
#include "tst_family.moc"
