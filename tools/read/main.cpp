// zembrit-read: what the client reads out of a saved answer of the service, as plain text.
// It links zembrit_base alone, so the library is kept free of widgets by the linker too.

#include "base/net/AnswerLimits.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
#include "base/text/TextHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUsage =
    QStringLiteral("用法：zembrit-read <种类> <文件>，种类为 trains（车次列表）、"
                   "train-string（预订按钮的车次串）、seats（余票单元格）或 orders（未完成订单）");

// A saved answer's text goes to a terminal: no escape sequence, bell, bidi control or line
// break in it may act there or pass for a field or line of ours.
QString field(const QString& text) {
    return HiddenMarked(text);
}

QStringList fields(const QStringList& texts) {
    QStringList marked;
    for (const QString& text : texts)
        marked << field(text);
    return marked;
}

// The bytes of a regular file of at most the answer limit, as the window would receive them;
// why not otherwise. Opened without waiting, so a FIFO or a device never blocks the reader.
QString readSaved(const QString& path, QByteArray& bytes) {
    const QString cannot = QStringLiteral("无法读取文件 ") + field(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannot;
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = cannot;
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("不是普通文件：") + field(path);
    else if (st.st_size > limits::kMaxAnswerBytes)
        why = QStringLiteral("文件超过 8 MiB：") + field(path);
    else {
        // One byte more than the limit tells a file that grew meanwhile.
        bytes.resize(limits::kMaxAnswerBytes + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0)
                    why = cannot;
                break;
            }
            got += n;
        }
        bytes.resize(got);
        if (why.isEmpty() && got > limits::kMaxAnswerBytes)
            why = QStringLiteral("文件超过 8 MiB：") + field(path);
    }
    ::close(fd);
    return why;
}

// Each reader writes its lines only once it knows the answer readable, and returns why when
// it is not.
QString readTrains(const QString& answer, QTextStream& out) {
    const TrainListParse list = ParseTrainList(answer);
    if (list.failed)
        return list.error;
    QStringList captions;
    for (int c = 0; c < column::FirstCell; ++c)
        captions << QString::fromUtf8(kTrainColumns[c].caption);
    out << captions.join(QLatin1Char('\t')) << '\n';
    for (const TrainRow& r : list.rows)
        out << fields({r.id, r.startStation, r.endStation, r.startTime, r.endTime, r.trainCode,
                       r.trainNo})
                   .join(QLatin1Char('\t'))
            << '\n';
    return {};
}

QString readTrainString(const QString& answer, QTextStream& out) {
    const TrainStringParse train = ParseTrainString(answer);
    if (!train.found)
        return QStringLiteral("应答中没有预订按钮的车次串");
    if (train.failed)
        return train.error;
    for (qsizetype i = 0; i < train.parts.size(); ++i)
        out << i + 1 << '\t' << field(train.parts[i]) << '\n';
    return {};
}

QString readSeats(const QString& answer, QTextStream& out) {
    const SeatCellsParse seats = ParseSeatCells(answer);
    if (seats.failed)
        return seats.error;
    if (seats.columns.isEmpty())
        return QStringLiteral("余票应答中没有单元格");
    for (qsizetype i = 0; i < seats.columns.size(); ++i)
        out << QString::fromUtf8(kTrainColumns[column::FirstCell + i].caption) << '\t'
            << field(seats.columns[i]) << '\n';
    return {};
}

QString readOrders(const QString& answer, QTextStream& out) {
    const UnfinishedOrders list = ParseUnfinishedOrders(answer);
    if (!list.readable)
        return QStringLiteral("应答中没有未完成订单的表格");
    out << QStringLiteral("订单号\t乘车日期\t车次\t席别\t旅客") << '\n';
    for (const UnfinishedOrder& o : list.orders)
        out << fields({o.orderNumber, o.date, o.trainCode, o.seatClass, o.passengers})
                   .join(QLatin1Char('\t'))
            << '\n';
    return {};
}

struct Reader {
    const char* kind;
    QString (*read)(const QString&, QTextStream&);
};
constexpr Reader kReaders[] = {{"trains", readTrains},
                               {"train-string", readTrainString},
                               {"seats", readSeats},
                               {"orders", readOrders}};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    const Reader* reader = nullptr;
    for (const Reader& r : kReaders)
        if (args.size() == 3 && args[1] == QLatin1String(r.kind))
            reader = &r;
    if (!reader) {
        err << kUsage << '\n';
        return 2;
    }
    QByteArray bytes;
    if (const QString why = readSaved(args[2], bytes); !why.isEmpty()) {
        err << QStringLiteral("zembrit-read：") << why << '\n';
        return 1;
    }
    // Decoded as the exchange decodes an answer.
    const QString answer = DecodeBytes(bytes, QStringLiteral("UTF-8"));
    const QString why = reader->read(answer, out);
    if (!why.isEmpty()) {
        err << QStringLiteral("zembrit-read：无法读出应答：") << field(QString(why).simplified())
            << '\n';
        return 1;
    }
    return 0;
}
