#include "base/booking/BookingRecord.h"

void RecordRoute(BookingContext& record, const RouteChoice& route) {
    record.TrainDate = route.date;
    record.From_Station_TeleCodeName = route.fromName;
    record.From_Station_TeleCode = route.fromCode;
    record.To_Station_TeleCodeName = route.toName;
    record.To_Station_TeleCode = route.toCode;
}

void RecordTrain(BookingContext& record, const DescribedTrain& train) {
    record.StationTrainCode = train.StationTrainCode;
    record.TrainNO = train.key.trainNo;
    record.TrainNO4 = train.TrainNO4;
    record.TrainDate = train.key.date;
    record.LiShi = train.LiShi;
    record.Train_Start_Time = train.Train_Start_Time;
    record.Arrive_Time = train.Arrive_Time;
    record.From_Station_TeleCode = train.From_Station_TeleCode;
    record.From_Station_TeleCodeName = train.From_Station_TeleCodeName;
    record.From_Station_NO = train.From_Station_NO;
    record.To_Station_TeleCode = train.To_Station_TeleCode;
    record.To_Station_TeleCodeName = train.To_Station_TeleCodeName;
    record.To_Station_NO = train.To_Station_NO;
    record.ypInfoDetail = train.ypInfoDetail;
    record.mmStr = train.mmStr;
    record.LocationCode = train.LocationCode;
    record.PassEngerName = train.asker.name;
    record.PassEngerCardNO = train.asker.cardNo;
    record.MobileNO = train.asker.mobile;
}

void RecordDraft(BookingContext& record, const OrderDraft& draft) {
    record.SeatTypeCode = draft.seatCode;
    record.Token = draft.token;
    record.LeftTicketStr = draft.leftTicket;
    // A new order draft is a new booking: an earlier one's number is not its own.
    record.OrderID.clear();
}

void RecordOrderNumber(BookingContext& record, const QString& number) {
    record.OrderID = number;
}
