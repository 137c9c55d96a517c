#include "basesupport/BaseSupport.h"

#include "base/core/Clock.h"
#include "base/net/Addresses.h"
#include "base/net/AnswerLimits.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainColumns.h"
#include "base/steps/AskSeats.h"
#include "base/steps/OrderCheck.h"
#include "base/steps/OrderConfirmation.h"
#include "base/steps/OrderRequest.h"
#include "base/watch/SeatWatcher.h"

#include "SimServer.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <optional>

using basesupport::CountRequests;
using basesupport::FormValue;
using basesupport::RecordingPort;
using basesupport::RequestsTo;
using basesupport::Service;

namespace {
const QString kPayQuestion = QStringLiteral("订票成功咯，现在是否立即去浏览器支付？");

QString tomorrow() {
    return Today().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

RouteChoice route() {
    const QString from = QStringLiteral("长沙南"), to = QStringLiteral("深圳北");
    return {tomorrow(), from, Service::stationCode(from), to, Service::stationCode(to)};
}

TrainKey keyOf(const QString& trainNo, const QString& trainCode) {
    const RouteChoice r = route();
    return {r.date, r.fromCode, r.toCode, trainNo, trainCode};
}

// The class of that name as the answer's cells offer it.
std::optional<SeatChoice> offered(const LeftTicketOutcome& seats, const QString& name) {
    for (const SeatChoice& choice : SeatChoices(SeatCellsRow(seats.cells.columns))) {
        if (choice.name == name)
            return choice;
    }
    return std::nullopt;
}

// The endpoints the requests went to, in order, by the service's own names for them.
QStringList endpoints(const zsim::Server& server) {
    const QList<QPair<const char*, QString>> names = {
        {"queryLeftTicket", "seats"},   {"submutOrderRequest", "order request"},
        {"method=init", "order page"},  {"rand=randp", "order captcha"},
        {"checkOrderInfo", "check"},    {"getQueueCount", "queue count"},
        {"NotComplete", "unfinished"},  {"confirmSingleForQueue", "confirmation"},
        {"queryOrderWaitTime", "wait"}, {"payOrder", "payment"},
    };
    QStringList seen;
    for (const zsim::RecordedRequest& r : server.requests()) {
        for (const auto& [part, name] : names) {
            if (r.target.contains(part)) {
                seen << name;
                break;
            }
        }
    }
    return seen;
}

// The booking's steps one after the other, as the order panel runs them.
struct Booking {
    Service& service;
    RecordingPort port;
    OrderConfirmation confirmation;
    Passenger me;

    explicit Booking(Service& s)
        : service(s), confirmation(s.exchange(), s.base(), port), me(s.signIn()) {}

    LeftTicketOutcome seats(const TrainKey& key) {
        return QCoro::waitFor(AskSeats(service.exchange(), service.base(), key, me, true));
    }

    // 预定 of the described train in `seat` for the account's passenger, up to the order page.
    std::optional<OrderDraft> request(const DescribedTrain& train, const SeatChoice& seat) {
        const DraftedOrder drafted = DraftOrder(train, seat, {Traveller{me, true}}, OrderDraft{});
        if (!drafted.draft)
            return std::nullopt;
        const std::optional<OrderPage> page = QCoro::waitFor(
            SendOrderRequest(service.exchange(), service.base(), *drafted.draft, route()));
        if (!page || !page->ready)
            return std::nullopt;
        return page->draft;
    }

    // The captcha read off its picture, the check and the queue count.
    CheckOutcome check(const OrderDraft& draft) {
        QCoro::waitFor(service.exchange().Fetch(service.base() + addr::OrderCaptcha,
                                                limits::kMaxCaptchaBytes));
        captcha = service.server().currentOrderCaptcha();
        return QCoro::waitFor(
            CheckAndQueue(service.exchange(), service.base(), port, draft, captcha));
    }

    // The armed delay with the unfinished orders read during it (or not), then the attempt.
    ConfirmOutcome confirm(const OrderDraft& draft, bool baseline = true) {
        QTimer armed;
        armed.setSingleShot(true);
        armed.start(int(3 * SecondMs(Waits::Confirmation)));
        if (baseline) {
            QSignalSpy settled(&confirmation, &OrderConfirmation::baselineSettled);
            confirmation.planBaseline(armed);
            if (!settled.wait(5000))
                qWarning("the baseline was not read");
        }
        return QCoro::waitFor(confirmation.confirm(draft, captcha));
    }

    QString captcha;
};

// What the watcher asks by key, for the account's passenger, at its own pace.
class KeyedSteps : public WatcherSteps {
  public:
    KeyedSteps(Service& service, const Passenger& me) : m_service(service), m_me(me) {}
    QList<TrainKey> asked;

    bool accountReady() const override { return true; }
    int travellerCount() const override { return 1; }
    QCoro::Task<KeepAliveOutcome> keepAlive() override { co_return KeepAliveOutcome::SignedIn; }
    QCoro::Task<LeftTicketOutcome> askSeats(TrainKey key) override {
        asked << key;
        return AskSeats(m_service.exchange(), m_service.base(), key, m_me, false);
    }

  private:
    Service& m_service;
    Passenger m_me;
};
} // namespace

// The booking's steps against the stand-in, with no window: the stand-in checks every value a
// request carries against what it issued itself.
class BookingTest : public QObject {
    Q_OBJECT
  private slots:
    void booksFromSeatsToPayment();
    void lostConfirmationIsSettled_data();
    void lostConfirmationIsSettled();
    void watchBooksTheFirstEntryWithSeats();
};

void BookingTest::booksFromSeatsToPayment() {
    Service service;
    Booking booking(service);
    QCOMPARE(booking.me.name, QStringLiteral("王小明"));
    const QList<TrainKey> trains = service.trains(tomorrow(), route().fromCode, route().toCode);
    QVERIFY(!trains.isEmpty());
    service.server().clearRequests();

    const LeftTicketOutcome seats = booking.seats(trains.first());
    QVERIFY(seats.describesAsked());
    QCOMPARE(seats.train->key, trains.first());
    QCOMPARE(seats.train->asker.cardNo, booking.me.cardNo);
    const std::optional<SeatChoice> second = offered(seats, QStringLiteral("二等座"));
    QVERIFY(second);

    const std::optional<OrderDraft> draft = booking.request(*seats.train, *second);
    QVERIFY(draft);
    QCOMPARE(draft->seatCode, QStringLiteral("O"));
    QCOMPARE(draft->token.size(), 32);
    QCOMPARE(draft->leftTicket.size(), 40);
    QCOMPARE(booking.check(*draft), CheckOutcome::Passed);

    const ConfirmOutcome outcome = booking.confirm(*draft);
    const QList<zsim::OrderRecord> orders = service.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(outcome.kind, ConfirmOutcome::Placed);
    QCOMPARE(outcome.number, orders[0].orderId);
    QVERIFY(outcome.paid);
    QCOMPARE(orders[0].trainCode, trains.first().trainCode);
    QCOMPARE(orders[0].seatCode, QStringLiteral("O"));
    QCOMPARE(orders[0].passengerName, booking.me.name);
    QVERIFY(orders[0].paymentRequested);
    // The payment question through the port, answered No: no browser.
    QCOMPARE(booking.port.questions, QStringList{kPayQuestion});
    QVERIFY(booking.port.opened.isEmpty());
    QVERIFY(booking.port.statusLines.contains(QStringLiteral("请牢记订单号：") + outcome.number));

    // The requests of the window's booking, in its order, each one the service accepted.
    QCOMPARE(endpoints(service.server()),
             (QStringList{"seats", "order request", "order page", "order captcha", "check",
                          "queue count", "unfinished", "confirmation", "wait", "wait", "payment"}));
    for (const QString& line : service.server().journal())
        QVERIFY2(!line.startsWith(QStringLiteral("refused")), qPrintable(line));
    const QList<zsim::RecordedRequest> confirmations =
        RequestsTo(service.server(), "confirmSingleForQueue");
    const basesupport::FormPairs confirmed =
        basesupport::FormDecode(QString::fromLatin1(confirmations[0].body));
    QCOMPARE(FormValue(confirmed, QStringLiteral("passengerTickets")),
             QStringLiteral("O,0,1,%1,1,%2,%3,Y")
                 .arg(booking.me.name, booking.me.cardNo, booking.me.mobile));
    QCOMPARE(FormValue(confirmed, QStringLiteral("oldPassengers")),
             QStringLiteral("%1,1,%2").arg(booking.me.name, booking.me.cardNo));
}

void BookingTest::lostConfirmationIsSettled_data() {
    QTest::addColumn<bool>("baseline");
    QTest::addColumn<bool>("queueKnowsNone");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("numbered");
    // The wait time names the order it queued.
    QTest::newRow("wait time names it") << true << false << int(ConfirmOutcome::Placed) << true;
    // The queue has handed it on: only the unfinished orders tell, against the baseline.
    QTest::newRow("found among the unfinished")
        << true << true << int(ConfirmOutcome::Placed) << true;
    // Without the rows listed before, no row can be told to be this booking's.
    QTest::newRow("no baseline: unknown") << false << true << int(ConfirmOutcome::Unknown) << false;
}

// A confirmation whose answer is lost after the service took it is never guessed at and never
// sent again: the wait time or the unfinished orders prove it, or the outcome is unknown.
void BookingTest::lostConfirmationIsSettled() {
    QFETCH(bool, baseline);
    QFETCH(bool, queueKnowsNone);
    QFETCH(int, kind);
    QFETCH(bool, numbered);
    Service service;
    Booking booking(service);
    const TrainKey key = service.trains(tomorrow(), route().fromCode, route().toCode).first();
    const LeftTicketOutcome seats = booking.seats(key);
    QVERIFY(seats.describesAsked());
    const std::optional<OrderDraft> draft =
        booking.request(*seats.train, *offered(seats, QStringLiteral("二等座")));
    QVERIFY(draft);
    QCOMPARE(booking.check(*draft), CheckOutcome::Passed);
    service.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
    service.server().setWaitTimeKnowsNoOrder(queueKnowsNone);

    const ConfirmOutcome outcome = booking.confirm(*draft, baseline);
    QCOMPARE(int(outcome.kind), kind);
    const QList<zsim::OrderRecord> orders = service.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(outcome.number, numbered ? orders[0].orderId : QString());
    QCOMPARE(CountRequests(service.server(), "confirmSingleForQueue"), 1);
}

// The watcher asks its entries by their keys, with no list; the first wanted class of the first
// entry that shows seats is the one found, and the steps book exactly that train and class.
void BookingTest::watchBooksTheFirstEntryWithSeats() {
    Service service;
    SetSecondMsForTests(Waits::Watch, 10);
    Booking booking(service);
    QVERIFY(service.server().setSeats(QStringLiteral("G6011"), QStringLiteral("一等座"), 0));
    const TrainKey sold = keyOf(QStringLiteral("6c000G601108"), QStringLiteral("G6011"));
    const TrainKey seats = keyOf(QStringLiteral("6i000G100102"), QStringLiteral("G1001"));
    const TrainKey never = keyOf(QStringLiteral("6c000G611359"), QStringLiteral("G6113"));
    KeyedSteps steps(service, booking.me);
    SeatWatcher watcher(service.exchange(), steps);
    std::optional<DescribedTrain> found;
    QString foundClass;
    QObject::connect(&watcher, &SeatWatcher::seatsFound,
                     [&](const DescribedTrain& train, const QString& className) {
                         found = train;
                         foundClass = className;
                     });
    service.server().clearRequests();
    // G1001 sells both wanted classes: the first wanted is found, not the first column.
    SeatWatcher::Plan plan;
    plan.entries = {{sold, {QStringLiteral("一等座")}},
                    {seats, {QStringLiteral("二等座"), QStringLiteral("一等座")}},
                    {never, {QStringLiteral("二等座")}}};
    plan.intervalSeconds = 5;
    watcher.start(plan);
    QVERIFY(QTest::qWaitFor([&] { return found.has_value(); }, 20000));
    QVERIFY(!watcher.isWatching());
    QCOMPARE(steps.asked, (QList<TrainKey>{sold, seats}));
    QCOMPARE(found->key, seats);
    QCOMPARE(found->StationTrainCode, QStringLiteral("G1001"));
    QCOMPARE(foundClass, QStringLiteral("二等座"));
    QCOMPARE(CountRequests(service.server(), "queryststrainall"), 0);

    // Booked from what the watch found: its train, its class.
    const LeftTicketOutcome shown = booking.seats(found->key);
    const std::optional<OrderDraft> draft = booking.request(*found, *offered(shown, foundClass));
    QVERIFY(draft);
    QCOMPARE(booking.check(*draft), CheckOutcome::Passed);
    QCOMPARE(booking.confirm(*draft).kind, ConfirmOutcome::Placed);
    const QList<zsim::OrderRecord> orders = service.server().orders();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].trainCode, QStringLiteral("G1001"));
    QCOMPARE(orders[0].trainNo, QStringLiteral("6i000G100102"));
    QCOMPARE(orders[0].seatCode, QStringLiteral("O"));
}

// The stand-in draws its captcha pictures: a GUI application, never a widget one.
QTEST_MAIN(BookingTest)
#include "tst_booking.moc"
