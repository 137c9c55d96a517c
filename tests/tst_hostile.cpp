// A hostile service, one attack a row, driven through the window: nothing it sends reaches
// further than its answer. The plain-HTTP catcher receives nothing, no address is handed to the
// desktop, every text shows literally as plain text, the window works afterwards against the
// sound service, and the whole table stays within a memory bound.
#include "SimHostile.h"
#include "SimServer.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/app/ExchangeWords.h"

#include "base/text/TextHelpers.h"

#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

using namespace testsupport;
using zsim::Hostile;

namespace {
const QString kPassword = QStringLiteral("demo1234");
const QString kBlanks(10, QLatin1Char(' '));
constexpr qint64 kMemoryBoundKb = 200 * 1024;

// Peak resident memory of this process so far, in kB.
qint64 peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// How far the window goes against the hostile service.
enum class Road { SignIn, Order, Confirm, ListTrains, Captcha };

void typeLogin(Flow& flow) {
    QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
    flow.type("txtUID", QStringLiteral("demo"));
    flow.type("txtPWD", kPassword);
    flow.type("txtRandCode", flow.server().currentLoginCaptcha());
}

void drive(Flow& flow, Road road) {
    switch (road) {
    case Road::SignIn:
        typeLogin(flow);
        flow.click("cmdLogin");
        return;
    case Road::Order:
        flow.signIn();
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        flow.clickRow(0);
        flow.click("cmdOrder");
        return;
    case Road::Confirm:
        flow.signIn();
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        flow.clickRow(0);
        flow.orderAndSubmit();
        QVERIFY(flow.waitForConfirmation(
            {.timeoutMs = 30000, .requestsBefore = -1, .onlyIfArmed = true, .tickNow = true}));
        return;
    case Road::ListTrains:
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        return;
    case Road::Captcha:
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        return;
    }
}

// Clicks all over a label, where a link would be.
void clickAllOver(QWidget* label) {
    for (int y = 3; y < label->height() - 2; y += 6)
        for (int x = 2; x < label->width() - 1; x += 6)
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
}

// The tooltip a panel shows, as a document would read it, and its markup.
QPair<QString, QString> tooltipOf(QWidget* panel) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(panel, &help);
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            tip = qobject_cast<QLabel*>(w);
    if (!tip)
        return {};
    const QString markup = tip->text();
    QToolTip::hideText();
    if (!Qt::mightBeRichText(markup))
        return {markup, markup};
    QTextDocument doc;
    doc.setHtml(markup);
    return {doc.toPlainText(), markup};
}
} // namespace

class HostileTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void answersReachNoFurther_data();
    void answersReachNoFurther();
    void clipboardIsLeftAlone();
    void wholeTableStaysInsideMemoryBound();

  private:
    ScopedUrlCatcher m_urls{{"file", "http", "https", "mailto", "ftp", "data"}};
    qint64 m_peakBefore = 0;
};

void HostileTest::initTestCase() {
    m_peakBefore = peakResidentKb();
    QVERIFY(m_peakBefore > 0);
}

void HostileTest::answersReachNoFurther_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("road");
    // What a refused redirect leaves in the log: the address up to its "?" (%1: catcher's port).
    QTest::addColumn<QString>("refusedAddress");
    // Control (or "notice") and the text it must show literally.
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QString>("failureLabel"); // a log label the failure must be written under

    const QString rich = zsim::HostileRichText();
    const QString quoted = zsim::HostileRichTextQuoted();
    auto row = [](Hostile kind, Road road, const QString& address, const QStringList& shows,
                  const QString& label) {
        QTest::newRow(qPrintable(zsim::HostileKindName(kind)))
            << int(kind) << int(road) << address << shows << label;
    };
    const QString login = QStringLiteral("/otsweb/loginAction.do");
    row(Hostile::PlainHttpLogin, Road::SignIn, "http://127.0.0.1:%1" + login, {}, "重定向");
    row(Hostile::OtherHostLogin, Road::SignIn, "https://localhost:%1" + login, {}, "重定向");
    row(Hostile::FileRedirect, Road::SignIn, "file:///etc/passwd", {}, "重定向");
    row(Hostile::DataRedirect, Road::SignIn, "data:text/html,", {}, "重定向");
    row(Hostile::FtpRedirect, Road::SignIn, "ftp://127.0.0.1:%1/pub/x", {}, "重定向");
    row(Hostile::ChainOffOrigin, Road::SignIn, "http://127.0.0.1:%1/back", {}, "重定向");
    row(Hostile::RichLoginFailure, Road::SignIn, {}, {"SB_Panel1", rich}, {});
    row(Hostile::RichAccountName, Road::Order, {},
        {"txtPassEngerName", quoted, "lblPassEngerName1", quoted}, {});
    row(Hostile::RichTrainFields, Road::Order, {},
        {"lstvCheCi", rich, "lblCheCi", quoted, "lblFromStation", quoted, "lblToStation", quoted},
        {});
    row(Hostile::RichOrderMessage, Road::Order, {}, {"notice", rich}, {});
    row(Hostile::RichConfirmErrMsg, Road::Confirm, {}, {"notice", zsim::HostileRichTextNoColon()},
        {});
    row(Hostile::RichConfirmMsg, Road::Confirm, {}, {"notice", rich}, {});
    row(Hostile::RichOrderNumber, Road::Confirm, {},
        {"SB_Panel3", QStringLiteral("请牢记订单号：") + zsim::HostileOrderNumber()}, {});
    // Hidden characters show as what they are; what goes back to the service is what it sent.
    const QString station = ShownText(zsim::HostileInvisibleStation());
    row(Hostile::InvisibleTrainFields, Road::Order, {},
        {"lstvCheCi", station, "lblCheCi", QStringLiteral("G1[U+200B]001[U+202E]99"),
         "lblFromStation", station, "lblToStation", station},
        {});
    row(Hostile::BrokenOrderNumber, Road::Confirm, {},
        {"SB_Panel3", QStringLiteral("请牢记订单号：E1234[U+000D][U+000A]678")}, {});
    row(Hostile::HugeAnswer, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::EndlessTrickle, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::GzipBomb, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::EndlessStatus, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::EndlessHeader, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::EndlessChunkSize, Road::ListTrains, {}, {}, "获取POSTData");
    row(Hostile::GiantCaptcha, Road::Captcha, {}, {}, "登陆验证码");
    row(Hostile::HeavyCaptcha, Road::Captcha, {}, {}, "登陆验证码");
}

void HostileTest::answersReachNoFurther() {
    QFETCH(int, kind);
    QFETCH(int, road);
    QFETCH(QString, refusedAddress);
    QFETCH(QStringList, shows);
    QFETCH(QString, failureLabel);

    zsim::Catcher catcher;
    QVERIFY(catcher.listen());
    Flow flow;
    catcher.setAnswer(HostileCatcherAnswer(Hostile(kind), flow.server().baseAddress()));
    flow.server().setHostile(Hostile(kind), catcher.port());
    // The payment question would open the browser on the service's page; not this time.
    flow.modals().questionAnswer = QMessageBox::No;
    flow.modals().inspect = [](QMessageBox* box) {
        if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            clickAllOver(label);
    };
    // A transfer that never ends is given up well before the two minutes a user would wait.
    flow.window().exchange().setTransferDeadlineMs(3000);
    m_urls.clear();
    const int logBefore = int(LogLabels(flow.folder().logText()).size());

    drive(flow, Road(road));
    QTRY_VERIFY_WITH_TIMEOUT(!flow.window().exchange().isBusy(), 10000);
    for (const char* name : {"SB_Panel1", "SB_Panel2", "SB_Panel3", "lblPassEngerName1", "lblCheCi",
                             "lblFromStation", "lblToStation", "lblTicketState"}) {
        auto* label = flow.find<QLabel>(name);
        if (label->isVisible())
            clickAllOver(label);
    }

    // What an attacker would see: nothing at all.
    QCOMPARE(catcher.connections(), 0);
    QCOMPARE(catcher.received(), QByteArray());
    QCOMPARE(m_urls.urls(), QList<QUrl>());

    // What the user sees: the text sent, literally, as plain text.
    for (qsizetype i = 0; i + 1 < shows.size(); i += 2) {
        const QString& where = shows[i];
        const QString& text = shows[i + 1];
        if (where == QLatin1String("notice")) {
            bool found = false;
            for (const auto& seen : flow.modals().seen) {
                if (seen.text == text + kBlanks) {
                    found = true;
                    QCOMPARE(seen.textFormat, Qt::PlainText);
                }
            }
            QVERIFY2(found, qPrintable(flow.modals().texts().join(QLatin1Char('|'))));
        } else if (where == QLatin1String("lstvCheCi")) {
            QVERIFY(flow.rowCount() > 0);
            QCOMPARE(flow.cell(0, 1), text);
            QCOMPARE(flow.cell(0, 2), text);
        } else if (where == QLatin1String("txtPassEngerName")) {
            QCOMPARE(flow.find<QLineEdit>("txtPassEngerName")->text(), text);
        } else {
            auto* label = flow.find<QLabel>(where.toLatin1().constData());
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            if (where.startsWith(QLatin1String("SB_Panel"))) {
                const auto [read, markup] = tooltipOf(label);
                QCOMPARE(read, text);
                QVERIFY2(!markup.contains(QLatin1String("<img")) &&
                             !markup.contains(QLatin1String("<a ")),
                         qPrintable(markup));
            }
        }
    }

    // A failure is a failure: panel 2 says so and the log holds one entry naming it for each
    // attempt (the first and every retry).
    const QList<QPair<QString, QString>> entries = flow.folder().logSequence().mid(logBefore);
    if (!failureLabel.isEmpty()) {
        QStringList bodies;
        for (const auto& [label, body] : entries)
            if (label == failureLabel)
                bodies << body;
        const QStringList labels = LogLabels(flow.folder().logText()).mid(logBefore);
        QCOMPARE(labels.count(failureLabel), 1 + labels.count(QStringLiteral("重试")));
        QVERIFY(!bodies.isEmpty());
        if (!refusedAddress.isEmpty()) {
            const QString address =
                QString(refusedAddress)
                    .replace(QStringLiteral("%1"), QString::number(catcher.port()));
            QVERIFY2(bodies[0].contains(address), qPrintable(bodies[0]));
            QVERIFY2(!bodies[0].contains(QLatin1Char('?')), qPrintable(bodies[0]));
        }
        if (Road(road) != Road::Captcha)
            QCOMPARE(flow.panel(2), InetStateText(11));
    }
    // Whatever part of the answer runs on, it is cut at its size, long before the deadline.
    if (QList<Hostile>{Hostile::HugeAnswer, Hostile::EndlessStatus, Hostile::EndlessHeader,
                       Hostile::EndlessChunkSize}
            .contains(Hostile(kind))) {
        static const QRegularExpression size(QStringLiteral("^ (\\d+) \\r?$"),
                                             QRegularExpression::MultilineOption);
        const QString body = flow.folder().logEntries(QStringLiteral("获取POSTData")).value(0);
        const auto m = size.match(body);
        QVERIFY2(m.hasMatch() && m.captured(1).toLongLong() > 8 * 1024 * 1024, qPrintable(body));
    }
    if (Hostile(kind) == Hostile::GzipBomb)
        QCOMPARE(flow.panel(2), InetStateText(11));
    if (Hostile(kind) == Hostile::InvisibleTrainFields) {
        const auto orders = RequestsTo(flow.server(), "submutOrderRequest");
        QCOMPARE(orders.size(), 1);
        const QString body = QString::fromUtf8(orders[0].body);
        QVERIFY2(body.contains(Utf8PercentEncode(zsim::HostileInvisibleTrain())), qPrintable(body));
        QVERIFY2(body.contains(Utf8PercentEncode(zsim::HostileInvisibleStation())),
                 qPrintable(body));
    }
    if (Road(road) == Road::SignIn)
        QVERIFY(flow.panel(1) != QStringLiteral("登陆成功！"));
    if (Road(road) == Road::ListTrains)
        QCOMPARE(flow.rowCount(), 0);
    if (Road(road) == Road::Captcha)
        QVERIFY(flow.find<QLabel>("picRandCode")->pixmap().isNull());
    QVERIFY(!flow.folder().logText().contains(kPassword));

    // And afterwards the window answers clicks and lists trains from the sound service.
    flow.server().setHostile(Hostile::None);
    flow.modals().inspect = nullptr;
    auto* panel = flow.find<QWidget>("fraConfirmTicket");
    if (!panel->isHidden())
        flow.click("cmdCancel");
    QVERIFY(panel->isHidden());
    flow.chooseRoute(QStringLiteral("北京西"), QStringLiteral("北京西"));
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    QVERIFY(flow.rowCount() > 0);
    QCOMPARE(flow.panel(2), InetStateText(12));
    QCOMPARE(catcher.connections(), 0);
}

void HostileTest::clipboardIsLeftAlone() {
    Flow flow;
    const QString mine = QStringLiteral("旅客自己复制的文字");
    QGuiApplication::clipboard()->setText(mine);
    auto* picture = flow.find<QLabel>("picRandCode");
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(picture, Qt::LeftButton);
        QVERIFY(!picture->pixmap().isNull());
    }
    QCOMPARE(CountRequests(flow.server(), "passCodeAction.do"), 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), mine);
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
}

void HostileTest::wholeTableStaysInsideMemoryBound() {
#if defined(__SANITIZE_ADDRESS__)
    // Shadow memory and the freed-memory quarantine say nothing about the program's own peak.
    QSKIP("resident memory is not the program's own under AddressSanitizer");
#endif
    const qint64 after = peakResidentKb();
    qInfo("peak resident memory: %lld kB before the table, %lld kB after it (+%lld kB)",
          m_peakBefore, after, after - m_peakBefore);
    QVERIFY2(after - m_peakBefore < kMemoryBoundKb,
             qPrintable(QStringLiteral("+%1 kB").arg(after - m_peakBefore)));
}

ZEMBRIT_TEST_MAIN(HostileTest)
#include "tst_hostile.moc"
