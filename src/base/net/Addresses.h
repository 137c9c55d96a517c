#pragma once

#include <QLatin1StringView>

// Paths of the ticketing service, each to be put after the base address.
namespace addr {

inline constexpr QLatin1StringView LoginCaptcha{"/otsweb/passCodeAction.do?rand=sjrand"};
inline constexpr QLatin1StringView OrderCaptcha{
    "/otsweb/passCodeAction.do?rand=randp&0.17311632469010196"};

inline constexpr QLatin1StringView LoginSeed{"/otsweb/loginAction.do?method=loginAysnSuggest"};
inline constexpr QLatin1StringView LoginPost{"/otsweb/loginAction.do?method=login"};
// The seed request claims to come from the login form, the login post from its start page.
inline constexpr QLatin1StringView LoginReferer{"/otsweb/loginAction.do?method=login"};
inline constexpr QLatin1StringView LoginInitReferer{"/otsweb/loginAction.do?method=init"};
// Also its own referer.
inline constexpr QLatin1StringView AccountPage{
    "/otsweb/sysuser/editMemberAction.do?method=initEdit"};

inline constexpr QLatin1StringView TrainList{
    "/otsweb/order/querySingleAction.do?method=queryststrainall"};
inline constexpr QLatin1StringView QueryInitReferer{
    "/otsweb/order/querySingleAction.do?method=init"};
// Followed by the escaped query.
inline constexpr QLatin1StringView LeftTicketPrefix{
    "/otsweb/order/querySingleAction.do?method=queryLeftTicket&"};

inline constexpr QLatin1StringView OrderRequest{
    "/otsweb/order/querySingleAction.do?method=submutOrderRequest"};
inline constexpr QLatin1StringView ConfirmInitReferer{
    "/otsweb/order/confirmPassengerAction.do?method=init"};
// Followed by the order captcha.
inline constexpr QLatin1StringView OrderCheckPrefix{
    "/otsweb/order/confirmPassengerAction.do?method=checkOrderInfo&rand="};
// Followed by the travel date and the rest of the queue query.
inline constexpr QLatin1StringView QueueCountPrefix{
    "/otsweb/order/confirmPassengerAction.do?method=getQueueCount&train_date="};
inline constexpr QLatin1StringView Confirmation{
    "/otsweb/order/confirmPassengerAction.do?method=confirmSingleForQueue"};
inline constexpr QLatin1StringView WaitTime{
    "/otsweb/order/myOrderAction.do?method=queryOrderWaitTime&tourFlag=dc"};
// Followed by the order number.
inline constexpr QLatin1StringView PaymentPrefix{
    "/otsweb/order/confirmPassengerAction.do?method=payOrder&orderSequence_no="};
inline constexpr QLatin1StringView UnfinishedOrders{
    "/otsweb/order/myOrderAction.do?method=queryMyOrderNotComplete&leftmenu=Y"};

inline constexpr QLatin1StringView RefererPrefix{"Referer: "};
// The login post's line has no blank after the colon; the service has always been sent it so.
inline constexpr QLatin1StringView LoginContentTypeLine{
    "Content-Type:application/x-www-form-urlencoded"};
inline constexpr QLatin1StringView FormContentTypeLine{
    "Content-Type: application/x-www-form-urlencoded"};

} // namespace addr
