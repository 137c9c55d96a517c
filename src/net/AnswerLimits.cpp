#include "net/AnswerLimits.h"

#include "core/Awaiting.h"

#include <QNetworkReply>
#include <QTimer>

#include <memory>

QCoro::Task<BoundedBody> ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs) {
    // Shared with the connections, which may fire once more while the reply is torn down.
    auto body = std::make_shared<BoundedBody>();
    // Taken as it arrives, so an endless answer never piles up inside the reply either.
    auto take = [body, reply, maxBytes] {
        while (!body->tooLarge) {
            const QByteArray piece = reply->read(limits::kPieceSize);
            if (piece.isEmpty())
                break;
            body->received += piece.size();
            if (body->received > maxBytes) {
                body->tooLarge = true;
                body->bytes.clear();
                reply->abort();
                break;
            }
            body->bytes += piece;
        }
    };
    const auto reading = QObject::connect(reply, &QIODevice::readyRead, reply, take);
    // Bound to the reply: it ends with it, and never fires inside a step that has moved on.
    QTimer::singleShot(qMax(0, deadlineMs), reply, [body, reply] {
        if (reply->isFinished())
            return;
        body->timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished())
        co_await Emitted(reply, &QNetworkReply::finished);
    QObject::disconnect(reading);
    if (!body->tooLarge && !body->timedOut)
        take();
    co_return *body;
}

bool BrokenContentEncoding(const QNetworkReply* reply) {
    // Qt reports a body it could not inflate as a content error of an otherwise good answer;
    // an error status of its own (4xx, 5xx) already carries such an error and stays an answer.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() != QNetworkReply::NoError && status >= 200 && status < 400 &&
           !reply->rawHeader("Content-Encoding").isEmpty();
}
