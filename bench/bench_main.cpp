// Timings of the client: window start-up, answer parsing, one exchange round trip and the CPU
// spent waiting for a slow answer. Each section prints "key value" lines for scripts/bench.sh.
//   zembrit_bench startup [runs]
//   zembrit_bench parse [runs]
//   zembrit_bench roundtrip <base-address> <ca-file> [requests]
//   zembrit_bench wait [delay-ms]
#include "BenchData.h"

#include "SimServer.h"
#include "app/AppSettings.h"
#include "app/BookingContext.h"
#include "app/frmMain.h"
#include "net/Addresses.h"
#include "net/WebExchange.h"
#include "query/QueryParsers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

void report(const char* key, double value) {
    out() << key << ' ' << QString::number(value, 'f', 3) << Qt::endl;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Construction, Form_Load included, then events until the window is on screen and painted.
double timeStartUp(const QString& programFolder) {
    AppSettings settings;
    settings.baseAddress = QStringLiteral("https://127.0.0.1:9");
    settings.programFolder = programFolder;
    QElapsedTimer timer;
    timer.start();
    frmMain window(settings);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    return msSince(timer); // before the window's destruction, which is not start-up
}

int startUp(int runs) {
    QTemporaryDir small, large;
    for (auto [dir, count] : {std::pair{&small, 10}, std::pair{&large, 3000}}) {
        QFile file(dir->filePath(QStringLiteral("station_name.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bench::StationFile(count)) < 0)
            return 1;
    }
    // The first window pays for fonts and styles once; neither size should carry that.
    timeStartUp(small.path());
    timeStartUp(large.path());
    std::vector<double> smallRuns, largeRuns;
    for (int i = 0; i < runs; ++i) {
        smallRuns.push_back(timeStartUp(small.path()));
        largeRuns.push_back(timeStartUp(large.path()));
    }
    report("startup_10_ms", median(smallRuns));
    report("startup_3000_ms", median(largeRuns));
    return 0;
}

template <typename F> double medianMs(int runs, F work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(msSince(timer));
    }
    return median(times);
}

int parse(int runs) {
    const QString trainList = bench::TrainListAnswer(500);
    const QString leftTickets = bench::LeftTicketAnswer(500);
    qsizetype rows = 0, parts = 0, columns = 0;
    report("trainlist_500_bytes", double(trainList.toUtf8().size()));
    report("trainlist_500_ms",
           medianMs(runs, [&] { rows = ParseTrainList(trainList).rows.size(); }));
    report("trainlist_500_rows", double(rows));
    report("leftticket_500_bytes", double(leftTickets.toUtf8().size()));
    report("trainstring_ms",
           medianMs(runs, [&] { parts = ParseTrainString(leftTickets).parts.size(); }));
    report("seatcells_ms",
           medianMs(runs, [&] { columns = ParseSeatCells(leftTickets).cellCount; }));
    report("leftticket_500_ms", medianMs(runs, [&] {
               parts = ParseTrainString(leftTickets).parts.size();
               columns = ParseSeatCells(leftTickets).cellCount;
           }));
    report("leftticket_500_cells", double(columns));
    report("trainstring_parts", double(parts));
    return rows == 500 && parts == 14 ? 0 : 1;
}

WebRequest waitTimeRequest(const QString& base) {
    WebRequest request;
    request.PostHostURI = base + addr::WaitTime;
    request.Method = QStringLiteral("GET");
    request.RefererLine = addr::RefererPrefix + base + addr::ConfirmInitReferer;
    // As the confirmation sends it; the stand-in refuses the query without it.
    request.ContentTypeLine = addr::FormContentTypeLine;
    return request;
}

int roundTrip(const QString& base, const QString& caFile, int requests) {
    RunState run;
    WebExchange exchange(run);
    exchange.setExtraCaFile(caFile);
    const WebRequest request = waitTimeRequest(base);
    // The first exchange opens the connection; the rest reuse it, as the client's do.
    QElapsedTimer first;
    first.start();
    exchange.SendWebRequest(request);
    report("roundtrip_first_ms", msSince(first));
    if (exchange.responseText().isEmpty())
        return 1;
    report("roundtrip_ms", medianMs(requests, [&] { exchange.SendWebRequest(request); }));
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int waitCpu(int delayMs) {
    const QString certs = QStringLiteral(ZEMBRIT_BENCH_CERT_DIR);
    zsim::Server server(certs + QStringLiteral("/server.pem"),
                        certs + QStringLiteral("/server.key"));
    if (!server.listen(0))
        return 1;
    RunState run;
    WebExchange exchange(run);
    exchange.setExtraCaFile(certs + QStringLiteral("/ca.pem"));
    exchange.setTimeoutMs(delayMs * 3);
    const WebRequest request = waitTimeRequest(server.baseAddress());
    exchange.SendWebRequest(request); // connection and session first, outside the measurement

    server.setDelayMs(delayMs);
    server.setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Delay, 1);
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    exchange.SendWebRequest(request);
    const double wallMs = msSince(wall);
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000;
    report("wait_wall_ms", wallMs);
    report("wait_cpu_ms", cpuMs);
    // The stand-in's timer is a coarse one and may fire a little early.
    return wallMs >= delayMs * 0.9 ? 0 : 1;
}

int usage() {
    std::fputs("usage: zembrit_bench startup [runs] | parse [runs] | "
               "roundtrip <base-address> <ca-file> [requests] | wait [delay-ms]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString section = args.at(0);
    auto number = [&](qsizetype at, int fallback) {
        return args.size() > at ? args.at(at).toInt() : fallback;
    };
    if (section == QLatin1StringView("startup"))
        return startUp(number(1, 9));
    if (section == QLatin1StringView("parse"))
        return parse(number(1, 21));
    if (section == QLatin1StringView("roundtrip") && args.size() >= 3)
        return roundTrip(args.at(1), args.at(2), number(3, 50));
    if (section == QLatin1StringView("wait"))
        return waitCpu(number(1, 5000));
    return usage();
}
