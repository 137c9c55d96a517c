#include "base/login/LoginParsers.h"
#include "support/TestSupport.h"

#include <QUrl>
#include <QtTest>

namespace {

const QString kCardLabel = QStringLiteral("证件号码：");
const QString kMobileLabel = QStringLiteral("手机号：");
// Stands between a label and its value. The line break and the three tabs belong to it, so a page
// in a row must use this same constant to look like the service's.
const QString kCellGap = QStringLiteral("</td>\r\n\t\t\t<td>");

// Only the name line varies; the card and mobile cells are fixed. Name, card number and mobile
// stand in the order in which the account parser is expected to find them.
QString accountPage(const QString& nameLine) {
    return QStringLiteral("<script>") + nameLine + QStringLiteral("</script>\n<table>\n") +
           QStringLiteral("<tr><td class=\"label\">") + kCardLabel + kCellGap +
           QStringLiteral("44030519851120471X</td></tr>\n<tr><td class=\"label\">") + kMobileLabel +
           kCellGap + QStringLiteral("13912345678</td></tr>\n</table>\n");
}

} // namespace

class TestLoginParse : public QObject {
    Q_OBJECT

  private slots:
    void seed_data();
    void seed();
    void loginCheck_data();
    void loginCheck();
    void failureText_data();
    void failureText();
    void formBodyLayout();
    void formBodyRoundTrip_data();
    void formBodyRoundTrip();
    void accountDetails_data();
    void accountDetails();
};

// An empty seed comes in two kinds. A value that is there but is not all digits gives an empty
// seed without failure; an answer whose structure gives out sets the failed flag.
void TestLoginParse::seed_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("seed");
    QTest::addColumn<bool>("failed");

    QTest::newRow("service answer") << R"({"loginRand":"478","randError":"Y"})"
                                    << "478" << false;
    // This value is too large for 32 bits, so the seed has to be handled as text, not as an int.
    QTest::newRow("long digits") << R"({"loginRand":"9081726354","x":"1"})"
                                 << "9081726354" << false;
    QTest::newRow("not numeric") << R"({"loginRand":"47a","randError":"Y"})"
                                 << "" << false;
    QTest::newRow("negative") << R"({"loginRand":"-47","randError":"Y"})"
                              << "" << false;
    QTest::newRow("empty value") << R"({"loginRand":"","randError":"Y"})"
                                 << "" << false;
    // The same digits as in the first row, but with no further member after them. That alone makes
    // the answer count as broken.
    QTest::newRow("last member") << R"({"loginRand":"478"})"
                                 << "" << true;
    QTest::newRow("no colon") << "<html>busy</html>"
                              << "" << true;
    QTest::newRow("empty answer") << ""
                                  << "" << true;
    QTest::newRow("colon at end") << "x:"
                                  << "" << true;
}

void TestLoginParse::seed() {
    QFETCH(QString, answer);
    QFETCH(QString, seed);
    QFETCH(bool, failed);

    const SeedParse parsed = ParseLoginSeedText(answer);
    QCOMPARE(parsed.seed, seed);
    QCOMPARE(parsed.failed, failed);
    // The error text and the flag go together: "47a" yields no seed, yet it must leave the error
    // empty because failed is false.
    QCOMPARE(parsed.error.isEmpty(), !failed);
}

// The match is exact: no blank before the equals sign, a single one after it, and the same
// capitals. Each refused variant departs from the accepted form in one spot.
void TestLoginParse::loginCheck_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("service page") << "<script type=\"text/javascript\">\nvar isLogin= true\n"
                                     "var u_name = '李四';\n</script>"
                                  << true;
    QTest::newRow("refused") << "var isLogin= false\nvar message = \"x\";" << false;
    QTest::newRow("no blank after =") << "var isLogin=true" << false;
    QTest::newRow("blank before =") << "var isLogin = true" << false;
    QTest::newRow("two blanks after =") << "var isLogin=  true" << false;
    QTest::newRow("capital T") << "var isLogin= True" << false;
    QTest::newRow("lower l") << "var islogin= true" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLoginParse::loginCheck() {
    QFETCH(QString, answer);
    QFETCH(bool, signedIn);
    QCOMPARE(LoginCheck(answer), signedIn);
}

// Three outcomes again: a text to show, an empty text when the answer says nothing, and failed
// when a message begins but its closing quote never comes.
void TestLoginParse::failureText_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failed");

    QTest::newRow("service refusal")
        << "var isLogin= false\nvar message = \"密码输入错误,如果输错次数超过4次，用户将被锁定。\";"
        << "密码输入错误,如果输错次数超过4次，用户将被锁定。" << false;
    QTest::newRow("inner and outer blanks kept") << "var message = \" account  is locked \";"
                                                 << " account  is locked " << false;
    // The complaint beats the message even though it stands after it. The result ends in an
    // exclamation mark that the answer lacks, so it is a fixed text and not a piece cut from the
    // page.
    QTest::newRow("captcha complaint wins over message")
        << "var message = \"用户名不存在\"; // 请输入正确的验证码 "
        << "请输入正确的验证码！" << false;
    QTest::newRow("captcha complaint without markers") << "xx请输入正确的验证码xx"
                                                       << "请输入正确的验证码！" << false;
    QTest::newRow("empty answer") << ""
                                  << "" << false;
    QTest::newRow("empty message") << "var message = \"\";"
                                   << "" << false;
    // A page of an unknown kind is not an error here, just an answer without a reason in it.
    QTest::newRow("neither marker nor complaint") << "<html>系统维护中</html>"
                                                  << "" << false;
    QTest::newRow("no closing quote") << "var message = \"账户被锁定"
                                      << "" << true;
    QTest::newRow("marker at the very end") << "var message ="
                                            << "" << true;
}

void TestLoginParse::failureText() {
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(bool, failed);

    const FailureText result = LoginFailureTextOf(answer);
    QCOMPARE(result.text, text);
    QCOMPARE(result.failed, failed);
    QCOMPARE(result.error.isEmpty(), !failed);
}

// Pins the body character by character: nine fields in fixed order, with the empty ones still sent
// as a name and an equals sign. The values need no escaping, so this is the bare layout; the round
// trip below covers the escaping.
void TestLoginParse::formBodyLayout() {
    QCOMPARE(LoginFormBody("478", "traveller01", "s3cret", "AB12"),
             QStringLiteral("loginRand=478&refundLogin=N&refundFlag=Y&loginUser.user_name="
                            "traveller01&nameErrorFocus=&user.password=s3cret&passwordErrorFocus="
                            "&randCode=AB12&randErrorFocus="));
}

void TestLoginParse::formBodyRoundTrip_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("captcha");

    // Sent raw, this password would end at the ampersand: the service would read "a" and take the
    // rest for another field.
    QTest::newRow("form characters in password") << "traveller01"
                                                 << "a&b=c%d+e f"
                                                 << "AB12";
    QTest::newRow("blanks around user name") << "  traveller01 "
                                             << "p#w?1"
                                             << "ab c";
    // Text that already looks escaped must be escaped once more, %26 going out as %2526. Otherwise
    // it would come back as an ampersand.
    QTest::newRow("escape-looking password") << "u"
                                             << "%26%3D+"
                                             << "1234";
}

void TestLoginParse::formBodyRoundTrip() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, captcha);

    // Decoding undoes the escaping, so the expected list can hold the values as typed. The lists
    // are compared in order, so swapped fields fail as well.
    const auto pairs = testsupport::FormDecode(LoginFormBody("478", user, password, captcha));
    const QList<QPair<QString, QString>> expected = {
        {"loginRand", "478"},          {"refundLogin", "N"},   {"refundFlag", "Y"},
        {"loginUser.user_name", user}, {"nameErrorFocus", ""}, {"user.password", password},
        {"passwordErrorFocus", ""},    {"randCode", captcha},  {"randErrorFocus", ""}};
    QCOMPARE(pairs, expected);
}

// fieldsSet counts how far the parser gets: 1 is the name, 2 adds the card number, 3 adds the
// mobile. A later field is never expected without the earlier ones.
void TestLoginParse::accountDetails_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("fieldsSet");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cardNo");
    QTest::addColumn<QString>("mobile");

    const QString full = accountPage(QStringLiteral("var u_name = '李四';"));
    QTest::newRow("service page") << full << 3 << "李四"
                                  << "44030519851120471X"
                                  << "13912345678";
    // Both cells are present and well formed, yet nothing is taken from them, because the search
    // stops at the missing name.
    QTest::newRow("no name marker") << accountPage(QStringLiteral("var uname = '李四';")) << 0 << ""
                                    << ""
                                    << "";
    QTest::newRow("name without closing quote") << QStringLiteral("var u_name = '李四") << 0 << ""
                                                << ""
                                                << "";
    QTest::newRow("name only") << "<script>var u_name = '李四';</script>" << 1 << "李四"
                               << ""
                               << "";
    // An empty name between its quotes counts as found, so the search goes on and all three fields
    // are set.
    QTest::newRow("empty name") << accountPage(QStringLiteral("var u_name = '';")) << 3 << ""
                                << "44030519851120471X"
                                << "13912345678";
    QTest::newRow("value right after the gap")
        << QStringLiteral("var u_name = 'x';") + kCardLabel + kCellGap + QStringLiteral("</td>") +
               kMobileLabel + kCellGap + QStringLiteral("1</td>")
        << 3 << "x"
        << ""
        << "1";
    QTest::newRow("markup inside a value")
        << QStringLiteral("var u_name = 'x';") + kCardLabel + kCellGap +
               QStringLiteral("<b>12</b></td>") + kMobileLabel + kCellGap + QStringLiteral("1</td>")
        << 3 << "x"
        << "<b>12</b>"
        << "1";
    // The digits are there, but with no cell end after them the value has no known limit. The
    // mobile stays unset, and the two fields before it are kept.
    QTest::newRow("no cell end after the mobile")
        << QStringLiteral("var u_name = 'x';") + kCardLabel + kCellGap + QStringLiteral("7</td>") +
               kMobileLabel + kCellGap + QStringLiteral("139")
        << 2 << "x"
        << "7"
        << "";
    QTest::newRow("label at the very end")
        << QStringLiteral("var u_name = 'x';") + kCardLabel + QStringLiteral("</td>") << 1 << "x"
        << ""
        << "";
    // The 40000 dots push each marker past 32767, the largest signed 16-bit number, so positions
    // must be kept in a wider type.
    QTest::newRow("markers beyond 32767") << QString(40000, QLatin1Char('.')) + full << 3 << "李四"
                                          << "44030519851120471X"
                                          << "13912345678";
}

void TestLoginParse::accountDetails() {
    QFETCH(QString, page);
    QFETCH(int, fieldsSet);
    QFETCH(QString, name);
    QFETCH(QString, cardNo);
    QFETCH(QString, mobile);

    const AccountDetails details = ParseAccountDetails(page);
    QCOMPARE(details.ok, fieldsSet == 3);
    // With fieldsSet at 2, ok is false, name and cardNo are set and mobile is not. These lines
    // tell an empty field from a missing one, which value_or below turns into the same empty
    // string.
    QCOMPARE(details.name.has_value(), fieldsSet >= 1);
    QCOMPARE(details.cardNo.has_value(), fieldsSet >= 2);
    QCOMPARE(details.mobile.has_value(), fieldsSet >= 3);
    QCOMPARE(details.name.value_or(QString()), name);
    QCOMPARE(details.cardNo.value_or(QString()), cardNo);
    QCOMPARE(details.mobile.value_or(QString()), mobile);
}

// Starts a QCoreApplication only, so the tests run without a display, and no widget can be created
// in this file.
QTEST_GUILESS_MAIN(TestLoginParse)
#include "tst_loginparse.moc"
