#pragma once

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
