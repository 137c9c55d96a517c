#include "base/query/SeatClass.h"

#include "base/query/TrainColumns.h"

const SeatClass kSeatClasses[10] = {
    {"SWZ", "商务座", "9"}, {"TDZ", "特等座", "P"},    {"1DZ", "一等座", "M"},
    {"2DZ", "二等座", "O"}, {"GJRW", "高级软卧", "6"}, {"RW", "软卧", "4"},
    {"YW", "硬卧", "3"},    {"RZ", "软座", "2"},       {"YZ", "硬座", "1"},
    {"WZ", "无座", "1"},
};

QString SeatChoice::label() const {
    return name + QStringLiteral("（") + cell + QStringLiteral("）");
}

namespace {
int columnOf(const char* key) {
    for (int column = 0; column < int(std::size(kTrainColumns)); ++column)
        if (qstrcmp(kTrainColumns[column].key, key) == 0)
            return column;
    return -1;
}
} // namespace

QList<SeatChoice> SeatChoices(const QStringList& rowTexts) {
    QList<SeatChoice> choices;
    for (const SeatClass& seat : kSeatClasses) {
        const int column = columnOf(seat.columnKey);
        if (column < 0 || column >= rowTexts.size())
            continue;
        const QString cell = rowTexts.at(column);
        if (cell.trimmed().isEmpty() || cell.trimmed() == QStringLiteral("--"))
            continue;
        choices.append({QString::fromUtf8(seat.name), cell, QString::fromLatin1(seat.code)});
    }
    return choices;
}

bool IsStandingClass(const QString& name) {
    return name == QStringLiteral("无座");
}

int PreselectedSeatChoice(const QList<SeatChoice>& choices) {
    int standing = -1;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (!SeatCellHasSeats(choices.at(i).cell))
            continue;
        if (!IsStandingClass(choices.at(i).name))
            return int(i);
        standing = int(i);
    }
    return standing;
}

bool SeatCellHasSeats(const QString& cell) {
    return SeatCellHasSeatsFor(cell, 1);
}

bool SeatCellHasSeatsFor(const QString& cell, int travellers) {
    const QString text = cell.trimmed();
    if (text == QStringLiteral("有"))
        return true;
    bool number = false;
    const qlonglong count = text.toLongLong(&number);
    return number && count > 0 && count >= travellers;
}

bool SeatCellShowsFewer(const QString& cell, int travellers) {
    bool number = false;
    const qlonglong count = cell.trimmed().toLongLong(&number);
    return number && count > 0 && count < travellers;
}

QString SeatClassCode(const QString& name) {
    for (const SeatClass& seat : kSeatClasses)
        if (name == QString::fromUtf8(seat.name))
            return QString::fromLatin1(seat.code);
    return QString();
}
