#pragma once

#include <QString>

// The run-wide record of values that later requests send back. Field names follow the
// labels of the parameter view.
struct BookingContext {
    QString StationTrainCode;
    QString TrainNO;
    QString TrainNO4;
    QString TrainDate;
    QString LiShi;
    QString Train_Start_Time;
    QString Arrive_Time;
    QString From_Station_TeleCode;
    QString From_Station_TeleCodeName;
    QString From_Station_NO;
    QString To_Station_TeleCode;
    QString To_Station_TeleCodeName;
    QString To_Station_NO;
    QString ypInfoDetail;
    QString mmStr;
    QString LocationCode;
    QString Train_Class_Arr;
    QString PassEngerName;
    QString PassEngerCardNO;
    int PassEngerCardType = 0;
    QString SeatTypeCode; // the class booked, copied from 席别 when 预定 is clicked
    QString MobileNO;
    QString LeftTicketStr;
    QString Token;
    QString OrderID;
};

// Values that live next to the booking context for the whole run.
struct RunState {
    QString StationFilePath;
};
