#include "base/order/Travellers.h"

namespace {

bool allDigits(const QString& text) {
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QChar checkCharacter(const QString& first17) {
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (first17.at(i).unicode() - '0') * weights[i];
    return QLatin1StringView("10X98765432").at(sum % 11);
}

} // namespace

QString NormalisedIdentityNumber(const QString& number) {
    QString n = number.trimmed();
    if (n.endsWith(QLatin1Char('x')))
        n[n.size() - 1] = QLatin1Char('X');
    return n;
}

QString IdentityNumberProblem(const QString& number, const QDate& today) {
    if (number.isEmpty())
        return QStringLiteral("请输入身份证号码！");
    if (number.size() != 18)
        return QStringLiteral("身份证号码应为18位，现为%1位！").arg(number.size());
    const QString first17 = number.left(17);
    if (!allDigits(first17))
        return QStringLiteral("身份证号码前17位只能是数字！");
    const QChar last = number.at(17);
    if (!allDigits(QString(last)) && last != QLatin1Char('X'))
        return QStringLiteral("身份证号码第18位只能是数字或X！");
    const QDate birth = QDate::fromString(number.mid(6, 8), QStringLiteral("yyyyMMdd"));
    if (!birth.isValid() || birth.year() < 1900 || birth > today)
        return QStringLiteral("身份证号码第7至14位的出生日期“%1”不是有效日期！")
            .arg(number.mid(6, 8));
    if (checkCharacter(first17) != last)
        return QStringLiteral("身份证号码校验位（第18位）不正确，请核对号码！");
    return QString();
}

QString TravellerProblem(const Passenger& p, const QList<QString>& known, const QDate& today) {
    if (p.name.trimmed().isEmpty())
        return QStringLiteral("请输入乘车人姓名！");
    // A comma would split the passenger's fields on the order form.
    if (p.name.contains(QLatin1Char(',')) || p.name.contains(QChar(0xFF0C)))
        return QStringLiteral("乘车人姓名不能含有逗号！");
    const QString problem = IdentityNumberProblem(p.cardNo, today);
    if (!problem.isEmpty())
        return problem;
    if (known.contains(p.cardNo))
        return QStringLiteral("身份证号码为%1的乘车人已在列表中！").arg(MaskedNumber(p.cardNo));
    if (!p.mobile.isEmpty() && (p.mobile.size() != 11 || !allDigits(p.mobile)))
        return QStringLiteral("手机号码应为11位数字，或不填！");
    return QString();
}

QString MaskedNumber(const QString& number) {
    constexpr qsizetype kKept = 4;
    if (number.size() <= kKept)
        return number;
    return QString(number.size() - kKept, QLatin1Char('*')) + number.right(kKept);
}
