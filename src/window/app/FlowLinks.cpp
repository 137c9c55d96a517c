#include "window/app/FlowLinks.h"

#include "base/query/TrainListModel.h"
#include "window/login/LoginPanel.h"
#include "window/order/PassengerPanel.h"
#include "window/query/RouteSelection.h"
#include "window/query/TrainPanel.h"

#include <algorithm>

bool FlowLinks::routeReady() {
    return parts.route->RouteReady();
}

RouteChoice FlowLinks::route() const {
    return parts.route->route();
}

Passenger FlowLinks::passenger() const {
    return parts.loginPanel->passenger();
}

bool FlowLinks::accountReady() const {
    return parts.login->accountReady();
}

std::optional<DescribedTrain> FlowLinks::describedTrain() const {
    const std::optional<BookingContext> c = parts.query->DescribedTrain();
    if (!c)
        return std::nullopt;
    DescribedTrain t;
    t.key = {c->TrainDate, QString(), QString(), c->TrainNO, c->StationTrainCode};
    t.StationTrainCode = c->StationTrainCode;
    t.LiShi = c->LiShi;
    t.Train_Start_Time = c->Train_Start_Time;
    t.TrainNO4 = c->TrainNO4;
    t.From_Station_TeleCode = c->From_Station_TeleCode;
    t.To_Station_TeleCode = c->To_Station_TeleCode;
    t.Arrive_Time = c->Arrive_Time;
    t.From_Station_TeleCodeName = c->From_Station_TeleCodeName;
    t.To_Station_TeleCodeName = c->To_Station_TeleCodeName;
    t.From_Station_NO = c->From_Station_NO;
    t.To_Station_NO = c->To_Station_NO;
    t.ypInfoDetail = c->ypInfoDetail;
    t.mmStr = c->mmStr;
    t.LocationCode = c->LocationCode;
    t.asker = {c->PassEngerName, c->PassEngerCardNO, c->MobileNO};
    return t;
}

SeatChoice FlowLinks::chosenClass() const {
    return parts.trains->chosenClass();
}

void FlowLinks::focusClass() {
    parts.trainPanel->focusSeatBox();
}

QList<Traveller> FlowLinks::travellers() const {
    return parts.passengers->ticked();
}

void FlowLinks::querySeatsAgain() {
    parts.query->QueryCheckedTrain();
}

QCoro::Task<LoginFlow::KeepAliveOutcome> FlowLinks::keepAlive() {
    return parts.login->KeepAlive();
}

QCoro::Task<LeftTicketOutcome> FlowLinks::queryCheckedTrain() {
    return parts.query->QueryCheckedTrain(false);
}

int FlowLinks::travellerCount() const {
    return std::max<int>(1, int(travellers().size()));
}

QCoro::Task<bool> FlowLinks::requestOrder() {
    return parts.order->RequestOrder();
}

QCoro::Task<> FlowLinks::prepareOrderCaptcha() {
    return parts.order->PrepareCaptchaForTyping();
}

const ServiceClock* FlowLinks::serviceClock() const {
    return parts.clock;
}
