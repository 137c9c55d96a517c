// Timings of the client: window start-up, answer parsing, a train list from answer to painted
// rows, one exchange round trip, the CPU spent waiting for a slow answer and while a seat watch
// sleeps, big remaining-ticket answers from arrival to painted seats, and the window's time from
// seats shown to the order panel open; and the resident memory after start-up. Each section
// prints "key value" lines for scripts/bench.sh.
//   zembrit_bench startup [runs]
//   zembrit_bench parse [runs]
//   zembrit_bench paint [runs]
//   zembrit_bench memory <stations>
//   zembrit_bench roundtrip <base-address> <ca-file> [requests]
//   zembrit_bench wait [delay-ms]
//   zembrit_bench answer [runs]
//   zembrit_bench watch [seconds] [appearances]
//   zembrit_bench watchgrowth [queries]
//   zembrit_bench worst [runs]
//   zembrit_bench sale [runs] [lead-seconds]
#include "BenchData.h"

#include "SimServer.h"
#include "base/core/Clock.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "base/order/OrderParsers.h"
#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
#include "base/query/TrainListModel.h"
#include "window/app/AppSettings.h"
#include "window/app/frmMain.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"
#include "window/order/OrderFlow.h"
#include "window/query/SeatClassChoice.h"
#include "window/query/TrainQuery.h"
#include "window/ui/RunningStep.h"
#include "window/watch/SeatWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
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

constexpr int kFullStationList = 3400;

bool writeStationFile(const QTemporaryDir& dir, int count) {
    QFile file(dir.filePath(QStringLiteral("station_name.txt")));
    return file.open(QIODevice::WriteOnly) && file.write(bench::StationFile(count)) >= 0;
}

AppSettings benchSettings(const QString& programFolder) {
    AppSettings settings;
    settings.baseAddress = QStringLiteral("https://127.0.0.1:9");
    settings.programFolder = programFolder;
    return settings;
}

// Every control keeps the object name it has always had; a missing one ends the run.
template <typename T> T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

void waitUntilPainted(frmMain& window) {
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

// Milliseconds this thread has spent on a CPU, and waiting on the run queue for one (from the
// kernel's scheduler account). On a machine shared with other busy processes a wall-clock figure
// also holds the time the thread was ready but another process had the CPU.
struct ThreadTimes {
    double cpuMs = 0, waitMs = 0;
};

ThreadTimes threadTimes() {
    ThreadTimes times;
    timespec cpu{};
    // Up to date to the moment; the scheduler's own account of it can lag by a tick.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        times.cpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (file.open(QIODevice::ReadOnly))
        times.waitMs = file.readAll().trimmed().split(' ').value(1).toDouble() / 1e6;
    return times;
}

struct StartUpTimes {
    std::vector<double> wall, cpu, wait;
};

// Construction, Form_Load included, then events until the window is on screen and painted.
void timeStartUp(const QString& programFolder, StartUpTimes* times = nullptr) {
    const ThreadTimes before = threadTimes();
    QElapsedTimer timer;
    timer.start();
    frmMain window(benchSettings(programFolder));
    window.show();
    waitUntilPainted(window);
    // Taken before the window's destruction, which is not start-up.
    const double wall = msSince(timer);
    const ThreadTimes after = threadTimes();
    if (times) {
        times->wall.push_back(wall);
        times->cpu.push_back(after.cpuMs - before.cpuMs);
        times->wait.push_back(after.waitMs - before.waitMs);
    }
}

int startUp(int runs) {
    QTemporaryDir small, large;
    if (!writeStationFile(small, 10) || !writeStationFile(large, kFullStationList))
        return 1;
    // The first window pays for fonts and styles once; neither size should carry that.
    timeStartUp(small.path());
    timeStartUp(large.path());
    StartUpTimes smallRuns, largeRuns;
    for (int i = 0; i < runs; ++i) {
        timeStartUp(small.path(), &smallRuns);
        timeStartUp(large.path(), &largeRuns);
    }
    report("startup_10_ms", median(smallRuns.wall));
    report("startup_full_ms", median(largeRuns.wall));
    report("startup_10_cpu_ms", median(smallRuns.cpu));
    report("startup_full_cpu_ms", median(largeRuns.cpu));
    report("startup_10_wait_ms", median(smallRuns.wait));
    report("startup_full_wait_ms", median(largeRuns.wait));
    report("startup_full_stations", kFullStationList);
    return 0;
}

// Resident memory of this process, from the kernel's own account.
double residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// One start-up in a fresh process, as a user's would be, then the process's resident memory.
int memory(int stations) {
    QTemporaryDir dir;
    if (!writeStationFile(dir, stations))
        return 1;
    frmMain window(benchSettings(dir.path()));
    window.show();
    waitUntilPainted(window);
    report("rss_stations", stations);
    report("rss_kib", residentKiB());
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

// The readers on the worst shapes found for them, each as large as an answer may be (8 MiB in
// UTF-8), beside an ordinary answer of the same size: a remaining-ticket answer with one
// unmatched "<<" before many distinct tags, or distinct tags that share their last part; a
// train list whose second record inserts row after row at its own index.
int worstShapes(int runs) {
    constexpr qsizetype kBytes = 8 * 1024 * 1024;
    auto grow = [](QString start, const std::function<QString(int)>& piece, const QString& end) {
        for (int i = 0; start.size() + end.size() < kBytes - 64; ++i)
            start += piece(i);
        return start + end;
    };
    const QString ordinarySeats =
        grow({},
             [](int i) {
                 return QStringLiteral("<b>%1</b>,<font color='darkgray'>无</font>,").arg(i % 1000);
             },
             {});
    const QString distinctTags =
        grow(QStringLiteral("<<a>"),
             [](int i) { return QStringLiteral("<t%1>%2,").arg(i).arg(i % 10); }, {});
    const QString sharedLastPart =
        grow(QStringLiteral("<"), [](int i) { return QStringLiteral("<%1<x>,").arg(i); }, {});
    // One list of as many trains as 8 MiB holds: its first "]" is its last.
    const qsizetype perTrain = bench::TrainListAnswer(1000).toUtf8().size() / 1000;
    const QString ordinaryTrains = bench::TrainListAnswer(int(kBytes / perTrain) - 8);
    const QString oneIndex = grow(
        QStringLiteral("[{\"end_station_name\":\"A\"},{"),
        [](int i) { return QStringLiteral("\"end_station_name\":\"S%1\",").arg(i % 100); },
        QStringLiteral("\"value\":\"K1\"}]"));
    qsizetype seen = 0;
    qsizetype ordinaryRows = 0;
    // Each shape's median on this thread's CPU ("<key>_ms") and on the wall clock
    // ("<key>_wall_ms"), which also holds the time the thread waited for a CPU.
    auto time = [&](const char* key, const std::function<void()>& work) {
        std::vector<double> cpu, wall;
        for (int i = 0; i < runs; ++i) {
            const ThreadTimes before = threadTimes();
            QElapsedTimer timer;
            timer.start();
            work();
            wall.push_back(msSince(timer));
            cpu.push_back(threadTimes().cpuMs - before.cpuMs);
        }
        report((QByteArray(key) + "_ms").constData(), median(cpu));
        report((QByteArray(key) + "_wall_ms").constData(), median(wall));
    };
    auto seats = [&](const char* key, const QString& answer) {
        time(key, [&] { seen += ParseSeatCells(answer).cleaned.size(); });
    };
    auto trains = [&](const char* key, const QString& answer, qsizetype* rows = nullptr) {
        time(key, [&] {
            const qsizetype read = ParseTrainList(answer).rows.size();
            seen += read;
            if (rows)
                *rows = read;
        });
    };
    report("worst_seats_bytes", double(distinctTags.toUtf8().size()));
    report("worst_seats_ordinary_bytes", double(ordinarySeats.toUtf8().size()));
    seats("worst_seats_ordinary", ordinarySeats);
    seats("worst_seats_distinct", distinctTags);
    seats("worst_seats_shared", sharedLastPart);
    report("worst_trains_bytes", double(oneIndex.toUtf8().size()));
    report("worst_trains_ordinary_bytes", double(ordinaryTrains.toUtf8().size()));
    trains("worst_trains_ordinary", ordinaryTrains, &ordinaryRows);
    report("worst_trains_ordinary_rows", double(ordinaryRows));
    trains("worst_trains_one_index", oneIndex);
    return seen > 0 ? 0 : 1;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A 500-train answer handed to the window's reader, until its rows are painted on screen.
int paint(int runs) {
    QTemporaryDir dir;
    if (!writeStationFile(dir, 10))
        return 1;
    const QString answer = bench::TrainListAnswer(500);
    frmMain window(benchSettings(dir.path()));
    window.show();
    waitUntilPainted(window);
    auto* list = control<QTreeView>(window, "lstvCheCi");
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    bool painted = true;
    auto fillAndPaint = [&] {
        const int before = counter.paints;
        window.query().FillTrainList(answer);
        list->viewport()->repaint(); // lays the rows out and paints them now
        painted = painted && counter.paints > before && list->model()->rowCount() == 500 &&
                  list->visualRect(list->model()->index(0, 0)).isValid();
    };
    fillAndPaint(); // the first list pays for glyphs and check boxes once
    std::vector<double> cpu;
    report("paint_500_ms", medianMs(runs, [&] {
               const ThreadTimes before = threadTimes();
               fillAndPaint();
               cpu.push_back(threadTimes().cpuMs - before.cpuMs);
           }));
    report("paint_500_cpu_ms", median(cpu));
    return painted ? 0 : 1;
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
    WebExchange exchange;
    exchange.setExtraCaFile(caFile, QUrl(base).host());
    const WebRequest request = waitTimeRequest(base);
    // The first exchange opens the connection; the rest reuse it, as the client's do.
    QElapsedTimer first;
    first.start();
    const WebAnswer opened = QCoro::waitFor(exchange.SendWebRequest(request));
    report("roundtrip_first_ms", msSince(first));
    if (!opened.completed() || opened.text.isEmpty())
        return 1;
    bool completed = true;
    report("roundtrip_ms", medianMs(requests, [&] {
               completed =
                   QCoro::waitFor(exchange.SendWebRequest(request)).completed() && completed;
           }));
    return completed ? 0 : 1;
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
    WebExchange exchange;
    exchange.setExtraCaFile(certs + QStringLiteral("/ca.pem"), QUrl(server.baseAddress()).host());
    exchange.setTimeoutMs(delayMs * 3);
    const WebRequest request = waitTimeRequest(server.baseAddress());
    // Connection and session first, outside the measurement.
    if (!QCoro::waitFor(exchange.SendWebRequest(request)).completed())
        return 1;

    server.setDelayMs(delayMs);
    server.setFault(QStringLiteral("queryOrderWaitTime"), zsim::Fault::Delay, 1);
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    const WebAnswer delayed = QCoro::waitFor(exchange.SendWebRequest(request));
    const double wallMs = msSince(wall);
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000;
    report("wait_wall_ms", wallMs);
    report("wait_cpu_ms", cpuMs);
    // The stand-in's timer is a coarse one and may fire a little early.
    return delayed.completed() && wallMs >= delayMs * 0.9 ? 0 : 1;
}

// A remaining-ticket answer of about `bytes` bytes, as its UTF-8 bytes come off the network.
QByteArray leftTicketAnswerOf(qsizetype bytes) {
    const qsizetype line = bench::LeftTicketAnswer(1).toUtf8().size();
    return bench::LeftTicketAnswer(int(std::max<qsizetype>(1, bytes / line))).toUtf8();
}

// A remaining-ticket answer from its arrival to the seats painted in the checked row, all on the
// window's thread: its bytes decoded as the exchange decodes them (the hidden debug box is not
// written), read by the window's readers, the list painted, then one turn of the event loop for
// what the answer left queued. Small and large answers side by side; the 8 MB one (the largest
// the exchange accepts) gives the longest time the window's event loop is held.
int bigAnswer(int runs) {
    QTemporaryDir dir;
    if (!writeStationFile(dir, 10))
        return 1;
    frmMain window(benchSettings(dir.path()));
    window.show();
    waitUntilPainted(window);
    window.query().FillTrainList(bench::TrainListAnswer(1));
    window.trains().checkOnly(1);
    auto* list = control<QTreeView>(window, "lstvCheCi");
    auto* box = control<QPlainTextEdit>(window, "txtDebugPrint");
    if (box->isVisible())
        return 1; // the window would write the box too, and the figures would hold it
    const QByteArray small = leftTicketAnswerOf(5 * 1024);
    const QByteArray large = leftTicketAnswerOf(500 * 1024);
    const QByteArray huge = leftTicketAnswerOf(8 * 1024 * 1024 - 4096);
    bool painted = true;
    // `boxed`: the text also goes into the hidden debug box, as every answer once did.
    auto arrive = [&](const QByteArray& bytes, bool boxed = false) {
        window.trains().setSeatCells(1, {QString()});
        const QString answer = DecodeBytes(bytes, QStringLiteral("UTF-8"));
        if (boxed)
            box->setPlainText(answer);
        // As the step that sent the query reads its answer.
        ParseDescribedTrain(answer, TrainKey(), Passenger());
        window.query().FillSeatCounts(ParseSeatCells(answer), 1);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        painted =
            painted && !list->model()->index(0, column::FirstCell).data().toString().isEmpty();
    };
    arrive(small); // the first answer pays for glyphs once
    report("answer_small_bytes", double(small.size()));
    report("answer_large_bytes", double(large.size()));
    report("answer_huge_bytes", double(huge.size()));
    // Alternating, so that both sizes meet the same moments of a shared machine.
    std::vector<double> smallMs, largeMs;
    for (int i = 0; i < runs; ++i) {
        smallMs.push_back(medianMs(1, [&] { arrive(small); }));
        largeMs.push_back(medianMs(1, [&] { arrive(large); }));
    }
    report("answer_small_ms", median(smallMs));
    report("answer_large_ms", median(largeMs));
    std::vector<double> hugeMs;
    for (int i = 0; i < std::max(3, runs / 4); ++i)
        hugeMs.push_back(medianMs(1, [&] { arrive(huge); }));
    report("answer_huge_ms", median(hugeMs));
    report("answer_huge_max_ms", *std::max_element(hugeMs.begin(), hugeMs.end()));
    // For reference: the large answer when every answer was also written into the debug box,
    // hidden as it is; the window itself writes the box only while it is shown.
    report("answer_large_boxed_ms", medianMs(3, [&] { arrive(large, true); }));
    box->clear();
    return painted ? 0 : 1;
}

// Sleeps in an event loop until `done` holds, looking every 20 ms.
void spinUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

// A window signed in against an in-process stand-in with G6011 checked on 长沙南 to 深圳北.
struct WatchedWindow {
    zsim::Server server;
    QTemporaryDir folder;
    std::unique_ptr<frmMain> window;
    bool ready = false;

    // clockOffsetMs: the stand-in's clock against ours; `prepare` runs before the sign-in.
    explicit WatchedWindow(qint64 clockOffsetMs = 0,
                           const std::function<void(zsim::Server&, frmMain&)>& prepare = {})
        : server(QStringLiteral(ZEMBRIT_BENCH_CERT_DIR) + QStringLiteral("/server.pem"),
                 QStringLiteral(ZEMBRIT_BENCH_CERT_DIR) + QStringLiteral("/server.key")) {
        server.setClockOffsetMs(clockOffsetMs);
        if (!server.listen(0) || !folder.isValid())
            return;
        QFile::copy(QStringLiteral(ZEMBRIT_BENCH_SOURCE_DIR) +
                        QStringLiteral("/data/station_name.txt"),
                    folder.filePath(QStringLiteral("station_name.txt")));
        AppSettings settings;
        settings.baseAddress = server.baseAddress();
        settings.programFolder = folder.path();
        settings.extraCaFile = QStringLiteral(ZEMBRIT_BENCH_CERT_DIR) + QStringLiteral("/ca.pem");
        window = std::make_unique<frmMain>(settings);
        window->show();
        waitUntilPainted(*window);
        if (prepare)
            prepare(server, *window);
        // Each step waits for the one before it, as a user who reads the window before the
        // next click would.
        QCoro::waitFor(window->captcha().RefreshCaptcha(CaptchaImages::Login));
        control<QLineEdit>(*window, "txtUID")->setText(QStringLiteral("demo"));
        control<QLineEdit>(*window, "txtPWD")->setText(QStringLiteral("demo1234"));
        control<QLineEdit>(*window, "txtRandCode")->setText(server.currentLoginCaptcha());
        QCoro::waitFor(window->login().cmdLogin_Click());
        auto* from = control<QComboBox>(*window, "cmbFrom");
        auto* to = control<QComboBox>(*window, "cmbTo");
        from->setCurrentIndex(from->findText(QStringLiteral("长沙南")));
        to->setCurrentIndex(to->findText(QStringLiteral("深圳北")));
        QCoro::waitFor(window->query().cmdQueryCheCi_Click());
        auto* list = control<QTreeView>(*window, "lstvCheCi");
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, column::TrainCode).data().toString() ==
                QLatin1String("G6011")) {
                QCoro::waitFor(window->query().lstvCheCi_ItemClick(row + 1));
                ready = window->login().accountReady();
                break;
            }
        }
    }

    void tick() {
        control<QCheckBox>(*window, "chkWatch")->setChecked(true);
        window->watch().chkWatch_Click(true);
    }
};

// The CPU the whole process spends while a watch sleeps between its queries.
int watchCpu(int seconds) {
    WatchedWindow w;
    if (!w.ready)
        return 1;
    w.server.setSoldOut(QStringLiteral("G6011"), true);
    control<QSpinBox>(*w.window, "spnWatchSeconds")->setValue(5);
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    w.tick();
    QEventLoop loop; // nothing but the window's own events and timers
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallMs = msSince(wall);
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000;
    report("watch_wall_ms", wallMs);
    report("watch_cpu_ms", cpuMs);
    report("watch_queries", w.window->watch().queriesSent());
    return w.window->watch().isWatching() ? 0 : 1;
}

// What a long watch leaves behind: `queries` sold-out queries on a shortened second, the
// resident memory before and after (run it under heaptrack to see what is kept).
int watchGrowth(int queries) {
    WatchedWindow w;
    if (!w.ready)
        return 1;
    w.server.setSoldOut(QStringLiteral("G6011"), true);
    SetSecondMsForTests(Waits::Watch, 1);
    SetSecondMsForTests(Waits::Retry, 1);
    control<QSpinBox>(*w.window, "spnWatchSeconds")->setValue(5);
    const qint64 before = residentKiB();
    w.tick();
    spinUntil([&] { return w.window->watch().queriesSent() >= queries; }, 600000);
    const qint64 after = residentKiB();
    report("watch_growth_queries", w.window->watch().queriesSent());
    report("watch_growth_kb", after - before);
    report("watch_growth_bytes_per_query", double(after - before) * 1024 / std::max(1, queries));
    return w.window->watch().isWatching() ? 0 : 1;
}

// From the answer that shows seats to the order panel open with its captcha shown, against the
// same two exchanges (order request with its redirect, captcha picture) sent alone on the same
// session and connection.
int seatsToPanel(int appearances) {
    WatchedWindow w;
    if (!w.ready)
        return 1;
    frmMain& window = *w.window;
    auto* orderPanel = control<QWidget>(window, "fraConfirmTicket");
    auto* from = control<QComboBox>(window, "cmbFrom");
    auto* to = control<QComboBox>(window, "cmbTo");
    SetSecondMsForTests(Waits::Watch, 20);
    control<QSpinBox>(window, "spnWatchSeconds")->setValue(5);
    QElapsedTimer clock;
    clock.start();
    qint64 answerNs = 0, pictureNs = 0;
    // Announced before the query's step reads the answer, so the window's whole reaction counts.
    QObject::connect(&window.exchange(), &WebExchange::answerReceived, &window,
                     [&](const QString& address, const QString&) {
                         if (address.contains(addr::LeftTicketPrefix))
                             answerNs = clock.nsecsElapsed();
                     });
    QObject::connect(&window.captcha(), &CaptchaImages::imageCaptured, &window,
                     [&] { pictureNs = clock.nsecsElapsed(); });
    // The order the watch's booking drafted, asked again below as the window asked it.
    OrderDraft drafted;
    QObject::connect(&window.order(), &OrderFlow::orderDrafted, &window,
                     [&](const OrderDraft& draft) { drafted = draft; });
    int queries = 0;
    QObject::connect(&w.server, &zsim::Server::journaled, &w.server, [&](const QString& line) {
        if (line.contains(QLatin1String("queryLeftTicket")) && ++queries == 2)
            w.server.setSoldOut(QStringLiteral("G6011"), false);
    });
    QNetworkAccessManager* manager = window.exchange().manager();
    const QString base = w.server.baseAddress();
    std::vector<double> windowMs, aloneMs, addedMs;
    for (int i = 0; i < appearances; ++i) {
        queries = 0;
        pictureNs = 0;
        w.server.setSoldOut(QStringLiteral("G6011"), true);
        w.tick();
        spinUntil([&] { return !window.watch().isWatching() && pictureNs > 0; });
        if (orderPanel->isHidden() || pictureNs == 0)
            return 1;
        const double inWindow = double(pictureNs - answerNs) / 1e6;
        window.order().cmdCancel_Click();

        // The same exchanges alone: sent straight through the exchange, no step reads the answer
        // and no widget is touched.
        WebRequest request;
        request.PostHostURI = base + addr::OrderRequest;
        request.RefererLine = addr::RefererPrefix + base + addr::QueryInitReferer;
        request.ContentTypeLine = addr::FormContentTypeLine;
        request.Method = QStringLiteral("POST");
        request.PostData = OrderRequestBody(drafted, from->currentText(), to->currentText());
        QElapsedTimer alone;
        alone.start();
        const WebAnswer ordered = QCoro::waitFor(window.exchange().SendWebRequest(request));
        QNetworkRequest picture{QUrl(base + addr::OrderCaptcha)};
        picture.setSslConfiguration(window.exchange().sslConfigurationFor(picture.url()));
        QNetworkReply* reply = manager->get(picture);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QImage image;
        image.loadFromData(reply->readAll());
        reply->deleteLater();
        const double aloneTime = msSince(alone);
        if (image.isNull() || !ordered.text.contains(QLatin1String("left_ticket")))
            return 1;
        windowMs.push_back(inWindow);
        aloneMs.push_back(aloneTime);
        addedMs.push_back(inWindow - aloneTime);
    }
    report("seats_panel_ms", median(windowMs));
    report("seats_alone_ms", median(aloneMs));
    report("seats_added_ms", median(addedMs));
    return 0;
}

// One run of the whole sale: a signed-in window with a watch of two trains set to start at the
// sale's second, the bench as its traveller.
struct SaleRun {
    std::unique_ptr<WatchedWindow> w;
    qint64 start = 0;        // the sale's second, on the stand-in's clock
    qsizetype journalAt = 0; // the journal's lines from the watch's start on
    qint64 pictureAt = -1;   // the order captcha first shown, on the stand-in's clock
    bool typing = false;     // the bench's 3 s of typing run
    bool posting = false;    // typed: 提交 is clicked until the window takes it
};

// The stand-in's journal from the watch's start on: what each line's request was, when it
// arrived, and whether a busy draw answered it.
struct SaleLine {
    QString text;
    qint64 at = 0;
    bool busy = false;
};

QList<SaleLine> saleJournal(const SaleRun& run) {
    const QStringList journal = run.w->server.journal();
    const QList<qint64> times = run.w->server.journalTimesMs();
    QList<SaleLine> lines;
    for (qsizetype k = run.journalAt; k < journal.size() && k < times.size(); ++k)
        lines.push_back(
            {journal[k], times[k],
             journal[k].contains(QLatin1String("answer replaced by the fault switch"))});
    return lines;
}

// The first line from `from` on for `what` that the service read (no busy draw, not turned away).
qsizetype firstRead(const QList<SaleLine>& lines, const char* what, qsizetype from) {
    for (qsizetype k = std::max<qsizetype>(0, from); k < lines.size(); ++k)
        if (lines[k].text.contains(QLatin1String(what)) && !lines[k].busy &&
            lines[k].text.startsWith(QLatin1String("ok ")))
            return k;
    return -1;
}

// The requests from the seats found to the order taken, as the journal names them.
bool saleChainStep(const QString& line) {
    for (const char* step :
         {"submutOrderRequest", "confirmPassengerAction.do?method=init", "passCodeAction",
          "checkOrderInfo", "getQueueCount", "confirmSingleForQueue"})
        if (line.contains(QLatin1String(step)))
            return true;
    return false;
}

// The floor's chain after the query that found seats, at one request a second: the order
// request, the page behind its redirect and the order captcha picture a second apart, 3 s of
// typing to the check, the queue count a second after it, the confirmation after the 3 s armed
// delay.
constexpr double kSaleChainFloorMs = 1000 + 1000 + 1000 + 3000 + 1000 + 3000;

// From the second a sale opens on the stand-in's clock (run 5 s ahead of ours or behind it) to
// the confirmation the service took: a watch of two trains set to start at that second, seats
// released on both then, the service turning away a remaining-ticket query sooner than 2 s after
// the last and answering a share of all requests with its busy page from the watch's start on;
// the bench types the order captcha 3 s after its picture shows, answers the payment question
// with No, and leaves 自动重试 as the watch's panel sets it. The runs of one rate go side by side,
// each with a stand-in of its own, so that the bench takes minutes, not hours. Each run stands
// beside its floor, the time a client would need that keeps the service's 2 s between
// remaining-ticket queries and sends at most one request a second, for that run's own busy
// draws: 2 s per busy query from the sale's second on, then the chain at one request a second
// (kSaleChainFloorMs) and 1 s more per busy answer to one of the chain's requests.
int wholeSale(int runs, int leadSeconds) {
    const QString second = QStringLiteral("二等座");
    for (const double rate : {0.0, 0.5, 0.8}) {
        std::vector<std::unique_ptr<SaleRun>> sale;
        for (int i = 0; i < runs; ++i) {
            auto run = std::make_unique<SaleRun>();
            run->w = std::make_unique<WatchedWindow>(i % 2 == 0 ? 5000 : -5000);
            if (!run->w->ready)
                return 1;
            frmMain& window = *run->w->window;
            // G6113 first in the list, G6011 second.
            for (const QString& train : {QStringLiteral("G6113"), QStringLiteral("G6011")}) {
                if (!run->w->server.setSeats(train, second, 0))
                    return 1;
                auto* list = control<QTreeView>(window, "lstvCheCi");
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    if (list->model()->index(row, column::TrainCode).data().toString() == train)
                        QCoro::waitFor(window.query().lstvCheCi_ItemClick(row + 1));
                if (!window.seatChoice().choose(second))
                    return 1;
                window.watch().cmdWatchAdd_Click();
            }
            if (window.watch().watchList().size() != 2)
                return 1;
            run->w->server.setLeftTicketGapMs(2000);
            // The shortest interval, as a traveller at a sale sets it.
            control<QSpinBox>(window, "spnWatchSeconds")->setValue(5);
            sale.push_back(std::move(run));
        }
        // Every window is ready before any watch starts: the setup's own waits hold no run back.
        for (size_t i = 0; i < sale.size(); ++i) {
            SaleRun& run = *sale[i];
            frmMain& window = *run.w->window;
            zsim::Server& server = run.w->server;
            run.start = (server.serviceNowMs() / 1000 + leadSeconds) * 1000;
            for (const QString& train : {QStringLiteral("G6113"), QStringLiteral("G6011")})
                server.addTimedRelease(train, QStringLiteral("O"), 5, run.start);
            control<QCheckBox>(window, "chkWatchStart")->setChecked(true);
            control<QDateTimeEdit>(window, "dteWatchStart")
                ->setDateTime(QDateTime::fromMSecsSinceEpoch(run.start));
            server.setBusyRate(rate, quint64(i + 1));
            run.journalAt = server.journal().size();
            // The captcha is typed three seconds after each order picture shows.
            auto* panel = control<QWidget>(window, "fraConfirmTicket");
            QObject::connect(
                &window.captcha(), &CaptchaImages::imageCaptured, &window, [&run, &server, panel] {
                    if (panel->isHidden() || run.typing)
                        return;
                    if (run.pictureAt < 0)
                        run.pictureAt = server.serviceNowMs();
                    run.typing = true;
                    QTimer::singleShot(3000, Qt::PreciseTimer, run.w->window.get(), [&run] {
                        run.typing = false;
                        run.posting = true;
                    });
                });
            run.w->tick();
        }
        // The traveller's hands: 提交 until the window takes it, every box answered.
        QTimer hands;
        QObject::connect(&hands, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (!box->button(QMessageBox::No))
                    std::fprintf(stderr, "sale %.1f: box \"%s\"\n", rate,
                                 qPrintable(box->text().left(80)));
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click()
                                             : box->accept();
            }
            for (const auto& run : sale) {
                if (!run->posting)
                    continue;
                frmMain& window = *run->w->window;
                control<QLineEdit>(window, "txtPostRandCode")
                    ->setText(run->w->server.currentOrderCaptcha());
                control<QPushButton>(window, "cmdPostOrder")->click();
                // Taken once the check is on its way; refused while another request runs.
                if (control<QLabel>(window, "lblTicketState")->text() ==
                    QStringLiteral("正在提交数据..."))
                    run->posting = false;
            }
        });
        hands.start(50);
        QElapsedTimer waited;
        waited.start();
        spinUntil(
            [&] {
                return std::all_of(sale.begin(), sale.end(), [](const auto& run) {
                    // A step of the window may go on retrying in the background (a keep-alive).
                    return !run->w->server.orders().isEmpty() && !run->posting;
                });
            },
            (leadSeconds + 420) * 1000);
        hands.stop();

        std::vector<double> ms, floors, ratios, found, ordered, pictured, checked, queued,
            confirmed;
        int booked = 0, busiestMinute = 0;
        qint64 shortestGap = -1;
        for (size_t i = 0; i < sale.size(); ++i) {
            const SaleRun& run = *sale[i];
            const QList<SaleLine> lines = saleJournal(run);
            for (qsizetype k = 0; k < lines.size(); ++k) {
                if (k > 0) {
                    const qint64 gap = lines[k].at - lines[k - 1].at;
                    shortestGap = shortestGap < 0 ? gap : std::min(shortestGap, gap);
                }
                int inMinute = 0;
                for (qsizetype j = k; j < lines.size() && lines[j].at < lines[k].at + 60000; ++j)
                    ++inMinute;
                busiestMinute = std::max(busiestMinute, inMinute);
            }
            const int orders = int(run.w->server.orders().size());
            booked += orders == 1 ? 1 : 0;
            qsizetype atSale = 0;
            while (atSale < lines.size() && lines[atSale].at < run.start)
                ++atSale;
            const qsizetype seen = firstRead(lines, "queryLeftTicket", atSale);
            const qsizetype order = firstRead(lines, "submutOrderRequest", seen);
            const qsizetype check = firstRead(lines, "checkOrderInfo", order);
            const qsizetype queue = firstRead(lines, "getQueueCount", check);
            const qsizetype taken = firstRead(lines, "confirmSingleForQueue", queue);
            if (orders != 1 || seen < 0 || order < 0 || check < 0 || queue < 0 || taken < 0 ||
                run.pictureAt < 0) {
                std::fprintf(stderr, "sale %.1f run %zu: %d orders; last requests:\n", rate, i,
                             orders);
                for (const SaleLine& line : lines.mid(std::max<qsizetype>(0, lines.size() - 6)))
                    std::fprintf(stderr, "  %s\n", qPrintable(line.text.left(140)));
                continue;
            }
            int busyQueries = 0, busyAfter = 0;
            for (qsizetype k = atSale; k < seen; ++k)
                busyQueries +=
                    lines[k].busy && lines[k].text.contains(QLatin1String("queryLeftTicket")) ? 1
                                                                                              : 0;
            // Only the chain's own busy answers: a busy read beside it (the unfinished orders
            // during the armed delay, a keep-alive) holds nothing up at the floor.
            for (qsizetype k = seen + 1; k < taken; ++k)
                busyAfter += lines[k].busy && saleChainStep(lines[k].text) ? 1 : 0;
            const double floor = 2000.0 * busyQueries + 1000.0 * busyAfter + kSaleChainFloorMs;
            const double took = double(lines[taken].at - run.start);
            ms.push_back(took);
            floors.push_back(floor);
            ratios.push_back(took / floor);
            found.push_back(double(lines[seen].at - run.start));
            ordered.push_back(double(lines[order].at - lines[seen].at));
            pictured.push_back(double(run.pictureAt - lines[order].at));
            checked.push_back(double(lines[check].at - run.pictureAt));
            queued.push_back(double(lines[queue].at - lines[check].at));
            confirmed.push_back(double(lines[taken].at - lines[queue].at));
            std::fprintf(stderr,
                         "sale %.1f run %zu: %.1f s, floor %.1f s (%d busy queries, %d busy "
                         "after), %lld requests\n",
                         rate, i, took / 1000, floor / 1000, busyQueries, busyAfter,
                         static_cast<long long>(lines.size()));
            // Where the time went: each request from the sale's second on.
            for (qsizetype k = atSale; k <= taken; ++k)
                std::fprintf(stderr, "  %+7.2f s %s\n", double(lines[k].at - run.start) / 1000,
                             qPrintable(lines[k].text.left(110)));
        }
        const QByteArray key = "sale_" + QByteArray::number(int(rate * 10));
        auto put = [&](const char* name, double value) { report((key + name).constData(), value); };
        put("_ms", ms.empty() ? -1 : median(ms));
        put("_floor_ms", floors.empty() ? -1 : median(floors));
        put("_ratio", ratios.empty() ? -1 : median(ratios));
        put("_worst_ratio", ratios.empty() ? -1 : *std::max_element(ratios.begin(), ratios.end()));
        put("_found_ms", median(found));
        put("_order_ms", median(ordered));
        put("_picture_ms", median(pictured));
        put("_check_ms", median(checked));
        put("_queue_ms", median(queued));
        put("_confirm_ms", median(confirmed));
        put("_busiest_minute", busiestMinute);
        put("_shortest_gap_ms", double(shortestGap));
        put("_booked", booked);
        put("_runs", runs);
        put("_bench_s", double(waited.elapsed()) / 1000);
    }
    return 0;
}

// A whole booking against a service that answers a share of all requests with its busy page:
// requests sent, time taken and whether it ended in one order, beside the same booking with no
// busy answers. The retry waits run at a tenth of their length (kScale); the time is told in the
// waits' own seconds, and the shortest gap between a request and its repeat likewise.
int busyBooking(int runs) {
    constexpr int kScale = 10;
    for (const double rate : {0.0, 0.5, 0.8}) {
        std::vector<double> requests, seconds;
        int booked = 0;
        qint64 shortestRepeat = -1;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            WatchedWindow w(0, [&](zsim::Server& server, frmMain&) {
                SetSecondMsForTests(Waits::Retry, 1000 / kScale);
                SetSecondMsForTests(Waits::Confirmation, 1000 / kScale);
                server.setBusyRate(rate, quint64(i + 1));
            });
            frmMain& window = *w.window;
            // Every box is answered as soon as it shows: No to the payment page, OK otherwise.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click()
                                                 : box->accept();
            });
            answer.start(20);
            if (w.ready) {
                QCoro::waitFor(window.order().RequestOrder());
                // As a traveller on a busy day would: a refused confirmation is tried again.
                control<QCheckBox>(window, "chkAutoTry")->setChecked(true);
                QCoro::waitFor(window.captcha().RefreshCaptcha(CaptchaImages::Order));
                control<QLineEdit>(window, "txtPostRandCode")
                    ->setText(w.server.currentOrderCaptcha());
                QCoro::waitFor(window.order().cmdPostOrder_Click());
                auto* timer = window.findChild<QTimer*>(QStringLiteral("tmrConfirrmControl"));
                spinUntil(
                    [&] {
                        return !timer->isActive() && !window.exchange().isBusy() &&
                               !QApplication::activeModalWidget() && RunningStep::count() == 0;
                    },
                    120000);
            }
            const QList<zsim::RecordedRequest> sent = w.server.requests();
            for (qsizetype r = 1; r < sent.size(); ++r) {
                if (sent[r].target == sent[r - 1].target && sent[r].method == "POST") {
                    const qint64 gap = (sent[r].arrivedMs - sent[r - 1].arrivedMs) * kScale;
                    shortestRepeat = shortestRepeat < 0 ? gap : std::min(shortestRepeat, gap);
                }
            }
            booked += w.server.orders().size() == 1 ? 1 : 0;
            // Where a booking that did not end in an order stopped, for the reader of the figures.
            if (w.server.orders().size() != 1) {
                const QStringList journal = w.server.journal();
                std::fprintf(stderr, "busy %.1f run %d: no order; last requests:\n", rate, i);
                for (const QString& line : journal.mid(std::max<qsizetype>(0, journal.size() - 4)))
                    std::fprintf(stderr, "  %s\n", qPrintable(line.left(160)));
            }
            requests.push_back(double(sent.size()));
            seconds.push_back(double(clock.elapsed()) * kScale / 1000.0);
        }
        const QByteArray key = "busy_" + QByteArray::number(int(rate * 10));
        report((key + "_requests").constData(), median(requests));
        report((key + "_seconds").constData(), median(seconds));
        report((key + "_booked").constData(), booked);
        report((key + "_runs").constData(), runs);
        if (shortestRepeat >= 0)
            report((key + "_shortest_repeat_ms").constData(), double(shortestRepeat));
    }
    return 0;
}

int usage() {
    std::fputs("usage: zembrit_bench startup [runs] | parse [runs] | paint [runs] | "
               "memory <stations> | roundtrip <base-address> <ca-file> [requests] | "
               "wait [delay-ms] | answer [runs] | watch [seconds] [appearances] | worst [runs] | "
               "sale [runs] [lead-seconds] | busy [runs]\n",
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
    if (section == QLatin1StringView("paint"))
        return paint(number(1, 21));
    if (section == QLatin1StringView("memory") && args.size() >= 2)
        return memory(number(1, kFullStationList));
    if (section == QLatin1StringView("roundtrip") && args.size() >= 3)
        return roundTrip(args.at(1), args.at(2), number(3, 50));
    if (section == QLatin1StringView("wait"))
        return waitCpu(number(1, 5000));
    if (section == QLatin1StringView("answer"))
        return bigAnswer(number(1, 21));
    if (section == QLatin1StringView("worst"))
        return worstShapes(number(1, 7));
    if (section == QLatin1StringView("watchgrowth"))
        return watchGrowth(number(1, 2000));
    if (section == QLatin1StringView("watch")) {
        const int cpu = watchCpu(number(1, 30));
        return cpu != 0 ? cpu : seatsToPanel(number(2, 21));
    }
    if (section == QLatin1StringView("sale"))
        return wholeSale(number(1, 20), number(2, 8));
    if (section == QLatin1StringView("busy"))
        return busyBooking(number(1, 5));
    return usage();
}
