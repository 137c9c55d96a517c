#pragma once

#include <QString>

// The kinds of train the list can be narrowed to, by the first letter of the train's code.
enum class TrainKind { GC, D, Z, T, K, Other };
inline constexpr int kTrainKindCount = 6;

// G and C: 高铁·城际; D: 动车; Z: 直达; T: 特快; K: 快速; anything else: 其他.
TrainKind TrainKindOf(const QString& trainCode);
// "已隐藏 3 个车次"; empty when none is hidden.
QString HiddenTrainsText(int hidden);
