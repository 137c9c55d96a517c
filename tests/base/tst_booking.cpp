#include "basesupport/BaseSupport.h"

#include "base/core/Clock.h"
#include "base/net/Addresses.h"
#include "base/net/AnswerLimits.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/order/Travellers.h"
#include "base/query/SeatClass.h"
#include "base/query/TrainColumns.h"
#include "base/steps/AskSeats.h"
#include "base/steps/FormStep.h"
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

Q_DECLARE_METATYPE(Passenger)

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

    // The order check's own answer, with a fresh captcha read off its picture.
    QString checkAnswer(const OrderDraft& draft) {
        QCoro::waitFor(service.exchange().Fetch(service.base() + addr::OrderCaptcha,
                                                limits::kMaxCaptchaBytes));
        captcha = service.server().currentOrderCaptcha();
        const WebAnswer answer = QCoro::waitFor(service.exchange().SendWebRequest(
            FormStep(service.base(), service.base() + OrderCheckPath(captcha), "POST",
                     OrderCheckBody(draft, captcha))));
        return answer.text;
    }
    QString captcha;
};

// Invented people: area code 990000 names no place.
Passenger person(const char* name, const char* number, TicketKind ticket = TicketKind::Adult,
                 CardKind card = CardKind::SecondGenerationId) {
    Passenger p{QString::fromUtf8(name), QString::fromUtf8(number), QString()};
    p.ticket = ticket;
    p.card = card;
    return p;
}
const char kAdultNo[] = "99000020010101001X";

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
    void cardNumberCheck_data();
    void cardNumberCheck();
    void paperSharedByAChild_data();
    void paperSharedByAChild();
    void kindsRefused_data();
    void kindsRefused();
};

void BookingTest::cardNumberCheck_data() {
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("problem"); // "" for a number its paper allows
    const int id2 = int(CardKind::SecondGenerationId), id1 = int(CardKind::FirstGenerationId),
              hk = int(CardKind::HongKongMacauPass), tw = int(CardKind::TaiwanPass),
              pp = int(CardKind::Passport);
    const QString hkWords = QStringLiteral("港澳通行证号码应为1位字母加8位数字，如C12345678！");
    const QString twWords = QStringLiteral("台湾通行证号码应为8位数字！");
    const QString ppWords = QStringLiteral("护照号码应为5至17位字母或数字！");
    const QString id1Words = QStringLiteral("一代身份证号码应为15位数字！");
    QTest::newRow("id card") << id2 << kAdultNo << QString();
    QTest::newRow("id card, check character")
        << id2 << "990000200202020023"
        << QStringLiteral("身份证号码校验位（第18位）不正确，请核对号码！");
    QTest::newRow("id card, 15 digits")
        << id2 << "990000020202002" << QStringLiteral("身份证号码应为18位，现为15位！");
    QTest::newRow("old card") << id1 << "990000020202002" << QString();
    QTest::newRow("old card, 18 characters") << id1 << kAdultNo << id1Words;
    QTest::newRow("old card, a letter") << id1 << "99000002020200X" << id1Words;
    QTest::newRow("old card, 31 February")
        << id1 << "990000020231002"
        << QStringLiteral("一代身份证号码第7至12位的出生日期“020231”不是有效日期！");
    QTest::newRow("hk pass") << hk << "C12345678" << QString();
    QTest::newRow("hk pass, old W") << hk << "W12345678" << QString();
    QTest::newRow("hk pass, 7 digits") << hk << "C1234567" << hkWords;
    QTest::newRow("hk pass, no letter") << hk << "123456789" << hkWords;
    QTest::newRow("hk pass, two letters") << hk << "CA2345678" << hkWords;
    QTest::newRow("hk pass, empty") << hk << "" << QStringLiteral("请输入港澳通行证号码！");
    QTest::newRow("tw pass") << tw << "12345678" << QString();
    QTest::newRow("tw pass, 9 digits") << tw << "123456789" << twWords;
    QTest::newRow("tw pass, a letter") << tw << "T1234567" << twWords;
    QTest::newRow("passport") << pp << "E12345678" << QString();
    QTest::newRow("passport, 5") << pp << "AB123" << QString();
    QTest::newRow("passport, 17") << pp << "ABCDEFGH123456789" << QString();
    QTest::newRow("passport, 4") << pp << "AB12" << ppWords;
    QTest::newRow("passport, 18") << pp << "ABCDEFGH1234567890" << ppWords;
    QTest::newRow("passport, a dash") << pp << "E1234-678" << ppWords;
    QTest::newRow("passport, small letters kept") << pp << "e12345678" << ppWords;
}

void BookingTest::cardNumberCheck() {
    QFETCH(int, card);
    QFETCH(QString, number);
    QFETCH(QString, problem);
    QCOMPARE(CardNumberProblem(CardKind(card), number, Today()), problem);
    // Typed in small letters with blanks around, the number is kept as its paper writes it.
    if (problem.isEmpty() && CardKind(card) != CardKind::SecondGenerationId)
        QCOMPARE(NormalisedCardNumber(CardKind(card),
                                      QLatin1Char(' ') + number.toLower() + QLatin1Char(' ')),
                 number);
}

void BookingTest::paperSharedByAChild_data() {
    QTest::addColumn<QList<Passenger>>("listed");
    QTest::addColumn<Passenger>("added");
    QTest::addColumn<bool>("refused");
    const Passenger adult = person("赵一帆", kAdultNo);
    const Passenger child = person("赵乐乐", kAdultNo, TicketKind::Child);
    QTest::newRow("a child on the adult's paper") << QList<Passenger>{adult} << child << false;
    QTest::newRow("a second child on it")
        << QList<Passenger>{adult, child} << person("赵欢欢", kAdultNo, TicketKind::Child) << false;
    QTest::newRow("the same child twice") << QList<Passenger>{adult, child} << child << true;
    QTest::newRow("an adult on it") << QList<Passenger>{adult} << person("钱二", kAdultNo) << true;
    QTest::newRow("a student on it")
        << QList<Passenger>{adult} << person("钱二", kAdultNo, TicketKind::Student) << true;
    QTest::newRow("a child on a child's paper")
        << QList<Passenger>{person("赵乐乐", kAdultNo, TicketKind::Child)}
        << person("赵欢欢", kAdultNo, TicketKind::Child) << true;
    QTest::newRow("a child on a student's paper")
        << QList<Passenger>{person("钱二", kAdultNo, TicketKind::Student)} << child << true;
    QTest::newRow("the same number on another paper")
        << QList<Passenger>{person("钱二", "12345678", TicketKind::Adult, CardKind::TaiwanPass)}
        << person("孙三", "12345678", TicketKind::Adult, CardKind::Passport) << false;
    // The account page's number is taken as the service gives it; a child may carry it.
    QTest::newRow("a child on the account's paper")
        << QList<Passenger>{person("王小明", "110105198803142160")}
        << person("王乐乐", "110105198803142160", TicketKind::Child) << false;
}

void BookingTest::paperSharedByAChild() {
    QFETCH(QList<Passenger>, listed);
    QFETCH(Passenger, added);
    QFETCH(bool, refused);
    const QString problem = TravellerProblem(added, listed, Today());
    QVERIFY2(problem.isEmpty() != refused, qPrintable(problem));
    if (refused)
        QVERIFY2(problem.endsWith(QStringLiteral("的乘车人已在列表中！")), qPrintable(problem));
}

// The stand-in refuses the kinds of an order at the order check, each in its own words; what
// the client can know it refuses before sending, in the same words.
void BookingTest::kindsRefused_data() {
    QTest::addColumn<QList<Passenger>>("travellers"); // after the account's passenger, if any
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("seat");
    QTest::addColumn<QString>("words"); // in the check's answer; "" for none
    QTest::addColumn<bool>("clientKnows");
    const Passenger adult = person("赵一帆", kAdultNo);
    const Passenger child = person("赵乐乐", kAdultNo, TicketKind::Child);
    const Passenger student = person("钱二妹", "990000200202020022", TicketKind::Student);
    const QString childAlone = QStringLiteral("儿童票不能单独购买，须与成人票同时购买！");
    const QString studentClass = QStringLiteral("学生票只发售硬座、二等座和无座，请另选席别！");
    QTest::newRow("a child alone")
        << QList<Passenger>{child} << false << "二等座" << childAlone << true;
    QTest::newRow("a child beside a student")
        << QList<Passenger>{student, person("赵乐乐", "990000200303030035", TicketKind::Child)}
        << false << "二等座" << childAlone << true;
    QTest::newRow("a student in 一等座")
        << QList<Passenger>{student} << true << "一等座" << studentClass << true;
    QTest::newRow("a student in 二等座")
        << QList<Passenger>{student} << true << "二等座" << QString() << true;
    QTest::newRow("a child on the adult's paper")
        << QList<Passenger>{adult, child} << false << "一等座" << QString() << true;
    QTest::newRow("a child on the account's paper")
        << QList<Passenger>{person("王乐乐", "110105198803142160", TicketKind::Child)} << true
        << "二等座" << QString() << true;
    QTest::newRow("a passport of 4 characters")
        << QList<Passenger>{person("Anna Berg", "X123", TicketKind::Adult, CardKind::Passport)}
        << true << "二等座" << QStringLiteral("乘车人Anna Berg的证件号码与证件类型不符，请核对！")
        << false;
    QTest::newRow("a Taiwan pass with a letter")
        << QList<Passenger>{person("林一", "T1234567", TicketKind::Adult, CardKind::TaiwanPass)}
        << true << "二等座" << QStringLiteral("乘车人林一的证件号码与证件类型不符，请核对！")
        << false;
    QTest::newRow("an old card of 15 digits")
        << QList<Passenger>{person("周五", "990000020202002", TicketKind::Disabled,
                                   CardKind::FirstGenerationId)}
        << true << "二等座" << QString() << true;
    QTest::newRow("two adults on one paper")
        << QList<Passenger>{adult, person("钱二", kAdultNo)} << false << "二等座"
        << QStringLiteral("订单信息有误：passengerTickets") << false;
}

void BookingTest::kindsRefused() {
    QFETCH(QList<Passenger>, travellers);
    QFETCH(bool, withAccount);
    QFETCH(QString, seat);
    QFETCH(QString, words);
    QFETCH(bool, clientKnows);
    Service service;
    Booking booking(service);
    const QList<TrainKey> trains = service.trains(tomorrow(), route().fromCode, route().toCode);
    QVERIFY(!trains.isEmpty());
    const LeftTicketOutcome seats = booking.seats(trains.first());
    QVERIFY(seats.describesAsked());
    const std::optional<SeatChoice> chosen = offered(seats, seat);
    QVERIFY(chosen);

    QList<Traveller> rows;
    if (withAccount)
        rows << Traveller{booking.me, true};
    for (const Passenger& p : travellers)
        rows << Traveller{p, false};
    const DraftedOrder drafted = DraftOrder(*seats.train, *chosen, rows, OrderDraft{});
    // Nothing goes out that the service would refuse for its kinds, where the client can know.
    if (clientKnows)
        QCOMPARE(drafted.refusal, words);
    // The stand-in's own check of the same order, drafted as the client would but for the kinds.
    const std::optional<OrderDraft> draft = booking.request(*seats.train, *chosen);
    QVERIFY(draft);
    OrderDraft order = *draft;
    order.travellers.clear();
    for (const Traveller& t : rows)
        order.travellers << (t.account ? seats.train->asker : t.who);
    const QString answer = booking.checkAnswer(order);
    if (words.isEmpty()) {
        QCOMPARE(answer, QStringLiteral("{\"checkHuimd\":\"Y\",\"check608\":\"Y\",\"msg\":\"\","
                                        "\"errMsg\":\"Y\"}"));
        return;
    }
    QCOMPARE(answer, QStringLiteral("{\"errMsg\":\"") + words + QStringLiteral("\"}"));
    // The confirmation is refused in the same words: nothing is taken.
    const ConfirmOutcome outcome = booking.confirm(order, false);
    QCOMPARE(outcome.kind, ConfirmOutcome::NotPlaced);
    QVERIFY(service.server().orders().isEmpty());
}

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
