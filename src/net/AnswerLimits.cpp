#include "net/AnswerLimits.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

BoundedBody ReceiveBounded(QNetworkReply* reply, qint64 maxBytes, int deadlineMs) {
    BoundedBody body;
    QEventLoop wait;
    // Taken as it arrives, so an endless answer never piles up inside the reply either.
    auto take = [&] {
        while (!body.tooLarge) {
            const QByteArray piece = reply->read(limits::kPieceSize);
            if (piece.isEmpty())
                break;
            body.received += piece.size();
            if (body.received > maxBytes) {
                body.tooLarge = true;
                body.bytes.clear();
                reply->abort();
                break;
            }
            body.bytes += piece;
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, &wait, take);
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, [&] {
        body.timedOut = true;
        reply->abort();
    });
    deadline.start(qMax(0, deadlineMs));
    if (!reply->isFinished())
        wait.exec();
    if (!body.tooLarge && !body.timedOut)
        take();
    return body;
}

bool BrokenContentEncoding(const QNetworkReply* reply) {
    // Qt reports a body it could not inflate as a content error of an otherwise good answer;
    // an error status of its own (4xx, 5xx) already carries such an error and stays an answer.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() != QNetworkReply::NoError && status >= 200 && status < 400 &&
           !reply->rawHeader("Content-Encoding").isEmpty();
}
