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
    return parts.query->DescribedTrain();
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

QCoro::Task<KeepAliveOutcome> FlowLinks::keepAlive() {
    return parts.login->KeepAlive();
}

TrainKey FlowLinks::keyOfRow(int row) const {
    return parts.query->KeyOfRow(row);
}

QCoro::Task<LeftTicketOutcome> FlowLinks::askSeats(TrainKey key) {
    return parts.query->AskTrain(key, false);
}

bool FlowLinks::showFound(const DescribedTrain& train) {
    return parts.query->ShowFound(train);
}

int FlowLinks::travellerCount() const {
    return std::max<int>(1, int(travellers().size()));
}

QCoro::Task<bool> FlowLinks::requestOrder() {
    return parts.order->RequestOrder(OrderFlow::Opener::Watch);
}

QCoro::Task<> FlowLinks::prepareOrderCaptcha() {
    return parts.order->PrepareCaptchaForTyping();
}

const ServiceClock* FlowLinks::serviceClock() const {
    return parts.clock;
}
