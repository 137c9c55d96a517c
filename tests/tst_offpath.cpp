// Off the happy path, through the window against the stand-in: a list that outlived its route,
// the payment page after the browser hand-off, the account's passenger boxes, the class kept when
// a row is asked again, the cursor after a wrong password, the seats after an order, the title.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/watch/SeatWatch.h"

#include <QInputMethodEvent>
#include <QtTest>

#include <functional>
#include <optional>

using namespace testsupport;

namespace {
// The tests compare whole box texts, so these ten closing spaces count. It stands before
// kChooseTrain, which is built from it when the program starts.
const QString kBlanks(10, QLatin1Char(' '));
const QString kChooseTrain = QStringLiteral("请先选择车次！") + kBlanks;
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");
const QString kTrain = QStringLiteral("G6011");
constexpr int kSecondClassColumn = 11; // 二等座

QString unfinishedOrders(Flow& flow) {
    return flow.server().baseAddress() +
           "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y";
}

// Gives null when no child has this name and type. The caller checks the pointers first, so a
// missing widget fails the test instead of crashing it.
template <typename T> T* optionalChild(Flow& flow, const char* name) {
    return flow.window().findChild<T*>(QString::fromLatin1(name));
}

// An empty name means that nothing holds the focus or that the holder has no object name; compared
// with an expected name, either one fails plainly.
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

// Text arrives through the input method, as Chinese text does for a user; it replaces the box's.
void typeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // The committed text replaces the selection. Without this step it would go in at the cursor
    // and mix with the old name.
    edit->selectAll();
    QInputMethodEvent typed;
    typed.setCommitString(text);
    // Delivered before the call returns, so the event may live on the stack and the text is in the
    // box when the caller presses Tab.
    QApplication::sendEvent(edit, &typed);
}

// Signed in, the route listed, G6011 checked with its seats shown.
void trainShown(Flow& flow) {
    flow.signIn();
    // A failing QVERIFY returns from this helper, not from the test that called it; that test goes
    // on with the failure already recorded.
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    const int row = flow.rowOf(kTrain);
    QVERIFY(row >= 0);
    flow.clickRow(row);
    QVERIFY(!flow.cell(row, kSecondClassColumn).isEmpty());
}

// Runs `action` once, `afterMs` into the wait that `wait` starts.
void during(int afterMs, const std::function<void()>& action, const std::function<void()>& wait) {
    bool ran = false;
    // The timer's context object. It is declared after the flag and so destroyed before it; if the
    // function is left early, the pending shot dies with it and never touches locals that are
    // gone.
    QObject alive;
    QTimer::singleShot(afterMs, &alive, [&] {
        action();
        ran = true;
    });
    // The action falls inside the wait only if this call runs the event loop for longer than
    // afterMs. If it returns sooner, the next line gives the timer up to five seconds more.
    wait();
    QVERIFY(QTest::qWaitFor([&] { return ran; }, 5000));
}

// The changes of route or date a user makes.
void changeRoute(Flow& flow, const QString& how) {
    auto* from = flow.find<QComboBox>("cmbFrom");
    auto* to = flow.find<QComboBox>("cmbTo");
    if (how == QStringLiteral("↓ in 到") || how == QStringLiteral("↑ in 到")) {
        to->setFocus();
        QTest::keyClick(to, how.startsWith(QChar(u'↓')) ? Qt::Key_Down : Qt::Key_Up);
    } else if (how == QStringLiteral("从 picked")) {
        // The station has to be in the list: findText gives -1 for a missing name, and index -1
        // clears the box instead of choosing a station.
        from->setCurrentIndex(from->findText(QStringLiteral("北京西")));
    } else if (how == QStringLiteral("⇄")) {
        QTest::mouseClick(flow.find<QLabel>("picSwitch"), Qt::LeftButton);
    } else if (how == QStringLiteral("到 typed")) {
        typeOver(to->lineEdit(), QStringLiteral("广州南"));
        // Leaving the box with Tab ends the edit, as when a user moves on to the next control.
        QTest::keyClick(to->lineEdit(), Qt::Key_Tab);
    } else if (how == QLatin1String("date")) {
        auto* date = flow.find<QDateEdit>("dtpDate");
        date->setFocus();
        // A day within the days on sale: the one before, or after the first of a month.
        date->setCurrentSection(QDateTimeEdit::DaySection);
        // The day section does not step below 1, so Down would change nothing on the first of a
        // month. From the 15th, Down gives the 14th; from the 1st, Up gives the 2nd.
        const QDate before = date->date();
        QTest::keyClick(date, before.day() > 1 ? Qt::Key_Down : Qt::Key_Up);
        // Makes sure the key did change the date; otherwise a list that stayed full would be
        // blamed on the window.
        QVERIFY(date->date() != before);
    } else {
        // A data row whose name has no branch above fails here with that name, instead of passing
        // through without any change made.
        QFAIL(qPrintable(how));
    }
}
} // namespace

// Drives the main window through cases where an earlier step has gone stale or failed. Qt Test
// pairs each test with the slot of the same name ending in _data and runs it once per row, so a
// QFETCH name must match its column. Each test builds its own window, and nearly all do so through
// Flow, so no test depends on the order of the others.
class OffPathTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void changedRouteEmptiesTheList_data();
    void changedRouteEmptiesTheList();
    void answerAskedBeforeTheChangeShowsNothing_data();
    void answerAskedBeforeTheChangeShowsNothing();
    void paymentPageStaysReachable_data();
    void paymentPageStaysReachable();
    void accountBoxesAreReadOnly();
    void rowAskedAgainKeepsTheClass_data();
    void rowAskedAgainKeepsTheClass();
    void wrongPasswordSelectsThePassword_data();
    void wrongPasswordSelectsThePassword();
    void closedPanelAsksTheBookedTrainAgain();
    void titleNamesTheLocalStandIn_data();
    void titleNamesTheLocalStandIn();

  private:
    // Lives from init to cleanup, which Qt Test calls around every data row, failed ones included.
    // Each row therefore counts opened addresses from zero.
    std::optional<ScopedUrlCatcher> m_urls;
};

void OffPathTest::init() {
    m_urls.emplace();
}

void OffPathTest::cleanup() {
    m_urls.reset();
}

void OffPathTest::changedRouteEmptiesTheList_data() {
    QTest::addColumn<QString>("how");
    // One string serves as row title and as value, and changeRoute compares that value, so its
    // spelling must match a branch there.
    for (const char* how : {"↓ in 到", "↑ in 到", "从 picked", "⇄", "到 typed", "date"})
        QTest::newRow(how) << QString::fromUtf8(how);
}

void OffPathTest::changedRouteEmptiesTheList() {
    QFETCH(QString, how);
    Flow flow;
    trainShown(flow);
    // A class other than the default is picked first, so the seat box has a choice to lose when
    // the list goes.
    QVERIFY(flow.chooseSeat(QStringLiteral("一等座")));
    changeRoute(flow, how);
    QCOMPARE(flow.rowCount(), 0);
    QCOMPARE(flow.find<QComboBox>("cmbSeatType")->count(), 0);
    // Nothing is watched or booked from the list that went.
    flow.server().clearRequests();
    flow.click("chkWatch");
    QVERIFY(!flow.window().watch().isWatching());
    QVERIFY(!flow.find<QCheckBox>("chkWatch")->isChecked());
    flow.click("cmdOrder");
    // The text comes twice, once for the watch box and once for the order button. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(flow.modals().texts(), (QStringList{kChooseTrain, kChooseTrain}));
    // Zero holds only because the requests were cleared after the train was shown; showing it had
    // already asked for its remaining tickets.
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), 0);
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
}

void OffPathTest::answerAskedBeforeTheChangeShowsNothing_data() {
    // The value is a piece of the request's address. It picks the answer to hold back and later
    // counts the same requests.
    QTest::addColumn<QString>("held");
    QTest::newRow("train list") << "queryststrainall";
    QTest::newRow("remaining tickets") << "queryLeftTicket";
}

void OffPathTest::answerAskedBeforeTheChangeShowsNothing() {
    QFETCH(QString, held);
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    flow.server().setDelayMs(1500);
    // Set only after the first list has come, so just the request made by the lambda below is held
    // back.
    flow.server().setFault(held, zsim::Fault::Delay);
    auto ask = [&] {
        if (held == QLatin1String("queryststrainall"))
            flow.queryTrains();
        else
            flow.clickRow(flow.rowOf(kTrain));
    };
    // The route changes 300 ms into a hold of 1500 ms, so the old answer arrives about 1200 ms
    // after the list was emptied.
    during(
        300, [&] { changeRoute(flow, QStringLiteral("↓ in 到")); }, ask);
    // Proves that the held request was really sent. The train list was asked once in the
    // preparation and once more here, which makes two; the tickets were asked only here. The route
    // change itself adds none.
    QCOMPARE(CountRequests(flow.server(), held.toLatin1().constData()),
             held == QLatin1String("queryststrainall") ? 2 : 1);
    QCOMPARE(flow.rowCount(), 0);
    QCOMPARE(flow.find<QComboBox>("cmbSeatType")->count(), 0);
    // The late answer leaves no entry in the log either.
    QCOMPARE(flow.folder().logEntryCount(), 0);
}

void OffPathTest::paymentPageStaysReachable_data() {
    QTest::addColumn<bool>("toBrowser");
    QTest::newRow("是: the browser helper starts") << true;
    QTest::newRow("否") << false;
}

void OffPathTest::paymentPageStaysReachable() {
    QFETCH(bool, toBrowser);
    Flow flow;
    // Set before ordering, because the question comes up while the confirmation is still being
    // waited for.
    flow.modals().questionAnswer = toBrowser ? QMessageBox::Yes : QMessageBox::No;
    trainShown(flow);
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 20000, .postEnabled = true}));
    QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(m_urls->urls().size(), toBrowser ? 1 : 0);
    // Whether or not a browser came up, the panel keeps the number and the page.
    auto* number = optionalChild<QLabel>(flow, "lblOrderNumber");
    auto* address = optionalChild<QLineEdit>(flow, "txtPaymentAddress");
    auto* open = optionalChild<QPushButton>(flow, "cmdOpenPayment");
    QVERIFY(number && address && open);
    QVERIFY(number->isVisible() && address->isVisible() && open->isVisible());
    QCOMPARE(number->text(), orders[0].orderId);
    QVERIFY(number->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(number->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Plain text keeps a number that came from the service from being drawn as markup.
    QCOMPARE(number->textFormat(), Qt::PlainText);
    QCOMPARE(address->text(), unfinishedOrders(flow));
    QVERIFY(address->isReadOnly());
    address->setFocus();
    address->selectAll();
    QCOMPARE(address->selectedText(), unfinishedOrders(flow));
    QTest::mouseClick(open, Qt::LeftButton);
    // The button opens the page once more whatever the answer was: one address becomes two after
    // Yes, none becomes one after No.
    QTRY_COMPARE(m_urls->urls().size(), toBrowser ? 2 : 1);
    QCOMPARE(m_urls->urls().last().toString(), unfinishedOrders(flow));
    // A new booking's panel shows nothing of the order taken before.
    flow.click("cmdCancel");
    flow.click("cmdOrder");
    // Closing the panel after an order asks for the booked train again, and opening it sends an
    // order request, so the panel is judged once the exchange is idle.
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 10000));
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!open->isVisible());
    QVERIFY(number->text().isEmpty());
}

void OffPathTest::accountBoxesAreReadOnly() {
    Flow flow;
    const char* boxes[] = {"txtPassEngerName", "txtPassEngerCardNO", "txtMobileNO"};
    for (const char* name : boxes)
        QVERIFY2(!flow.find<QLineEdit>(name)->isReadOnly(), name);
    trainShown(flow);
    // The values follow the order of the boxes array: name, card number, mobile number.
    const Passenger before = {flow.find<QLineEdit>(boxes[0])->text(),
                              flow.find<QLineEdit>(boxes[1])->text(),
                              flow.find<QLineEdit>(boxes[2])->text()};
    QCOMPARE(before.name, QStringLiteral("王小明"));
    for (const char* name : boxes) {
        auto* box = flow.find<QLineEdit>(name);
        box->setFocus();
        // With everything selected, one accepted key would wipe the old value, so even a box that
        // takes input only briefly shows up below.
        QTest::keySequence(box, QKeySequence::SelectAll);
        QTest::keyClicks(box, QStringLiteral("Li Si 13"));
        QTest::keyClick(box, Qt::Key_Backspace);
        // An input method sends nothing to a box that takes no input.
        QVERIFY2(!box->testAttribute(Qt::WA_InputMethodEnabled), name);
    }
    QCOMPARE(flow.find<QLineEdit>(boxes[0])->text(), before.name);
    QCOMPARE(flow.find<QLineEdit>(boxes[1])->text(), before.cardNo);
    QCOMPARE(flow.find<QLineEdit>(boxes[2])->text(), before.mobile);
    flow.click("cmdQuery");
    flow.click("cmdOrder");
    QCOMPARE(flow.find<QLabel>("lblPassEngerName1")->text(), before.name);
    // The panel shows the number masked to its last four characters.
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO1")->text(),
             QString(before.cardNo.size() - 4, QLatin1Char('*')) + before.cardNo.right(4));
}

void OffPathTest::rowAskedAgainKeepsTheClass_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"click on the row", "click on its box", "Space on it", "查询"})
        QTest::newRow(how) << QString::fromUtf8(how);
}

void OffPathTest::rowAskedAgainKeepsTheClass() {
    QFETCH(QString, how);
    Flow flow;
    trainShown(flow);
    const int row = flow.rowOf(kTrain);
    auto* seat = flow.find<QComboBox>("cmbSeatType");
    // The train's default: its first class with a seat that shows seats.
    QVERIFY(seat->currentText().startsWith(QStringLiteral("二等座")));
    // This differs from the default, so a refresh that fell back to the default would be seen.
    QVERIFY(flow.chooseSeat(QStringLiteral("一等座")));
    const int asked = CountRequests(flow.server(), "queryLeftTicket");
    if (how == QLatin1String("click on the row")) {
        flow.clickRow(row);
    } else if (how == QLatin1String("click on its box")) {
        flow.clickRowCheckBox(row);
    } else if (how == QLatin1String("Space on it")) {
        auto* list = flow.find<QTreeView>("lstvCheCi");
        list->setFocus();
        // Space acts on the current row, and column 0 carries the check box.
        list->setCurrentIndex(list->model()->index(row, 0));
        QTest::keyClick(list, Qt::Key_Space);
    } else {
        flow.click("cmdQuery");
    }
    // Exactly one more request shows that the seats were asked again and the class was not kept
    // merely because nothing happened.
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), asked + 1);
    // The class stays although it has no seats, which the default choice would have passed over.
    QCOMPARE(seat->currentText(), QStringLiteral("一等座（无）"));
}

void OffPathTest::wrongPasswordSelectsThePassword_data() {
    QTest::addColumn<bool>("captchaRight");
    QTest::addColumn<QString>("cursorIn");
    QTest::newRow("wrong password") << true << "txtPWD";
    QTest::newRow("wrong captcha") << false << "txtRandCode";
}

void OffPathTest::wrongPasswordSelectsThePassword() {
    QFETCH(bool, captchaRight);
    QFETCH(QString, cursorIn);
    Flow flow;
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo9999"));
    flow.type("txtRandCode",
              captchaRight ? flow.server().currentLoginCaptcha() : QStringLiteral("0000"));
    flow.click("cmdLogin");
    QVERIFY(!flow.window().login().accountReady());
    QCOMPARE(flow.panel(1).contains(QStringLiteral("密码")), captchaRight);
    QCOMPARE(focusName(), cursorIn);
    auto* password = flow.find<QLineEdit>("txtPWD");
    // The password is fully selected only when it was the part refused; after a wrong captcha it
    // must not be typed over.
    QCOMPARE(password->selectionLength() == password->text().size(), captchaRight);
    if (!captchaRight)
        return;
    // The next try types over the old password, then the new captcha.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo1234"));
    QCOMPARE(password->text(), QStringLiteral("demo1234"));
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
    flow.click("cmdLogin");
    QVERIFY(flow.window().login().accountReady());
}

void OffPathTest::closedPanelAsksTheBookedTrainAgain() {
    Flow flow;
    trainShown(flow);
    const int row = flow.rowOf(kTrain);
    QCOMPARE(flow.cell(row, kSecondClassColumn), QStringLiteral("4"));
    QVERIFY(flow.chooseSeat(QStringLiteral("二等座")));
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 20000, .postEnabled = true}));
    QCOMPARE(flow.server().orders().size(), 1);
    // Taken after the booking and before closing, so that only the request caused by closing is
    // counted.
    const int asked = CountRequests(flow.server(), "queryLeftTicket");
    flow.click("cmdCancel");
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), asked + 1);
    // Four seats before, one booked, three left.
    QCOMPARE(flow.cell(row, kSecondClassColumn), QStringLiteral("3"));
    QCOMPARE(flow.find<QComboBox>("cmbSeatType")->currentText(), QStringLiteral("二等座（3）"));
    // Opened and closed without an order, the panel asks nothing.
    flow.click("cmdOrder");
    flow.click("cmdCancel");
    QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), asked + 1);
}

void OffPathTest::titleNamesTheLocalStandIn_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("title");
    const QString local = QStringLiteral("Zembrit订票 — 本地模拟服务 ");
    QTest::newRow("127.0.0.1") << "https://127.0.0.1:18443" << local + "127.0.0.1:18443";
    QTest::newRow("127.8.9.10") << "https://127.8.9.10:443" << local + "127.8.9.10:443";
    QTest::newRow("::1") << "https://[::1]:18443" << local + "[::1]:18443";
    QTest::newRow("localhost") << "https://localhost:18443" << local + "localhost:18443";
    QTest::newRow("a named host") << "https://tickets.invalid"
                                  << "Zembrit订票";
    QTest::newRow("a LAN address") << "https://192.168.7.20:18443"
                                   << "Zembrit订票";
    // Only begins like a loopback address. A comparison of the first characters would wrongly mark
    // it as local.
    QTest::newRow("a name starting 127") << "https://127.0.0.1.tickets.invalid"
                                         << "Zembrit订票";
}

void OffPathTest::titleNamesTheLocalStandIn() {
    QFETCH(QString, base);
    QFETCH(QString, title);
    ProgramFolder folder;
    AppSettings settings;
    settings.baseAddress = base;
    settings.programFolder = folder.path();
    frmMain w(settings);
    QVERIFY(SettlingApplication::settleModals());
    QCOMPARE(w.windowTitle(), title);
}

ZEMBRIT_TEST_MAIN(OffPathTest)
#include "tst_offpath.moc"
