#include "base/core/ParameterView.h"

#include <QStringList>

QString ParameterViewText(const BookingContext& c) {
    const QStringList lines = {
        QStringLiteral("StationTrainCode=") + c.StationTrainCode,
        QStringLiteral("LiShi=") + c.LiShi,
        QStringLiteral("Train_Start_Time=") + c.Train_Start_Time,
        QStringLiteral("TrainNO4=") + c.TrainNO4,
        QStringLiteral("From_Station_TeleCode=") + c.From_Station_TeleCode,
        QStringLiteral("From_Station_TeleCodeName=") + c.From_Station_TeleCodeName,
        QStringLiteral("From_Station_NO=") + c.From_Station_NO,
        QStringLiteral("To_Station_TeleCode=") + c.To_Station_TeleCode,
        QStringLiteral("To_Station_TeleCodeName=") + c.To_Station_TeleCodeName,
        QStringLiteral("To_Station_NO=") + c.To_Station_NO,
        QStringLiteral("Arrive_Time=") + c.Arrive_Time,
        QStringLiteral("ypInfoDetail=") + c.ypInfoDetail,
        QStringLiteral("mmStr=") + c.mmStr,
        QStringLiteral("LocationCode=") + c.LocationCode,
        QStringLiteral("PassEngerCardNO=") + c.PassEngerCardNO,
        QStringLiteral("PassEngerCardType=") + QString::number(c.PassEngerCardType),
        QStringLiteral("SeatTypeCode=") + c.SeatTypeCode,
        QStringLiteral("PassEngerName=") + c.PassEngerName,
        QStringLiteral("LeftTicketStr=") + c.LeftTicketStr,
        QStringLiteral("MobileNO=") + c.MobileNO,
        QStringLiteral("OrderID=") + c.OrderID,
        QStringLiteral("StationTrainCode=") + c.StationTrainCode,
        QStringLiteral("Token=") + c.Token,
        QStringLiteral("Train_Class_Arr=") + c.Train_Class_Arr,
        QStringLiteral("Train_Start_Time=") + c.Train_Start_Time,
        QStringLiteral("TrainDate=") + c.TrainDate,
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString ParameterViewTail(const BookingContext& c) {
    return QStringLiteral("\r\nTrainNO=") + c.TrainNO + QStringLiteral("\r\nTrainNO4=") +
           c.TrainNO4;
}
