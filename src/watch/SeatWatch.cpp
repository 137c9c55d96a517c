#include "watch/SeatWatch.h"

#include "core/BookingContext.h"
#include "core/MainUi.h"
#include "core/Notice.h"
#include "login/CaptchaImages.h"
#include "login/LoginFlow.h"
#include "login/LoginParsers.h"
#include "net/WebExchange.h"
#include "order/OrderFlow.h"
#include "order/SeatClass.h"
#include "order/SeatClassChoice.h"
#include "query/TrainQuery.h"
#include "watch/WatchRules.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <limits>

SeatWatch::SeatWatch(MainUi& ui, BookingContext& context, WebExchange& exchange, LoginFlow& login,
                     CaptchaImages& captcha, TrainQuery& query, SeatClassChoice& seats,
                     OrderFlow& order, QObject* parent)
    : QObject(parent), m_ui(ui), m_context(context), m_exchange(exchange), m_login(login),
      m_captcha(captcha), m_query(query), m_seats(seats), m_order(order) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrWatch"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the gap between two queries is a promise to the service.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &SeatWatch::tick);
    connect(m_ui.chkWatch, &QCheckBox::clicked, this, &SeatWatch::chkWatch_Click);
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
    QWidget* window = m_ui.chkWatch->window();
    auto untick = [this] {
        const QSignalBlocker blocker(m_ui.chkWatch);
        m_ui.chkWatch->setChecked(false);
    };
    if (m_watching)
        return;
    if (!m_login.AccountReady) {
        untick();
        ShowNotice(window, QStringLiteral("~_~还未正常登陆暂时不能订票，请重新登陆哦！"));
        return;
    }
    QTreeWidget* list = m_ui.lstvCheCi;
    const int row = m_query.CheckedRow();
    if (row == 0) {
        untick();
        ShowNotice(window, QStringLiteral("请先选择车次！"));
        return;
    }
    m_watching = true;
    ++m_generation;
    m_row = row;
    m_trainCode = list->topLevelItem(row - 1)->text(5);
    m_trainNo = list->topLevelItem(row - 1)->text(6);
    m_queries = 0;
    m_baseSeconds = m_ui.spnWatchSeconds->value();
    // At once, unless the previous watch asked too recently.
    qint64 wait = 0;
    if (m_lastSent.isValid())
        wait = std::max<qint64>(0, WatchMinimumGapMs(m_ui.spnWatchSeconds->value(), m_secondMs) -
                                       m_lastSent.elapsed());
    armWait(wait);
}

void SeatWatch::Stop() {
    {
        const QSignalBlocker blocker(m_ui.chkWatch);
        m_ui.chkWatch->setChecked(false);
    }
    if (!m_watching)
        return;
    m_watching = false;
    ++m_generation;
    m_timer->stop();
    showState(QString());
    emit stopped();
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
    const int interval = m_ui.spnWatchSeconds->value();
    m_baseSeconds = NextWatchBaseSeconds(m_baseSeconds, interval, backOff);
    const qint64 wait = std::max(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()),
                                 WatchMinimumGapMs(interval, m_secondMs));
    armWait(wait);
}

void SeatWatch::showState(const QString& nextTime) {
    m_ui.lblWatchState->setText(WatchStateText(m_queries, nextTime));
}

bool SeatWatch::watchedRowStillShown() const {
    const QTreeWidgetItem* item = m_ui.lstvCheCi->topLevelItem(m_row - 1);
    return item && item->checkState(0) == Qt::Checked && item->text(5) == m_trainCode &&
           item->text(6) == m_trainNo;
}

void SeatWatch::tick() {
    if (!m_watching)
        return;
    if (!m_login.AccountReady || !watchedRowStillShown()) {
        Stop();
        return;
    }
    // Another transfer runs: nothing is sent or changed; the next tick tries again.
    if (m_exchange.isBusy() || m_querying) {
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        return;
    }
    const qint64 gap = WatchMinimumGapMs(m_ui.spnWatchSeconds->value(), m_secondMs);
    if (m_lastSent.isValid() && m_lastSent.elapsed() < gap) {
        armWait(gap - m_lastSent.elapsed());
        return;
    }

    const quint64 generation = m_generation;
    bool started = false, answered = false, busy = false, lost = false, filled = false;
    QMetaObject::Connection onStart =
        connect(&m_exchange, &WebExchange::transferStarted, this, [&](int code, const QString&) {
            if (code != 2002 || started)
                return;
            started = true;
            m_lastSent.start();
            ++m_queries;
        });
    QMetaObject::Connection onAnswer =
        connect(&m_exchange, &WebExchange::answerDispatched, this,
                [&](int code, const QString&, const QString& answer) {
                    if (code != 2002 || !started || answered)
                        return;
                    answered = true;
                    busy = AnswerSaysBusy(answer);
                    lost = AnswerSaysSessionLost(answer);
                });
    QMetaObject::Connection onCells = connect(&m_query, &TrainQuery::seatCellsFilled, this,
                                              [&](int row) { filled = filled || row == m_row; });
    m_querying = true;
    m_query.cmdQuery_Click();
    m_querying = false;
    disconnect(onStart);
    disconnect(onAnswer);
    disconnect(onCells);

    // Stopped, or stopped and started again, while the answer was on its way.
    if (generation != m_generation || !m_watching)
        return;
    if (lost) {
        Stop();
        return;
    }
    if (!started) {
        armWait(WatchWaitMs(m_baseSeconds, m_secondMs, m_draw()));
        return;
    }
    const bool backOff = !answered || busy;
    // Only an answer that describes the watched train may book it.
    if (!backOff && filled && watchedRowStillShown() && m_context.StationTrainCode == m_trainCode &&
        m_context.TrainNO == m_trainNo) {
        bool seats = false;
        if (!m_seats.chosenName().isEmpty())
            seats = SeatCellHasSeats(m_seats.chosenCell());
        else
            seats = m_seats.chooseFirstWithSeats();
        if (seats) {
            onSeats(m_trainCode, m_seats.chosenName());
            return;
        }
    }
    armNextQuery(backOff);
}

void SeatWatch::onSeats(const QString& trainCode, const QString& className) {
    Stop();
    const QString text = trainCode + QLatin1Char(' ') + className + QStringLiteral("有票！");
    m_ui.SB_Panel3->setText(text);
    callTraveller(text);
    emit seatsFound(trainCode, className);
    m_booking = true;
    m_order.cmdOrder_Click();
    m_booking = false;
    if (m_ui.fraConfirmTicket->isVisible()) {
        m_captcha.CaptchaPurpose = CaptchaImages::Order;
        m_captcha.RefreshCaptcha();
        if (m_ui.fraConfirmTicket->isVisible() && m_ui.txtPostRandCode->isEnabled())
            m_ui.txtPostRandCode->setFocus(Qt::OtherFocusReason);
    }
}

void SeatWatch::callTraveller(const QString& text) {
    QWidget* window = m_ui.chkWatch->window();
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
