#pragma once

#include "base/rehearsal/Rehearsal.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>

class LocalStandIn;
class LoginFlow;
class QLabel;
class QPushButton;
class QWidget;
class SeatWatch;
class ServiceClock;
class TrainListModel;
class WatchSteps;
class WebExchange;

// 演练开售 as the window runs it: the program's own stand-in started again for the plan, the
// window marked as rehearsing, the watch's start time set to the sale second, and at the end
// what happened and when; then the ordinary stand-in again. Offered only while the window talks
// to the program's own stand-in.
class Rehearsal : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window = nullptr;
        LocalStandIn* standIn = nullptr; // null: not offered
        WebExchange* exchange = nullptr;
        LoginFlow* login = nullptr;
        SeatWatch* watch = nullptr;
        TrainListModel* trains = nullptr;
        WatchSteps* steps = nullptr;
        ServiceClock* clock = nullptr;
        QPushButton* button = nullptr; // cmdRehearsal
        QLabel* label = nullptr;       // lblRehearsal
        // What would be cut short by starting again (a watch, a wait for a retry, an order).
        std::function<QString()> underWay;
    };
    explicit Rehearsal(const Parts& parts, QObject* parent = nullptr);

    bool isRehearsing() const { return m_rehearsing; }
    const RehearsalTimeline& timeline() const { return m_timeline; }

    // 演练开售… or 结束演练.
    QCoro::Task<> cmdRehearsal_Click();
    // The window has the order the rehearsal booked.
    void orderTaken();

  private:
    QCoro::Task<> begin();
    QCoro::Task<> end();
    QList<RehearsalTrain> watchedTrains() const;
    // Another stand-in answers: the sign-in and the clock it showed are gone.
    void serviceChanged();
    void showTimeline();
    QString saleText() const;

    Parts m_parts;
    QStringList m_ordinary; // the ordinary stand-in's options
    QString m_title;        // the window's title outside a rehearsal
    bool m_rehearsing = false;
    bool m_switching = false;
    RehearsalPlan m_plan;
    RehearsalTimeline m_timeline;
    // The start time the traveller had, given back at the end.
    bool m_startTicked = false;
    QDateTime m_start;
};
