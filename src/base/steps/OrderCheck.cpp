#include "base/steps/OrderCheck.h"

#include "base/core/Log.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/steps/BookingPort.h"
#include "base/steps/FormStep.h"

QCoro::Task<CheckOutcome> CheckAndQueue(WebExchange& exchange, QString base, BookingPort& port,
                                        OrderDraft draft, QString captcha) {
    // The typed code is on its way until the check answers.
    port.orderCodeOnItsWay(true);
    const WebAnswer check = co_await exchange.SendWebRequest(
        FormStep(base, base + OrderCheckPath(captcha), "POST", OrderCheckBody(draft, captcha)),
        {QStringLiteral("订单检查"), RetryOwner::PostOrder, true});
    port.orderCodeOnItsWay(false);
    if (!check.completed())
        co_return CheckOutcome::NotSent;
    if (check.text.contains(QStringLiteral("验证码")))
        co_return CheckOutcome::WrongCaptcha;

    const WebAnswer queue = co_await exchange.SendWebRequest(
        FormStep(base, base + QueueCountPath(draft), "GET", QString()),
        {QStringLiteral("排队人数"), RetryOwner::PostOrder, true});
    if (!queue.completed())
        co_return CheckOutcome::NotSent;
    WriteLog(QStringLiteral("提交完成："), queue.text);
    co_return queue.text.contains(QLatin1Char('*')) ? CheckOutcome::Passed
                                                    : CheckOutcome::NotPassed;
}
