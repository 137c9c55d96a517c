#pragma once

#include <QStringList>

// The columns of the train list: key, caption, and the numbers the code reads them by.
struct TrainColumn {
    const char* key;
    const char* caption;
};
extern const TrainColumn kTrainColumns[19];

namespace column {
inline constexpr int TrainCode = 5;
inline constexpr int TrainNo = 6;
// 历时, then the seat classes: the cells a remaining-ticket answer fills, in order.
inline constexpr int FirstCell = 7;
inline constexpr int Count = 19;
} // namespace column

// A row as the list would show it with only the cells a remaining-ticket answer fills (from 历时
// on), so that the answer's classes can be read without the list.
QStringList SeatCellsRow(const QStringList& cells);
