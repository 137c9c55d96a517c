#pragma once

#include "base/booking/Order.h"

#include <QString>

#include <QCoroTask>

class BookingPort;
class WebExchange;

// What 提交 came to: the queue count shows seats ("*") and the confirmation may follow; the
// typed code was wrong; the queue count shows none; or an answer never came.
enum class CheckOutcome { Passed, WrongCaptcha, NotPassed, NotSent };

// The order check of `draft` with the typed `captcha`, then its queue count.
QCoro::Task<CheckOutcome> CheckAndQueue(WebExchange& exchange, QString baseAddress,
                                        BookingPort& port, OrderDraft draft, QString captcha);
