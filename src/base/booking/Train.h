#pragma once

#include "base/booking/Passenger.h"

#include <QString>

// Which train a remaining-ticket query asks: the route's date and station codes, the train's
// number (the list's hidden key) and its code as the list shows it ("G6011").
struct TrainKey {
    QString date; // yyyy-MM-dd
    QString fromCode, toCode;
    QString trainNo;
    QString trainCode;
    bool operator==(const TrainKey&) const = default;
};

// A train as a remaining-ticket answer described it: the key it was asked by, the fourteen
// fields of its booking string (named as the parameter view names them), and the passenger the
// query went out for.
struct DescribedTrain {
    TrainKey key;
    QString StationTrainCode;
    QString LiShi;
    QString Train_Start_Time;
    QString TrainNO4;
    QString From_Station_TeleCode;
    QString To_Station_TeleCode;
    QString Arrive_Time;
    QString From_Station_TeleCodeName;
    QString To_Station_TeleCodeName;
    QString From_Station_NO;
    QString To_Station_NO;
    QString ypInfoDetail;
    QString mmStr;
    QString LocationCode;
    Passenger asker;
};
