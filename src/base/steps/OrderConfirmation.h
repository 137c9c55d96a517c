#pragma once

#include "base/booking/Order.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class BookingPort;
class QTimer;
class WebExchange;

// An answer to the confirmation or the wait time after which the same attempt cannot succeed:
// the order exists already, the page or token expired, the captcha was wrong, or the session
// is lost.
bool AnswerEndsRetries(const QString& text);

// The confirmation of passed checks, one attempt at a time, for one run: the unfinished orders
// read before it leaves (the baseline), and the numbers of the orders it took, so that a lost
// answer is settled only by an order that is new and this booking's.
class OrderConfirmation : public QObject {
    Q_OBJECT
  public:
    OrderConfirmation(WebExchange& exchange, const QString& baseAddress, BookingPort& port,
                      QObject* parent = nullptr);

    // A check passed: the unfinished orders are read a second into `armedDelay`, while it is
    // still armed and no other transfer or attempt runs.
    void planBaseline(const QTimer& armedDelay);
    // Another booking: what was listed before says nothing of its order.
    void forgetBaseline();
    bool baselineRunning() const { return m_baselineRunning; }
    // The confirmation goes at its moment: the baseline's read on its way ends, unknown.
    QCoro::Task<> baselineGivesWay();

    // One attempt for `draft` with the typed `captcha`: the confirmation, then the wait time,
    // the payment question and the payment request, or what settles a lost answer. The panel
    // line, panel 3, the question and an order taken go through the port as they happen; the
    // outcome is left to the caller to tell.
    QCoro::Task<ConfirmOutcome> confirm(OrderDraft draft, QString captcha);
    // 终止: the running attempt's reads of the unfinished orders stop; set until the next
    // attempt begins.
    void stop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

  signals:
    // The baseline's read ended, read or not.
    void baselineSettled();

  private:
    // What an unfinished-orders search found: the order's number, and whether the last read
    // could be read.
    struct PageFind {
        std::optional<QString> number;
        bool lastRead = false;
    };

    QCoro::Task<> readBaseline(int generation);
    QCoro::Task<ConfirmOutcome> attempt(const OrderDraft& draft, const QString& captcha);
    // The service took the order: the traveller is asked about payment. False when the window
    // went meanwhile.
    QCoro::Task<bool> accepted(const QString& number);
    // The confirmation's answer was lost or unreadable: the wait time, then the unfinished
    // orders tell whether the order exists.
    QCoro::Task<ConfirmOutcome> settleLostAnswer(const OrderDraft& draft);
    // This booking's order on the unfinished-orders page, read again while it may be listed
    // late; none without a baseline. `state` is the panel's line meanwhile.
    QCoro::Task<PageFind> findOnPage(const OrderDraft& draft, const QString& state);
    QCoro::Task<bool> requestPayment(const OrderDraft& draft, const QString& number,
                                     const QString& captcha);
    void remember(const QString& number);

    WebExchange& m_exchange;
    QString m_base;
    BookingPort& m_port;
    bool m_stopRequested = false;
    bool m_confirming = false; // an attempt, or the baseline's way made for one
    QStringList m_knownOrders; // numbers of orders taken in this run
    // Numbers listed before the confirmation left; nullopt while not known.
    std::optional<QStringList> m_baseline;
    bool m_baselineRunning = false;
    int m_baselineGeneration = 0;
};
