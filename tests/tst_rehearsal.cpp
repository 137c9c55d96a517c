// 演练开售 through the window against the program's own stand-in: the moment refused when too
// near, a rehearsed sale booked once with what happened and when, the ordinary stand-in back at
// the end, and the button offered only on the program's own stand-in.
#include "base/core/Clock.h"
#include "base/install/LocalStandIn.h"
#include "base/install/StandInCerts.h"
#include "base/rehearsal/Rehearsal.h"
#include "support/TestSupport.h"
#include "window/rehearsal/Rehearsal.h"
#include "window/watch/SeatWatch.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {
const QString kCaptcha = QStringLiteral("AB3D");
const QString kTrain = QStringLiteral("G6011");
const QString kOther = QStringLiteral("G6113");
const QString kClass = QStringLiteral("二等座");

// The window on the program's own stand-in, as main() makes it.
class OwnStandIn {
  public:
    OwnStandIn() {
        const StandInCerts certs = EnsureStandInCerts(m_data.filePath(QStringLiteral("stand-in")));
        if (!certs.ok())
            qFatal("no stand-in certificates: %s", qPrintable(certs.failure));
        m_standIn = std::make_unique<LocalStandIn>(QStringLiteral(ZEMBRIT_SIM_PROGRAM), certs);
        // Rows checked in quick succession ask seats sooner than a loaded service allows.
        if (!m_standIn->start({QStringLiteral("--captcha"), kCaptcha,
                               QStringLiteral("--rate-limit"), QStringLiteral("0")}))
            qFatal("the own stand-in did not start: %s", qPrintable(m_standIn->failure()));
        AppSettings settings;
        settings.baseAddress = m_standIn->baseAddress();
        settings.programFolder = m_folder.path();
        settings.extraCaFile = m_standIn->caFile();
        settings.ownStandIn = m_standIn.get();
        SetSecondMsForTests(Waits::Confirmation, Flow::kConfirmSecondMs);
        SetSecondMsForTests(Waits::Retry, Flow::kRetrySecondMs);
        SetSecondMsForTests(Waits::Watch, 1000);
        m_window = std::make_unique<frmMain>(settings);
        m_window->exchange().setStopAfterRetriesForTests(Flow::kStopAfterRetries);
        m_window->show();
        SettlingApplication::settle();
    }
    ~OwnStandIn() { SetRehearsalLeastLeadMsForTests(60000); }

    LocalStandIn& standIn() { return *m_standIn; }
    frmMain& window() { return *m_window; }
    ModalWatcher& modals() { return m_modals; }
    template <typename T> T* find(const char* name) const {
        T* widget = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control named %s", name);
        return widget;
    }
    void click(const char* name) {
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
        QVERIFY(SettlingApplication::settle());
    }
    void signIn() {
        QTest::mouseClick(find<QLabel>("picRandCode"), Qt::LeftButton);
        QVERIFY(SettlingApplication::settle());
        QTRY_VERIFY(!find<QLabel>("picRandCode")->pixmap().isNull());
        for (const auto& [box, text] : {std::pair{"txtUID", QStringLiteral("demo")},
                                        std::pair{"txtPWD", QStringLiteral("demo1234")},
                                        std::pair{"txtRandCode", kCaptcha}}) {
            find<QLineEdit>(box)->clear();
            QTest::keyClicks(find<QLineEdit>(box), text);
        }
        click("cmdLogin");
        QTRY_COMPARE(find<QLabel>("SB_Panel1")->text(), QStringLiteral("登陆成功！"));
    }
    void listTrains() {
        auto* from = find<QComboBox>("cmbFrom");
        auto* to = find<QComboBox>("cmbTo");
        from->setCurrentIndex(from->findText(kFrom));
        to->setCurrentIndex(to->findText(kTo));
        click("cmdQueryCheCi");
        QTRY_VERIFY(find<QTreeView>("lstvCheCi")->model()->rowCount() > 0);
    }
    // The train checked, its class chosen and added to the watch list.
    void watch(const QString& train) {
        auto* list = find<QTreeView>("lstvCheCi");
        QAbstractItemModel* model = list->model();
        int row = 0;
        while (row < model->rowCount() && model->index(row, 5).data().toString() != train)
            ++row;
        QVERIFY2(row < model->rowCount(), qPrintable(train));
        const QRect rect = list->visualRect(model->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(list->columnViewportPosition(5) + 10, rect.center().y()));
        QVERIFY(SettlingApplication::settle());
        auto* seat = find<QComboBox>("cmbSeatType");
        int index = 0;
        while (index < seat->count() && !seat->itemText(index).startsWith(kClass + "（"))
            ++index;
        QVERIFY2(index < seat->count(), qPrintable(train));
        seat->setCurrentIndex(index);
        click("cmdWatchAdd");
    }
    // Clicks 演练开售… and hands its box to `fill` once it is up.
    void rehearse(const std::function<void(QDialog*)>& fill) {
        bool filled = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (filled || !dialog || dialog->objectName() != QLatin1String("dlgRehearsal"))
                return;
            filled = true;
            fill(dialog);
        });
        poll.start();
        click("cmdRehearsal");
        QVERIFY(filled);
    }

  private:
    QTemporaryDir m_data;
    ProgramFolder m_folder;
    ModalWatcher m_modals;
    std::unique_ptr<LocalStandIn> m_standIn;
    std::unique_ptr<frmMain> m_window;
};

template <typename T> T* in(QDialog* dialog, const char* name) {
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control named %s in the box", name);
    return widget;
}

void setSale(QDialog* dialog, qint64 saleMs, double offsetSeconds, int busyPercent) {
    in<QDoubleSpinBox>(dialog, "spnRehearsalOffset")->setValue(offsetSeconds);
    in<QSpinBox>(dialog, "spnRehearsalBusy")->setValue(busyPercent);
    in<QDateTimeEdit>(dialog, "dteRehearsalSale")
        ->setDateTime(QDateTime::fromMSecsSinceEpoch(saleMs));
}

int linesWith(const QStringList& lines, const char* target) {
    int count = 0;
    for (const QString& line : lines)
        if (line.contains(QLatin1String(" ok ")) && line.contains(QLatin1String(target)) &&
            !line.contains(QLatin1String("system busy page")))
            ++count;
    return count;
}
} // namespace

class RehearsalTest : public QObject {
    Q_OBJECT
  private slots:
    void saleTooNearIsRefused_data();
    void saleTooNearIsRefused();
    void rehearsedSaleBooksOnceAndTellsWhen();
    void offeredOnlyOnItsOwnStandIn_data();
    void offeredOnlyOnItsOwnStandIn();
};

void RehearsalTest::saleTooNearIsRefused_data() {
    QTest::addColumn<int>("leadSeconds");
    QTest::addColumn<double>("offsetSeconds");
    QTest::addColumn<bool>("taken");
    QTest::newRow("30 s ahead") << 30 << 0.0 << false;
    QTest::newRow("90 s of ours, but its clock 40 s ahead") << 90 << 40.0 << false;
    QTest::newRow("90 s of ours, its clock 40 s behind") << 90 << -40.0 << true;
    QTest::newRow("90 s ahead") << 90 << 0.0 << true;
}

void RehearsalTest::saleTooNearIsRefused() {
    QFETCH(int, leadSeconds);
    QFETCH(double, offsetSeconds);
    QFETCH(bool, taken);
    OwnStandIn own;
    own.listTrains();
    own.watch(kTrain);
    const QStringList ordinary = own.standIn().options();
    const quint16 port = own.standIn().port();
    QString word;
    bool stayed = false;
    own.rehearse([&](QDialog* dialog) {
        setSale(dialog, (NowMs() / 1000 + leadSeconds) * 1000, offsetSeconds, 0);
        QTest::mouseClick(in<QPushButton>(dialog, "cmdRehearsalStart"), Qt::LeftButton);
        auto* problem = in<QLabel>(dialog, "lblRehearsalProblem");
        word = problem->isVisible() ? problem->text() : QString();
        stayed = dialog->isVisible();
        if (stayed)
            QTest::mouseClick(in<QPushButton>(dialog, "cmdRehearsalCancel"), Qt::LeftButton);
    });
    QCOMPARE(stayed, !taken);
    Rehearsal& rehearsal = own.window().rehearsal();
    QCOMPARE(rehearsal.isRehearsing(), taken);
    if (!taken) {
        QCOMPARE(word, QStringLiteral("开售时间太近：请选一分钟以后的时间（服务器时间）。"));
        // Nothing changed: the ordinary stand-in serves on.
        QCOMPARE(own.standIn().options(), ordinary);
        QVERIFY(!own.window().windowTitle().contains(QStringLiteral("演练")));
        return;
    }
    QVERIFY(word.isEmpty());
    QVERIFY(own.standIn().running());
    QCOMPARE(own.standIn().port(), port);
    QVERIFY(own.standIn().options().contains(QStringLiteral("--release")));
    QVERIFY(own.window().windowTitle().contains(QStringLiteral("演练开售")));
    own.click("cmdRehearsal");
    QCOMPARE(own.standIn().options(), ordinary);
}

void RehearsalTest::rehearsedSaleBooksOnceAndTellsWhen() {
    // A few seconds' lead stand for the minute: the sale is rehearsed, not waited for.
    SetRehearsalLeastLeadMsForTests(3000);
    OwnStandIn own;
    own.modals().questionAnswer = QMessageBox::No;
    own.signIn();
    own.listTrains();
    own.watch(kTrain);
    own.watch(kOther);
    QCOMPARE(own.find<QListWidget>("lstWatchTrains")->count(), 2);
    const QStringList ordinary = own.standIn().options();
    const QString title = own.window().windowTitle();
    QSignalSpy journal(&own.standIn(), &LocalStandIn::journaled);
    const double offset = 4.5;
    const qint64 sale = (NowMs() + qint64(offset * 1000)) / 1000 * 1000 + 9000;
    own.rehearse([&](QDialog* dialog) {
        auto* trains = in<QListWidget>(dialog, "lstRehearsalTrains");
        QCOMPARE(trains->count(), 2);
        QCOMPARE(trains->item(1)->text(), kOther + QLatin1Char(' ') + kClass);
        // The other watched train stays without seats.
        trains->item(1)->setCheckState(Qt::Unchecked);
        setSale(dialog, sale, offset, 0);
        QTest::mouseClick(in<QPushButton>(dialog, "cmdRehearsalStart"), Qt::LeftButton);
    });
    QVERIFY(own.window().rehearsal().isRehearsing());
    // Marked as a rehearsal, the sign-in of the other stand-in gone, the start the sale second.
    QVERIFY2(own.window().windowTitle().startsWith(title + QStringLiteral(" — 演练开售 ")),
             qPrintable(own.window().windowTitle()));
    auto* banner = own.find<QLabel>("lblRehearsal");
    QVERIFY(banner->isVisible());
    QVERIFY2(banner->text().startsWith(QStringLiteral("演练开售 ")), qPrintable(banner->text()));
    QCOMPARE(own.find<QPushButton>("cmdRehearsal")->text(), QStringLiteral("结束演练"));
    QCOMPARE(own.find<QLabel>("SB_Panel1")->text(), QStringLiteral("未登陆"));
    QVERIFY(own.find<QCheckBox>("chkWatchStart")->isChecked());
    QCOMPARE(own.find<QDateTimeEdit>("dteWatchStart")->dateTime().toMSecsSinceEpoch(), sale);

    // The traveller's part, as at the sale.
    own.signIn();
    own.click("chkWatch");
    QVERIFY(own.window().watch().isWaitingForStart());
    auto* panel = own.find<QWidget>("fraConfirmTicket");
    QVERIFY(QTest::qWaitFor([&] { return !panel->isHidden(); }, 60000));
    QVERIFY(SettlingApplication::settle());
    QCOMPARE(own.find<QLabel>("lblCheCi")->text(), kTrain);
    QTest::keyClicks(own.find<QLineEdit>("txtPostRandCode"), kCaptcha);
    own.click("cmdPostOrder");
    const Rehearsal& rehearsal = own.window().rehearsal();
    QVERIFY(QTest::qWaitFor([&] { return rehearsal.timeline().orderTakenMs() >= 0; }, 30000));
    QVERIFY(SettlingApplication::settle());

    QStringList lines;
    for (const QList<QVariant>& args : std::as_const(journal))
        lines << args.first().toString();
    // One order at the stand-in.
    QCOMPARE(linesWith(lines, "method=submutOrderRequest"), 1);
    QCOMPARE(linesWith(lines, "method=confirmSingleForQueue"), 1);
    const RehearsalTimeline& timeline = rehearsal.timeline();
    QVERIFY(timeline.firstQueryMs() >= sale);
    QVERIFY(timeline.orderRequestMs() >= timeline.firstQueryMs());
    QVERIFY(timeline.orderTakenMs() >= timeline.orderRequestMs());
    QVERIFY2(banner->text().contains(QStringLiteral("订单已取得：开售后 ")),
             qPrintable(banner->text()));

    // The end says what happened and when, and the ordinary stand-in is back.
    own.modals().clear();
    own.click("cmdRehearsal");
    QTRY_VERIFY(!own.modals().seen.isEmpty());
    const ModalWatcher::Seen said = own.modals().seen.constLast();
    QCOMPARE(said.title, QStringLiteral("演练结果"));
    const QStringList steps = timeline.lines();
    QCOMPARE(steps.size(), 3);
    for (const QString& step : steps) {
        QVERIFY2(step.contains(QStringLiteral("：开售后 ")), qPrintable(step));
        QVERIFY2(said.text.contains(step), qPrintable(said.text));
    }
    QVERIFY(said.text.contains(QStringLiteral("比本机快 4.5 秒")));
    QVERIFY(!rehearsal.isRehearsing());
    QCOMPARE(own.standIn().options(), ordinary);
    QCOMPARE(own.window().windowTitle(), title);
    QVERIFY(!banner->isVisible());
    QVERIFY(!own.find<QCheckBox>("chkWatchStart")->isChecked());
    QCOMPARE(own.find<QPushButton>("cmdRehearsal")->text(), QStringLiteral("演练开售…"));
    QCOMPARE(own.find<QLabel>("SB_Panel1")->text(), QStringLiteral("未登陆"));
    QVERIFY(own.standIn().running());
}

void RehearsalTest::offeredOnlyOnItsOwnStandIn_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("own");
    QTest::newRow("another service") << "https://tickets.example.invalid" << false;
    QTest::newRow("a loopback service not the program's own") << "https://127.0.0.1:9" << false;
    QTest::newRow("the program's own stand-in") << QString() << true;
}

void RehearsalTest::offeredOnlyOnItsOwnStandIn() {
    QFETCH(QString, address);
    QFETCH(bool, own);
    std::unique_ptr<OwnStandIn> ownStandIn;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<frmMain> window;
    ModalWatcher modals;
    QWidget* shown = nullptr;
    if (own) {
        ownStandIn = std::make_unique<OwnStandIn>();
        shown = &ownStandIn->window();
    } else {
        folder = std::make_unique<ProgramFolder>();
        AppSettings settings;
        settings.baseAddress = address;
        settings.programFolder = folder->path();
        window = std::make_unique<frmMain>(settings);
        window->show();
        QVERIFY(SettlingApplication::settle());
        shown = window.get();
    }
    auto* button = shown->findChild<QPushButton*>(QStringLiteral("cmdRehearsal"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("演练开售…"));
    QCOMPARE(button->isEnabled(), own);
    QCOMPARE(button->toolTip(),
             own ? QStringLiteral("在本程序自带的模拟服务上演练一次开售")
                 : QStringLiteral(
                       "只有在使用本程序自带的模拟服务时才能演练开售（服务地址须是本机地址）"));
    if (own)
        return;
    // A click on the disabled button opens nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!QApplication::activeModalWidget());
}

ZEMBRIT_TEST_MAIN(RehearsalTest)
#include "tst_rehearsal.moc"
