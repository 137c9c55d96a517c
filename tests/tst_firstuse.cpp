// What a new user meets, through the window against the stand-in: typed station names, which
// train 预定 books, readable status panels, the browser hand-off, a lost session, Chinese
// dialogs, the keyboard, where the order panel lies, the confirmation's log and big answers.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "base/query/TrainColumns.h"
#include "support/TestSupport.h"
#include "window/login/LoginFlow.h"
#include "window/query/TrainQuery.h"
#include "window/ui/BrowserOpener.h"

#include <QCalendarWidget>
#include <QInputMethodEvent>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <optional>

using namespace testsupport;

namespace {
// The notices below end in these ten spaces. Tests compare a dialog's text whole, so a notice
// without the padding, or with nine blanks, does not match.
const QString kBlanks(10, QLatin1Char(' '));
const QString kChooseTrain = QStringLiteral("请先选择车次！") + kBlanks;
const QString kNoDeparture = QStringLiteral("出发站不在车站列表中，请从列表中选择！") + kBlanks;
const QString kNoDestination = QStringLiteral("到达站不在车站列表中，请从列表中选择！") + kBlanks;
const QString kNotSignedIn =
    QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！") + kBlanks;
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");

// Text arrives through the input method, as Chinese text does for a user; it replaces the box's.
void typeStation(Flow& flow, const char* box, const QString& text) {
    // The box has to be editable, since lineEdit() is null on a plain combo. Selecting everything
    // first makes the committed text replace the old name; otherwise it would be inserted at the
    // cursor. sendEvent delivers before it returns, so the event can live on the stack. No Return
    // or Tab follows, so the caller finishes the entry with a key or a click elsewhere.
    auto* combo = flow.find<QComboBox>(box);
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(combo->lineEdit(), &typed);
}

// An empty name means that no widget of the application has the keyboard focus, so a comparison
// with a real name fails instead of dereferencing null.
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

// Reads one field out of a posted form. The first pair with the name wins, and a field that is
// absent gives a null string, which cannot equal the station code or date a test expects.
QString formValue(const QByteArray& body, const QString& name) {
    for (const auto& [key, value] : FormDecode(QString::fromLatin1(body)))
        if (key == name)
            return value;
    return QString();
}

// Signed in, the route listed and the first train's seats shown.
void trainShown(Flow& flow) {
    // A QVERIFY that fails in a helper returns from the helper alone: the test is marked failed,
    // yet its caller runs on with whatever state was reached.
    flow.signIn();
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    // Two rows are needed at least, because some callers go on to click row 1 after this helper
    // has clicked row 0.
    QVERIFY(flow.rowCount() > 1);
    flow.clickRow(0);
    // Clicking the row asks for its remaining tickets. A filled column 7 shows that the answer was
    // taken into the list, which the order tests depend on.
    QVERIFY(!flow.cell(0, 7).isEmpty());
}

// The key goes to whichever widget has the focus at that moment, so callers set or check the focus
// first. With no focus the test fails here, before keyClick can be handed a null widget.
void pressKey(Qt::Key key) {
    QWidget* w = QApplication::focusWidget();
    QVERIFY(w);
    QTest::keyClick(w, key);
}

// One character from U+4E00 to U+9FFF is enough: 确 is U+786E and passes, while "OK" and an empty
// text give false. Chinese punctuation alone lies outside the range and does not count.
bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    return false;
}
} // namespace

// Answers browser hand-offs with a method it does not have: the desktop reports a failure.
class FirstUseTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void typedStationName_data();
    void typedStationName();
    void orderBooksOnlyTheShownTrain_data();
    void orderBooksOnlyTheShownTrain();
    void statusPanelShowsWholeMessage_data();
    void statusPanelShowsWholeMessage();
    void browserFailureGivesTheAddress_data();
    void browserFailureGivesTheAddress();
    void lostSessionShowsAsLost_data();
    void lostSessionShowsAsLost();
    void dialogsSpeakChinese();
    void focusStartsInUserName();
    void keyboard_data();
    void keyboard();
    void arrowKeysStepOverTheOtherSide_data();
    void arrowKeysStepOverTheOtherSide();
    void orderPanelOverTheList_data();
    void orderPanelOverTheList();
    void windowFitsSmallScreens();
    void confirmationLogsWhatWasSent();
    void bigAnswerReachesTheDebugBoxOnlyWhenSeen();

  private:
    // One test object serves all functions and data rows, while the catcher must start afresh for
    // each, so it is held in an optional that init() fills and cleanup() empties. Otherwise
    // addresses caught in one row would show up in the next row's comparison.
    std::optional<ScopedUrlCatcher> m_urls;
};

void FirstUseTest::init() {
    m_urls.emplace();
}

// Qt Test calls this after each data row, also after one that failed, so the next init() finds the
// optional empty.
void FirstUseTest::cleanup() {
    m_urls.reset();
}

// Rows with an earlier route leave its codes in place before anything is typed, so a typed name
// that is ignored would send the earlier stations. An empty notice expects no dialog, and an empty
// list of codes expects no request at all.
void FirstUseTest::typedStationName_data() {
    QTest::addColumn<QStringList>("earlier"); // route chosen from the lists first
    QTest::addColumn<QString>("typedFrom");   // null: the box is left alone
    QTest::addColumn<QString>("typedTo");
    QTest::addColumn<QString>("finish"); // "query": click 查询车次; "return": Return in 到
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("sent"); // station codes of the train list request

    const QStringList none;
    // Null, not just empty: the test looks at isNull() to decide whether to touch a box, so an
    // empty but non-null string would be typed and wipe the box.
    const QString untouched;
    QTest::newRow("over an earlier route, 查询车次")
        << QStringList{"北京西", "郑州东"} << kFrom << kTo << "query" << QString()
        << "cmdQueryCheCi" << QStringList{"CWQ", "IOQ"};
    QTest::newRow("over an earlier route, Return in 到")
        << QStringList{"北京西", "郑州东"} << kFrom << kTo << "return" << QString() << "cmbTo"
        << QStringList{"CWQ", "IOQ"};
    QTest::newRow("nothing chosen before, 查询车次")
        << none << kFrom << kTo << "query" << QString() << "cmdQueryCheCi"
        << QStringList{"CWQ", "IOQ"};
    // A name must match an entry of the station list; with 站 added it is refused, and the earlier
    // route is not used in its place. The focus then lands in the box to correct.
    QTest::newRow("departure names no station")
        << QStringList{"北京西", "郑州东"} << QStringLiteral("长沙南站") << kTo << "query"
        << kNoDeparture << "cmbFrom" << none;
    QTest::newRow("destination names no station")
        << QStringList{"北京西", "郑州东"} << kFrom << QStringLiteral("深圳北站") << "query"
        << kNoDestination << "cmbTo" << none;
    // Neither box is touched, yet the notice expected is the one about the destination.
    QTest::newRow("no destination at all")
        << none << untouched << untouched << "query" << kNoDestination << "cmbTo" << none;
    // The departure is a station of the list, but not one the destination may take while it is
    // chosen on the other side, so the same notice appears as for an unknown name.
    QTest::newRow("destination typed as the departure")
        << QStringList{kFrom, kTo} << untouched << kFrom << "query" << kNoDestination << "cmbTo"
        << none;
}

void FirstUseTest::typedStationName() {
    QFETCH(QStringList, earlier);
    QFETCH(QString, typedFrom);
    QFETCH(QString, typedTo);
    QFETCH(QString, finish);
    QFETCH(QString, notice);
    QFETCH(QString, focus);
    QFETCH(QStringList, sent);
    Flow flow;
    if (!earlier.isEmpty())
        flow.chooseRoute(earlier[0], earlier[1]);
    if (!typedFrom.isNull())
        typeStation(flow, "cmbFrom", typedFrom);
    if (!typedTo.isNull())
        typeStation(flow, "cmbTo", typedTo);
    // Return goes to the box typed last, so a "return" row needs a destination to type; the click,
    // in contrast, also takes the focus away from the box.
    if (finish == QLatin1String("return"))
        pressKey(Qt::Key_Return);
    else
        flow.click("cmdQueryCheCi");
    // The whole list is compared, so a second notice fails the test as surely as a missing one.
    QCOMPARE(flow.modals().texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
    // The window's focus: the notice has just given the activation back.
    QCOMPARE(flow.window().focusWidget()->objectName(), focus);
    const auto lists = RequestsTo(flow.server(), "queryststrainall");
    if (sent.isEmpty()) {
        QCOMPARE(lists.size(), 0);
        return;
    }
    QCOMPARE(lists.size(), 1);
    QCOMPARE(formValue(lists[0].body, QStringLiteral("fromstation")), sent[0]);
    QCOMPARE(formValue(lists[0].body, QStringLiteral("tostation")), sent[1]);
    // Chosen as a pick from the list is: boxes, codes and context agree.
    const BookingContext& c = flow.window().context();
    QCOMPARE(c.From_Station_TeleCode, sent[0]);
    QCOMPARE(c.To_Station_TeleCode, sent[1]);
    QCOMPARE(c.From_Station_TeleCodeName, flow.find<QComboBox>("cmbFrom")->currentText());
    QCOMPARE(c.To_Station_TeleCodeName, flow.find<QComboBox>("cmbTo")->currentText());
    QCOMPARE(flow.find<QComboBox>("cmbToCode")->currentText(), sent[1]);
    QVERIFY(flow.rowCount() > 0);
    // Column 2 of each listed train has to show the typed destination, which ties the list to the
    // new route and not to the earlier one.
    for (int row = 0; row < flow.rowCount(); ++row)
        QCOMPARE(flow.cell(row, 2), c.To_Station_TeleCodeName);
}

// The test takes the change apart by its words: a leading "next day" or "past day" sets the date,
// "list" anywhere queries again, and "row" at the end clicks a row. "next day, list, row" does all
// three in that order. "row lost" sets off none of them, as it ends in "lost" and holds no "list";
// new names must keep clear of such matches.
void FirstUseTest::orderBooksOnlyTheShownTrain_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("books");
    QTest::newRow("nothing changed") << "none" << true;
    QTest::newRow("next day listed, no row checked") << "next day, list" << false;
    QTest::newRow("past day listed, empty list") << "past day, list" << false;
    QTest::newRow("next day, the old row still checked") << "next day" << false;
    QTest::newRow("route swapped") << "swap" << false;
    QTest::newRow("destination typed, Tab") << "typed" << false;
    QTest::newRow("next day listed, a row checked again") << "next day, list, row" << true;
    QTest::newRow("remaining tickets asked again, transfer failed") << "row lost" << false;
}

// Each case starts from a train whose seats are shown, alters something, then clicks 预定. A booking
// may go out only if the train on show still belongs to the date and route now chosen.
void FirstUseTest::orderBooksOnlyTheShownTrain() {
    QFETCH(QString, change);
    QFETCH(bool, books);
    Flow flow;
    trainShown(flow);
    auto* date = flow.find<QDateEdit>("dtpDate");
    if (change.startsWith(QLatin1String("next day")))
        date->setDate(date->date().addDays(1));
    // Counted from today and not from the picker's date, so the day is in the past whatever date
    // the window starts with.
    if (change.startsWith(QLatin1String("past day")))
        date->setDate(QDate::currentDate().addDays(-1));
    if (change == QLatin1String("swap"))
        QTest::mouseClick(flow.find<QLabel>("picSwitch"), Qt::LeftButton);
    if (change == QLatin1String("typed")) {
        // Typing alone leaves the name unfinished; the Tab that moves the focus out of the box
        // completes it, without a query being sent.
        typeStation(flow, "cmbTo", QStringLiteral("广州南"));
        pressKey(Qt::Key_Tab);
    }
    if (change.contains(QLatin1String("list")))
        flow.queryTrains();
    if (change.endsWith(QLatin1String("row")))
        flow.clickRow(1);
    if (change == QLatin1String("row lost")) {
        // Every retry fails too.
        flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::DropMidBody, -1);
        // Row 0 had its seats shown before this click. Now row 1 is clicked and its answer never
        // arrives, so neither the earlier train nor the new one may be booked.
        flow.clickRow(1);
        flow.server().clearFaults();
    }
    flow.click("cmdOrder");
    // Taken before the branch, since both outcomes rest on it: one order request when the train
    // may be booked, none otherwise.
    const int orderRequests = CountRequests(flow.server(), "submutOrderRequest");
    if (books) {
        QCOMPARE(orderRequests, 1);
        QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
        // In the row that lists the next day and checks a train again, this is the new day; the
        // panel must not carry over the date of the train shown first.
        QCOMPARE(flow.find<QLabel>("lblTrainDate")->text(),
                 date->date().toString(QStringLiteral("yyyy-MM-dd")));
        return;
    }
    // Exactly one dialog in the whole run, so the change itself, a past date or a failed transfer
    // included, must not have raised a notice of its own.
    QCOMPARE(flow.modals().texts(), QStringList{kChooseTrain});
    QCOMPARE(orderRequests, 0);
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
}

void FirstUseTest::statusPanelShowsWholeMessage_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("panel");
    QTest::newRow("wrong password, lock-out warning") << "password" << 1;
    QTest::newRow("wrong captcha") << "captcha" << 1;
    QTest::newRow("network failure") << "network" << 2;
}

// First checks a roomy window, where the message is shown in full, then the smallest one, where it
// may be shortened but has to stay readable as a tooltip.
void FirstUseTest::statusPanelShowsWholeMessage() {
    QFETCH(QString, setup);
    QFETCH(int, panel);
    Flow flow;
    flow.window().resize(1280, 900);
    // The layout follows a resize only once events are processed; measuring at once could read the
    // old widths.
    QTest::qWait(50);
    if (setup == QLatin1String("password")) {
        flow.signIn(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    } else if (setup == QLatin1String("captcha")) {
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        flow.type("txtUID", QStringLiteral("demo"));
        flow.type("txtPWD", QStringLiteral("demo1234"));
        flow.type("txtRandCode", QStringLiteral("0000"));
        flow.click("cmdLogin");
    } else {
        flow.server().setFault(QStringLiteral("queryststrainall"), zsim::Fault::DropMidBody);
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
    }
    auto* shown = flow.find<StatusPanel>(panel == 1 ? "SB_Panel1" : "SB_Panel2");
    const QString text = shown->text();
    // Guards the comparison below: an empty or very short text would fit any panel and prove
    // nothing.
    QVERIFY(text.size() > 8);
    QTest::qWait(50);
    QCOMPARE(shown->shownText(), text);
    // 1440 twips are one inch, so the width in pixels is the logical DPI: 96 at 96 DPI, 144 at
    // 144.
    QVERIFY(shown->width() >= shown->logicalDpiX()); // 1440 twips
    // No message may push the other panels out. In a bar 1280 pixels wide the limit is 1280 / 3,
    // rounded down to 426.
    QVERIFY(shown->width() <= flow.find<QWidget>("SB")->width() / 3);
    const QString shots = qEnvironmentVariable("ZEMBRIT_SCREENSHOTS");
    // Pictures are written only when the variable names a folder. The result of save() is not
    // checked, so a folder that does not exist leaves the test's outcome alone.
    if (!shots.isEmpty())
        flow.window().grab().save(shots + "/status-bar-" + setup + ".png");
    // In the smallest window the third panel still shows an order number whole; the others
    // keep their 1440 twips and their whole text as a tooltip.
    flow.window().resize(1, 1);
    auto* third = flow.find<StatusPanel>("SB_Panel3");
    const QString order = QStringLiteral("请牢记订单号：") + QStringLiteral("E123456789");
    third->setText(order);
    QTest::qWait(50);
    QCOMPARE(third->shownText(), order);
    QVERIFY(shown->width() >= shown->logicalDpiX());
    QVERIFY(shown->width() <= flow.find<QWidget>("SB")->width() / 3);
    // The event is sent directly, so no mouse has to rest over the panel. It carries the position
    // twice, in the panel and on the screen, as Qt places the tooltip by the latter.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), shown->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(shown, &hover);
    QTRY_COMPARE(QToolTip::text(), text);
    // The tooltip belongs to the application, not to this window, so its text could otherwise
    // still be there when the next row reads it.
    QToolTip::hideText();
    if (!shots.isEmpty())
        flow.window().grab().save(shots + "/status-bar-" + setup + "-minimum.png");
}

// The browser program's own exit tells whether a browser came up: one that cannot start or
// fails (no browser found) gives the address to open by hand; one still running after a while
// has a browser in front of it.
void FirstUseTest::browserFailureGivesTheAddress_data() {
    QTest::addColumn<QString>("opener"); // "missing", "fails", "runs"
    QTest::addColumn<bool>("fallback");
    QTest::newRow("opener missing") << "missing" << true;
    QTest::newRow("opener finds no browser") << "fails" << true;
    QTest::newRow("opener waits for its browser") << "runs" << false;
}

// Books a ticket up to the payment question, then sees what becomes of the hand-off. The opener is
// replaced before the booking starts, so no step can reach the desktop's real browser program.
void FirstUseTest::browserFailureGivesTheAddress() {
    QFETCH(QString, opener);
    QFETCH(bool, fallback);
    Flow flow;
    if (opener == "missing")
        SetBrowserProgramForTests(QDir::temp().filePath(QStringLiteral("zembrit-no-such-opener")));
    else if (opener == "fails")
        SetBrowserProgramForTests(m_urls->opener(QStringLiteral("no-browser"), 3));
    else
        SetBrowserProgramForTests(m_urls->opener(QStringLiteral("slow-browser"), 0, 30));
    trainShown(flow);
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 20000, .postEnabled = true}));
    const QString address =
        flow.server().baseAddress() +
        "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y";
    // The address went to the opener as its one argument.
    QCOMPARE(m_urls->urls(), opener == "missing" ? QList<QUrl>() : QList<QUrl>{QUrl(address)});
    // Copied, so the checks below look at a fixed list of dialogs.
    const auto seen = flow.modals().seen;
    if (!fallback) {
        QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
        QVERIFY(flow.server().orders().value(0).paymentRequested);
        return;
    }
    // The order matters: the question comes first, and the address follows once the opener has
    // failed.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].text, kPayQuestion);
    QCOMPARE(seen[1].title, QStringLiteral("提示信息"));
    QCOMPARE(seen[1].text, QStringLiteral("无法打开浏览器，请手动打开以下地址付款：\n") + address);
    // The address contains "&leftmenu"; as plain text it appears character for character, with no
    // reading as markup.
    QCOMPARE(seen[1].textFormat, Qt::PlainText);
    // The user has to copy a long address out of the dialog, so it can be selected with the mouse
    // and also from the keyboard.
    QVERIFY(seen[1].textFlags & Qt::TextSelectableByMouse);
    QVERIFY(seen[1].textFlags & Qt::TextSelectableByKeyboard);
    // The booking itself went on.
    QVERIFY(flow.server().orders().value(0).paymentRequested);
}

// In the first row the session ends after the remaining-ticket request, so the order request is
// the first to meet the loss. In the second it lasts until the order panel is open, and the loss
// comes to light when the order is submitted.
void FirstUseTest::lostSessionShowsAsLost_data() {
    QTest::addColumn<QString>("after"); // the request after which the session times out
    QTest::addColumn<QString>("step");
    QTest::newRow("order request") << "queryLeftTicket"
                                   << "order";
    QTest::newRow("order check") << "0.17311632469010196"
                                 << "check";
}

void FirstUseTest::lostSessionShowsAsLost() {
    QFETCH(QString, after);
    QFETCH(QString, step);
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    // Set before the row is clicked, because that click sends the remaining-ticket request which
    // ends the session in the first row.
    flow.server().expireSessionsAfter(after);
    flow.clickRow(0);
    flow.click("cmdOrder");
    if (step == QLatin1String("check")) {
        flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
        flow.click("cmdPostOrder");
        // The open panel is left first, so that 预定 can be clicked again below.
        flow.click("cmdCancel");
    }
    QCOMPARE(flow.panel(1), QStringLiteral("未登陆"));
    QVERIFY(!flow.window().login().accountReady());
    // The next 预定 asks for a sign-in and sends nothing.
    const int before = CountRequests(flow.server(), "submutOrderRequest");
    // The lost session may have raised dialogs of its own. They are dropped, as is the count of
    // earlier order requests taken above, so the checks below concern the next click alone.
    flow.modals().clear();
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(), QStringList{kNotSignedIn});
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), before);
}

// The window has to bring its own Chinese locale. The English default is therefore set before Flow
// builds the window, and a dialog that took its button texts from the default would fail.
void FirstUseTest::dialogsSpeakChinese() {
    // A user whose system speaks English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Flow flow;
    QCOMPARE(flow.window().locale().name(), QStringLiteral("zh_CN"));
    // A notice and the payment question.
    flow.click("cmdQueryCheCi");
    trainShown(flow);
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 20000, .postEnabled = true}));
    const auto seen = flow.modals().seen;
    // The first dialog comes from querying before a route is chosen, the last from the finished
    // booking, so at least two must have been seen.
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.first().buttonTexts, QStringList{QStringLiteral("确定")});
    QCOMPARE(seen.last().text, kPayQuestion);
    QCOMPARE(seen.last().buttonTexts.size(), 2);
    for (const QString& text : seen.last().buttonTexts)
        QVERIFY2(hasChinese(text), qPrintable(text));
    // The date picker's calendar.
    auto* date = flow.find<QDateEdit>("dtpDate");
    QCalendarWidget* calendar = date->calendarWidget();
    QCOMPARE(calendar->locale().name(), QStringLiteral("zh_CN"));
    // A fixed month, so the text of the month button does not depend on the day the test runs.
    calendar->setCurrentPage(2013, 2);
    // This is the object name Qt itself gives the button inside its calendar. It is no part of the
    // public interface, hence the check that the button was found.
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QVERIFY2(hasChinese(month->text()), qPrintable(month->text()));
    // The default locale holds for the whole process; without this line the tests after this one
    // would run under English.
    QLocale::setDefault(QLocale::system());
}

// Nothing is clicked first: the keys go to whatever has the focus when the window opens, and they
// must arrive in the user name box.
void FirstUseTest::focusStartsInUserName() {
    Flow flow;
    QCOMPARE(focusName(), QStringLiteral("txtUID"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo"));
    QCOMPARE(flow.find<QLineEdit>("txtUID")->text(), QStringLiteral("demo"));
}

void FirstUseTest::keyboard_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("request"); // what Return sends
    QTest::newRow("Return in 用户名") << "txtUID"
                                      << "loginAysnSuggest";
    QTest::newRow("Return in 密码") << "txtPWD"
                                    << "loginAysnSuggest";
    QTest::newRow("Return in 验证码") << "txtRandCode"
                                      << "loginAysnSuggest";
    QTest::newRow("Return in 从") << "cmbFrom"
                                  << "queryststrainall";
    QTest::newRow("Return in 到") << "cmbTo"
                                  << "queryststrainall";
    QTest::newRow("Return in 出发日期") << "dtpDate"
                                        << "queryststrainall";
    QTest::newRow("Return in the time range") << "cmbShiJian"
                                              << "queryststrainall";
    QTest::newRow("Return in the order captcha") << "txtPostRandCode"
                                                 << "checkOrderInfo";
}

// Each group of boxes is prepared so that Return has all it needs: login data for the login boxes,
// a route for the query boxes, an open order panel for the order captcha. A missing value would
// bring up a notice instead of a request.
void FirstUseTest::keyboard() {
    QFETCH(QString, box);
    QFETCH(QString, request);
    Flow flow;
    if (box.startsWith(QLatin1String("txt")) && box != QLatin1String("txtPostRandCode")) {
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        flow.type("txtUID", QStringLiteral("demo"));
        flow.type("txtPWD", QStringLiteral("demo1234"));
        flow.type("txtRandCode", flow.server().currentLoginCaptcha());
    } else if (box != QLatin1String("txtPostRandCode")) {
        flow.chooseRoute(kFrom, kTo);
    } else {
        trainShown(flow);
        flow.click("cmdOrder");
        // The panel opens with its picture fetched and the cursor in the box beside it.
        QCOMPARE(focusName(), QStringLiteral("txtPostRandCode"));
        QCOMPARE(CountRequests(flow.server(), "rand=randp"), 1);
        QVERIFY(!flow.find<QLabel>("picPostRandCode")->pixmap().isNull());
        flow.type("txtPostRandCode", QStringLiteral("abcd"));
        // Esc is 取消; the next opening starts from an empty captcha box and a new picture.
        pressKey(Qt::Key_Escape);
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
        QVERIFY(flow.find<QWidget>("fraCheCi")->isEnabled());
        flow.clickRow(1);
        flow.click("cmdOrder");
        QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
        QVERIFY(flow.find<QLineEdit>("txtPostRandCode")->text().isEmpty());
        // One picture for each opening: the first plus this one makes 2. A count of 1 would mean
        // that the old picture was kept.
        QCOMPARE(CountRequests(flow.server(), "rand=randp"), 2);
        QCOMPARE(focusName(), QStringLiteral("txtPostRandCode"));
        flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    }
    flow.find<QWidget>(box.toLatin1().constData())->setFocus();
    QCOMPARE(focusName(), box);
    pressKey(Qt::Key_Return);
    // Exactly one: if the box and a button both reacted to Return, the same request would go out
    // twice.
    QCOMPARE(CountRequests(flow.server(), request.toLatin1().constData()), 1);
    QCOMPARE(flow.modals().texts(), QStringList());
}

void FirstUseTest::arrowKeysStepOverTheOtherSide_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::newRow("↓ in 到") << "cmbTo" << int(Qt::Key_Down);
    QTest::newRow("↑ in 到") << "cmbTo" << int(Qt::Key_Up);
    QTest::newRow("↓ in 从") << "cmbFrom" << int(Qt::Key_Down);
    QTest::newRow("↑ in 从") << "cmbFrom" << int(Qt::Key_Up);
}

// A station chosen on one side is stepped over on the other. If it stands at index 5, Down starts
// at 4 and must land on 6, and Up starts at 6 and must land on 4.
void FirstUseTest::arrowKeysStepOverTheOtherSide() {
    QFETCH(QString, box);
    QFETCH(int, key);
    Flow flow;
    auto* from = flow.find<QComboBox>("cmbFrom");
    auto* to = flow.find<QComboBox>("cmbTo");
    const bool inTo = box == QLatin1String("cmbTo");
    QComboBox* stepping = inTo ? to : from;
    QComboBox* other = inTo ? from : to;
    const int step = key == Qt::Key_Down ? 1 : -1;
    // The index found in 从 is used for 到 as well, so both lists have to hold the stations in the
    // same order. The station also needs a neighbour on each side, or one of the two directions
    // would have nowhere to start or end.
    const int otherAt = from->findText(kFrom);
    other->setCurrentIndex(otherAt);
    stepping->setCurrentIndex(otherAt - step);
    stepping->setFocus();
    pressKey(Qt::Key(key));
    QCOMPARE(stepping->currentIndex(), otherAt + step);
    QCOMPARE(other->currentIndex(), otherAt);
    const BookingContext& c = flow.window().context();
    // Moving the box is not enough: the booking context has to name the station landed on, as the
    // query is made from it.
    QCOMPARE(inTo ? c.To_Station_TeleCodeName : c.From_Station_TeleCodeName,
             stepping->itemText(otherAt + step));
}

void FirstUseTest::orderPanelOverTheList_data() {
    QTest::addColumn<QSize>("size"); // empty: the window's minimum
    QTest::newRow("minimum") << QSize();
    QTest::newRow("900x640, the first size") << QSize(900, 640);
    QTest::newRow("1280x900") << QSize(1280, 900);
    QTest::newRow("1600x1000") << QSize(1600, 1000);
}

void FirstUseTest::orderPanelOverTheList() {
    QFETCH(QSize, size);
    Flow flow;
    frmMain& w = flow.window();
    trainShown(flow);
    // The panel is opened before the window is resized, so it has to follow the new size and not
    // merely be placed well once.
    flow.click("cmdOrder");
    // QSize() is -1 by -1 and counts as empty. Asking for 1 by 1 then makes Qt stop at the
    // window's minimum, whatever that is.
    w.resize(size.isEmpty() ? QSize(1, 1) : size);
    QTest::qWait(100);
    if (!size.isEmpty())
        QCOMPARE(w.size(), size);
    auto* panel = flow.find<QWidget>("fraConfirmTicket");
    QVERIFY(panel->isVisible());
    // geometry() is relative to the parent, so the other widgets are mapped to the same page
    // before their rectangles are compared. mapTo() needs the page to be an ancestor of each
    // widget named below.
    const QWidget* page = panel->parentWidget();
    const QRect at = panel->geometry();
    auto rectOf = [&](const char* name) {
        QWidget* c = flow.find<QWidget>(name);
        return QRect(c->mapTo(page, QPoint(0, 0)), c->size());
    };
    // Inside the tab, below the route row and the login and passenger frames.
    QVERIFY(QRect(QPoint(0, 0), page->size()).contains(at));
    for (const char* above :
         {"fraLogin", "fraOrder", "cmbFrom", "cmbTo", "dtpDate", "cmbShiJian", "cmdQueryCheCi"})
        QVERIFY2(!at.intersects(rectOf(above)), above);
    // The panel has to lie over the list; one that was laid out beside or below it would satisfy
    // the checks above.
    QVERIFY(at.intersects(rectOf("lstvCheCi")));
    // Every control of the panel is inside it, at its full size.
    for (const char* inside : {"Frame4", "Frame3", "txtPostRandCode", "picPostRandCode",
                               "cmdPostOrder", "cmdCancel", "lblTicketState"}) {
        QWidget* c = flow.find<QWidget>(inside);
        QVERIFY2(QRect(QPoint(0, 0), panel->size())
                     .contains(QRect(c->mapTo(panel, QPoint(0, 0)), c->size())),
                 inside);
        // Being inside is not enough, as a layout short of room could squeeze a control until its
        // text is cut.
        QVERIFY2(c->width() >= c->minimumSizeHint().width(), inside);
    }
    if (!qEnvironmentVariableIsEmpty("ZEMBRIT_SCREENSHOTS")) {
        const QString name = size.isEmpty()
                                 ? QStringLiteral("minimum")
                                 : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        w.grab().save(qEnvironmentVariable("ZEMBRIT_SCREENSHOTS") + "/order-panel-" + name +
                      ".png");
    }
}

// A 1920×1080 screen at 200 % leaves 960×500 logical pixels; at the first size the train, its
// times and every seat class are read without scrolling sideways.
void FirstUseTest::windowFitsSmallScreens() {
    Flow flow;
    frmMain& w = flow.window();
    const QSize available = w.screen()->availableGeometry().size();
    // Checked before any resize, so this is the size at which the window opens; the available area
    // leaves out task bars and the like.
    QVERIFY(w.width() <= available.width() && w.height() <= available.height());
    trainShown(flow);
    flow.click("cmdOrder");
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isVisible());
    // The order panel is still open here, so the minimum size measured includes the room the panel
    // needs.
    w.resize(1, 1);
    QTest::qWait(50);
    QVERIFY2(w.width() <= 960 && w.height() <= 500,
             qPrintable(QStringLiteral("%1×%2").arg(w.width()).arg(w.height())));
    flow.click("cmdCancel");
    w.resize(900, 640);
    QTest::qWait(50);
    auto* list = flow.find<QTreeView>("lstvCheCi");
    // The positions below count from the left edge of what is visible, so the list has to be
    // scrolled fully to the left for them to mean anything.
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
    const int seen = list->viewport()->width();
    for (int c : {int(column::TrainCode), 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}) {
        // The column's right edge in viewport pixels: one that starts at 600 and is 40 wide ends
        // at 640, and needs a viewport at least that wide.
        const int right = list->header()->sectionViewportPosition(c) + list->columnWidth(c);
        QVERIFY2(right <= seen,
                 qPrintable(list->model()->headerData(c, Qt::Horizontal).toString()));
        const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
        // A column could fit the window by being made too narrow, so its caption must still have
        // room for its full text.
        QVERIFY2(list->columnWidth(c) >= list->fontMetrics().horizontalAdvance(caption),
                 qPrintable(caption));
    }
}

// The log has to show the form that went out, not one built again afterwards from a booking
// context that has changed in the meantime.
void FirstUseTest::confirmationLogsWhatWasSent() {
    Flow flow;
    trainShown(flow);
    const QString sentDate =
        flow.find<QDateEdit>("dtpDate")->date().toString(QStringLiteral("yyyy-MM-dd"));
    // The confirmation is slow; the user cancels during its wait and picks another day.
    flow.server().setDelayMs(1500);
    flow.server().setFault(QStringLiteral("confirmSingleForQueue"), zsim::Fault::Delay);
    // Acts once the confirmation is under way. The answer is held for 1500 ms and the change comes
    // after 300 ms, so it falls inside the wait. With the window as context, the connection and
    // the timer end with it and cannot touch a destroyed window.
    QObject::connect(&flow.window().exchange(), &WebExchange::transferStarted, &flow.window(),
                     [&](const QString& address) {
                         if (!address.contains(QLatin1String("confirmSingleForQueue")))
                             return;
                         QTimer::singleShot(300, &flow.window(), [&] {
                             flow.click("cmdCancel");
                             auto* date = flow.find<QDateEdit>("dtpDate");
                             date->setDate(date->date().addDays(3));
                         });
                     });
    flow.orderAndSubmit();
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 20000, .postEnabled = true}));
    QVERIFY(flow.window().context().TrainDate != sentDate); // the change did happen in the wait
    const auto confirmations = RequestsTo(flow.server(), "confirmSingleForQueue");
    // Cancelling closes the panel but does not call back the confirmation already sent, nor may it
    // cause a second one.
    QCOMPARE(confirmations.size(), 1);
    QCOMPARE(formValue(confirmations[0].body, QStringLiteral("orderRequest.train_date")), sentDate);
    const QStringList logged = flow.folder().logEntries(QStringLiteral("PostData:"));
    // Four forms are logged in the order they were sent; index 0 is the confirmation and index 3
    // the payment. Another logged request would shift these indexes.
    QCOMPARE(logged.size(), 4);
    QCOMPARE(formValue(logged[0].trimmed().toLatin1(), QStringLiteral("orderRequest.train_date")),
             sentDate);
    // The payment request too is logged as sent.
    const auto payments = RequestsTo(flow.server(), "payOrder");
    QCOMPARE(payments.size(), 1);
    // Compared with the payment's own body and not with sentDate, as the date was changed before
    // the payment was sent.
    QCOMPARE(formValue(logged[3].trimmed().toLatin1(), QStringLiteral("orderRequest.train_date")),
             formValue(payments[0].body, QStringLiteral("orderRequest.train_date")));
}

// A big answer is kept by the window but not laid out in a text box nobody can see; the box
// catches up when its tab is shown.
void FirstUseTest::bigAnswerReachesTheDebugBoxOnlyWhenSeen() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::Huge);
    flow.clickRow(0);
    const frmMain& window = flow.window();
    // Shows first that the big answer really arrived and was kept, or the small size of the hidden
    // box would prove nothing.
    QVERIFY(window.shownAnswer().size() > 1000000);
    auto* debug = flow.find<QPlainTextEdit>("txtDebugPrint");
    QVERIFY(!debug->isVisible());
    QVERIFY(debug->toPlainText().size() < 100000);
    // Once the box can be seen it shows the last answer, and the next ones as they come.
    auto* tabs = flow.find<QTabWidget>("stbConfig");
    tabs->setTabEnabled(1, true);
    tabs->setCurrentIndex(1);
    QTRY_VERIFY(debug->isVisible());
    // QPlainTextEdit gives its lines back with a bare line feed, so the answer's CR LF pairs are
    // converted first. The QString made here is a copy, as replace() changes its object in place.
    QCOMPARE(debug->toPlainText(), QString(window.shownAnswer()).replace("\r\n", "\n"));
    // Kept so that the next answer can be seen to have replaced this text; a box that stopped
    // updating would still hold it.
    const QString before = debug->toPlainText();
    flow.server().setFault(QStringLiteral("queryLeftTicket"), zsim::Fault::None);
    // Calls the query directly, as another tab is now in front of the train list.
    flow.window().query().cmdQuery_Click();
    QVERIFY(SettlingApplication::settle());
    QVERIFY(debug->toPlainText() != before);
    QCOMPARE(debug->toPlainText(), QString(window.shownAnswer()).replace("\r\n", "\n"));
}

// The test class has its Q_OBJECT in this source, so the moc output is included after it; without
// that the class's meta-object would be undefined at link time.
ZEMBRIT_TEST_MAIN(FirstUseTest)
#include "tst_firstuse.moc"
