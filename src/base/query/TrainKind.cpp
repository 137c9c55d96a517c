#include "base/query/TrainKind.h"

TrainKind TrainKindOf(const QString& trainCode) {
    const QChar first = trainCode.isEmpty() ? QChar() : trainCode.at(0).toUpper();
    switch (first.unicode()) {
    case 'G':
    case 'C':
        return TrainKind::GC;
    case 'D':
        return TrainKind::D;
    case 'Z':
        return TrainKind::Z;
    case 'T':
        return TrainKind::T;
    case 'K':
        return TrainKind::K;
    default:
        return TrainKind::Other;
    }
}

QString HiddenTrainsText(int hidden) {
    return hidden > 0 ? QStringLiteral("已隐藏 %1 个车次").arg(hidden) : QString();
}
