// Ordering through the window against the stand-in: order request, check and queue,
// confirmation and payment, and the whole booking from a fresh window.
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "base/text/TextHelpers.h"
#include "support/TestSupport.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"
#include "window/order/OrderFlow.h"
#include "window/query/TrainQuery.h"

#include <QInputMethodEvent>
#include <QtTest>

#include <optional>

using namespace testsupport;

namespace {
// The window pads most of its notices with ten trailing spaces. The tests compare whole texts, so
// the padding belongs to the expected value; 请输入验证码！, 未获取到OrderID and the payment question come
// without it.
const QString kBlanks(10, QLatin1Char(' '));
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");

// Signed in, a train chosen and its seats queried, the order panel open.
void upToOrderPanel(Flow& flow, int row = 0) {
    flow.signIn();
    QVERIFY(flow.window().login().accountReady());
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > row);
    flow.clickRow(row);
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
}

// The picture came with the panel.
void typeOrderCaptcha(Flow& flow) {
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
}

// Checks how the window must look once an attempt is over and no repeat is armed. The expected
// state text is 订票成功！ after an order and empty after a refusal or a failure.
void verifyClosingState(Flow& flow, const QString& ticketState) {
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(), ticketState);
    // Once an order is taken, 提交 waits for a new order request.
    QCOMPARE(flow.find<QPushButton>("cmdPostOrder")->isEnabled(), flow.server().orders().isEmpty());
    // An armed timer has an interval of three confirmation seconds. Checking for 0 as well as for
    // a stopped timer shows that the closing step reset it, not merely that it had run out.
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 0);
}

// Keeps the last four characters and puts one star for each character before them, so the length
// stays the same: 18 characters give 14 stars and four digits, 11 give seven stars and four
// digits.
QString masked(const QString& number) {
    return QString(number.size() - 4, QLatin1Char('*')) + number.right(4);
}

// An answer as the log writes it: its line breaks as escapes.
QString asLogged(QString text) {
    // Works on its own copy of the answer, so the caller's text keeps its line breaks. Each break
    // character is replaced separately: a CR LF pair becomes the four visible characters \r\n.
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// Text arrives through the input method, as Chinese text does for a user.
void commitText(QWidget* edit, const QString& text) {
    QInputMethodEvent typed;
    // A commit replaces the selected text. A caller that wants to overwrite a box has to select
    // its contents first, or the new text is inserted beside the old.
    typed.setCommitString(text);
    // sendEvent delivers the event before it returns and does not take ownership, so an event on
    // the stack is enough and the box already holds the text afterwards.
    QApplication::sendEvent(edit, &typed);
}

// With ZEMBRIT_SCREENSHOTS set, every box of the flow is saved there as `name`-N.png, and the
// window at its end as `name`-window.png.
void saveBoxes(Flow& flow, const QString& name) {
    const QString dir = qEnvironmentVariable("ZEMBRIT_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    auto count = std::make_shared<int>(0);
    flow.modals().inspect = [dir, name, count](QMessageBox* box) {
        box->grab().save(QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(++*count));
    };
}

void saveWindow(Flow& flow, const QString& name) {
    const QString dir = qEnvironmentVariable("ZEMBRIT_SCREENSHOTS");
    if (!dir.isEmpty())
        flow.window().grab().save(QStringLiteral("%1/%2-window.png").arg(dir, name));
}

} // namespace

class OrderTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void wholeBooking();
    void wholeBookingByKeyboard();
    void orderPageWithoutMarkersShowsTheFallbackNotice();
    void orderPageWithoutTokenKeepsTheOldOne();
    void paymentQuestionAnsweredNo();
    void autoTryRearmsTheTimer();
    void captchaPurposeChangedDuringItsLoad();
    void orderWithoutSignInSendsNothing();
    void orderPanelAndCancel();
    void orderRefusalShowsTheServiceText();
    void base64CheckTextReachesTheServiceIntact();
    void emptyOrderCaptchaSendsNothing();
    void wrongOrderCaptchaBringsANewOne();
    void soldOutArmsNothing();
    void confirmationRefused();
    void hugeRefusalShownCut();
    void waitFailureMessageShown();
    void numberNotTold_data();
    void numberNotTold();
    void lostAnswerOutcome_data();
    void lostAnswerOutcome();
    void busyConfirmationMadeNoOrder();
    void slowBaselineGivesWay();
    void armedDelayCountsDown_data();
    void armedDelayCountsDown();
    void lostPaymentAnswerKeepsTheNumber();
    void newPanelShowsNoEarlierOrder();
    void staleAnswerNeverAsksThePaymentQuestion();
    void timerDuringOrderCheckWaitStopsCleanly();
    void confirmControlsFollowPanelCheckAndTimer();
    void refusedTwiceThenAcceptedIsOneOrder();
    void retriesEnd_data();
    void retriesEnd();
    void terminationDuringTheWait();
    void terminationDuringAnAttempt();
    void confirmOrderByHand();

  private:
    // Collects the addresses the window would open in a browser. It is optional so that it can be
    // built and destroyed around each test, which gives every test an empty list to count from.
    std::optional<ScopedUrlCatcher> m_urls;
};

void OrderTest::init() {
    m_urls.emplace();
}

void OrderTest::cleanup() {
    // Qt Test calls cleanup after a failed test too, so the catcher does not outlive the test that
    // needed it.
    m_urls.reset();
}

void OrderTest::wholeBooking() {
    Flow flow;
    // Sign in with the captcha the user reads off the picture.
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
    flow.click("cmdLogin");
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
    // Route, tomorrow, trains, one train.
    flow.chooseRoute(kFrom, kTo);
    QCOMPARE(flow.find<QDateEdit>("dtpDate")->date(), QDate::currentDate().addDays(1));
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    flow.clickRow(0);
    const QString train = flow.cell(0, 5);
    // Order, order captcha, submit.
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!flow.find<QWidget>("fraCheCi")->isEnabled());
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), train);
    QCOMPARE(flow.find<QLabel>("lblTicketNumber")->text(), QStringLiteral("1"));
    QCOMPARE(flow.window().context().Token.size(), 32);
    QCOMPARE(flow.window().context().LeftTicketStr.size(), 40);
    typeOrderCaptcha(flow);
    // Every answer as the readers receive it.
    QStringList answers;
    QObject::connect(&flow.window().exchange(), &WebExchange::answerReceived, &flow.window(),
                     [&](const QString&, const QString& answer) {
                         if (answers.isEmpty() || answers.last() != answer)
                             answers << answer;
                     });
    flow.click("cmdPostOrder");
    QCOMPARE(flow.find<QLabel>("lblTicketState")->text(),
             QStringLiteral("3 秒后确认订单，按取消可停止"));
    QCOMPARE(flow.find<QTimer>("tmrConfirrmControl")->interval(), 3 * Flow::kConfirmSecondMs);
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The timer confirms; the payment question is answered Yes.
    QVERIFY(flow.waitForConfirmation());
    QVERIFY(flow.modals().texts().contains(kPayQuestion));
    QCOMPARE(m_urls->urls().size(), 1);
    QCOMPARE(m_urls->urls()[0].toString(),
             flow.server().baseAddress() +
                 "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y");
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].passengerName, QStringLiteral("王小明"));
    QCOMPARE(orders[0].trainCode, train);
    QVERIFY(orders[0].paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders[0].orderId);
    QCOMPARE(flow.window().context().OrderID, orders[0].orderId);
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 2);
    QVERIFY(RequestsTo(flow.server(), "payOrder")
                .last()
                .target.endsWith("orderSequence_no=" + orders[0].orderId.toLatin1()));
    verifyClosingState(flow, QStringLiteral("订票成功！"));
    // The log holds the nine lines of the attempt, with the personal numbers masked.
    const QString card = flow.window().context().PassEngerCardNO;
    const QString mobile = flow.window().context().MobileNO;
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostData:")).size(), 4);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("4.确认订单后返回的值：")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostHostURI:")).size(), 1);
    QVERIFY(!flow.folder().logText().contains(card));
    QVERIFY(!flow.folder().logText().contains(mobile));
    QVERIFY(flow.folder().logText().contains(QString(14, QLatin1Char('*')) + card.right(4)));
    QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});

    // The attempt's nine entries, last in the log, in order, each with its value: the bodies
    // as the service received them (numbers masked), the address, and the answers.
    const auto entries = flow.folder().logSequence();
    QVERIFY(entries.size() >= 9);
    const auto attempt = entries.mid(entries.size() - 9);
    const QStringList labels = {"PostData:",
                                "1.确认订单后返回的值：",
                                "PostData:",
                                "2.确认订单后返回的值：",
                                "PostData:",
                                "3.确认订单后返回的值：",
                                "PostData:",
                                "PostHostURI:",
                                "4.确认订单后返回的值："};
    QStringList logged;
    for (const auto& entry : attempt)
        logged << entry.first;
    QCOMPARE(logged, labels);
    auto maskedBody = [&](const char* path) {
        return QString::fromUtf8(RequestsTo(flow.server(), path).last().body)
            .replace(card, masked(card))
            .replace(mobile, masked(mobile));
    };
    QVERIFY(answers.size() >= 4);
    const QStringList last4 = answers.mid(answers.size() - 4);
    QCOMPARE(attempt[0].second, maskedBody("confirmSingleForQueue"));
    QCOMPARE(attempt[1].second, asLogged(last4[0]));
    QVERIFY(attempt[1].second.contains(QStringLiteral("errMsg")));
    QCOMPARE(attempt[2].second, QString());
    QCOMPARE(attempt[3].second, asLogged(last4[1]));
    QCOMPARE(attempt[4].second, QString());
    QCOMPARE(attempt[5].second, asLogged(last4[2]));
    QVERIFY(attempt[5].second.contains("\"orderId\":\"" + orders[0].orderId + "\""));
    QCOMPARE(attempt[6].second, maskedBody("payOrder"));
    QCOMPARE(attempt[7].second,
             flow.server().baseAddress() +
                 QString::fromLatin1(RequestsTo(flow.server(), "payOrder").last().target));
    QCOMPARE(attempt[8].second, asLogged(last4[3]));
    QVERIFY(!attempt[8].second.isEmpty());
}

void OrderTest::wholeBookingByKeyboard() {
    Flow flow;
    flow.modals().byKeyboard = true;
    QWidget* window = &flow.window();
    auto focused = [&]() -> QWidget* {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        QWidget* w = QApplication::focusWidget();
        return w ? w : window;
    };
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
    };
    auto typeText = [&](const QString& text) { QTest::keyClicks(focused(), text); };
    auto focusName = [&] { return focused()->objectName(); };
    // Tab on until the named control holds the focus; false when the tab order never gets there.
    // The text field of a name box stands for its box.
    auto tabTo = [&](const char* name) {
        for (int i = 0; i < 40; ++i) {
            QWidget* w = focused();
            if (w->objectName() == QLatin1String(name) ||
                (qobject_cast<QLineEdit*>(w) && w->parentWidget() &&
                 w->parentWidget()->objectName() == QLatin1String(name)))
                return true;
            press(Qt::Key_Tab);
        }
        return false;
    };
    // Alt+Down opens the box's list; arrows to the station, Return chooses it.
    auto chooseFromList = [&](const char* boxName, const QString& station) {
        auto* box = flow.find<QComboBox>(boxName);
        press(Qt::Key_Down, Qt::AltModifier);
        if (!QTest::qWaitFor([&] { return box->view()->isVisible(); }, 2000))
            return false;
        for (int i = 0; i < box->count() + 1; ++i) {
            if (box->view()->currentIndex().data().toString() == station) {
                press(Qt::Key_Return);
                // The offscreen platform hands the activation back to the window late; wait for
                // it, or a later key would go to the closed list.
                for (int round = 0; round < 10; ++round) {
                    if (QApplication::activeWindow() != window)
                        window->activateWindow();
                    QTest::qWait(30);
                }
                return QApplication::activeWindow() == window && box->currentText() == station;
            }
            press(Qt::Key_Down);
        }
        return false;
    };

    // Sign in.
    QVERIFY(tabTo("txtUID"));
    typeText(QStringLiteral("demo"));
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("txtPWD"));
    typeText(QStringLiteral("demo1234"));
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("txtRandCode"));
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("picRandCode"));
    press(Qt::Key_Space);
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 1);
    QCOMPARE(focusName(), QStringLiteral("txtRandCode"));
    typeText(flow.server().currentLoginCaptcha());
    QVERIFY(tabTo("cmdLogin"));
    press(Qt::Key_Space);
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));

    // Route and trains.
    QVERIFY(tabTo("cmbFrom"));
    QVERIFY(chooseFromList("cmbFrom", kFrom));
    QVERIFY(tabTo("cmbTo"));
    QVERIFY(chooseFromList("cmbTo", kTo));
    QCOMPARE(flow.window().context().From_Station_TeleCodeName, kFrom);
    QCOMPARE(flow.window().context().To_Station_TeleCodeName, kTo);
    QVERIFY(tabTo("cmdQueryCheCi"));
    press(Qt::Key_Space);
    QVERIFY(flow.rowCount() > 1);

    // The second row, checked with Space.
    QVERIFY(tabTo("lstvCheCi"));
    auto* list = flow.find<QTreeView>("lstvCheCi");
    press(Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    press(Qt::Key_Space);
    QCOMPARE(list->model()->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);
    QCOMPARE(list->model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);
    QCOMPARE(flow.window().query().CheckedRow(), 2);
    QVERIFY(!flow.cell(1, 7).isEmpty());
    const QString train = flow.cell(1, 5);
    QCOMPARE(flow.window().context().StationTrainCode, train);

    // Order, order captcha, submit.
    QVERIFY(tabTo("cmdOrder"));
    press(Qt::Key_Space);
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    // The panel comes with its picture and the cursor in the box beside it; Return on the
    // picture brings another.
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), 1);
    QCOMPARE(focusName(), QStringLiteral("txtPostRandCode"));
    QVERIFY(tabTo("picPostRandCode"));
    press(Qt::Key_Return);
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), 2);
    QCOMPARE(focusName(), QStringLiteral("txtPostRandCode"));
    typeText(flow.server().currentOrderCaptcha());
    QVERIFY(tabTo("cmdPostOrder"));
    press(Qt::Key_Space);
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());

    // The confirmation; the payment question is answered with Return.
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
    QCOMPARE(m_urls->urls().size(), 1);
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].trainCode, train);
    QVERIFY(orders[0].paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders[0].orderId);
}

void OrderTest::orderPageWithoutMarkersShowsTheFallbackNotice() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    // The order page comes back as an error page: no token, no remaining tickets, no message.
    flow.server().setFault(QStringLiteral("confirmPassengerAction.do?method=init"),
                           zsim::Fault::Http500, -1);
    flow.click("cmdOrder");
    // With no message in the page to pass on, the window uses its own notice. Token and
    // LeftTicketStr must stay empty here: a search for missing markers must not pick up some stray
    // part of the error page.
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("预订车票失败！") + kBlanks});
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.find<QWidget>("fraCheCi")->isEnabled());
    QVERIFY(flow.window().context().Token.isEmpty());
    QVERIFY(flow.window().context().LeftTicketStr.isEmpty());
}

void OrderTest::orderPageWithoutTokenKeepsTheOldOne() {
    Flow flow;
    upToOrderPanel(flow);
    const QString token = flow.window().context().Token;
    QCOMPARE(token.size(), 32);
    // The panel is closed first, so that finding it open at the end can only be the work of
    // OrderAnswer.
    flow.click("cmdCancel");
    // A later order page that carries the remaining tickets but no token.
    const QString left = QStringLiteral("P*****0001M*****0002O*****00031*****0004");
    // The ticket text is four groups of ten characters, 40 in all. The line break between id and
    // value belongs to the input, since the reader has to find the value across it.
    const QString page = QStringLiteral("<form name=\"save_passenger_single\">\n<input "
                                        "type=\"hidden\" name=\"leftTicketStr\" "
                                        "id=\"left_ticket\"\r\n value=\"") +
                         left + QStringLiteral("\" />\n");
    // The page is handed straight to the reader without a request. Whichever marker is present is
    // read: LeftTicketStr is replaced, while the missing token leaves the earlier one in force and
    // still opens the panel.
    flow.window().order().OrderAnswer(page);
    QCOMPARE(flow.window().context().Token, token);
    QCOMPARE(flow.window().context().LeftTicketStr, left);
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!flow.find<QWidget>("fraCheCi")->isEnabled());
    QVERIFY(flow.modals().texts().isEmpty());
}

void OrderTest::paymentQuestionAnsweredNo() {
    Flow flow;
    flow.modals().questionAnswer = QMessageBox::No;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
    QCOMPARE(flow.modals().seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(flow.modals().seen[0].icon, QMessageBox::Question);
    QCOMPARE(flow.modals().seen[0].title, QStringLiteral("提示"));
    // No browser; the attempt goes on to the order number and the payment request.
    QVERIFY(m_urls->urls().isEmpty());
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 2);
    const auto orders = flow.server().orders();
    QCOMPARE(orders.size(), 1);
    QVERIFY(orders[0].paymentRequested);
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders[0].orderId);
    verifyClosingState(flow, QStringLiteral("订票成功！"));
}

void OrderTest::autoTryRearmsTheTimer() {
    Flow flow;
    upToOrderPanel(flow);
    const QString refusal = QStringLiteral("对不起，您的请求已超过本日限额！");
    // This refusal applies to the confirmation only. The check before it still passes and arms the
    // timer, which is what lets the first attempt start at all.
    flow.server().setConfirmRefusal(refusal);
    // Enabled while the panel is open.
    auto* autoTry = flow.find<QCheckBox>("chkAutoTry");
    QVERIFY(autoTry->isEnabled());
    flow.click("chkAutoTry");
    QVERIFY(autoTry->isChecked());
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    // The request count can rise while the answer is still on its way, so the wait also asks that
    // no exchange is running. The checks after it look at the outcome of the attempt.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return CountRequests(flow.server(), "confirmSingleForQueue") == 1 &&
                   !flow.window().exchange().isBusy();
        },
        15000));
    // The closing step armed the next attempt; the refusal waits in the panel, not in a box.
    QTRY_VERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3 * Flow::kConfirmSecondMs);
    // Only the start of the text is compared, because a countdown follows the comma and changes
    // while the test runs. Attempts are counted from 1.
    QVERIFY(flow.find<QLabel>("lblTicketState")->text().startsWith(refusal + "（第 1 次），"));
    QVERIFY(flow.modals().seen.isEmpty());
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    // Unticked, the next attempt is the last, and its refusal is told in its box.
    autoTry->setChecked(false);
    // One confirmation has already been counted, so the wait is told about it. Without that number
    // the first attempt would satisfy the wait at once.
    QVERIFY(flow.waitForConfirmation({.requestsBefore = 1}));
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 2);
    QCOMPARE(flow.modals().texts(), QStringList(1, refusal + kBlanks));
    verifyClosingState(flow, QString());
}

void OrderTest::captchaPurposeChangedDuringItsLoad() {
    Flow flow;
    upToOrderPanel(flow);
    auto* loginPicture = flow.find<QLabel>("picRandCode");
    auto* orderPicture = flow.find<QLabel>("picPostRandCode");
    auto* orderBox = flow.find<QLineEdit>("txtPostRandCode");
    orderBox->setText(QStringLiteral("OLD"));
    const qint64 loginImage = loginPicture->pixmap().cacheKey();
    const qint64 orderImage = orderPicture->pixmap().cacheKey();
    const int loginLoads = CountRequests(flow.server(), "rand=sjrand");
    const int orderLoads = CountRequests(flow.server(), "rand=randp"); // the panel's own
    // The panel left the cursor in the order box; it is elsewhere first.
    flow.find<QPushButton>("cmdPostOrder")->setFocus();
    // A login captcha load that is still on its way when the order box takes the focus.
    flow.server().setDelayMs(800);
    flow.server().setFault(QStringLiteral("rand=sjrand"), zsim::Fault::Delay);
    QTimer::singleShot(200, orderBox, [orderBox] { orderBox->setFocus(); });
    QCoro::waitFor(flow.window().captcha().RefreshCaptcha(CaptchaImages::Login));
    // The picture goes to the box it was fetched for; the order box, which asked for nothing,
    // keeps its text and the focus the user gave it.
    QCOMPARE(flow.window().captcha().purpose(), CaptchaImages::Order);
    QVERIFY(loginPicture->pixmap().cacheKey() != loginImage);
    QVERIFY(!loginPicture->pixmap().isNull());
    QCOMPARE(orderPicture->pixmap().cacheKey(), orderImage);
    QCOMPARE(orderBox->text(), QStringLiteral("OLD"));
    QVERIFY(orderBox->hasFocus());
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), loginLoads + 1);
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), orderLoads);
}

void OrderTest::orderWithoutSignInSendsNothing() {
    Flow flow;
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！") + kBlanks});
    // The service's address really has this spelling. A count for any other spelling would be zero
    // as well and pass without proving anything; the last checks of orderPanelAndCancel find a
    // request under it.
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
}

void OrderTest::orderPanelAndCancel() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    // Names typed into the boxes afterwards: a text that names no station is refused and
    // nothing is sent; the chosen stations' own names typed again change nothing.
    auto typeNames = [&](const QString& from, const QString& to) {
        for (const auto& [name, text] : {qMakePair("cmbFrom", from), qMakePair("cmbTo", to)}) {
            QLineEdit* edit = flow.find<QComboBox>(name)->lineEdit();
            edit->setFocus();
            edit->selectAll();
            commitText(edit, text);
            // Tab leaves the box, which ends the edit, so the window judges the finished text as
            // it would for a user who moves on.
            QTest::keyClick(edit, Qt::Key_Tab);
        }
    };
    typeNames(QStringLiteral("长沙市"), QStringLiteral("深圳市"));
    // The refused texts stay out of the context, which keeps the stations chosen last. The order
    // click must therefore look at the boxes' own text, or it would send a route the user no
    // longer sees.
    QCOMPARE(flow.window().context().From_Station_TeleCodeName, kFrom);
    QCOMPARE(flow.window().context().To_Station_TeleCodeName, kTo);
    flow.click("cmdOrder");
    // Both names are wrong, but one notice is expected: the check stops at the departure station.
    QCOMPARE(flow.modals().texts(),
             QStringList{QStringLiteral("出发站不在车站列表中，请从列表中选择！") + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    // The list of boxes grows through the test. It is emptied here so that the next comparison
    // sees only what the second order click brings up.
    flow.modals().clear();
    typeNames(kFrom, kTo);
    flow.click("cmdOrder");
    QCOMPARE(flow.modals().texts(), QStringList());
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    for (const char* frame : {"fraLogin", "fraOrder", "fraCheCi"})
        QVERIFY(!flow.find<QWidget>(frame)->isEnabled());
    QCOMPARE(flow.find<QLabel>("lblPassEngerName1")->text(), QStringLiteral("王小明"));
    // The panel shows identity numbers masked, as the log writes them.
    QCOMPARE(flow.find<QLabel>("lblPassEngerCardNO1")->text(),
             QStringLiteral("**************2160"));
    QCOMPARE(flow.find<QLabel>("lblMobileNO1")->text(), QStringLiteral("13900000001"));
    QCOMPARE(flow.find<QLabel>("lblCheCi")->text(), flow.cell(0, 5));
    QCOMPARE(flow.find<QLabel>("lblTrainDate")->text(),
             QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(flow.find<QLabel>("lblFromStation")->text(), kFrom);
    QCOMPARE(flow.find<QLabel>("lblToStation")->text(), kTo);
    QCOMPARE(flow.find<QLabel>("lblTicketNumber")->text(), QStringLiteral("1"));
    flow.click("cmdCancel");
    for (const char* frame : {"fraLogin", "fraOrder", "fraCheCi"})
        QVERIFY(flow.find<QWidget>(frame)->isEnabled());
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    // Twice more restores the same way.
    flow.window().order().ToggleOrderPanel();
    flow.window().order().ToggleOrderPanel();
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.find<QWidget>("fraLogin")->isEnabled());
    // The request carried the boxes' names and the train's stations, each as UTF-8 escapes,
    // and the fixed texts as they are.
    const QByteArray body = RequestsTo(flow.server(), "submutOrderRequest").last().body;
    // A name of three Chinese characters becomes nine escapes, three bytes for each. The
    // ampersands on both sides make sure the whole value is matched and not just its beginning.
    QVERIFY(body.contains("&from_station_telecode_name=%E9%95%BF%E6%B2%99%E5%8D%97&"));
    QVERIFY(body.contains("&to_station_telecode_name=%E6%B7%B1%E5%9C%B3%E5%8C%97&"));
    QVERIFY(body.contains("&from_station_name=%E9%95%BF%E6%B2%99%E5%8D%97&"));
    QVERIFY(body.contains("&to_station_name=%E6%B7%B1%E5%9C%B3%E5%8C%97&"));
    // The # and : characters must arrive unescaped here, unlike the names above. Sending every
    // field through the same escaping would break this line.
    QVERIFY(body.contains("&train_class_arr=QB#D#Z#T#K#QT#&start_time_str=00:00--24:00&"));
}

void OrderTest::orderRefusalShowsTheServiceText() {
    Flow flow;
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.server().setUnfinishedOrderPending(true);
    flow.click("cmdOrder");
    QCOMPARE(
        flow.modals().texts(),
        QStringList{QStringLiteral("您还有未处理的订单，请您到[未完成订单]进行处理!") + kBlanks});
    QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(flow.window().context().Token.isEmpty());
}

void OrderTest::base64CheckTextReachesTheServiceIntact() {
    Flow flow;
    // The second train's check text is base64 with "+" and a closing "=".
    upToOrderPanel(flow, 1);
    const QString mmStr = flow.window().context().mmStr;
    // Guards the test itself. An unescaped + in a form body is read as a space, so a check text
    // without + and = would pass even if the escaping were lost.
    QVERIFY(mmStr.contains(QLatin1Char('+')) && mmStr.endsWith(QLatin1Char('=')));
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.server().orders()[0].trainCode, flow.window().context().StationTrainCode);
}

void OrderTest::emptyOrderCaptchaSendsNothing() {
    Flow flow;
    upToOrderPanel(flow);
    // Signing in, querying and opening the panel have sent requests already. Clearing them makes
    // the count of 0 below refer to the submit click alone.
    flow.server().clearRequests();
    flow.click("cmdPostOrder");
    QCOMPARE(flow.modals().seen.size(), 1);
    QCOMPARE(flow.modals().seen[0].text, QStringLiteral("请输入验证码！"));
    QCOMPARE(flow.modals().seen[0].title, QStringLiteral("提示"));
    QCOMPARE(flow.server().requests().size(), 0);
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QLabel>("lblTicketState")->text().isEmpty());
}

void OrderTest::wrongOrderCaptchaBringsANewOne() {
    Flow flow;
    upToOrderPanel(flow);
    const QString first = flow.server().currentOrderCaptcha();
    flow.type("txtPostRandCode",
              QStringLiteral("ZZZZ") == first ? QStringLiteral("YYYY") : QStringLiteral("ZZZZ"));
    flow.click("cmdPostOrder");
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("验证码输入不正确！") + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "rand=randp"), 2);
    QVERIFY(flow.find<QLineEdit>("txtPostRandCode")->text().isEmpty());
    QCOMPARE(CountRequests(flow.server(), "getQueueCount"), 0);
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The captcha went out twice: raw in the address and in the form.
    const auto check = RequestsTo(flow.server(), "checkOrderInfo").last();
    QVERIFY(check.target.endsWith("&rand=ZZZZ") || check.target.endsWith("&rand=YYYY"));
    QVERIFY(check.body.endsWith("&orderRequest.reserve_flag=A&tFlag=dc"));
}

void OrderTest::soldOutArmsNothing() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setSoldOut(flow.window().context().StationTrainCode, true);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    const QStringList logged = flow.folder().logEntries(QStringLiteral("提交完成："));
    QCOMPARE(logged.size(), 1);
    QVERIFY(!logged[0].contains(QLatin1Char('*')));
    QVERIFY(flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
    const QByteArray target = RequestsTo(flow.server(), "getQueueCount").last().target;
    QVERIFY(target.contains("&train_no=" + flow.window().context().TrainNO.toLatin1() + "&"));
    // The class booked: the train's default one.
    QVERIFY(target.contains("&station=" + flow.window().context().StationTrainCode.toLatin1() +
                            "&seat=" + flow.window().context().SeatTypeCode.toLatin1() + "&"));
    QVERIFY(!flow.window().context().SeatTypeCode.isEmpty());
}

void OrderTest::confirmationRefused() {
    Flow flow;
    upToOrderPanel(flow);
    const QString refusal =
        QStringLiteral("对不起，由于您取消次数过多，今日将不能继续受理您的订票请求！");
    flow.server().setConfirmRefusal(refusal);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts(), QStringList{refusal + kBlanks});
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 0);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("PostData:")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("1.确认订单后返回的值：")).size(), 1);
    QCOMPARE(flow.folder().logEntries(QStringLiteral("2.确认订单后返回的值：")).size(), 0);
    QVERIFY(flow.server().orders().isEmpty());
    verifyClosingState(flow, QString());
    QVERIFY(m_urls->urls().isEmpty());
}

// A huge refusal is shown as a readable start; the log keeps the answer as it keeps any.
void OrderTest::hugeRefusalShownCut() {
    Flow flow;
    upToOrderPanel(flow);
    const QString refusal = QString(1 << 20, QChar(0x62d2));
    flow.server().setConfirmRefusal(refusal);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QCOMPARE(flow.modals().texts(),
             QStringList{refusal.first(kReadableChars) + QChar(0x2026) + kBlanks});
    const QStringList logged = flow.folder().logEntries(QStringLiteral("1.确认订单后返回的值："));
    QCOMPARE(logged.size(), 1);
    QVERIFY(logged.first().contains(refusal.first(16 * 1024)));
    QVERIFY(flow.server().orders().isEmpty());
}

void OrderTest::waitFailureMessageShown() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setWaitFailure(QStringLiteral("没有足够的票!"));
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    // The order of the two texts matters: the payment question comes up before the second waiting
    // answer, which is where this failure is told. Yes has been answered by then, yet no payment
    // is sent.
    QCOMPARE(flow.modals().texts(),
             (QStringList{kPayQuestion, QStringLiteral("没有足够的票!") + kBlanks}));
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 2);
    QCOMPARE(CountRequests(flow.server(), "payOrder"), 0);
    QVERIFY(flow.panel(3).isEmpty());
    verifyClosingState(flow, QString());
}

// The service took the order but the wait time never names it: the unfinished orders give the
// number when they list the order; otherwise the traveller is told the order exists and where
// to find it, and nothing is confirmed again.
void OrderTest::numberNotTold_data() {
    QTest::addColumn<bool>("pageLists");
    QTest::newRow("page lists it") << true;
    QTest::newRow("page never lists it") << false;
}

void OrderTest::numberNotTold() {
    QFETCH(bool, pageLists);
    Flow flow;
    SetSecondMsForTests(Waits::Retry, Flow::kRetrySecondMs);
    upToOrderPanel(flow);
    flow.server().setWaitTimeKnowsNoOrder(true);
    saveBoxes(flow, pageLists ? QStringLiteral("number-from-page") : QStringLiteral("no-number"));
    if (!pageLists)
        flow.server().setOrderListedLate(100);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QTest::qWait(5 * Flow::kConfirmSecondMs);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QCOMPARE(flow.server().orders().size(), 1);
    const QString number = flow.server().orders().first().orderId;
    const QString address =
        flow.server().baseAddress() +
        "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y";
    const QString told = QStringLiteral("订单已提交，订单号暂未取到，请在未完成订单中查看");
    QCOMPARE(flow.modals().seen.first().text, kPayQuestion);
    if (pageLists) {
        QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
        QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), number);
        QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + number);
        QCOMPARE(CountRequests(flow.server(), "payOrder"), 1);
    } else {
        // One box for one outcome: the question said it was taken; the panel says the rest.
        QCOMPARE(flow.modals().texts(), QStringList{kPayQuestion});
        QVERIFY(flow.find<QWidget>("wgtTakenOrder")->isVisible());
        QVERIFY(flow.find<QLabel>("lblOrderNumber")->text().isEmpty());
        QCOMPARE(flow.find<QLineEdit>("txtPaymentAddress")->text(), address);
        QCOMPARE(flow.panel(3), told);
        QCOMPARE(flow.folder().logEntries(QStringLiteral("确认订单结果：")).size(), 1);
        QVERIFY(flow.folder().logEntries(QStringLiteral("确认订单结果：")).first().contains(told));
        QVERIFY(flow.window().context().OrderID.isEmpty());
        QCOMPARE(CountRequests(flow.server(), "payOrder"), 0);
    }
    QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
    QVERIFY(!flow.find<QPushButton>("cmdPostOrder")->isEnabled());
    saveWindow(flow, pageLists ? QStringLiteral("number-from-page") : QStringLiteral("no-number"));
}

namespace {
enum LostCase { TakenLost, NotTaken, Unreadable, NoBaseline, WaitTimeUnreadable };
}

// A confirmation whose answer never came, against the unfinished orders in every spelling a page
// may use: the order taken is found and confirmed once; an order never taken is never claimed
// from another row; without proof either way nothing is sent again.
void OrderTest::lostAnswerOutcome_data() {
    QTest::addColumn<int>("lostCase");
    QTest::addColumn<int>("spelling");
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("decoy");
    using S = zsim::OrderPageSpelling;
    using D = zsim::OrderPageDecoy;
    const int none = int(D::None);
    QTest::newRow("taken: page honest") << int(TakenLost) << int(S::Plain) << 0 << none;
    QTest::newRow("taken: late once") << int(TakenLost) << int(S::Plain) << 1 << none;
    QTest::newRow("taken: late twice") << int(TakenLost) << int(S::Plain) << 2 << none;
    QTest::newRow("taken: entities") << int(TakenLost) << int(S::Entities) << 0 << none;
    QTest::newRow("taken: long date") << int(TakenLost) << int(S::LongDate) << 0 << none;
    QTest::newRow("taken: nbsp") << int(TakenLost) << int(S::Nbsp) << 1 << none;
    QTest::newRow("taken: attribute with >") << int(TakenLost) << int(S::AttributeGt) << 0 << none;
    QTest::newRow("taken: older order beside it")
        << int(TakenLost) << int(S::Plain) << 0 << int(D::OlderOrder);
    QTest::newRow("not taken: older order")
        << int(NotTaken) << int(S::Plain) << 0 << int(D::OlderOrder);
    QTest::newRow("not taken: another passenger")
        << int(NotTaken) << int(S::Entities) << 0 << int(D::OtherPassenger);
    QTest::newRow("not taken: another class")
        << int(NotTaken) << int(S::LongDate) << 0 << int(D::OtherClass);
    QTest::newRow("not taken: row in a comment")
        << int(NotTaken) << int(S::Plain) << 0 << int(D::InComment);
    QTest::newRow("not taken: row in a script")
        << int(NotTaken) << int(S::Nbsp) << 0 << int(D::InScript);
    QTest::newRow("not taken: hidden table")
        << int(NotTaken) << int(S::Plain) << 0 << int(D::HiddenTable);
    QTest::newRow("page unreadable") << int(Unreadable) << int(S::Plain) << 0 << none;
    QTest::newRow("no baseline, older order")
        << int(NoBaseline) << int(S::Plain) << 0 << int(D::OlderOrder);
    // The page proves nothing while the queue could not be asked.
    QTest::newRow("wait time unreadable") << int(WaitTimeUnreadable) << int(S::Plain) << 0 << none;
}

void OrderTest::lostAnswerOutcome() {
    QFETCH(int, lostCase);
    QFETCH(int, spelling);
    QFETCH(int, late);
    QFETCH(int, decoy);
    Flow flow;
    SetSecondMsForTests(Waits::Retry, Flow::kRetrySecondMs);
    zsim::Server& server = flow.server();
    upToOrderPanel(flow);
    server.setOrderPageSpelling(zsim::OrderPageSpelling(spelling));
    server.setOrderPageDecoy(zsim::OrderPageDecoy(decoy));
    server.setOrderListedLate(late);
    if (lostCase == NotTaken || lostCase == WaitTimeUnreadable) {
        server.setDrop(QStringLiteral("confirmation"), 1);
    } else {
        server.setLoseAnswer(QStringLiteral("confirmation"), 1);
        // The page must tell: the queue names no order.
        server.setWaitTimeKnowsNoOrder(true);
    }
    if (lostCase == Unreadable)
        server.setFault(QStringLiteral("queryMyOrderNotComplete"), zsim::Fault::DropMidBody, -1);
    if (lostCase == NoBaseline)
        server.setFault(QStringLiteral("queryMyOrderNotComplete"), zsim::Fault::Http500, 1);
    if (lostCase == WaitTimeUnreadable)
        server.setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Http500, -1);
    const QString shot = QString::fromLatin1(QTest::currentDataTag())
                             .section(QLatin1Char(':'), 0, 0)
                             .replace(QLatin1Char(' '), QLatin1Char('-'));
    saveBoxes(flow, shot);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    QTest::qWait(5 * Flow::kConfirmSecondMs); // a repeat would have been sent by now
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));

    const QList<zsim::OrderRecord> orders = server.orders();
    const QStringList texts = flow.modals().texts();
    const QString address =
        server.baseAddress() +
        "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y";
    // The decoys' numbers start with E00000000: never shown as this booking's.
    QVERIFY(!flow.find<QLabel>("lblOrderNumber")->text().startsWith(QStringLiteral("E00000000")));
    QVERIFY(!flow.window().context().OrderID.startsWith(QStringLiteral("E00000000")));
    QVERIFY(orders.size() <= 1);
    switch (lostCase) {
    case TakenLost:
        QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 1);
        QCOMPARE(orders.size(), 1);
        QCOMPARE(texts, QStringList{kPayQuestion});
        QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), orders.first().orderId);
        QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders.first().orderId);
        QCOMPARE(CountRequests(server, "payOrder"), 1);
        // The baseline and the reads until the order showed.
        QCOMPARE(CountRequests(server, "queryMyOrderNotComplete"), 2 + late);
        break;
    case NotTaken: {
        // Proven by the page: no order, and 确定订单 may try again.
        QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 2);
        QCOMPARE(orders.size(), 1);
        QCOMPARE(CountRequests(server, "queryMyOrderNotComplete"), 4);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), kPayQuestion); // for the repeat, which took the order
        // What the page proved was told before the repeat went.
        const QStringList told = flow.folder().logEntries(QStringLiteral("确认订单结果："));
        QVERIFY2(!told.isEmpty() &&
                     told.first().contains(QStringLiteral(
                         "确认订单的应答丢失，未完成订单中没有本次订单，没有生成订单。可以点击“确"
                         "定订单”再试一次。")),
                 qPrintable(told.join(QLatin1Char('|'))));
        QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), orders.first().orderId);
        QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + orders.first().orderId);
        break;
    }
    case Unreadable:
    case NoBaseline:
    case WaitTimeUnreadable: {
        QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 1);
        QVERIFY(!texts.contains(kPayQuestion));
        QCOMPARE(flow.modals().seen.size(), 1);
        const ModalWatcher::Seen& box = flow.modals().seen.first();
        const QString unknown = QStringLiteral(
            "确认订单的结果未知：应答丢失，无法确定是否已生成订单。为免重复订票，不会再次确认；"
            "请在浏览器中打开以下地址查看未完成订单：");
        QCOMPARE(box.text, unknown + '\n' + address);
        QCOMPARE(box.title, QStringLiteral("订单结果未知"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(flow.panel(3), unknown);
        QVERIFY(flow.window().context().OrderID.isEmpty());
        QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
        QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
        // Nor a new check, whose confirmation would follow by itself.
        QVERIFY(!flow.find<QPushButton>("cmdPostOrder")->isEnabled());
        flow.click("cmdConfirmOrder");
        flow.click("cmdPostOrder");
        QTest::qWait(2 * Flow::kConfirmSecondMs);
        QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 1);
        break;
    }
    }
}

// A busy page for the confirmation: the service did not act; the traveller is told no order was
// made and that 确定订单 may try again, which books once.
void OrderTest::busyConfirmationMadeNoOrder() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setBusy(QStringLiteral("confirmation"), 1);
    saveBoxes(flow, QStringLiteral("not-taken"));
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    const QString text =
        QStringLiteral("服务繁忙，确认订单未被受理，没有生成订单。可以点击“确定订单”再试一次。");
    QCOMPARE(flow.modals().seen.size(), 1);
    QCOMPARE(flow.modals().seen.first().text, text);
    QCOMPARE(flow.modals().seen.first().title, QStringLiteral("订单未提交"));
    QCOMPARE(flow.modals().seen.first().icon, QMessageBox::Warning);
    QCOMPARE(flow.panel(3), text);
    saveWindow(flow, QStringLiteral("not-taken"));
    QVERIFY(flow.server().orders().isEmpty());
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 0);
    QVERIFY(flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
    flow.click("cmdConfirmOrder");
    QVERIFY(flow.waitForConfirmation({.requestsBefore = 1}));
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(flow.panel(3),
             QStringLiteral("请牢记订单号：") + flow.server().orders().first().orderId);
}

// The list read during the armed delay is slow: the confirmation still goes at its moment, the
// earlier list stays unknown, and a lost answer then has no proof either way.
void OrderTest::slowBaselineGivesWay() {
    Flow flow;
    zsim::Server& server = flow.server();
    upToOrderPanel(flow);
    server.setDelayMs(5000);
    server.setFault(QStringLiteral("queryMyOrderNotComplete"), zsim::Fault::Delay, 1);
    server.setLoseAnswer(QStringLiteral("confirmation"), 1);
    server.setWaitTimeKnowsNoOrder(true);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.timeoutMs = 30000}));
    const QStringList journal = server.journal();
    const QList<qint64> times = server.journalTimesMs();
    qint64 baselineAt = -1, confirmedAt = -1;
    for (qsizetype i = 0; i < journal.size() && i < times.size(); ++i) {
        if (baselineAt < 0 && journal[i].contains(QLatin1String("queryMyOrderNotComplete")))
            baselineAt = times[i];
        if (confirmedAt < 0 && journal[i].contains(QLatin1String("confirmSingleForQueue")))
            confirmedAt = times[i];
    }
    QVERIFY(baselineAt >= 0 && confirmedAt >= 0);
    // Sent while the list's answer was still held back.
    QVERIFY2(confirmedAt < baselineAt + 5000,
             qPrintable(QStringLiteral("%1 ms after the list").arg(confirmedAt - baselineAt)));
    QCOMPARE(CountRequests(server, "confirmSingleForQueue"), 1);
    QCOMPARE(flow.modals().seen.size(), 1);
    QCOMPARE(flow.modals().seen.first().title, QStringLiteral("订单结果未知"));
    QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
}

// The armed delay counts its seconds down and says that 取消 stops it; 取消 does.
void OrderTest::armedDelayCountsDown_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("runs out") << false;
    QTest::newRow("cancelled") << true;
}

void OrderTest::armedDelayCountsDown() {
    QFETCH(bool, cancel);
    Flow flow;
    upToOrderPanel(flow);
    SetSecondMsForTests(Waits::Confirmation, 400);
    typeOrderCaptcha(flow);
    auto* state = flow.find<QLabel>("lblTicketState");
    QStringList shown;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, state, [&] {
        if (shown.isEmpty() || shown.last() != state->text())
            shown << state->text();
    });
    sampler.start(20);
    flow.click("cmdPostOrder");
    if (!cancel)
        saveWindow(flow, QStringLiteral("countdown"));
    if (cancel) {
        QTest::qWait(600);
        flow.click("cmdCancel");
        QTest::qWait(1200);
        QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
    } else {
        QVERIFY(flow.waitForConfirmation());
        QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    }
    sampler.stop();
    const QStringList countdown = shown.filter(QStringLiteral("秒后确认订单"));
    const QStringList expected = {QStringLiteral("3 秒后确认订单，按取消可停止"),
                                  QStringLiteral("2 秒后确认订单，按取消可停止"),
                                  QStringLiteral("1 秒后确认订单，按取消可停止")};
    QCOMPARE(countdown, cancel ? expected.mid(0, 2) : expected);
}

// The payment request's answer is lost: the order number stays in panel 3 and in the panel.
void OrderTest::lostPaymentAnswerKeepsTheNumber() {
    Flow flow;
    flow.server().setLoseAnswer(QStringLiteral("payment"), 1);
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 1);
    const QString number = flow.server().orders().first().orderId;
    QCOMPARE(flow.panel(3), QStringLiteral("请牢记订单号：") + number);
    QCOMPARE(flow.find<QLabel>("lblOrderNumber")->text(), number);
}

// A new order panel shows nothing of the order booked before it.
void OrderTest::newPanelShowsNoEarlierOrder() {
    Flow flow;
    flow.modals().questionAnswer = QMessageBox::No;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 1);
    QVERIFY(flow.find<QWidget>("wgtTakenOrder")->isVisible());
    QCOMPARE(flow.window().context().OrderID, flow.server().orders().first().orderId);
    flow.click("cmdCancel");
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 10000));
    flow.clickRow(1);
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().exchange().isBusy(); }, 10000));
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(!flow.find<QWidget>("wgtTakenOrder")->isVisible());
    QVERIFY(flow.find<QLabel>("lblOrderNumber")->text().isEmpty());
    QVERIFY(flow.find<QLabel>("lblTicketState")->text().isEmpty());
    // The record holds no earlier order's number while this booking has none.
    QVERIFY(flow.window().context().OrderID.isEmpty());
}

void OrderTest::staleAnswerNeverAsksThePaymentQuestion() {
    Flow flow;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.modals().texts().count(kPayQuestion), 1);
    // A later confirmation whose answer is no JSON at all must not ask again.
    flow.click("cmdCancel");
    flow.click("cmdOrder");
    typeOrderCaptcha(flow);
    flow.server().setFault(QStringLiteral("confirmSingleForQueue"), zsim::Fault::Http500);
    flow.click("cmdPostOrder");
    QVERIFY(flow.waitForConfirmation({.requestsBefore = 1}));
    QCOMPARE(flow.modals().texts().count(kPayQuestion), 1);
    QCOMPARE(m_urls->urls().size(), 1);
}

void OrderTest::timerDuringOrderCheckWaitStopsCleanly() {
    Flow flow;
    upToOrderPanel(flow);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // The second check waits past the timer's three seconds.
    flow.server().setDelayMs(4500);
    flow.server().setFault(QStringLiteral("checkOrderInfo"), zsim::Fault::Delay);
    flow.click("cmdPostOrder");
    // The tick that met the running check changed nothing; the check completed and re-armed.
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
    // Two queue queries show that both checks ran to their end, the second in spite of the tick
    // that fell into it.
    QCOMPARE(CountRequests(flow.server(), "getQueueCount"), 2);
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 1);
    verifyClosingState(flow, QStringLiteral("订票成功！"));
}

void OrderTest::confirmControlsFollowPanelCheckAndTimer() {
    Flow flow;
    auto* autoTry = flow.find<QCheckBox>("chkAutoTry");
    auto* confirm = flow.find<QPushButton>("cmdConfirmOrder");
    auto* stop = flow.find<QPushButton>("cmdTermination");
    upToOrderPanel(flow);
    QVERIFY(autoTry->isEnabled());
    QVERIFY(!confirm->isEnabled());
    QVERIFY(!stop->isEnabled());
    // A check that does not pass (no "*" in the queue answer) enables nothing.
    flow.server().setSoldOut(flow.window().context().StationTrainCode, true);
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(!confirm->isEnabled());
    QVERIFY(!stop->isEnabled());
    flow.server().setSoldOut(flow.window().context().StationTrainCode, false);
    // The captcha typed for the first try is sent again. The sold-out answer leaves it in the box
    // and the service still accepts it, so no new picture is needed here.
    flow.click("cmdPostOrder");
    QVERIFY(confirm->isEnabled());
    QVERIFY(stop->isEnabled()); // the timer is armed
    flow.click("cmdCancel");
    QVERIFY(!autoTry->isEnabled());
    QVERIFY(!confirm->isEnabled());
    // 取消 disarms: no order is placed after the traveller left the panel.
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    QVERIFY(!stop->isEnabled());
    // Five confirmation seconds are more than the three the timer waits, so a timer that was still
    // armed would have sent its confirmation by now.
    QTest::qWait(5 * Flow::kConfirmSecondMs);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
    QCOMPARE(flow.server().orders().size(), 0);
}

void OrderTest::refusedTwiceThenAcceptedIsOneOrder() {
    Flow flow;
    upToOrderPanel(flow);
    // Two refusals and then an acceptance, so three confirmations are expected in all, and only
    // the third creates an order and a payment.
    flow.server().setConfirmFails(2);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    auto* state = flow.find<QLabel>("lblTicketState");
    QStringList attempts;
    QStringList between; // what the panel says while the next attempt is armed
    QObject::connect(&flow.server(), &zsim::Server::journaled, state, [&](const QString& line) {
        // The signal comes while the request is being handled, so the label is read in the middle
        // of the attempt. Read afterwards, it would already show the outcome.
        if (line.contains(QLatin1String("confirmSingleForQueue")))
            attempts << state->text();
    });
    QTimer look; // what the panel says while the next attempt is armed, as a user reads it
    QObject::connect(&look, &QTimer::timeout, state, [&] {
        // The text before the first comma names the refusal and the attempt; the seconds after it
        // keep changing. Comparing only that first part records each refusal once, although the
        // timer looks every 10 ms.
        if (state->text().endsWith(QStringLiteral("秒后重试")) &&
            !between.contains(state->text().section(QStringLiteral("，"), 0, 0))) {
            between << state->text().section(QStringLiteral("，"), 0, 0);
            // Pictures are saved only when this variable names a folder, one for each new refusal,
            // numbered from 1: refusal-countdown-1.png, then refusal-countdown-2.png.
            if (!qEnvironmentVariableIsEmpty("ZEMBRIT_SCREENSHOTS"))
                flow.window().grab().save(
                    qEnvironmentVariable("ZEMBRIT_SCREENSHOTS") +
                    QStringLiteral("/refusal-countdown-%1.png").arg(between.size()));
        }
    });
    look.start(10);
    flow.click("cmdPostOrder");
    // All three conditions are needed. Between two attempts the exchange is idle and no order
    // exists, and right after the order is taken the payment may still be running.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !flow.server().orders().isEmpty() && !flow.window().exchange().isBusy() &&
                   !flow.find<QTimer>("tmrConfirrmControl")->isActive();
        },
        20000));
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 3);
    QCOMPARE(flow.server().orders().size(), 1);
    QCOMPARE(CountRequests(flow.server(), "payOrder"), 1);
    QCOMPARE(attempts, (QStringList{QStringLiteral("正在确认订单（第 1 次）..."),
                                    QStringLiteral("正在确认订单（第 2 次）..."),
                                    QStringLiteral("正在确认订单（第 3 次）...")}));
    // Refusals a retry mends are told in the panel, with no box to close before the next try.
    QCOMPARE(flow.modals().texts().count(QStringLiteral("没有足够的票!") + kBlanks), 0);
    QCOMPARE(between, (QStringList{QStringLiteral("没有足够的票!（第 1 次）"),
                                   QStringLiteral("没有足够的票!（第 2 次）")}));
    verifyClosingState(flow, QStringLiteral("订票成功！"));
    QVERIFY(!flow.find<QPushButton>("cmdConfirmOrder")->isEnabled());
    QVERIFY(!flow.find<QPushButton>("cmdTermination")->isEnabled());
}

// The answers that must end automatic retrying although the box is ticked. An ordinary refusal,
// such as too few tickets, does not belong here: it is followed by another attempt.
enum RetryEnd { OrderTaken, AlreadyMade, PageExpired, WrongCaptcha, SessionLost };

void OrderTest::retriesEnd_data() {
    // The enum travels as an int, so QFETCH and addColumn have to name that same type; a different
    // type in one of them stops the test.
    QTest::addColumn<int>("end");
    QTest::newRow("order number taken") << int(OrderTaken);
    QTest::newRow("请不要重复提交订单！") << int(AlreadyMade);
    QTest::newRow("page or token expired") << int(PageExpired);
    QTest::newRow("wrong captcha") << int(WrongCaptcha);
    QTest::newRow("session lost") << int(SessionLost);
}

void OrderTest::retriesEnd() {
    QFETCH(int, end);
    Flow flow;
    upToOrderPanel(flow);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    // These two refusals concern the confirmation alone and can be set before submitting. The
    // wrong captcha and the lost session would already fail the check, which would then arm no
    // timer, so they are set after it has passed.
    if (end == AlreadyMade)
        flow.server().setConfirmRefusal(QStringLiteral("请不要重复提交订单！"));
    if (end == PageExpired)
        flow.server().setConfirmRefusal(QStringLiteral("页面已过期，请重新预订！"));
    flow.click("cmdPostOrder");
    QVERIFY(flow.find<QTimer>("tmrConfirrmControl")->isActive());
    // What the service says between the passed check and the confirmation.
    if (end == WrongCaptcha)
        flow.server().setAlwaysWrongOrderCaptcha(true);
    if (end == SessionLost)
        flow.server().expireSessions();
    QVERIFY(flow.waitForConfirmation());
    // The box is ticked, so a second confirmation here would mean that the answer was taken for
    // one worth repeating.
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!flow.find<QPushButton>("cmdTermination")->isEnabled());
    QCOMPARE(flow.server().orders().size(), end == OrderTaken ? 1 : 0);
}

void OrderTest::terminationDuringTheWait() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setConfirmFails(5);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return CountRequests(flow.server(), "confirmSingleForQueue") == 1 &&
                   !flow.window().exchange().isBusy();
        },
        15000));
    // Refused with too few tickets: the repeat is armed, the refusal in the panel.
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    QTRY_VERIFY(timer->isActive());
    QVERIFY(flow.modals().seen.isEmpty());
    QVERIFY(flow.find<QLabel>("lblTicketState")
                ->text()
                .startsWith(QStringLiteral("没有足够的票!（第 1 次），")));
    auto* stop = flow.find<QPushButton>("cmdTermination");
    QVERIFY(stop->isEnabled());
    flow.click("cmdTermination");
    QVERIFY(flow.window().order().stopRequested());
    QVERIFY(!timer->isActive());
    QVERIFY(!stop->isEnabled());
    // The retries ended: now the refusal is told in its box.
    QCOMPARE(flow.modals().texts(), QStringList{QStringLiteral("没有足够的票!") + kBlanks});
    QTest::qWait(3500);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
}

void OrderTest::terminationDuringAnAttempt() {
    Flow flow;
    upToOrderPanel(flow);
    flow.server().setConfirmFails(5);
    flow.click("chkAutoTry");
    typeOrderCaptcha(flow);
    flow.click("cmdPostOrder");
    // The confirmation's answer is held back; 终止 is clicked while it is on its way.
    flow.server().setDelayMs(1000);
    flow.server().setFault(QStringLiteral("confirmSingleForQueue"), zsim::Fault::Delay);
    auto* stop = flow.find<QPushButton>("cmdTermination");
    bool enabledDuringAttempt = false;
    QObject::connect(&flow.server(), &zsim::Server::journaled, stop, [&](const QString& line) {
        if (!line.contains(QLatin1String("confirmSingleForQueue")))
            return;
        enabledDuringAttempt = stop->isEnabled();
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    // The running attempt finishes normally and arms nothing.
    QVERIFY(QTest::qWaitFor(
        [&] { return !flow.window().exchange().isBusy() && flow.modals().seen.size() == 1; },
        10000));
    QVERIFY(enabledDuringAttempt);
    QVERIFY(flow.window().order().stopRequested());
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    QVERIFY(!stop->isEnabled());
    QTest::qWait(3500);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
}

void OrderTest::confirmOrderByHand() {
    Flow flow;
    upToOrderPanel(flow);
    // One refusal uses up the timer's attempt, so the confirmation sent by hand is the second and
    // succeeds.
    flow.server().setConfirmFails(1);
    typeOrderCaptcha(flow);
    auto* confirm = flow.find<QPushButton>("cmdConfirmOrder");
    QVERIFY(!confirm->isEnabled());
    flow.click("cmdPostOrder");
    QVERIFY(confirm->isEnabled());
    QVERIFY(flow.waitForConfirmation());
    QCOMPARE(flow.server().orders().size(), 0);
    // Not ticked: no repeat; the button still offers one.
    QVERIFY(!flow.find<QTimer>("tmrConfirrmControl")->isActive());
    QVERIFY(confirm->isEnabled());
    flow.click("cmdConfirmOrder");
    // There is no wait between the click and this check: the attempt runs to its end inside the
    // click.
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 2);
    QCOMPARE(flow.server().orders().size(), 1);
    QVERIFY(flow.panel(3).startsWith(QStringLiteral("请牢记订单号：")));
    // One order for one passed check, whatever is clicked.
    QVERIFY(!confirm->isEnabled());
    // The handlers are called directly, past the disabled button and the stopped timer. The rule
    // of one order for each passed check has to hold inside them, since a late tick does not look
    // at a button.
    flow.window().order().cmdConfirmOrder_Click();
    flow.window().order().tmrConfirrmControl_Timer();
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 2);
    // Nor can 提交 start a second check for it; a new order request frees it.
    auto* submit = flow.find<QPushButton>("cmdPostOrder");
    QVERIFY(!submit->isEnabled());
    flow.click("cmdPostOrder");
    // The count stays at the one check of this test. A second would give the same order request
    // another passed check, and with it a second order.
    QCOMPARE(CountRequests(flow.server(), "checkOrderInfo"), 1);
    flow.click("cmdCancel");
    flow.click("cmdOrder");
    QVERIFY(!flow.find<QWidget>("fraConfirmTicket")->isHidden());
    QVERIFY(submit->isEnabled());
}

// The moc file has to be included after the class, because a class with Q_OBJECT that is declared
// in a source file has no header from which its meta-object code could be built.
ZEMBRIT_TEST_MAIN(OrderTest)
#include "tst_order.moc"
