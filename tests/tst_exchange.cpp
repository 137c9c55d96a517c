// The web exchange against the stand-in service over real HTTPS.
#include "SimServer.h"
#include "base/core/BookingContext.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"

#include <QAbstractEventDispatcher>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

using namespace testsupport;

namespace {

WebRequest waitTimeRequest(const QString& base) {
    WebRequest r;
    r.PostHostURI = base + addr::WaitTime;
    r.Method = QStringLiteral("GET");
    r.RefererLine = addr::RefererPrefix + base + addr::ConfirmInitReferer;
    r.ContentTypeLine = addr::FormContentTypeLine;
    return r;
}

// The stand-in on a free port, and an exchange of its own that trusts it.
struct StandAlone {
    zsim::Server server{certDir() + QStringLiteral("/server.pem"),
                        certDir() + QStringLiteral("/server.key")};
    std::unique_ptr<WebExchange> exchange = std::make_unique<WebExchange>();
    StandAlone() {
        exchange->setExtraCaFile(certDir() + QStringLiteral("/ca.pem"),
                                 QStringLiteral("127.0.0.1"));
    }
};
} // namespace

class ExchangeTest : public QObject {
    Q_OBJECT
  private slots:
    void stateTexts_data();
    void answersLeaveNothingBehind();
    void stateTexts();
    void completedAnswers_data();
    void completedAnswers();
    void transportFailureKeepsPreviousAnswer_data();
    void transportFailureKeepsPreviousAnswer();
    void secondSendDuringWaitIsRefused();
    void untrustedCertificateIsRefusedBeforeTheBody_data();
    void untrustedCertificateIsRefusedBeforeTheBody();
    void pictureBesideLargeAnswersIsNotChargedWithThem();
    void exchangeGoneMidTransferEndsTheWait_data();
    void exchangeGoneMidTransferEndsTheWait();
};

// Rows 0 to 12 each have a text of their own. 13 and -1 lie just past the two ends and must both
// give the fallback text.
void ExchangeTest::stateTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("无状态可报告。");
    QTest::newRow("1") << 1 << QStringLiteral("该控件正在查询所指定的主机的 IP 地址。");
    QTest::newRow("2") << 2 << QStringLiteral("该控件已成功地找到所指定的主机的 IP 地址。");
    QTest::newRow("3") << 3 << QStringLiteral("该控件正在与主机连接。");
    QTest::newRow("4") << 4 << QStringLiteral("该控件已与主机连接成功。");
    QTest::newRow("5") << 5 << QStringLiteral("该控件正在向主机发送请求。");
    QTest::newRow("6") << 6 << QStringLiteral("该控件发送请求已成功。");
    QTest::newRow("7") << 7 << QStringLiteral("该控件正在接收主机的响应。");
    QTest::newRow("8") << 8 << QStringLiteral("该控件已成功地接收到主机的响应。");
    QTest::newRow("9") << 9 << QStringLiteral("该控件正在解除与主机的连接。");
    QTest::newRow("10") << 10 << QStringLiteral("该控件已成功地与主机解除了连接。");
    QTest::newRow("11") << 11 << QStringLiteral("与主机通讯时出现了错误。");
    QTest::newRow("12") << 12 << QStringLiteral("该请求已经完成，并且所有数据均已接收到。");
    QTest::newRow("13") << 13 << QStringLiteral("未知错误！");
    QTest::newRow("-1") << -1 << QStringLiteral("未知错误！");
}

void ExchangeTest::stateTexts() {
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(InetStateText(state), text);
}

void ExchangeTest::completedAnswers_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("expectedBody"); // empty: only check it was dispatched as shown
    // A reader that decoded each 1024-byte piece by itself would break the character lying across
    // the edge, and one that took a full piece as a sign of more data could wait for a piece that
    // never comes.
    QTest::newRow("exact multiple of 1024 with a character across the boundary")
        << int(zsim::Fault::Exact1024) << zsim::Server::exact1024Body();
    QTest::newRow("empty body") << int(zsim::Fault::EmptyBody) << QByteArray("");
    // A 500 still counts as a completed exchange: the transfer succeeded and the page is the
    // answer.
    QTest::newRow("HTTP 500 page") << int(zsim::Fault::Http500) << QByteArray();
    QTest::newRow("2 MB body") << int(zsim::Fault::Huge) << QByteArray();
}

// One answer is reported in three places, the signal, the return value of Send and responseText(),
// and all three have to agree.
void ExchangeTest::completedAnswers() {
    QFETCH(int, fault);
    QFETCH(QByteArray, expectedBody);
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    QStringList dispatched;
    QObject::connect(&exchange, &WebExchange::answerReceived,
                     [&](const QString&, const QString& text) { dispatched << text; });
    auto* debug = flow.find<QPlainTextEdit>("txtDebugPrint");
    // A marker: a write to the hidden box would replace it and be noticed below.
    debug->setPlainText(QStringLiteral("previous"));
    flow.server().setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault(fault));
    const WebAnswer answer = Send(exchange, waitTimeRequest(flow.server().baseAddress()));
    QVERIFY(answer.completed());
    QCOMPARE(flow.panel(2), InetStateText(12));
    QCOMPARE(dispatched.size(), 1);
    QCOMPARE(dispatched[0], exchange.responseText());
    QCOMPARE(answer.text, exchange.responseText());
    // The debug box, on a tab the user cannot open, is not written while hidden; shown, it
    // holds the answer.
    QCOMPARE(debug->toPlainText(), QStringLiteral("previous"));
    auto* tabs = flow.find<QTabWidget>("stbConfig");
    tabs->setTabEnabled(1, true);
    tabs->setCurrentIndex(1);
    QTRY_VERIFY(debug->isVisible());
    // QPlainTextEdit hands its text back with \n line ends, so \r\n in the answer is converted
    // first, on a copy.
    QCOMPARE(
        debug->toPlainText(),
        QString(exchange.responseText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The comparison is chosen by fault, not by whether expectedBody is empty; otherwise the
    // empty-body row would go unchecked.
    if (fault == int(zsim::Fault::Exact1024) || fault == int(zsim::Fault::EmptyBody))
        QCOMPARE(exchange.responseText(), QString::fromUtf8(expectedBody));
    if (fault == int(zsim::Fault::Http500))
        QVERIFY(exchange.responseText().contains(QStringLiteral("500")));
    // The size counts UTF-16 units, not bytes. Even at three bytes a character, 2,000,000 bytes
    // give about 666,000 units, so 500,000 leaves room and still rules out a badly shortened body.
    if (fault == int(zsim::Fault::Huge))
        QVERIFY(exchange.responseText().size() > 500000);
}

void ExchangeTest::transportFailureKeepsPreviousAnswer_data() {
    QTest::addColumn<int>("fault");
    QTest::newRow("dropped mid-body") << int(zsim::Fault::DropMidBody);
    QTest::newRow("time-out") << int(zsim::Fault::Delay);
}

// Sends three times through one window: a good answer to keep, a failure that must not disturb it,
// and a good one that shows the exchange has recovered.
void ExchangeTest::transportFailureKeepsPreviousAnswer() {
    QFETCH(int, fault);
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    // The delayed answer would come after 4000 ms, so the 1500 ms time-out ends the transfer
    // first. The delay takes effect only under Fault::Delay, which is why the first send below
    // still completes.
    exchange.setTimeoutMs(1500);
    flow.server().setDelayMs(4000);
    int dispatched = 0;
    QObject::connect(&exchange, &WebExchange::answerReceived, [&] { ++dispatched; });
    QVERIFY(Send(exchange, waitTimeRequest(flow.server().baseAddress())).completed());
    const QString previous = exchange.responseText();
    QVERIFY(!previous.isEmpty());
    QCOMPARE(dispatched, 1);
    // The fault is spent on one request: the last send of this test completes although nothing
    // clears it.
    flow.server().setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault(fault));
    const WebAnswer failed = Send(exchange, waitTimeRequest(flow.server().baseAddress()));
    // A failed transfer carries no text: nothing can read the previous answer as its own.
    QCOMPARE(failed.outcome, WebAnswer::Failed);
    QVERIFY(failed.text.isEmpty());
    QCOMPARE(flow.panel(2), InetStateText(11));
    QCOMPARE(dispatched, 1);
    QCOMPARE(exchange.responseText(), previous);
    auto* tabs = flow.find<QTabWidget>("stbConfig");
    tabs->setTabEnabled(1, true);
    tabs->setCurrentIndex(1);
    QTRY_COMPARE(flow.find<QPlainTextEdit>("txtDebugPrint")->toPlainText(), previous);
    // The window is usable for the next exchange.
    QVERIFY(Send(exchange, waitTimeRequest(flow.server().baseAddress())).completed());
    QCOMPARE(flow.panel(2), InetStateText(12));
    // The first and third sends were dispatched; the failed one in between was not.
    QCOMPARE(dispatched, 2);
}

void ExchangeTest::secondSendDuringWaitIsRefused() {
    Flow flow;
    WebExchange& exchange = flow.window().exchange();
    flow.server().setDelayMs(800);
    flow.server().setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Delay);
    QStringList dispatched;
    QObject::connect(&exchange, &WebExchange::answerReceived,
                     [&](const QString&, const QString& text) { dispatched << text; });
    WebAnswer nested;
    // Set to the opposite of what is expected, so the check below can pass only if the nested Send
    // really ran and was refused.
    nested.outcome = WebAnswer::Completed;
    QString panelDuringRefusal;
    // The timer fires inside the event loop of the outer Send, 200 ms into a wait of 800 ms. The
    // panel is read at once because the completed outer answer later puts its own state text
    // there.
    QTimer::singleShot(200, [&] {
        nested = Send(exchange, waitTimeRequest(flow.server().baseAddress()));
        panelDuringRefusal = flow.panel(2);
    });
    const WebAnswer answer = Send(exchange, waitTimeRequest(flow.server().baseAddress()));
    QVERIFY(answer.completed());
    QCOMPARE(nested.outcome, WebAnswer::Refused);
    QVERIFY(nested.text.isEmpty());
    QCOMPARE(panelDuringRefusal, QStringLiteral("上一个请求尚未完成，请稍候！"));
    QCOMPARE(dispatched.size(), 1);
    QVERIFY(dispatched[0].contains(QStringLiteral("tourFlag")));
    QCOMPARE(CountRequests(flow.server(), "queryOrderWaitTime"), 1);
}

void ExchangeTest::untrustedCertificateIsRefusedBeforeTheBody_data() {
    QTest::addColumn<QString>("certName");
    QTest::newRow("self-signed") << QStringLiteral("selfsigned");
    QTest::newRow("issued for another host") << QStringLiteral("otherhost");
}

void ExchangeTest::untrustedCertificateIsRefusedBeforeTheBody() {
    QFETCH(QString, certName);
    zsim::Server server(certDir() + "/" + certName + ".pem", certDir() + "/" + certName + ".key");
    QVERIFY(server.listen(0));
    // A manager of its own: Qt would reuse a trusted connection to the same host and port.
    WebExchange exchange;
    exchange.setExtraCaFile(certDir() + QStringLiteral("/ca.pem"), QStringLiteral("127.0.0.1"));
    QLabel panel;
    QObject::connect(&exchange, &WebExchange::news, &panel,
                     [&panel](const ExchangeNews& news) { panel.setText(ExchangeNewsText(news)); });
    WebRequest request;
    request.PostHostURI = server.baseAddress() + addr::LoginPost;
    request.Method = QStringLiteral("POST");
    request.PostData = QStringLiteral("user.password=secret");
    request.RefererLine = addr::RefererPrefix + server.baseAddress() + addr::LoginInitReferer;
    QCOMPARE(Send(exchange, request).outcome, WebAnswer::Failed);
    // The failed transfer's words, and why: no retry or second look mends it.
    QCOMPARE(panel.text(),
             QStringLiteral("与主机通讯时出现了错误：服务的证书或加密连接未通过检查，已中止。"));
    QVERIFY(exchange.responseText().isEmpty());
    QVERIFY(server.connectionsAccepted() >= 1);
    QCOMPARE(server.requests().size(), 0);
    // A step that is asked again when busy stops at once: no retry mends a refused certificate.
    bool waited = false;
    QObject::connect(&exchange, &WebExchange::news, &panel, [&](const ExchangeNews& news) {
        waited |= ExchangeNewsText(news).contains(QStringLiteral("重试"));
    });
    const WebAnswer again = QCoro::waitFor(
        exchange.SendWebRequest(request, {QStringLiteral("登陆"), RetryOwner::Login}));
    QCOMPARE(again.outcome, WebAnswer::Failed);
    QCOMPARE(int(again.failure), int(TransferFailure::Tls));
    QVERIFY(!waited);
    QVERIFY(!exchange.isBusy());
    QCOMPARE(server.requests().size(), 0);
}

// A captcha picture held by the service while two answers of 5 MiB come one after the other on
// the connection the exchange keeps: together they pass what one connection may receive during
// one answer, but neither is the picture's, so the picture still comes.
void ExchangeTest::pictureBesideLargeAnswersIsNotChargedWithThem() {
    StandAlone s;
    QVERIFY(s.server.listen(0));
    s.server.setDelayMs(10 * 60 * 1000); // until released below
    s.server.setFault(QStringLiteral("passCodeAction.do"), zsim::Fault::Delay);
    QCoro::Task<FetchedBody> picture =
        s.exchange->Fetch(s.server.baseAddress() + addr::LoginCaptcha, limits::kMaxCaptchaBytes);
    QTRY_COMPARE(CountRequests(s.server, "passCodeAction.do"), 1);
    s.server.setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Large, 2);
    for (int i = 0; i < 2; ++i) {
        const WebAnswer answer = Send(*s.exchange, waitTimeRequest(s.server.baseAddress()));
        QVERIFY2(answer.completed(), qPrintable(answer.reason));
        QCOMPARE(answer.text.toUtf8().size(), 5 * 1024 * 1024);
    }
    // The picture's connection, and the one both answers came on.
    QCOMPARE(s.server.connectionsAccepted(), 2);
    // Held while the connections are counted a few times.
    QTest::qWait(5 * limits::kReceivedCheckMs);
    const bool held = !picture.isReady();
    s.server.releaseDelayed();
    const FetchedBody fetched = QCoro::waitFor(picture);
    QCOMPARE(fetched.failure, QString());
    QVERIFY(held);
    QVERIFY(!QImage::fromData(fetched.bytes).isNull());
}

void ExchangeTest::exchangeGoneMidTransferEndsTheWait_data() {
    QTest::addColumn<bool>("picture");
    QTest::newRow("step") << false;
    QTest::newRow("captcha picture") << true;
}

// The exchange destroyed while the service holds its answer: the waiting step or picture ends
// failed, and nothing of the gone transfer is read.
void ExchangeTest::exchangeGoneMidTransferEndsTheWait() {
    QFETCH(bool, picture);
    StandAlone s;
    QVERIFY(s.server.listen(0));
    s.server.setDelayMs(10 * 60 * 1000);
    s.server.setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Delay);
    s.server.setFault(QStringLiteral("passCodeAction.do"), zsim::Fault::Delay);
    if (picture) {
        QCoro::Task<FetchedBody> fetch =
            s.exchange->Fetch(s.server.baseAddress() + addr::LoginCaptcha, 65536);
        QTRY_COMPARE(CountRequests(s.server, "passCodeAction.do"), 1);
        s.exchange.reset();
        QVERIFY(fetch.isReady());
        const FetchedBody fetched = QCoro::waitFor(fetch);
        QVERIFY(!fetched.failure.isEmpty());
        QVERIFY(fetched.bytes.isEmpty());
    } else {
        QCoro::Task<WebAnswer> step =
            s.exchange->SendWebRequest(waitTimeRequest(s.server.baseAddress()));
        QTRY_COMPARE(CountRequests(s.server, "queryOrderWaitTime"), 1);
        s.exchange.reset();
        QVERIFY(step.isReady());
        const WebAnswer answer = QCoro::waitFor(step);
        QCOMPARE(answer.outcome, WebAnswer::Failed);
        QVERIFY(answer.text.isEmpty());
    }
}

// A watch asks all day: an answer read leaves nothing of itself behind, no timer holding its
// body until its transfer's deadline has passed.
void ExchangeTest::answersLeaveNothingBehind() {
    StandAlone s;
    QVERIFY(s.server.listen(0));
    SetSecondMsForTests(Waits::Retry, 1);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto pending = [dispatcher] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dispatcher->children().size();
    };
    QVERIFY(QCoro::waitFor(s.exchange->SendWebRequest(waitTimeRequest(s.server.baseAddress())))
                .completed());
    const qsizetype before = pending();
    constexpr int kAnswers = 40;
    for (int i = 0; i < kAnswers; ++i)
        QVERIFY(QCoro::waitFor(s.exchange->SendWebRequest(waitTimeRequest(s.server.baseAddress())))
                    .completed());
    QVERIFY2(pending() - before < kAnswers / 4,
             qPrintable(
                 QStringLiteral("%1 left after %2 answers").arg(pending() - before).arg(kAnswers)));
    SetSecondMsForTests(Waits::Retry, 1000);
}

ZEMBRIT_TEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
