#pragma once

#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/login/KeepAlive.h"
#include "base/query/SeatClass.h"
#include "base/steps/AskSeats.h"
#include "base/watch/SeatWatcher.h"
#include "base/watch/WatchRules.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class TrainPanel;
class TrainListModel;
class ServiceClock;
class WebExchange;
class Alert;
class QTimer;

// What the watch asks of the other flows.
class WatchSteps {
  public:
    virtual ~WatchSteps() = default;
    virtual bool accountReady() const = 0;
    virtual QCoro::Task<KeepAliveOutcome> keepAlive() = 0;
    // The key of a row of the list shown: the route the boxes show and the row's train.
    virtual TrainKey keyOfRow(int row) const = 0;
    // The row of the list showing the key's train on the key's route and date; 0 for none.
    virtual int rowOfKey(const TrainKey& key) const = 0;
    // The keys of the rows the list shows now (not those its train kinds hide), in order.
    virtual QList<TrainKey> shownTrains() const = 0;
    // The remaining tickets of the train the key names, asked once; the row showing the train
    // shows what the answer read.
    virtual QCoro::Task<LeftTicketOutcome> askSeats(TrainKey key) = 0;
    // The train that showed seats becomes the checked row, described as its answer described
    // it; false when the list no longer shows it.
    virtual bool showFound(const DescribedTrain& train) = 0;
    // How many travel if 预定 were clicked now (at least one).
    virtual int travellerCount() const = 0;
    // 预定 of the checked train; true when the order panel opened.
    virtual QCoro::Task<bool> requestOrder() = 0;
    // 预定 of a train the list does not show, as its answer described it, in `seat`.
    virtual QCoro::Task<bool> requestOrderOf(DescribedTrain train, SeatChoice seat) = 0;
    // A fresh order captcha, and the cursor in its box.
    virtual QCoro::Task<> prepareOrderCaptcha() = 0;
    // The service's clock, for the start time; null: our own clock counts.
    virtual const ServiceClock* serviceClock() const = 0;
};

// The seat watch as the window shows it: the plan of 监视列表, trains on dates each with its
// classes in order and the entries in order of preference, or else the checked row with the
// class of 席别, watched by a SeatWatcher by their keys; when a wanted class has seats the
// traveller is called and the train that showed them is booked up to the order captcha, on its
// own date whatever date the list shows. The list may show another row, route or date while the
// watch runs; the plan can be edited meanwhile. A train gone from a refreshed whole-day list of
// its own route and date leaves the plan alone; an entry whose day has passed is dropped.
class SeatWatch : public QObject, private WatcherSteps {
    Q_OBJECT
  public:
    SeatWatch(TrainPanel& panel, TrainListModel& trains, WebExchange& exchange, WatchSteps& steps,
              QObject* parent = nullptr);

    void chkWatch_Click(bool checked);
    // Ends the watch and unticks the box; does nothing when no watch runs.
    void Stop();
    // The same, and the label says why.
    void StopBecause(const QString& why);
    // The list was filled with the trains of `route` leaving within `range`: a watched train of
    // that route and date it lacks leaves the watch (only a whole-day list can tell).
    void TrainListFilled(const RouteChoice& route, const QString& range);
    // Whatever answer said the sign-in is gone: the watch stops at once, not at its next tick.
    void SessionLost();
    void cmdWatchAdd_Click();
    void cmdWatchRemove_Click();
    void cmdWatchAddAll_Click();
    void cmdWatchUp_Click();
    void cmdWatchDown_Click();
    void cmdAlertTest_Click();

    bool isWatching() const { return m_watcher->isWatching(); }
    // Before the start time.
    bool isWaitingForStart() const { return m_watcher->isWaitingForStart(); }
    // Between the answer that showed seats and the end of the order request it started.
    bool isBooking() const { return m_booking; }
    int queriesSent() const { return m_watcher->queriesSent(); }
    // The wait now armed before the next query, in ms; 0 when none is armed.
    int armedWaitMs() const { return m_watcher->armedWaitMs(); }
    const QList<WatchEntry>& watchList() const { return m_list; }
    // The list an earlier run kept; only while no watch runs.
    void RestoreWatchList(const QList<WatchEntry>& list);
    // The alert repeats until the window is active again.
    bool isAlerting() const;
    Alert& alert() const { return *m_alert; }

    // Tests only: the draw of each wait.
    void setDrawForTests(std::function<double()> draw) {
        m_watcher->setDrawForTests(std::move(draw));
    }

  signals:
    // A wanted class showed seats in an answer to the watch; the window books next.
    void seatsFound(const QString& trainCode, const QString& className);
    // The text of status panel 3.
    void watchAlert(const QString& text);
    // 监视列表 gained or lost a train or a class.
    void watchListChanged();

  private:
    // What the watcher asks, answered from the window.
    bool accountReady() const override;
    int travellerCount() const override;
    QCoro::Task<KeepAliveOutcome> keepAlive() override;
    QCoro::Task<LeftTicketOutcome> askSeats(TrainKey key) override;

    QCoro::Task<> onSeats(DescribedTrain train, QString className, QString cell);
    // The plan changed while the watch runs from it: the watch asks the new one.
    void planChanged();
    void moveCurrent(int by);
    // The entries whose day has passed leave the plan, the label saying so; false when none
    // did.
    bool dropPassed();
    // A word that stays in the label a little while, whatever the watch says meanwhile, and in
    // panel 3.
    void note(const QString& text, const QString& whole);
    // Said in panel 3 and called out.
    void call(const QString& text);
    // Stopped without the traveller's doing: said in the label and called out.
    void stopAndCall(const QString& why);
    // The call ten minutes before the start time, for a traveller not yet signed in.
    void armSaleCall();
    void showState(const QString& text, const QString& tip = QString());
    void listChanged();

    TrainPanel& m_panel;
    TrainListModel& m_trains;
    WatchSteps& m_steps;
    SeatWatcher* m_watcher = nullptr;
    Alert* m_alert = nullptr;
    QTimer* m_saleCall = nullptr;

    QList<WatchEntry> m_list; // 监视列表
    bool m_fromList = false;  // false: the checked row with the class of 席别
    int m_row = 0;            // 1-based: the checked row when the watch started
    bool m_booking = false;
    QString m_note, m_noteWhole;
    qint64 m_noteUntilMs = 0;
    QString m_lastState, m_lastTip;
};
