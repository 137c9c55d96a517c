#include "watch/SeatWatch.h"

#include "core/BookingContext.h"
#include "core/Notice.h"
#include "core/RunningStep.h"
#include "login/LoginFlow.h"
#include "login/LoginParsers.h"
#include "net/WebExchange.h"
#include "order/OrderFlow.h"
#include "order/SeatClass.h"
#include "order/SeatClassChoice.h"
#include "query/TrainColumns.h"
#include "query/TrainPanel.h"
#include "query/TrainQuery.h"
#include "watch/WatchRules.h"

#include <QApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <limits>

SeatWatch::SeatWatch(TrainPanel& panel, BookingContext& context, WebExchange& exchange,
                     LoginFlow& login, TrainQuery& query, SeatClassChoice& seats, OrderFlow& order,
                     QObject* parent)
    : QObject(parent), m_panel(panel), m_context(context), m_exchange(exchange), m_login(login),
      m_query(query), m_seats(seats), m_order(order) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrWatch"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the gap between two queries is a promise to the service.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SeatWatch::tick);
    connect(&m_panel, &TrainPanel::watchClicked, this, &SeatWatch::chkWatch_Click);
    m_draw = [] { return QRandomGenerator::global()->generateDouble(); };
}

int SeatWatch::armedWaitMs() const {
    return m_timer->isActive() ? m_timer->interval() : 0;
}

void SeatWatch::chkWatch_Click(bool checked) {
    if (!checked) {
        Stop();
        return;
    }
    QWidget* window = m_panel.window();
    if (m_watching)
        return;
    if (!m_login.AccountReady) {
        m_panel.setWatchTicked(false);
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    const int row = m_query.CheckedRow();
    if (row == 0) {
        m_panel.setWatchTicked(false);
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        return;
    }
    m_watching = true;
    ++m_generation;
    m_row = row;
    m_trainCode = m_panel.cellText(row, column::TrainCode);
    m_trainNo = m_panel.cellText(row, column::TrainNo);
    m_queries = 0;
    m_baseSeconds = m_panel.watchSeconds();
    // At once, unless the previous watch asked too recently.
    qint64 wait = 0;
    if (m_lastSent.isValid())
        wait = std::max<qint64>(0, WatchMinimumGapMs(m_panel.watchSeconds(), m_secondMs) -
                                       m_lastSent.elapsed());
    armWait(wait);
}

void SeatWatch::Stop() {
    m_panel.setWatchTicked(false);
    if (!m_watching)
        return;
    m_watching = false;
    ++m_generation;
    m_timer->stop();
    showState(QString());
}

void SeatWatch::CheckedRowChanged(int row) {
    if (m_watching && row != m_row)
        Stop();
}

void SeatWatch::armWait(qint64 ms) {
    m_timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    showState(QTime::currentTime().addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss")));
}

void SeatWatch::armNextQuery(bool backOff) {
    const int interval = m_panel.watchSeconds();
    m_baseSeconds = NextWatchBaseSeconds(m_baseSeconds, interval, backOff);
    const qint64 wait = std::max(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()),
                                 WatchMinimumGapMs(interval, m_secondMs));
    armWait(wait);
}

void SeatWatch::showState(const QString& nextTime) {
    m_panel.setWatchState(WatchStateText(m_queries, nextTime));
}

bool SeatWatch::watchedRowStillShown() const {
    return m_panel.checkedRow() == m_row &&
           m_panel.cellText(m_row, column::TrainCode) == m_trainCode &&
           m_panel.cellText(m_row, column::TrainNo) == m_trainNo;
}

QCoro::Task<> SeatWatch::tick() {
    const RunningStep step;
    if (!m_watching)
        co_return;
    if (!m_login.AccountReady || !watchedRowStillShown()) {
        Stop();
        co_return;
    }
    // Another transfer runs (the watch's own included): nothing is sent or changed; the next
    // tick tries again.
    if (m_exchange.isBusy() || m_querying) {
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        co_return;
    }
    const qint64 gap = WatchMinimumGapMs(m_panel.watchSeconds(), m_secondMs);
    if (m_lastSent.isValid() && m_lastSent.elapsed() < gap) {
        armWait(gap - m_lastSent.elapsed());
        co_return;
    }

    const quint64 generation = m_generation;
    QPointer<SeatWatch> alive(this);
    m_querying = true;
    // The exchange is free and the row checked: the query goes out now.
    m_lastSent.start();
    ++m_queries;
    const LeftTicketOutcome outcome = co_await m_query.QueryCheckedTrain();
    if (!alive)
        co_return;
    m_querying = false;
    if (!outcome.sent)
        --m_queries;

    // Stopped, or stopped and started again, while the answer was on its way.
    if (generation != m_generation || !m_watching)
        co_return;
    if (AnswerSaysSessionLost(outcome.answer)) {
        Stop();
        co_return;
    }
    if (!outcome.sent) {
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        co_return;
    }
    const bool backOff = !outcome.answered || AnswerSaysBusy(outcome.answer);
    // Only an answer that describes the watched train may book it.
    if (!backOff && outcome.filledRow == m_row && watchedRowStillShown() &&
        m_context.StationTrainCode == m_trainCode && m_context.TrainNO == m_trainNo) {
        // Seats for every ticked traveller, or none are booked.
        const int travellers = m_order.TravellerCount();
        bool seats = false;
        if (!m_seats.chosenName().isEmpty())
            seats = SeatCellHasSeatsFor(m_seats.chosenCell(), travellers);
        else
            seats = m_seats.chooseFirstWithSeats(travellers);
        if (seats) {
            co_await onSeats(m_trainCode, m_seats.chosenName());
            co_return;
        }
    }
    armNextQuery(backOff);
}

QCoro::Task<> SeatWatch::onSeats(const QString& trainCode, const QString& className) {
    const RunningStep step;
    Stop();
    const QString text = trainCode + QLatin1Char(' ') + className + QStringLiteral("有票！");
    emit watchAlert(text);
    callTraveller(text);
    emit seatsFound(trainCode, className);
    QPointer<SeatWatch> alive(this);
    m_booking = true;
    const bool opened = co_await m_order.RequestOrder();
    if (!alive)
        co_return;
    m_booking = false;
    if (opened)
        co_await m_order.PrepareCaptchaForTyping();
}

void SeatWatch::callTraveller(const QString& text) {
    QWidget* window = m_panel.window();
    QApplication::alert(window);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        QIcon icon = window->windowIcon();
        if (icon.isNull())
            icon = window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_tray->setIcon(icon);
        m_tray->setToolTip(window->windowTitle());
    }
    m_tray->show();
    m_tray->showMessage(window->windowTitle(), text, QSystemTrayIcon::Information, 15000);
}
