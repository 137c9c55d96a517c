#pragma once

#include "window/login/LoginFlow.h"
#include "window/order/OrderFlow.h"
#include "window/query/TrainQuery.h"
#include "window/watch/SeatWatch.h"

class LoginPanel;
class PassengerPanel;
class RouteSelection;
class ServiceClock;
class TrainListModel;
class TrainPanel;

// What each flow asks of the others, answered from the window's panels and flows: the one place
// that knows them all, so that no flow holds another.
class FlowLinks : public QuerySteps, public OrderSteps, public WatchSteps {
  public:
    struct Parts {
        RouteSelection* route = nullptr;
        LoginPanel* loginPanel = nullptr;
        LoginFlow* login = nullptr;
        TrainPanel* trainPanel = nullptr;
        TrainListModel* trains = nullptr;
        PassengerPanel* passengers = nullptr;
        const ServiceClock* clock = nullptr;
        TrainQuery* query = nullptr; // set once made
        OrderFlow* order = nullptr;  // set once made
    };
    Parts parts;

    // Both query and order.
    bool routeReady() override;
    RouteChoice route() const override;
    RouteChoice routeOf(const TrainKey& key) const override;
    Passenger passenger() const override;

    bool accountReady() const override;
    std::optional<DescribedTrain> describedTrain() const override;
    SeatChoice chosenClass() const override;
    void focusClass() override;
    QList<Traveller> travellers() const override;
    void querySeatsAgain() override;

    QCoro::Task<KeepAliveOutcome> keepAlive() override;
    TrainKey keyOfRow(int row) const override;
    int rowOfKey(const TrainKey& key) const override;
    QList<TrainKey> shownTrains() const override;
    QCoro::Task<LeftTicketOutcome> askSeats(TrainKey key) override;
    bool showFound(const DescribedTrain& train) override;
    int travellerCount() const override;
    QCoro::Task<bool> requestOrder() override;
    QCoro::Task<bool> requestOrderOf(DescribedTrain train, SeatChoice seat) override;
    QCoro::Task<> prepareOrderCaptcha() override;
    const ServiceClock* serviceClock() const override;
};
