#include "base/order/Travellers.h"

#include <QStringList>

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

QString NormalisedCardNumber(CardKind card, const QString& number) {
    if (card == CardKind::SecondGenerationId)
        return NormalisedIdentityNumber(number);
    return number.trimmed().toUpper();
}

QString CardNumberProblem(CardKind card, const QString& number, const QDate& today) {
    auto digits = [](const QString& text) { return !text.isEmpty() && allDigits(text); };
    auto lettersAndDigits = [](const QString& text) {
        for (const QChar c : text) {
            if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) &&
                !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                return false;
        }
        return true;
    };
    switch (card) {
    case CardKind::SecondGenerationId:
        return IdentityNumberProblem(number, today);
    case CardKind::FirstGenerationId: {
        if (number.isEmpty())
            return QStringLiteral("请输入一代身份证号码！");
        if (number.size() != 15 || !digits(number))
            return QStringLiteral("一代身份证号码应为15位数字！");
        const QDate birth =
            QDate::fromString(QStringLiteral("19") + number.mid(6, 6), QStringLiteral("yyyyMMdd"));
        if (!birth.isValid() || birth > today)
            return QStringLiteral("一代身份证号码第7至12位的出生日期“%1”不是有效日期！")
                .arg(number.mid(6, 6));
        return QString();
    }
    case CardKind::HongKongMacauPass:
        if (number.isEmpty())
            return QStringLiteral("请输入港澳通行证号码！");
        if (number.size() != 9 || !number.at(0).isLetter() || number.at(0).unicode() > 'Z' ||
            !digits(number.mid(1)))
            return QStringLiteral("港澳通行证号码应为1位字母加8位数字，如C12345678！");
        return QString();
    case CardKind::TaiwanPass:
        if (number.isEmpty())
            return QStringLiteral("请输入台湾通行证号码！");
        if (number.size() != 8 || !digits(number))
            return QStringLiteral("台湾通行证号码应为8位数字！");
        return QString();
    case CardKind::Passport:
        if (number.isEmpty())
            return QStringLiteral("请输入护照号码！");
        if (number.size() < 5 || number.size() > 17 || !lettersAndDigits(number))
            return QStringLiteral("护照号码应为5至17位字母或数字！");
        return QString();
    }
    return QString();
}

QString TravellerProblem(const Passenger& p, const QList<Passenger>& listed, const QDate& today) {
    if (p.name.trimmed().isEmpty())
        return QStringLiteral("请输入乘车人姓名！");
    // A comma would split the passenger's fields on the order form.
    if (p.name.contains(QLatin1Char(',')) || p.name.contains(QChar(0xFF0C)))
        return QStringLiteral("乘车人姓名不能含有逗号！");
    bool paperListed = false;
    bool adultHolds = false;
    bool sameChild = false;
    for (const Passenger& other : listed) {
        if (!SamePaper(p, other))
            continue;
        paperListed = true;
        adultHolds = adultHolds || other.ticket == TicketKind::Adult;
        sameChild = sameChild || (other.ticket == TicketKind::Child && other.name == p.name);
    }
    const bool child = p.ticket == TicketKind::Child;
    // A child on a listed adult's paper carries what was taken for the adult (the account
    // page's own number among them).
    if (!child || !adultHolds) {
        const QString problem = CardNumberProblem(p.card, p.cardNo, today);
        if (!problem.isEmpty())
            return problem;
    }
    // A child on the paper of an adult listed with it; anyone else holds a paper of their own.
    if (paperListed && (!child || sameChild || !adultHolds)) {
        const QString paper = p.card == CardKind::SecondGenerationId
                                  ? QStringLiteral("身份证号码")
                                  : CardKindName(p.card) + QStringLiteral("号码");
        return QStringLiteral("%1为%2的乘车人已在列表中！").arg(paper, MaskedNumber(p.cardNo));
    }
    if (!p.mobile.isEmpty() && (p.mobile.size() != 11 || !allDigits(p.mobile)))
        return QStringLiteral("手机号码应为11位数字，或不填！");
    return QString();
}

const QString kChildAloneRefusal = QStringLiteral("儿童票不能单独购买，须与成人票同时购买！");
const QString kStudentClassRefusal = QStringLiteral("学生票只发售硬座、二等座和无座，请另选席别！");

QString OrderKindsProblem(const QList<Passenger>& travelling, const QString& seatCode) {
    bool child = false;
    bool adult = false;
    bool student = false;
    for (const Passenger& p : travelling) {
        child = child || p.ticket == TicketKind::Child;
        adult = adult || p.ticket == TicketKind::Adult;
        student = student || p.ticket == TicketKind::Student;
    }
    if (child && !adult)
        return kChildAloneRefusal;
    // 硬座 and 无座 share code 1; 二等座 is O.
    if (student && seatCode != QLatin1String("1") && seatCode != QLatin1String("O"))
        return kStudentClassRefusal;
    for (qsizetype i = 0; i < travelling.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            const Passenger& a = travelling[j];
            const Passenger& b = travelling[i];
            if (!SamePaper(a, b))
                continue;
            bool adultHolds = false;
            for (const Passenger& p : travelling)
                adultHolds = adultHolds || (SamePaper(p, a) && p.ticket == TicketKind::Adult);
            const int children =
                (a.ticket == TicketKind::Child ? 1 : 0) + (b.ticket == TicketKind::Child ? 1 : 0);
            if (children == 0 || !adultHolds)
                return a.card == CardKind::SecondGenerationId
                           ? QStringLiteral("%1与%2的身份证号码相同，请只勾选其中一位！")
                                 .arg(a.name, b.name)
                           : QStringLiteral("%1与%2的证件号码相同，请只勾选其中一位！")
                                 .arg(a.name, b.name);
        }
    }
    return QString();
}

QString TravellerKey(const Passenger& p) {
    // An adult on a second-generation card is known by the number alone, as ticks were kept
    // before other papers and fares.
    QString key = p.card == CardKind::SecondGenerationId
                      ? p.cardNo
                      : CardKindCode(p.card) + QLatin1Char(':') + p.cardNo;
    if (p.ticket == TicketKind::Child)
        key += QLatin1Char('/') + p.name;
    return key;
}

QString KindsShown(const Passenger& p, bool account) {
    QStringList parts;
    if (account)
        parts << QStringLiteral("本人");
    if (p.ticket != TicketKind::Adult)
        parts << TicketKindName(p.ticket);
    if (p.card != CardKind::SecondGenerationId)
        parts << CardKindName(p.card);
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("（") + parts.join(QChar(0x00B7)) + QStringLiteral("）");
}

QString MaskedNumber(const QString& number) {
    constexpr qsizetype kKept = 4;
    if (number.size() <= kKept)
        return number;
    return QString(number.size() - kKept, QLatin1Char('*')) + number.right(kKept);
}
