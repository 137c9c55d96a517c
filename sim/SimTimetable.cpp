/*
 * Two constant tables, one of trains and one of stations, answer every question asked here by a
 * linear scan from the top. Trains carry telegraph codes alone; the station table turns a code
 * into a name or a city, and the city search is built on that second step. Results are either
 * text, with an empty string for a miss, or pointers into the train table, with null for a miss.
 * Nothing is changed after start-up, so the functions can be called in any order. The booking
 * window stands apart from the tables and depends on the current date.
 */
#include "SimTimetable.h"

namespace zsim::detail {

namespace {

// clang-format off
const QList<Train> kTrains = {
    {"G651", "240000G65103", "BXP", "ZAF", "07:00", "09:38", "02:38", "01", "04", false,
     "9*****0003M*****0150O*****01501*****3000",
     "32DDB63129E18DE6FC242242A49BFA0B6616C979B711DA2B9D9993C4", "P2"},
    {"G71", "2400000G7110", "BXP", "ZAF", "07:52", "10:14", "02:22", "01", "03", false,
     "9*****0000M*****0012O*****0150",
     "sOmIRt1gqEB4ABh+DzepdG38hDozrTqlBez58ADd2puOdUUGJeAnsNE=", "P2"},
    {"G507", "240000G50717", "BXP", "ZAF", "09:15", "11:49", "02:34", "01", "05", false,
     "9*****0005M*****0150O*****01501*****3000",
     "6031A5B90D403B822F38750808968FC11545FE41A3C7E54F4D6BAB6E", "P3"},
    {"G89", "2400000G8924", "BXP", "ZAF", "14:05", "16:33", "02:28", "01", "03", false,
     "P*****0002M*****0007O*****0156",
     "13F01D6DF48448DB64BF269D1FCB5B655AA3EB7C4132A66046A2315B", "P2"},
    {"Z161", "240000Z16131", "BXP", "ZAF", "20:30", "01:56", "05:26", "01", "06", false,
     "4*****00093*****01501*****01501*****3150",
     "wJn916XV0jEP+0jNql9irjxuQJdrMSPX4SB9T4AmteVx6TGANF6epvs=", "P1"},
    {"K599", "240000K59938", "BXP", "ZAF", "21:10", "04:58", "07:48", "01", "09", false,
     "4*****00003*****00231*****01501*****3150",
     "506BD1B0AE3AA051DD0E435AFB13E2C61386E9EEFFAC73426D984150", "P1"},
    {"G6011", "6c000G601108", "CWQ", "IOQ", "07:00", "10:20", "03:20", "01", "07", true,
     "P*****0000M*****0000O*****00041*****3150",
     "53AB2C3CB358F1577EF7C344610A76069129CD5F649B784F5AF2F0C8", "Q6"},
    {"G1001", "6i000G100102", "CWQ", "IOQ", "07:40", "11:02", "03:22", "01", "06", true,
     "9*****0002M*****0150O*****01501*****3150",
     "XNh+Aj7QT9u2xAqbAxXTOcOtLlJof62b3Sn5zyJvBTJnXiw2rhR+GyA=", "Q6"},
    {"G6113", "6c000G611359", "CWQ", "IOQ", "09:05", "12:17", "03:12", "01", "05", true,
     "M*****0018O*****01501*****3150",
     "4FFAE578FB1B3082444D635E4389DF8C50D65FB6E3102CD9BE37E0E4", "Q7"},
    {"D927", "650000D92766", "CWQ", "IOQ", "22:18", "06:40", "08:22", "03", "09", true,
     "O*****01504*****00001*****3150",
     "FD5C1AF67D2D618E51A9C89AA6C1906EFBB30AA00C07E40F4E362469", "Q6"},
    {"G1", "24000000G173", "VNP", "AOH", "09:00", "13:28", "04:28", "01", "05", true,
     "9*****0008M*****0150O*****01501*****3150",
     "SLbQk4Uz+QkBbfDLZN8Bexx3ubU+7+lmSiwnaiWi6fCp37Fb5FpfMSg=", "P4"},
    {"G101", "240000G10180", "VNP", "AOH", "06:43", "12:40", "05:57", "01", "12", true,
     "9*****0000M*****0150O*****01501*****3150",
     "46128B4BA4F0A565EBAA820D752762348D9BD48A7306AC534BA0AF05", "P4"},
    {"G143", "240000G14387", "VNP", "AOH", "14:50", "20:55", "06:05", "01", "11", true,
     "9*****0004M*****0021O*****01501*****3000",
     "094589D5B28E6CAA77B015562CA0827ED68D24B83D783EE4E3B23EB4", "P3"},
    {"D313", "240000D31394", "VNP", "AOH", "19:34", "07:20", "11:46", "01", "08", true,
     "4*****01501*****3150",
     "ELQcoFtNDTfoXXXNEFFtZUk+DcBUuf4HLKgX9Djs92T1A8y8PVKvblY=", "P2"},
    {"G7501", "5l000G750101", "AOH", "HGH", "07:00", "07:59", "00:59", "01", "03", true,
     "9*****0001M*****0150O*****01501*****3150",
     "363239BD2A5934E5833EB3D940ECD9FAC50B4A9CBC435B9F45DBE727", "H2"},
    {"G7301", "5l000G730108", "AOH", "HGH", "08:10", "09:02", "00:52", "01", "02", true,
     "M*****0009O*****01501*****3150",
     "44B5E9B9028FB8567A91609AF1EBC5D12373A8C6684876ACC6014A8F", "H6"},
    {"D3125", "5l000D312515", "AOH", "HGH", "10:25", "11:33", "01:08", "04", "06", false,
     "M*****0150O*****01501*****3150",
     "XzUSME0bDrV+Wvf1QXAv77a9jw8sGsS2AS3ujwZGHGL1A8y8PVKvblY=", "H3"},
    {"K1511", "5l000K151122", "AOH", "HGH", "13:02", "15:01", "01:59", "01", "04", false,
     "4*****00003*****00001*****01501*****3150",
     "A7E1439C2C86A9434C40AAE930C6A1EA498B176867DFA25D58C576C7", "H1"},
    {"G1105", "4e000G110529", "WHN", "IZQ", "08:05", "12:17", "04:12", "01", "08", true,
     "9*****0002M*****0150O*****01501*****3000",
     "951E58C439538AFAFC2B3E3B8FA7DAE9AECEFEEA927155ADC08D3649", "Q9"},
    {"T179", "4e0000T17936", "WHN", "IZQ", "18:25", "06:51", "12:26", "05", "11", false,
     "6*****00024*****00083*****01501*****01501*****3150",
     "seqV4oXMD397uW+9gMaGqBijVbiViPPr09RskQFMDGxjKYD9pv0zhZ8=", "Q1"},
    {"G2001", "39000G200143", "ZAF", "EAY", "08:33", "10:44", "02:11", "01", "04", true,
     "9*****0003M*****0150O*****01501*****3000",
     "1CD43D7892AA8BECA22C19D553F4A45667793443F25AD612F9C4859B", "F3"},
    {"D7003", "0p000D700350", "TJP", "VNP", "09:12", "09:45", "00:33", "01", "02", true,
     "M*****0150O*****01501*****3150",
     "E922E0C28F88C2D70C10B32486041980AF79EFBA8144CBFCF636FEFC", "P5"},
    // Sleepers of every kind, and a soft-seat train: every class the service sells runs somewhere.
    {"Z35", "24000000Z350", "BXP", "ZZF", "21:40", "03:15", "05:35", "01", "05", false,
     "6*****00044*****00163*****0150",
     "4D20BEA5B0D674EDB25424CD8DBCC1394B69C214BF9850EDA2508265", "P1"},
    {"K8355", "5l000K835501", "SNH", "HZH", "08:16", "10:31", "02:15", "01", "05", false,
     "2*****00361*****01501*****3150",
     "E3D0251990A7424C06A0795E9A6BB0CA489033BBFC712D98B7423969", "H1"},
    // From the city's other stations: a list between two cities shows them beside the trains
    // of the stations chosen.
    {"T109", "240000T10912", "BJP", "SHH", "19:58", "10:48", "14:50", "01", "09", true,
     "6*****00024*****00063*****01501*****01501*****3150",
     "8C41D2E0F7B95A63D0A17E5C2B94F6018E3D7A52C1B06F94E8A2D371", "P7"},
    {"D321", "240000D32105", "BJP", "SNH", "21:23", "09:14", "11:51", "01", "07", false,
     "4*****01501*****3150",
     "Q2ZhbmRsZS1zaW0tRDMyMS1jaGVjay10ZXh0LW5vdC1yZWFsLTE+Pz8=", "P1"},
    {"G7013", "55000G701357", "NKH", "AOH", "10:00", "11:38", "01:38", "01", "05", true,
     "P*****0000M*****0150O*****01501*****3150",
     "MGhRZKI+DjjumRRezHyaqUEaSTd0wagz3ufmR8jbl5X1A8y8PVKvblY=", "H4"},
};
// clang-format on

struct Station {
    // Codes are plain ASCII and are compared through QLatin1String, while the name and the city
    // hold UTF-8 and must go through QString::fromUtf8.
    const char* code;
    // The full station name, which may be longer than the city: BXP is 北京西 in the city 北京.
    const char* name;
    // Stations with the same text here count as one city. BJP, BXP, VNP and VAP all say 北京, so a
    // search from one of them finds the trains of all four.
    const char* city;
};

// Names and codes as the station file spells them.
const Station kStations[] = {
    {"BJP", "北京", "北京"},   {"BXP", "北京西", "北京"}, {"VNP", "北京南", "北京"},
    {"VAP", "北京北", "北京"}, {"ZAF", "郑州东", "郑州"}, {"ZZF", "郑州", "郑州"},
    {"WHN", "武汉", "武汉"},   {"CWQ", "长沙南", "长沙"}, {"CSQ", "长沙", "长沙"},
    {"IZQ", "广州南", "广州"}, {"GZQ", "广州", "广州"},   {"IOQ", "深圳北", "深圳"},
    {"SZQ", "深圳", "深圳"},   {"SHH", "上海", "上海"},   {"AOH", "上海虹桥", "上海"},
    {"SNH", "上海南", "上海"}, {"NKH", "南京南", "南京"}, {"NJH", "南京", "南京"},
    {"HGH", "杭州东", "杭州"}, {"HZH", "杭州", "杭州"},   {"TJP", "天津", "天津"},
    {"TXP", "天津西", "天津"}, {"EAY", "西安北", "西安"}, {"XAY", "西安", "西安"},
};

} // namespace

// The list is const and lives until the program ends, so this reference, and the pointers the
// searches below hand out, stay valid for the whole run.
const QList<Train>& timetable() {
    return kTrains;
}

// The whole code must match, capitals included: "BXP" gives 北京西, "bxp" gives an empty string.
QString stationName(const QString& code) {
    for (const Station& s : kStations) {
        if (code == QLatin1String(s.code))
            return QString::fromUtf8(s.name);
    }
    // A miss is a null QString, which callers can test with isEmpty().
    return {};
}

// Compares full names, so "北京" is accepted because BJP bears exactly that name, while a part of a
// name or an empty string is refused.
bool isStationName(const QString& name) {
    for (const Station& s : kStations) {
        if (name == QString::fromUtf8(s.name))
            return true;
    }
    return false;
}

// Searches by the 12-character code, such as 240000G65103, and not by the running number;
// findTrainByCode does that. The pointer refers to the table's own entry, so the caller must not
// delete it and must check it for null.
const Train* findTrain(const QString& trainNo) {
    for (const Train& t : kTrains) {
        if (trainNo == QLatin1String(t.no))
            return &t;
    }
    return nullptr;
}

// The whole running number is compared, so "G1" finds G1 and never G101 or G1001. Running numbers
// have to stay unique in the table, since the first match wins.
const Train* findTrainByCode(const QString& trainCode) {
    for (const Train& t : kTrains) {
        if (trainCode == QLatin1String(t.code))
            return &t;
    }
    return nullptr;
}

// Groups stations for trainsBetweenCities: "SHH", "AOH" and "SNH" all give 上海. A station used by a
// train needs an entry in kStations, or its city is empty and no city search finds that train.
QString cityOf(const QString& code) {
    for (const Station& s : kStations) {
        if (code == QLatin1String(s.code))
            return QString::fromUtf8(s.city);
    }
    return {};
}

// The two stations are widened to their cities first. From BXP to ZAF becomes 北京 to 郑州, which
// yields the six trains between those two stations and also Z35, which ends at ZZF. Direction
// counts: D7003 runs from TJP to VNP and is not found from VNP to TJP.
QList<const Train*> trainsBetweenCities(const QString& from, const QString& to) {
    const QString fromCity = cityOf(from);
    const QString toCity = cityOf(to);
    QList<const Train*> out;
    // An unknown code has an empty city. Without this test it would compare equal to the empty
    // city of a train whose station is missing from kStations.
    if (fromCity.isEmpty() || toCity.isEmpty())
        return out;
    // Matches keep the order of the table; they are not sorted by departure.
    for (const Train& t : kTrains) {
        if (cityOf(QLatin1String(t.from)) == fromCity && cityOf(QLatin1String(t.to)) == toCity)
            out.append(&t);
    }
    // The list is the caller's own, but its pointers refer to the table's entries.
    return out;
}

// Both ends are included, which makes 60 days: if today is 1 March, the last day accepted is 29
// April. Today is the machine's local date, read anew on each call, so the window moves on at
// midnight.
bool dateOnSale(const QDate& date) {
    const QDate today = QDate::currentDate();
    return date.isValid() && date >= today && date <= today.addDays(59);
}

} // namespace zsim::detail
