#include "base/steps/AskSeats.h"

#include "base/core/Log.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"

namespace {
WebRequest leftTicketRequest(const QString& base, const QString& query) {
    return {base + addr::LeftTicketPrefix + query,
            QStringLiteral("GET"),
            QString(),
            addr::RefererPrefix + base + addr::QueryInitReferer,
            QString(),
            WebRequest::PreviousLine};
}
} // namespace

bool LeftTicketOutcome::describesAsked() const {
    return train && train->StationTrainCode == train->key.trainCode && cells.tagsOk &&
           cells.cellCount >= 2;
}

std::optional<DescribedTrain> ParseDescribedTrain(const QString& answer, const TrainKey& key,
                                                  const Passenger& asker) {
    const TrainStringParse parsed = ParseTrainString(answer);
    if (parsed.failed)
        WriteLog(QStringLiteral("错误:"), parsed.error);
    if (parsed.failed || parsed.parts.size() < 14)
        return std::nullopt;
    DescribedTrain train;
    train.key = key;
    train.asker = asker;
    QString* const fields[14] = {
        &train.StationTrainCode,
        &train.LiShi,
        &train.Train_Start_Time,
        &train.TrainNO4,
        &train.From_Station_TeleCode,
        &train.To_Station_TeleCode,
        &train.Arrive_Time,
        &train.From_Station_TeleCodeName,
        &train.To_Station_TeleCodeName,
        &train.From_Station_NO,
        &train.To_Station_NO,
        &train.ypInfoDetail,
        &train.mmStr,
        &train.LocationCode,
    };
    for (int i = 0; i < 14; ++i)
        *fields[i] = parsed.parts.at(i);
    return train;
}

QCoro::Task<LeftTicketOutcome> AskSeats(WebExchange& exchange, QString baseAddress, TrainKey key,
                                        Passenger asker, bool retries) {
    LeftTicketOutcome outcome;
    StepRetry retry;
    if (retries)
        retry = {QStringLiteral("余票查询"), RetryOwner::Query, true};
    const WebAnswer answer = co_await exchange.SendWebRequest(
        leftTicketRequest(baseAddress,
                          LeftTicketQuery(key.date, key.fromCode, key.toCode, key.trainNo)),
        retry);
    outcome.sent = answer.outcome != WebAnswer::Refused;
    if (!answer.completed()) {
        if (FailureIsFinal(answer.failure))
            outcome.unmendable = answer.reason;
        co_return outcome;
    }
    outcome.answered = true;
    outcome.answer = answer.text;
    outcome.status = answer.status;
    outcome.retryAfterSeconds = answer.retryAfterSeconds;
    outcome.train = ParseDescribedTrain(answer.text, key, asker);
    outcome.cells = ParseSeatCells(answer.text);
    co_return outcome;
}
