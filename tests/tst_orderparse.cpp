#include "base/order/OrderParsers.h"
#include "base/query/SeatClass.h"
#include "base/text/TextHelpers.h"
#include "base/text/VisibleText.h"
#include "support/TestSupport.h"

#include <QUrl>
#include <QtTest>

namespace {

using Pairs = testsupport::FormPairs;

// Reference UTF-8 percent form, from Qt rather than from our own encoder.
QString pct(const QString& text) {
    // The encoded result is pure ASCII, so reading it as Latin-1 loses nothing. Qt leaves only
    // letters, digits and - . _ ~ unescaped here, which makes this suitable for the Chinese texts
    // but not for values whose colons or # are expected to stay literal.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

OrderDraft sampleDraft() {
    OrderDraft d;
    DescribedTrain& t = d.train;
    t.key = {"2024-05-01", "CWQ", "IOQ", "6c000G601108", "G6011"};
    t.StationTrainCode = "G6011";
    t.TrainNO4 = "6c000G601104"; // its own value, so that the two cannot be swapped unseen
    t.LiShi = "03:20";
    t.Train_Start_Time = "07:00";
    t.Arrive_Time = "10:20";
    t.From_Station_TeleCode = "CWQ";
    t.From_Station_TeleCodeName = "长沙南";
    t.From_Station_NO = "01";
    t.To_Station_TeleCode = "IOQ";
    t.To_Station_TeleCodeName = "深圳北";
    t.To_Station_NO = "07";
    t.ypInfoDetail = "O*****0005M*****0000P*****0000";
    t.mmStr = "3q2+7w==";
    t.LocationCode = "Q6";
    t.asker = {"李四", "44030519851120471X", "13912345678"};
    d.travellers = {t.asker};
    d.leftTicket = "O*****0005M*****0000P*****00001*****0000";
    d.token = "a3f1c9e07b2d4c58a1e6f0b9d2c7e4a1";
    d.seatCode = "1"; // 硬座 or 无座, what every order booked before classes could be chosen
    return d;
}

Pairs expectedOrderForm(const OrderDraft& d, const QString& captcha) {
    const DescribedTrain& t = d.train;
    const Passenger& p = d.travellers.first();
    const QString passenger = p.name + ",1," + p.cardNo;
    Pairs pairs = {{"org.apache.struts.taglib.html.TOKEN", d.token},
                   {"leftTicketStr", d.leftTicket},
                   {"textfield", "中文或拼音首字母"},
                   {"checkbox0", "0"},
                   {"orderRequest.train_date", t.key.date},
                   {"orderRequest.train_no", t.key.trainNo},
                   {"orderRequest.station_train_code", t.StationTrainCode},
                   {"orderRequest.from_station_telecode", t.From_Station_TeleCode},
                   {"orderRequest.to_station_telecode", t.To_Station_TeleCode},
                   {"orderRequest.seat_type_code", ""},
                   {"orderRequest.ticket_type_order_num", ""},
                   {"orderRequest.bed_level_order_num", QString(30, QLatin1Char('0'))},
                   {"orderRequest.start_time", t.Train_Start_Time},
                   {"orderRequest.end_time", t.Arrive_Time},
                   {"orderRequest.from_station_name", t.From_Station_TeleCodeName},
                   {"orderRequest.to_station_name", t.To_Station_TeleCodeName},
                   {"orderRequest.cancel_flag", "1"},
                   {"orderRequest.id_mode", "Y"},
                   {"passengerTickets", "1,0,1," + passenger + "," + p.mobile + ",Y"},
                   {"oldPassengers", passenger},
                   {"passenger_1_seat", "1"},
                   {"passenger_1_ticket", "1"},
                   {"passenger_1_name", p.name},
                   {"passenger_1_cardtype", "1"},
                   {"passenger_1_cardno", p.cardNo},
                   {"passenger_1_mobileno", p.mobile}};
    for (int slot = 0; slot < 4; ++slot)
        pairs += {{"checkbox9", "Y"}, {"oldPassengers", ""}};
    pairs += {{"checkbox9", "Y"}, {"randCode", captcha}, {"orderRequest.reserve_flag", "A"}};
    return pairs;
}

// Runs right up to the opening quote of the value, so the token begins at the very next character.
const QString kTokenMarker = QStringLiteral("org.apache.struts.taglib.html.TOKEN\" value=\"");
// Stops before the value attribute. In the sample page a gap of ten characters follows, made of
// CR, LF, a space and value=", and the ticket text starts only after it.
const QString kLeftMarker = QStringLiteral("name=\"leftTicketStr\" id=\"left_ticket\"");
// 32 characters long, the full length the token finder is expected to return.
const QString kToken = QStringLiteral("a3f1c9e07b2d4c58a1e6f0b9d2c7e4a1");
// 40 characters long: four groups of ten.
const QString kLeft = QStringLiteral("O*****0005M*****0000P*****00001*****0000");

// Must stay below the markers and values it joins: objects at namespace scope in one source file
// are initialised in order of definition, so moving it up would read strings that are not yet
// constructed. Text follows both values, so a finder that reads too far returns the closing quote
// or more and fails.
const QString kOrderPage =
    QStringLiteral("<form name=\"save_passenger_single\" method=\"post\" "
                   "action=\"/otsweb/order/confirmPassengerAction.do?method="
                   "confirmPassengerInfoSingle\">\n<input type=\"hidden\" name=\"") +
    kTokenMarker + kToken + QStringLiteral("\">\n<input type=\"hidden\" ") + kLeftMarker +
    QStringLiteral("\r\n value=\"") + kLeft + QStringLiteral("\" />\n");

} // namespace

class TestOrderParse : public QObject {
    Q_OBJECT

  private slots:
    void orderRequestBody();
    void orderFormPairs_data();
    void orderFormPairs();
    void orderFormWireForm();
    void travellerKinds_data();
    void travellerKinds();
    void checkConfirmPaymentBodies();
    void paths();
    void seatCodeInExactlyThreePlaces_data();
    void seatCodeInExactlyThreePlaces();
    void maskedForLog_data();
    void maskedForLog();
    void formToken_data();
    void formToken();
    void leftTicket_data();
    void leftTicket();
    void orderRequestMessage_data();
    void orderRequestMessage();
    void orderId_data();
    void orderId();
    void waitTimeMessage_data();
    void waitTimeMessage();
    void unfinishedOrders_data();
    void unfinishedOrders();
    void visibleText_data();
    void visibleText();
    void pageDates_data();
    void pageDates();
};

void TestOrderParse::orderRequestBody() {
    const OrderDraft d = sampleDraft();
    const QString body = OrderRequestBody(d, "长沙", "深圳");

    const Pairs expected = {{"station_train_code", "G6011"},
                            {"train_date", "2024-05-01"},
                            {"seattype_num", ""},
                            {"from_station_telecode", "CWQ"},
                            {"to_station_telecode", "IOQ"},
                            {"include_student", "00"},
                            {"from_station_telecode_name", "长沙"},
                            {"to_station_telecode_name", "深圳"},
                            {"round_train_date", "2024-05-01"},
                            {"round_start_time_str", "00:00--24:00"},
                            {"single_round_type", "1"},
                            {"train_pass_type", "QB"},
                            {"train_class_arr", "QB#D#Z#T#K#QT#"},
                            {"start_time_str", "00:00--24:00"},
                            {"lishi", "03:20"},
                            {"train_start_time", "07:00"},
                            {"trainno4", "6c000G601104"},
                            {"arrive_time", "10:20"},
                            {"from_station_name", "长沙南"},
                            {"to_station_name", "深圳北"},
                            {"from_station_no", "01"},
                            {"to_station_no", "07"},
                            {"ypInfoDetail", "O*****0005M*****0000P*****0000"},
                            {"mmStr", "3q2+7w=="},
                            {"locationCode", "Q6"}};
    QCOMPARE(testsupport::FormDecode(body), expected);

    const QStringList raw = body.split(QLatin1Char('&'));
    QCOMPARE(raw.size(), 25);
    QCOMPARE(raw[6], "from_station_telecode_name=" + pct("长沙"));
    QCOMPARE(raw[7], "to_station_telecode_name=" + pct("深圳"));
    QCOMPARE(raw[9], QStringLiteral("round_start_time_str=00:00--24:00"));
    QCOMPARE(raw[12], QStringLiteral("train_class_arr=QB#D#Z#T#K#QT#"));
    QCOMPARE(raw[13], QStringLiteral("start_time_str=00:00--24:00"));
    QCOMPARE(raw[14], QStringLiteral("lishi=03:20"));
    QCOMPARE(raw[18], "from_station_name=" + pct("长沙南"));
    QCOMPARE(raw[19], "to_station_name=" + pct("深圳北"));
    QCOMPARE(raw[23], QStringLiteral("mmStr=3q2%2B7w%3D%3D"));
}

void TestOrderParse::orderFormPairs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("captcha");

    QTest::newRow("chinese name") << "李四"
                                  << "44030519851120471X"
                                  << "X7k2";
    // Each value contains characters that are also form syntax. Left unescaped, the & in the name
    // would start a new pair, and the + in the card number would decode to a space. The captcha
    // also ends in a space that has to survive.
    QTest::newRow("form characters in values") << "Anne Lee&Co"
                                               << "A=1+2%"
                                               << "a&b ";
    // Four spaces must come through as four spaces, neither trimmed nor replaced by an empty
    // value.
    QTest::newRow("blank captcha") << "李四"
                                   << "44030519851120471X"
                                   << "    ";
}

void TestOrderParse::orderFormPairs() {
    QFETCH(QString, name);
    QFETCH(QString, cardNo);
    QFETCH(QString, captcha);

    OrderDraft d = sampleDraft();
    d.travellers[0].name = name;
    d.travellers[0].cardNo = cardNo;
    const Pairs expected = expectedOrderForm(d, captcha);
    QCOMPARE(expected.size(), 37);
    QCOMPARE(testsupport::FormDecode(PaymentBody(d, captcha)), expected);
    QCOMPARE(testsupport::FormDecode(Utf8PercentEncode(OrderFormBody(d, captcha, false))),
             expected);
}

void TestOrderParse::travellerKinds_data() {
    QTest::addColumn<int>("ticket");
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("ticketCode");
    QTest::addColumn<QString>("cardCode");
    QTest::newRow("adult, identity card")
        << int(TicketKind::Adult) << int(CardKind::SecondGenerationId) << "1"
        << "1";
    QTest::newRow("child, first-generation card")
        << int(TicketKind::Child) << int(CardKind::FirstGenerationId) << "2"
        << "2";
    QTest::newRow("student, Hong Kong and Macau pass")
        << int(TicketKind::Student) << int(CardKind::HongKongMacauPass) << "3"
        << "C";
    QTest::newRow("disabled soldier, Taiwan pass")
        << int(TicketKind::Disabled) << int(CardKind::TaiwanPass) << "4"
        << "G";
    QTest::newRow("adult, passport") << int(TicketKind::Adult) << int(CardKind::Passport) << "1"
                                     << "B";
}

// Each traveller's fare and paper go out as their codes, in the three places that name them.
void TestOrderParse::travellerKinds() {
    QFETCH(int, ticket);
    QFETCH(int, card);
    QFETCH(QString, ticketCode);
    QFETCH(QString, cardCode);
    OrderDraft d = sampleDraft();
    Passenger& p = d.travellers[0];
    p.ticket = TicketKind(ticket);
    p.card = CardKind(card);
    const testsupport::FormPairs pairs = testsupport::FormDecode(ConfirmBody(d, "X7k2"));
    const auto value = [&](const QString& name) { return basesupport::FormValue(pairs, name); };
    QCOMPARE(value("passengerTickets"), QStringLiteral("1,0,%1,%2,%3,%4,%5,Y")
                                            .arg(ticketCode, p.name, cardCode, p.cardNo, p.mobile));
    QCOMPARE(value("oldPassengers"), QStringLiteral("%1,%2,%3").arg(p.name, cardCode, p.cardNo));
    QCOMPARE(value("passenger_1_ticket"), ticketCode);
    QCOMPARE(value("passenger_1_cardtype"), cardCode);
}

void TestOrderParse::orderFormWireForm() {
    const OrderDraft d = sampleDraft();
    const QString form = OrderFormBody(d, "X7k2", false);
    QVERIFY(!form.contains(QStringLiteral("%E6")));
    QVERIFY(form.contains(QStringLiteral("&passenger_1_name=李四&")));

    const QStringList raw = PaymentBody(d, "X7k2").split(QLatin1Char('&'));
    QCOMPARE(raw.size(), 37);
    QCOMPARE(raw[2], "textfield=" + pct("中文或拼音首字母"));
    // The separators go out as sent; only the name is encoded.
    QCOMPARE(raw[18], "passengerTickets=1%2C0%2C1%2C" + pct("李四") +
                          "%2C1%2C44030519851120471X%2C13912345678%2CY");
    QCOMPARE(raw[19], "oldPassengers=" + pct("李四") + "%2C1%2C44030519851120471X");
    QCOMPARE(raw[22], "passenger_1_name=" + pct("李四"));
    QCOMPARE(raw[35], QStringLiteral("randCode=X7k2"));
}

void TestOrderParse::checkConfirmPaymentBodies() {
    const OrderDraft d = sampleDraft();
    const QString check = OrderCheckBody(d, "X7k2");
    const QString confirm = ConfirmBody(d, "X7k2");
    const QString payment = PaymentBody(d, "X7k2");

    QVERIFY(check.endsWith(QStringLiteral("&orderRequest.reserve_flag=A&tFlag=dc")));
    QCOMPARE(payment + QStringLiteral("&tFlag=dc"), check);

    const QStringList confirmPairs = confirm.split(QLatin1Char('&'));
    const QStringList paymentPairs = payment.split(QLatin1Char('&'));
    QCOMPARE(confirmPairs.size(), 37);
    QCOMPARE(paymentPairs.size(), 37);
    for (int i = 0; i < 37; ++i) {
        if (i == 12 || i == 13)
            continue;
        QCOMPARE(confirmPairs[i], paymentPairs[i]);
    }
    QCOMPARE(paymentPairs[12], QStringLiteral("orderRequest.start_time=07:00"));
    QCOMPARE(confirmPairs[12], QStringLiteral("orderRequest.start_time=07%3A00"));
    QCOMPARE(paymentPairs[13], QStringLiteral("orderRequest.end_time=10:20"));
    QCOMPARE(confirmPairs[13], QStringLiteral("orderRequest.end_time=10%3A20"));
}

void TestOrderParse::paths() {
    OrderDraft d = sampleDraft();
    QCOMPARE(OrderCheckPath("ab+c"),
             QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=checkOrderInfo&rand="
                            "ab%2Bc"));
    QCOMPARE(QueueCountPath(d),
             QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=getQueueCount&train_"
                            "date=2024-05-01&train_no=6c000G601108&station=G6011&seat=1&from=CWQ&"
                            "to=IOQ&ticket=O*****0005M*****0000P*****00001*****0000"));
    d.leftTicket = "a&b=c";
    QVERIFY(QueueCountPath(d).endsWith(QStringLiteral("&ticket=a%26b%3Dc")));
    QCOMPARE(PaymentPath("E061149209"),
             QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=payOrder&"
                            "orderSequence_no=E061149209"));
    QCOMPARE(PaymentPath("E0#1 "),
             QStringLiteral("/otsweb/order/confirmPassengerAction.do?method=payOrder&"
                            "orderSequence_no=E0%231%20"));
}

// Takes its rows from the seat table itself, so a class added there is tested without a change
// here.
void TestOrderParse::seatCodeInExactlyThreePlaces_data() {
    QTest::addColumn<QString>("code");
    for (const SeatClass& seat : kSeatClasses)
        QTest::newRow(seat.name) << QString::fromLatin1(seat.code);
}

// The class code stands where "1" stood: at the head of passengerTickets, in passenger_1_seat
// and after the queue count's "seat="; in the check, the confirmation and the payment form.
void TestOrderParse::seatCodeInExactlyThreePlaces() {
    QFETCH(QString, code);
    const OrderDraft today = sampleDraft();
    OrderDraft d = today;
    d.seatCode = code;
    const QList<QPair<const char*, QString (*)(const OrderDraft&, const QString&)>> bodies = {
        {"check", OrderCheckBody}, {"confirmation", ConfirmBody}, {"payment", PaymentBody}};
    for (const auto& [what, body] : bodies) {
        QStringList expected = body(today, "X7k2").split(QLatin1Char('&'));
        QVERIFY2(expected[18].startsWith(QStringLiteral("passengerTickets=1%2C0%2C1%2C")), what);
        QCOMPARE(expected[20], QStringLiteral("passenger_1_seat=1"));
        expected[18].replace(QStringLiteral("passengerTickets=1%2C"),
                             QStringLiteral("passengerTickets=") + code + QStringLiteral("%2C"));
        expected[20] = QStringLiteral("passenger_1_seat=") + code;
        QCOMPARE(body(d, "X7k2").split(QLatin1Char('&')), expected);
    }
    QString queue = QueueCountPath(today);
    QCOMPARE(queue.count(QStringLiteral("&seat=1&")), 1);
    queue.replace(QStringLiteral("&seat=1&"),
                  QStringLiteral("&seat=") + code + QStringLiteral("&"));
    QCOMPARE(QueueCountPath(d), queue);
    // The order request carries no class.
    QCOMPARE(OrderRequestBody(d, "长沙南", "深圳北"), OrderRequestBody(today, "长沙南", "深圳北"));
}

// The rule in these rows: the last four characters stay, each earlier one becomes an asterisk, and
// the length is unchanged. The 18-character card number gives 14 asterisks and 471X.
void TestOrderParse::maskedForLog_data() {
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("maskedCardNo");
    QTest::addColumn<QString>("maskedMobile");

    QTest::newRow("usual numbers") << "44030519851120471X"
                                   << "13912345678"
                                   << "**************471X"
                                   << "*******5678";
    // The shortest length at which anything is hidden: one asterisk, then four characters.
    QTest::newRow("five characters") << "12345"
                                     << "98765"
                                     << "*2345"
                                     << "*8765";
    // With four characters or fewer, nothing stands before the last four, so the text comes back
    // unchanged.
    QTest::newRow("four or fewer") << "1234"
                                   << "12"
                                   << "1234"
                                   << "12";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
}

void TestOrderParse::maskedForLog() {
    QFETCH(QString, cardNo);
    QFETCH(QString, mobile);
    QFETCH(QString, maskedCardNo);
    QFETCH(QString, maskedMobile);

    OrderDraft d = sampleDraft();
    d.travellers[0].cardNo = cardNo;
    d.travellers[0].mobile = mobile;
    const OrderDraft masked = MaskedForLog(d);
    QCOMPARE(masked.travellers[0].cardNo, maskedCardNo);
    QCOMPARE(masked.travellers[0].mobile, maskedMobile);
    QCOMPARE(masked.travellers[0].name, d.travellers[0].name);
    QCOMPARE(masked.token, d.token);
    QVERIFY(!PaymentBody(MaskedForLog(sampleDraft()), "X7k2").contains("44030519851120"));
}

// The finder returns up to 32 characters after the marker. The present column separates a marker
// with nothing behind it from a page without the marker.
void TestOrderParse::formToken_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("token");

    QTest::newRow("order page") << kOrderPage << true << kToken;
    // The 40000 leading spaces put the marker past 32767, the largest signed 16-bit value, so a
    // position kept in 16 bits would go wrong.
    QTest::newRow("marker beyond 32767")
        << QString(40000, QLatin1Char(' ')) + kOrderPage << true << kToken;
    // Only three characters remain after the marker, and they are returned as they are instead of
    // counting as a failure.
    QTest::newRow("fewer than 32 left") << kTokenMarker + "abc" << true << "abc";
    QTest::newRow("nothing after the marker") << "x" + kTokenMarker << true << "";
    QTest::newRow("no marker") << "<html>登录超时</html>" << false << "";
}

void TestOrderParse::formToken() {
    QFETCH(QString, answer);
    QFETCH(bool, present);
    QFETCH(QString, token);

    const std::optional<QString> found = FindFormToken(answer);
    // Checked separately because value_or below gives an empty string both for a missing token and
    // for one found empty.
    QCOMPARE(found.has_value(), present);
    QCOMPARE(found.value_or(QString()), token);
}

// Covers three outcomes: marker found with a value, marker found but the page ends too early, and
// no marker, where a message is looked for instead.
void TestOrderParse::leftTicket_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("markerFound");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("order page") << kOrderPage << true << kLeft << "";
    QTest::newRow("marker beyond 32767")
        << QString(40000, QLatin1Char(' ')) + kOrderPage << true << kLeft << "";
    QTest::newRow("nothing after the marker") << "x" + kLeftMarker << true << ""
                                              << "";
    // The page ends exactly where the value would begin, so skipping the gap must give an empty
    // value and not read past the end.
    QTest::newRow("only the gap after the marker") << kLeftMarker + "\r\n value=\"" << true << ""
                                                   << "";
    // Without the marker, the text between the quotes of var message is returned, without the
    // quotes themselves.
    QTest::newRow("service message")
        << "<script>var message = \"您还有未处理的订单，请您到[未完成订单]进行处理!\";</script>"
        << false << ""
        << "您还有未处理的订单，请您到[未完成订单]进行处理!";
    QTest::newRow("neither") << "<html></html>" << false << ""
                             << "";
}

void TestOrderParse::leftTicket() {
    QFETCH(QString, answer);
    QFETCH(bool, markerFound);
    QFETCH(QString, value);
    QFETCH(QString, message);

    const LeftTicketFind found = FindLeftTicket(answer);
    QCOMPARE(found.markerFound, markerFound);
    QCOMPARE(found.value, value);
    QCOMPARE(found.message, message);
}

// Unlike FindLeftTicket, this reader is expected to stop at the first double quote after the
// marker and trim what it has. For a quoted message only a space comes before that quote, so the
// result is empty.
void TestOrderParse::orderRequestMessage_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");

    QTest::newRow("quoted refusal reads as nothing")
        << "<script>var message = \"您还有未处理的订单!\";</script>"
        << "";
    QTest::newRow("unquoted text, trimmed")
        << "<script>var message =  系统忙，请稍后重试  \"\";</script>"
        << "系统忙，请稍后重试";
    QTest::newRow("no marker") << kOrderPage << "";
    // The expected text ends in ！ although the answer does not, so the message is a fixed one and
    // not a copy of the answer.
    QTest::newRow("captcha complaint") << "请输入正确的验证码"
                                       << "请输入正确的验证码！";
}

void TestOrderParse::orderRequestMessage() {
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QCOMPARE(OrderRequestMessage(answer), message);
}

// An order number is the ten characters after the orderId marker, or fewer if the answer ends
// first.
void TestOrderParse::orderId_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("orderId");

    const QString done =
        QStringLiteral(R"({"tourFlag":"dc","waitTime":-1,"waitCount":0,"orderId":"E061149209",)"
                       R"("requestId":5815733009879711790,"count":0})");
    QTest::newRow("wait-time answer") << done << true << "E061149209";
    QTest::newRow("marker beyond 32767")
        << QString(40000, QLatin1Char(' ')) + done << true << "E061149209";
    QTest::newRow("fewer at the end") << R"({"orderId":"E06)" << true << "E06";
    // While the order is queued the answer has no orderId key, and the finder must report nothing
    // instead of an empty number.
    QTest::newRow("still queued")
        << R"({"tourFlag":"dc","waitTime":4,"waitCount":1,"requestId":58,"count":0})" << false
        << "";
}

void TestOrderParse::orderId() {
    QFETCH(QString, answer);
    QFETCH(bool, present);
    QFETCH(QString, orderId);

    const std::optional<QString> found = FindOrderId(answer);
    QCOMPARE(found.has_value(), present);
    QCOMPARE(found.value_or(QString()), orderId);
}

// An empty result stands for both a missing msg key and an empty msg value, so callers cannot tell
// the two apart.
void TestOrderParse::waitTimeMessage_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");

    QTest::newRow("failed")
        << R"({"tourFlag":"dc","waitTime":-2,"waitCount":0,"msg":"没有足够的票!","count":0})"
        << "没有足够的票!";
    QTest::newRow("done") << R"({"tourFlag":"dc","waitTime":-1,"orderId":"E061149209"})"
                          << "";
    QTest::newRow("empty message") << R"({"msg":"","count":0})"
                                   << "";
}

void TestOrderParse::waitTimeMessage() {
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QCOMPARE(WaitTimeMessage(answer), message);
}

// The list a lost confirmation is looked up in, read as a browser shows it: this booking's order
// is a new row of its train, date and class with exactly its travellers, whatever the page's
// spelling; never a row the page does not show, an older order, or another party's.
void TestOrderParse::unfinishedOrders_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("baseline");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("found"); // the number, empty for none

    const QString head = QStringLiteral(
        "<html><body><table class=\"order_list\">\r\n<tr><th>订单号</th><th>乘车日期</th>"
        "<th>车次</th><th>席别</th><th>区间</th><th>旅客</th><th>状态</th></tr>\r\n");
    const QString end = QStringLiteral("</table></body></html>");
    // Number, date, train, class, passengers: one row as the page writes it.
    auto row = [](const QString& number, const QString& date, const QString& train,
                  const QString& seat, const QString& people) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                              "<td>长沙南—深圳北</td><td>%5</td><td>待支付</td></tr>\r\n")
            .arg(number, date, train, seat, people);
    };
    const QString people = QStringLiteral("李四、王&amp;五");
    const QString ours = row("E900000002", "2024-05-01", "G6011", QStringLiteral("一等座"), people);
    const QString other =
        row("E900000001", "2024-05-01", "G6013", QStringLiteral("二等座"), QStringLiteral("李四"));
    const QStringList none;

    QTest::newRow("honest, among others")
        << head + other + ours + end << none << true << QStringLiteral("E900000002");
    QTest::newRow("train spelled with entities")
        << head + row("E900000002", "2024-05-01", "&#71;&#x36;011", "一等座", people) + end << none
        << true << QStringLiteral("E900000002");
    QTest::newRow("long date") << head +
                                      row("E900000002", "2024年5月1日", "G6011", "一等座", people) +
                                      end
                               << none << true << QStringLiteral("E900000002");
    QTest::newRow("long date, two digits, weekday")
        << head + row("E900000002", "2024年05月01日 星期三", "G6011", "一等座", people) + end
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("slashes") << head + row("E900000002", "2024/05/01", "G6011", "一等座", people) +
                                    end
                             << none << true << QStringLiteral("E900000002");
    QTest::newRow("nbsp and blanks")
        << head +
               row("&nbsp;E900000002\r\n", "2024-05-01&nbsp;", " G6011 次 ", "&nbsp;一等座&nbsp;",
                   "李四&nbsp;、\r\n  王&amp;五") +
               end
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("attribute with >")
        << head +
               row("E900000002", "2024-05-01",
                   "<a href=\"/train?code=G6011&amp;go=>\" title='a>b'><b>G6011</b></a>",
                   "<span class=\"x\">一等座</span>", people) +
               end
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("masked numbers shown")
        << head +
               row("E900000002", "2024-05-01", "G6011", "一等座",
                   "王&amp;五（4301**********5678）、李四(4301**********1234)") +
               end
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("numbers shown by their last characters")
        << head +
               row("E900000002", "2024-05-01", "G6011", "一等座",
                   "王&amp;五（…5678）、李四(1234)") +
               end
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("last characters of another number")
        << head +
               row("E900000002", "2024-05-01", "G6011", "一等座",
                   "王&amp;五（…5678）、李四(…9999)") +
               end
        << none << true << QString();
    QTest::newRow("another number, same name")
        << head +
               row("E900000002", "2024-05-01", "G6011", "一等座",
                   "李四(4301**********9999)、王&amp;五") +
               end
        << none << true << QString();
    QTest::newRow("older order, in the baseline")
        << head + ours + end << QStringList{QStringLiteral("E900000002")} << true << QString();
    QTest::newRow("new row after an older one")
        << head + ours + row("E900000007", "2024-05-01", "G6011", "一等座", people) + end
        << QStringList{QStringLiteral("E900000002")} << true << QStringLiteral("E900000007");
    QTest::newRow("another passenger")
        << head + row("E900000002", "2024-05-01", "G6011", "一等座", "李四、赵六") + end << none
        << true << QString();
    QTest::newRow("one passenger short")
        << head + row("E900000002", "2024-05-01", "G6011", "一等座", "李四") + end << none << true
        << QString();
    QTest::newRow("one passenger more")
        << head + row("E900000002", "2024-05-01", "G6011", "一等座", people + "、赵六") + end
        << none << true << QString();
    QTest::newRow("another class")
        << head + row("E900000002", "2024-05-01", "G6011", "二等座", people) + end << none << true
        << QString();
    QTest::newRow("another date") << head +
                                         row("E900000002", "2024-05-02", "G6011", "一等座",
                                             people) +
                                         end
                                  << none << true << QString();
    QTest::newRow("another train, same prefix")
        << head + row("E900000002", "2024-05-01", "G60111", "一等座", people) + end << none << true
        << QString();
    QTest::newRow("row in a comment")
        << head + "<!-- " + ours + " -->" + end << none << true << QString();
    QTest::newRow("row in a script string")
        << head + "<script>var old = '" + QString(ours).remove("\r\n") + "';</script>" + end << none
        << true << QString();
    QTest::newRow("row in a style")
        << head + "<style>/*" + ours + "*/</style>" + end << none << true << QString();
    QTest::newRow("hidden table") << head + end + "<table style=\"DISPLAY: none\">" + ours +
                                         "</table>"
                                  << none << true << QString();
    QTest::newRow("hidden row") << head + QString(ours).replace("<tr>", "<tr hidden>") + end << none
                                << true << QString();
    QTest::newRow("invisible ancestor")
        << head + end + "<div style=\"visibility:hidden\"><table>" + ours + "</table></div>" << none
        << true << QString();
    QTest::newRow("hidden block closes, next row shows")
        << head + end + "<div hidden><table>" + other + "</table></div><table>" + ours + "</table>"
        << none << true << QStringLiteral("E900000002");
    QTest::newRow("none unfinished")
        << head + QStringLiteral("<tr><td colspan=\"7\">您没有未完成的订单。</td></tr>") + end
        << none << true << QString();
    // Columns are found by their header, whatever their order and case.
    QTest::newRow("columns moved")
        << QStringLiteral("<table><tr><TH>车次</TH><th>旅客</th><th>订单号</th><th>席别</th>"
                          "<th>乘车日期</th></tr>"
                          "<tr><td><b>G6011</b></td><td>王&amp;五,李四</td><td>E900000003</td>"
                          "<TD>一等座</TD><td>2024-05-01</td></tr></table>")
        << none << true << QStringLiteral("E900000003");
    QTest::newRow("no passengers column")
        << QStringLiteral("<table><tr><th>订单号</th><th>乘车日期</th><th>车次</th><th>席别</th>"
                          "</tr><tr><td>E900000003</td><td>2024-05-01</td><td>G6011</td>"
                          "<td>一等座</td></tr></table>")
        << none << false << QString();
    QTest::newRow("busy page") << QStringLiteral("<h1>系统忙，请稍后再试！</h1>") << none << false
                               << QString();
    QTest::newRow("header only in a comment")
        << QStringLiteral("<!--") + head + ours + end + QStringLiteral("-->") << none << false
        << QString();
    QTest::newRow("sign-in page") << QStringLiteral("<form><input name=\"loginUser.user_name\">")
                                  << none << false << QString();
    QTest::newRow("empty") << QString() << none << false << QString();
}

void TestOrderParse::unfinishedOrders() {
    QFETCH(QString, page);
    QFETCH(QStringList, baseline);
    QFETCH(bool, readable);
    QFETCH(QString, found);
    const UnfinishedOrders list = ParseUnfinishedOrders(page);
    QCOMPARE(list.readable, readable);
    const LostOrderQuery query{
        QStringLiteral("G6011"),
        QStringLiteral("2024-05-01"),
        QStringLiteral("M"),
        {{QStringLiteral("李四"), QStringLiteral("430102199001011234"), QString()},
         {QStringLiteral("王&五"), QStringLiteral("430102199202025678"), QString()}},
        baseline,
        {QStringLiteral("E900000005")}};
    const std::optional<UnfinishedOrder> order = FindLostOrder(list, query);
    QCOMPARE(order ? order->orderNumber : QString(), found);
    // An order of this run is never taken for the lost one.
    if (order) {
        LostOrderQuery knowing = query;
        knowing.known << order->orderNumber;
        QVERIFY(!FindLostOrder(list, knowing));
    }
}

// Cell text as a browser shows it.
void TestOrderParse::visibleText_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("cells"); // of the first row shown
    QTest::newRow("entities") << "<tr><td>&lt;a&gt; &amp;amp; &#20013;&#x6587; &quot;&apos;</td>"
                              << QStringList{"<a> &amp; 中文 \"'"};
    QTest::newRow("unknown and broken entities")
        << "<tr><td>&bogus; &#; &#xZZ; &amp</td>" << QStringList{"&bogus; &#; &#xZZ; &"};
    QTest::newRow("code points out of range")
        << "<tr><td>&#0;&#xD800;&#99999999999;</td>" << QStringList{"\uFFFD\uFFFD\uFFFD"};
    QTest::newRow("blank runs") << "<tr><td> a \t\r\n&nbsp; b&#160;</td><td></td>"
                                << QStringList{"a b", ""};
    QTest::newRow("markup inside a cell")
        << "<tr><td><b>G</b><i>6011</i><br>次</td>" << QStringList{"G6011 次"};
    QTest::newRow("hidden cell left out")
        << "<tr><td>a</td><td style=\"display:none\">b</td><td>c</td>" << QStringList{"a", "c"};
    QTest::newRow("hidden text inside a cell")
        << "<tr><td>a<span hidden>x</span>b</td>" << QStringList{"ab"};
    QTest::newRow("unclosed cells and rows")
        << "<table><tr><td>a<td>b<tr><td>c</table>" << QStringList{"a", "b"};
    QTest::newRow("script with a row, then the row")
        << "<script>document.write('<tr><td>x</td></tr>')</script><tr><td>y</td></tr>"
        << QStringList{"y"};
    QTest::newRow("unterminated comment")
        << "<tr><td>a</td></tr><!-- <tr><td>b</td></tr>" << QStringList{"a"};
    QTest::newRow("lone < in text") << "<tr><td>1 < 2 <3</td>" << QStringList{"1 < 2 <3"};
}

void TestOrderParse::visibleText() {
    QFETCH(QString, html);
    QFETCH(QStringList, cells);
    const QList<QStringList> rows = VisibleTableRows(html);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first(), cells);
}

void TestOrderParse::pageDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("date");
    QTest::newRow("iso") << "2026-12-19"
                         << "2026-12-19";
    QTest::newRow("long") << "2026年12月19日"
                          << "2026-12-19";
    QTest::newRow("long, one digit") << "2026年1月9日"
                                     << "2026-01-09";
    QTest::newRow("blanks around") << " 2026 年 12 月 19 日 "
                                   << "2026-12-19";
    QTest::newRow("slashes, time after") << "2026/12/19 08:00"
                                         << "2026-12-19";
    QTest::newRow("dots") << "2026.12.19"
                          << "2026-12-19";
    QTest::newRow("no such day") << "2026-02-30"
                                 << "";
    QTest::newRow("three-digit day") << "2026-12-190"
                                     << "";
    QTest::newRow("text first") << "出发 2026-12-19"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestOrderParse::pageDates() {
    QFETCH(QString, text);
    QFETCH(QString, date);
    QCOMPARE(NormalizedDate(text), date);
}

// Creates a main without a GUI application, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file, and it has to follow that
// class.
QTEST_GUILESS_MAIN(TestOrderParse)
#include "tst_orderparse.moc"
