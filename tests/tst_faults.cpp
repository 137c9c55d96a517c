// Every endpoint the client calls, answered badly in every way the stand-in can: no crash, no
// hang, the window usable afterwards, failures logged only under their own labels, and the
// booking context changed no more than that step may change it.
#include "SimServer.h"
#include "base/core/Clock.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"
#include "window/login/LoginFlow.h"

#include <QtTest>

#include <functional>

using namespace testsupport;

namespace {
using Action = std::function<void(Flow&)>;

struct Step {
    QString pattern;    // fault target in the stand-in
    Action prepare;     // brings the window to just before the step
    Action act;         // the user's action that calls the endpoint
    QStringList labels; // log labels the step may write
    QStringList fields; // booking context fields the step may change
};

void typeLogin(Flow& flow) {
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
}

void listTrains(Flow& flow) {
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
}

void trainChosen(Flow& flow) {
    flow.signIn();
    listTrains(flow);
    flow.clickRow(0);
}

void orderPanel(Flow& flow) {
    trainChosen(flow);
    flow.click("cmdOrder");
}

void orderCaptchaTyped(Flow& flow) {
    orderPanel(flow); // with its captcha picture
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
}

void submitted(Flow& flow) {
    orderCaptchaTyped(flow);
    flow.click("cmdPostOrder");
}

void waitForTimerAttempt(Flow& flow) {
    if (!flow.waitForConfirmation({.timeoutMs = 20000, .requestsBefore = -1, .onlyIfArmed = true}))
        qWarning("the confirmation attempt did not finish");
}

QMap<QString, Step> steps() {
    auto none = [](Flow&) {};
    auto click = [](const char* name) { return [name](Flow& f) { f.click(name); }; };
    QMap<QString, Step> s;
    s["login captcha"] = {
        "rand=sjrand",
        none,
        [](Flow& f) { QTest::mouseClick(f.find<QLabel>("picRandCode"), Qt::LeftButton); },
        {"登陆验证码"},
        {}};
    s["order captcha"] = {
        "rand=randp",
        orderPanel,
        [](Flow& f) { QTest::mouseClick(f.find<QLabel>("picPostRandCode"), Qt::LeftButton); },
        {"订单提交验证码"},
        {}};
    s["login seed"] = {"method=loginAysnSuggest",
                       typeLogin,
                       click("cmdLogin"),
                       {"获取POSTData", "登陆错误", "登陆验证码"},
                       {}};
    s["login post"] = {"loginAction.do?method=login$",
                       typeLogin,
                       click("cmdLogin"),
                       {"登陆错误", "登陆验证码"},
                       {}};
    s["account page"] = {"editMemberAction", typeLogin, click("cmdLogin"), {}, {}};
    s["train list"] = {"queryststrainall",
                       [](Flow& f) { f.chooseRoute(kFrom, kTo); },
                       click("cmdQueryCheCi"),
                       {"错误："},
                       {}};
    s["remaining tickets"] = {"queryLeftTicket",
                              [](Flow& f) {
                                  f.signIn();
                                  listTrains(f);
                              },
                              [](Flow& f) { f.clickRow(0); },
                              {"错误:", "获取座位"},
                              kTrainFields};
    s["order request"] = {"submutOrderRequest",
                          trainChosen,
                          click("cmdOrder"),
                          {"获取POSTData"},
                          {"Token", "LeftTicketStr", "SeatTypeCode"}};
    s["order page"] = {"confirmPassengerAction.do?method=init",
                       trainChosen,
                       click("cmdOrder"),
                       {"获取POSTData"},
                       {"Token", "LeftTicketStr", "SeatTypeCode"}};
    // A check answer without "验证码" counts as passed, so an armed timer may go on to confirm.
    s["order check"] = {"checkOrderInfo",
                        orderCaptchaTyped,
                        click("cmdPostOrder"),
                        QStringList{"提交完成：", "订单提交验证码"} + kConfirmLabels,
                        {"OrderID"}};
    s["queue count"] = {"getQueueCount",
                        orderCaptchaTyped,
                        click("cmdPostOrder"),
                        QStringList{"提交完成："} + kConfirmLabels,
                        {"OrderID"}};
    s["confirmation"] = {
        "confirmSingleForQueue", submitted, waitForTimerAttempt, kConfirmLabels, {"OrderID"}};
    s["wait time"] = {
        "queryOrderWaitTime", submitted, waitForTimerAttempt, kConfirmLabels, {"OrderID"}};
    s["payment"] = {"payOrder", submitted, waitForTimerAttempt, kConfirmLabels, {"OrderID"}};
    return s;
}

// Labels a step must write under a fault: a remaining-ticket answer cut inside its train string
// leaves the string unclosed and the last tag open.
QStringList requiredLabels(const QString& step, zsim::Fault fault) {
    if (step == QLatin1String("remaining tickets") && fault == zsim::Fault::CutShort)
        return {"错误:", "获取座位"};
    return {};
}

// Labels any step may write under a fault of the exchange itself; the captcha pictures are
// fetched apart and log under their own labels.
QStringList exchangeLabels(zsim::Fault fault) {
    if (fault == zsim::Fault::OffOrigin)
        return {"重定向"};
    if (fault == zsim::Fault::Oversize || fault == zsim::Fault::BadEncoding)
        return {"获取POSTData"};
    return {};
}
} // namespace

class FaultTest : public QObject {
    Q_OBJECT
  private slots:
    void everyEndpointSurvivesEveryFault_data();
    void everyEndpointSurvivesEveryFault();
    void otherClicksDuringAWaitAreRefused();

  private:
    ScopedUrlCatcher m_urls;
};

void FaultTest::everyEndpointSurvivesEveryFault_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("fault");
    const QList<QPair<const char*, zsim::Fault>> faults = {
        {"dropped mid-body", zsim::Fault::DropMidBody},
        {"HTTP 500", zsim::Fault::Http500},
        {"empty body", zsim::Fault::EmptyBody},
        {"2 MB body", zsim::Fault::Huge},
        {"invalid UTF-8", zsim::Fault::InvalidUtf8},
        {"past the time-out", zsim::Fault::Delay},
        {"cut short", zsim::Fault::CutShort},
        {"redirect off the service", zsim::Fault::OffOrigin},
        {"9 MiB body", zsim::Fault::Oversize},
        {"broken Content-Encoding", zsim::Fault::BadEncoding},
    };
    for (const QString& step : steps().keys())
        for (const auto& [name, fault] : faults)
            QTest::addRow("%s, %s", qPrintable(step), name) << step << int(fault);
}

void FaultTest::everyEndpointSurvivesEveryFault() {
    QFETCH(QString, step);
    QFETCH(int, fault);
    const Step s = steps().value(step);
    Flow flow;
    s.prepare(flow);
    const QMap<QString, QString> before = ContextFields(flow.window().context());
    const int logBefore = LogLabels(flow.folder().logText()).size();
    // A short time-out only while the fault is on, so a slow machine cannot fail the steps around:
    // its minute of silence lasts 420 ms, under the 2 s the answers are held.
    SetSecondMsForTests(Waits::Transfer, 7);
    flow.server().setDelayMs(2000);
    flow.server().setFault(s.pattern, zsim::Fault(fault), -1);
    s.act(flow);
    waitForTimerAttempt(flow);
    // A one-request step shows how its transfer ended: these faults end it as a failure.
    const bool failsTransfer = zsim::Fault(fault) == zsim::Fault::OffOrigin ||
                               zsim::Fault(fault) == zsim::Fault::Oversize ||
                               zsim::Fault(fault) == zsim::Fault::BadEncoding;
    if (failsTransfer && step == QLatin1String("train list"))
        QCOMPARE(flow.panel(2), InetStateText(11));
    flow.server().clearFaults();
    SetSecondMsForTests(Waits::Transfer, 1000);

    QVERIFY(!flow.window().exchange().isBusy());
    QVERIFY(!QApplication::activeModalWidget());
    const QMap<QString, QString> after = ContextFields(flow.window().context());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!s.fields.contains(it.key()))
            QVERIFY2(it.value() == before.value(it.key()), qPrintable(it.key()));
    const QStringList written = LogLabels(flow.folder().logText()).mid(logBefore);
    const QStringList exchange = exchangeLabels(zsim::Fault(fault));
    for (const QString& label : written)
        QVERIFY2(s.labels.contains(label) || exchange.contains(label) ||
                     label == QStringLiteral("重试"),
                 qPrintable(label));
    // A refused redirect, an oversize answer or a body that cannot be decoded is a failure the
    // log names.
    if (!step.endsWith(QLatin1String("captcha")))
        for (const QString& label : exchange)
            QVERIFY2(written.contains(label), qPrintable(written.join(QLatin1Char('|'))));
    for (const QString& label : requiredLabels(step, zsim::Fault(fault)))
        QVERIFY2(written.count(label) == 1, qPrintable(label));
    const QString password = QStringLiteral("demo1234");
    QVERIFY(!flow.folder().logText().contains(password));

    // Usable for the next action: leave the order panel if it is open, and list trains.
    auto* panel = flow.find<QWidget>("fraConfirmTicket");
    if (!panel->isHidden()) {
        QVERIFY(flow.find<QPushButton>("cmdCancel")->isEnabled());
        // Once an order is taken, 提交 waits for a new order request.
        QCOMPARE(flow.find<QPushButton>("cmdPostOrder")->isEnabled(),
                 flow.server().orders().isEmpty());
        flow.click("cmdCancel");
    }
    QVERIFY(panel->isHidden());
    QVERIFY(flow.find<QWidget>("fraCheCi")->isEnabled());
    listTrains(flow);
    QVERIFY2(flow.rowCount() > 0,
             qPrintable(flow.panel(2) + QLatin1Char('|') + flow.folder().logText().right(600)));
    QCOMPARE(flow.panel(2), InetStateText(12));
}

void FaultTest::otherClicksDuringAWaitAreRefused() {
    Flow flow;
    flow.server().setDelayMs(1500);
    flow.chooseRoute(kFrom, kTo);
    flow.server().setFault(QStringLiteral("queryststrainall"), zsim::Fault::Delay);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", QStringLiteral("demo1234"));
    flow.type("txtRandCode", QStringLiteral("AB12"));
    QStringList panelDuringWait;
    QTimer::singleShot(300, [&] {
        flow.click("cmdLogin");
        panelDuringWait << flow.panel(2);
        flow.click("cmdQueryCheCi");
        panelDuringWait << flow.panel(2);
        flow.click("cmdOrder"); // not signed in: a notice, nothing sent
    });
    flow.queryTrains();
    QCOMPARE(panelDuringWait, QStringList(2, QStringLiteral("上一个请求尚未完成，请稍候！")));
    QVERIFY(flow.rowCount() > 0);
    QCOMPARE(flow.panel(2), InetStateText(12));
    QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 1);
    QCOMPARE(CountRequests(flow.server(), "loginAction"), 0);
    QVERIFY(flow.modals().texts().contains(
        QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！") + QString(10, ' ')));
    // Afterwards the same buttons work again.
    flow.signIn();
    QCOMPARE(flow.panel(1), QStringLiteral("登陆成功！"));
}

ZEMBRIT_TEST_MAIN(FaultTest)
#include "tst_faults.moc"
