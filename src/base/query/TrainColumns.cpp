#include "base/query/TrainColumns.h"

const TrainColumn kTrainColumns[column::Count] = {
    {"ID", "ID"},
    {"StartStationName", "发站"},
    {"EndStationName", "到站"},
    {"StartTime", "始发"},
    {"EndTime", "到达"},
    {"TrainCode", "车次"},
    {"TrainNO", "车次代码"},
    {"LiShi", "历时"},
    {"SWZ", "商务座"},
    {"TDZ", "特等座"},
    {"1DZ", "一等座"},
    {"2DZ", "二等座"},
    {"GJRW", "高级软卧"},
    {"RW", "软卧"},
    {"YW", "硬卧"},
    {"RZ", "软座"},
    {"YZ", "硬座"},
    {"WZ", "无座"},
    {"QT", "其它"},
};

QStringList SeatCellsRow(const QStringList& cells) {
    QStringList row(column::Count);
    for (qsizetype i = 0; i < cells.size() && column::FirstCell + i < column::Count; ++i)
        row[column::FirstCell + i] = cells.at(i);
    return row;
}
