#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

struct BookingContext;
class LoginFlow;
class WebExchange;
class TrainQuery;
class TrainPanel;
class SeatClassChoice;
class OrderFlow;
class QSystemTrayIcon;
class QTimer;

// Asks the checked train's remaining tickets again and again, politely, and when the wanted
// class has seats calls the traveller and books up to the order captcha.
//
// While a step waits: a tick that meets any transfer (its own query included) sends nothing,
// counts nothing and waits again; an answer that arrives after the watch was stopped, or
// stopped and started again, is not read by it.
class SeatWatch : public QObject {
    Q_OBJECT
  public:
    SeatWatch(TrainPanel& panel, BookingContext& context, WebExchange& exchange, LoginFlow& login,
              TrainQuery& query, SeatClassChoice& seats, OrderFlow& order,
              QObject* parent = nullptr);

    void chkWatch_Click(bool checked);
    // Ends the watch and unticks the box; does nothing when no watch runs.
    void Stop();
    // The check mark moved: another train than the watched one ends the watch.
    void CheckedRowChanged(int row);

    bool isWatching() const { return m_watching; }
    // Between the answer that showed seats and the end of the order request it started.
    bool isBooking() const { return m_booking; }
    int queriesSent() const { return m_queries; }
    // The wait now armed before the next query, in ms; 0 when none is armed.
    int armedWaitMs() const;

    // Tests only: how long one second of the interval lasts, and the draw of each wait.
    void setSecondMsForTests(qint64 ms) { m_secondMs = ms; }
    void setDrawForTests(std::function<double()> draw) { m_draw = std::move(draw); }

  signals:
    // The wanted class showed seats in an answer to the watch; the window books next.
    void seatsFound(const QString& trainCode, const QString& className);
    // The text of status panel 3.
    void watchAlert(const QString& text);

  private:
    QCoro::Task<> tick();
    void armWait(qint64 ms);
    void armNextQuery(bool backOff);
    QCoro::Task<> onSeats(const QString& trainCode, const QString& className);
    void callTraveller(const QString& text);
    bool watchedRowStillShown() const;
    void showState(const QString& nextTime);

    TrainPanel& m_panel;
    BookingContext& m_context;
    WebExchange& m_exchange;
    LoginFlow& m_login;
    TrainQuery& m_query;
    SeatClassChoice& m_seats;
    OrderFlow& m_order;
    QTimer* m_timer = nullptr;
    QSystemTrayIcon* m_tray = nullptr;

    bool m_watching = false;
    bool m_querying = false;
    bool m_booking = false;
    quint64 m_generation = 0;
    int m_row = 0; // 1-based row watched
    QString m_trainCode, m_trainNo;
    int m_queries = 0;
    int m_baseSeconds = 0;
    QElapsedTimer m_lastSent; // the last watch query, across watches
    qint64 m_secondMs = 1000;
    std::function<double()> m_draw;
};
