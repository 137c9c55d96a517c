#include "window/app/ExchangeWords.h"

#include "base/net/RetryRules.h"

QString InetStateText(int state) {
    switch (state) {
    case 0:
        return QStringLiteral("无状态可报告。");
    case 1:
        return QStringLiteral("该控件正在查询所指定的主机的 IP 地址。");
    case 2:
        return QStringLiteral("该控件已成功地找到所指定的主机的 IP 地址。");
    case 3:
        return QStringLiteral("该控件正在与主机连接。");
    case 4:
        return QStringLiteral("该控件已与主机连接成功。");
    case 5:
        return QStringLiteral("该控件正在向主机发送请求。");
    case 6:
        return QStringLiteral("该控件发送请求已成功。");
    case 7:
        return QStringLiteral("该控件正在接收主机的响应。");
    case 8:
        return QStringLiteral("该控件已成功地接收到主机的响应。");
    case 9:
        return QStringLiteral("该控件正在解除与主机的连接。");
    case 10:
        return QStringLiteral("该控件已成功地与主机解除了连接。");
    case 11:
        return QStringLiteral("与主机通讯时出现了错误。");
    case 12:
        return QStringLiteral("该请求已经完成，并且所有数据均已接收到。");
    default:
        return QStringLiteral("未知错误！");
    }
}

QString ExchangeNewsText(const ExchangeNews& news) {
    switch (news.kind) {
    case ExchangeNews::Transfer:
        return InetStateText(news.state);
    case ExchangeNews::Busy:
        if (news.step.isEmpty())
            return QStringLiteral("上一个请求尚未完成，请稍候！");
        return RetryStateText(news.step, news.cause, news.attempt, news.secondsLeft) +
               QStringLiteral("（按 Esc 停止重试）");
    case ExchangeNews::RetryWait:
        return RetryStateText(news.step, news.cause, news.attempt, news.secondsLeft);
    case ExchangeNews::RetryStopped:
        break;
    case ExchangeNews::Failed:
        if (news.step.isEmpty())
            return InetStateText(11).chopped(1) + QStringLiteral("：") + news.reason +
                   QStringLiteral("。");
        return news.step + QStringLiteral("：") + news.reason + QStringLiteral("。");
    }
    return news.step + QStringLiteral("：已停止重试");
}

QString RequestRateText(int perMinute, qint64 heldMs) {
    QString text = QStringLiteral("请求 %1/分钟").arg(perMinute);
    if (heldMs > 0)
        text +=
            QStringLiteral("，下一请求等待 %1 秒").arg(QString::number(heldMs / 1000.0, 'f', 1));
    return text;
}
