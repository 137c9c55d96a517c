#include "window/app/FlowLinks.h"

#include "base/query/TrainListModel.h"
#include "window/login/LoginPanel.h"
#include "window/order/PassengerPanel.h"
#include "window/query/RouteSelection.h"
#include "window/query/TrainPanel.h"

#include <QComboBox>

#include <algorithm>
#include <utility>

bool FlowLinks::routeReady() {
    return parts.route->RouteReady();
}

RouteChoice FlowLinks::route() const {
    return parts.route->route();
}

RouteChoice FlowLinks::routeOf(const TrainKey& key) const {
    RouteChoice route = this->route();
    const auto nameOf = [](QComboBox* names, QComboBox* codes, const QString& code) {
        const int at = codes->findText(code, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return at < 0 ? QString() : names->itemText(at);
    };
    TrainPanel& panel = *parts.trainPanel;
    if (route.fromCode != key.fromCode) {
        route.fromCode = key.fromCode;
        route.fromName = nameOf(panel.fromBox(), panel.fromCodeBox(), key.fromCode);
    }
    if (route.toCode != key.toCode) {
        route.toCode = key.toCode;
        route.toName = nameOf(panel.toBox(), panel.toCodeBox(), key.toCode);
    }
    route.date = key.date;
    return route;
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

int FlowLinks::rowOfKey(const TrainKey& key) const {
    return parts.query->RowOfKey(key);
}

QList<TrainKey> FlowLinks::shownTrains() const {
    QList<TrainKey> keys;
    for (int row = 1; row <= parts.trains->trainCount(); ++row) {
        if (parts.trainPanel->rowShown(row))
            keys << parts.query->KeyOfRow(row);
    }
    return keys;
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

QCoro::Task<bool> FlowLinks::requestOrderOf(DescribedTrain train, SeatChoice seat) {
    return parts.order->RequestOrderOf(std::move(train), std::move(seat));
}

QCoro::Task<> FlowLinks::prepareOrderCaptcha() {
    return parts.order->PrepareCaptchaForTyping();
}

const ServiceClock* FlowLinks::serviceClock() const {
    return parts.clock;
}
