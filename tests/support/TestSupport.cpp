#include "support/TestSupport.h"

#include "window/captcha/CaptchaImages.h"
#include "window/order/OrderFlow.h"
#include "window/ui/BrowserOpener.h"
#include "window/ui/RunningStep.h"

#include "SimServer.h"
#include "base/net/WebExchange.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QThread>
#include <QTreeView>
#include <QUrl>

namespace testsupport {

namespace {
// Above zero while settle() pumps events. notify() then just delivers, so input arriving during a
// wait does not start a second wait inside the first.
int g_settling = 0;
// Borrowed from the living Flow, which owns the window and clears this before destroying it. Null
// when a test made its window itself.
frmMain* g_window = nullptr;

// Mouse presses are left out: a click is complete at the release, and waiting after the press
// would pump events with the button still held down.
bool isUserInput(QEvent::Type type) {
    return type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick ||
           type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

// The window of the test: the Flow's, or one the test made itself.
frmMain* currentWindow() {
    if (g_window)
        return g_window;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<frmMain*>(widget))
            return window;
    }
    return nullptr;
}
} // namespace

// Delivers the event first and decides afterwards whether to wait, by comparing the running steps
// and the open box with what they were before. The result of the wait is dropped, so a timeout
// here shows up in what the test reads next.
bool SettlingApplication::notify(QObject* receiver, QEvent* event) {
    // Qt Network's own thread comes through here too: settling there would race the window's
    // thread on the counts below and run that thread's deferred deletes out of turn, under the
    // very connection that is being torn down.
    if (g_settling > 0 || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    const QEvent::Type type = event->type();
    // Input to an open box answers it; whoever opened the box waits for what follows.
    const bool intoBox = QApplication::activeModalWidget() != nullptr;
    // Compared with the count after delivery, not with zero. Going from 1 to 2 means this event
    // started a step and is waited for; 1 before and 1 after means an older step is still running,
    // and the event is not held up for it.
    const int stepsBefore = RunningStep::count();
    const bool handled = QApplication::notify(receiver, event);
    // A click, a key, a tick or an answer that started a flow or opened a box is done, for the
    // test, when the window is idle again.
    const bool started = RunningStep::count() > stepsBefore;
    // A box that replaces or covers one already open does not count here, because whoever opened
    // the first is already waiting.
    const bool boxOpened = !intoBox && QApplication::activeModalWidget() != nullptr;
    // Plain input settles even if the step count did not move, since it may have set off a
    // transfer or a captcha request, which settle() watches as well.
    if (started || boxOpened || (isUserInput(type) && !intoBox))
        settle();
    return handled;
}

// True at once when a wait is already running or there is no window, so true does not by itself
// prove an idle window. False means the time ran out.
bool SettlingApplication::settle(int timeoutMs) {
    // Guarded, because the events pumped below may destroy the window; a vanished window counts as
    // idle.
    QPointer<frmMain> window = currentWindow();
    if (g_settling > 0 || !window)
        return true;
    // Must be lowered again on every way out of the loop, or no later event would be waited for.
    ++g_settling;
    auto idle = [window] {
        return !window || (RunningStep::count() == 0 && !window->exchange().isBusy() &&
                           !window->captcha().isBusy() && !QApplication::activeModalWidget());
    };
    // Woken by each event rather than polled every 10 ms: a test clicks thousands of times.
    QTimer wake;
    // Connected to nothing: its ticks merely end WaitForMoreEvents, which could otherwise block
    // past the deadline when no other event arrives.
    wake.start(50);
    const QDeadlineTimer deadline(timeoutMs);
    bool done = idle();
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents() leaves out objects released with deleteLater() at this loop level, so
        // they are deleted explicitly here and do not pile up during a long wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        done = idle();
    }
    --g_settling;
    return done;
}

// Leaves g_settling alone. The wait pumps events, which lets a ModalWatcher's timer fire and
// answer the box.
bool SettlingApplication::settleModals(int timeoutMs) {
    return QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, timeoutMs);
}

// Runs a nested event loop until the coroutine ends, so the caller's request outlives the whole
// exchange.
WebAnswer Send(WebExchange& exchange, const WebRequest& request) {
    return QCoro::waitFor(exchange.SendWebRequest(request));
}

QString sourceDir() {
    return QStringLiteral(ZEMBRIT_SOURCE_DIR);
}
QString shippedStationFile() {
    return sourceDir() + QStringLiteral("/data/station_name.txt");
}

// Each name is also a key of ContextFields() and must be spelled the same in both. The map has six
// more, such as Token and OrderID, that are not listed here.
const QStringList kTrainFields = {"StationTrainCode",
                                  "LiShi",
                                  "Train_Start_Time",
                                  "TrainNO4",
                                  "From_Station_TeleCode",
                                  "To_Station_TeleCode",
                                  "Arrive_Time",
                                  "From_Station_TeleCodeName",
                                  "To_Station_TeleCodeName",
                                  "From_Station_NO",
                                  "To_Station_NO",
                                  "ypInfoDetail",
                                  "mmStr",
                                  "LocationCode",
                                  "PassEngerName",
                                  "PassEngerCardNO",
                                  "MobileNO",
                                  "TrainDate",
                                  "TrainNO"};
// Log labels are compared as whole strings, so the colon counts: ASCII after the two Post labels,
// full-width after the Chinese ones.
const QStringList kConfirmLabels = {
    "PostData:",    "1.确认订单后返回的值：", "1.确认订单的应答丢失：",
    "未完成订单：", "2.确认订单后返回的值：", "3.确认订单后返回的值：",
    "PostHostURI:", "4.确认订单后返回的值：", "JSON错误：",
    "错误：",       "确认订单结果："};

// The card type is turned into text so that all values compare as strings. A field added to the
// context stays invisible to callers of this map until it is added here too.
QMap<QString, QString> ContextFields(const BookingContext& c) {
    return {{"StationTrainCode", c.StationTrainCode},
            {"TrainNO", c.TrainNO},
            {"TrainNO4", c.TrainNO4},
            {"TrainDate", c.TrainDate},
            {"LiShi", c.LiShi},
            {"Train_Start_Time", c.Train_Start_Time},
            {"Arrive_Time", c.Arrive_Time},
            {"From_Station_TeleCode", c.From_Station_TeleCode},
            {"From_Station_TeleCodeName", c.From_Station_TeleCodeName},
            {"From_Station_NO", c.From_Station_NO},
            {"To_Station_TeleCode", c.To_Station_TeleCode},
            {"To_Station_TeleCodeName", c.To_Station_TeleCodeName},
            {"To_Station_NO", c.To_Station_NO},
            {"ypInfoDetail", c.ypInfoDetail},
            {"mmStr", c.mmStr},
            {"LocationCode", c.LocationCode},
            {"Train_Class_Arr", c.Train_Class_Arr},
            {"PassEngerName", c.PassEngerName},
            {"PassEngerCardNO", c.PassEngerCardNO},
            {"PassEngerCardType", QString::number(c.PassEngerCardType)},
            {"SeatTypeCode", c.SeatTypeCode},
            {"MobileNO", c.MobileNO},
            {"LeftTicketStr", c.LeftTicketStr},
            {"Token", c.Token},
            {"OrderID", c.OrderID}};
}

// A header line is 38 characters, 8 of time and 30 "=", and the label is the line after it. The
// rule that closes an entry has the same ending but is 30 long, so the size test tells them apart.
// A header on the very last line has no label and is skipped.
QStringList LogLabels(const QString& log) {
    const QString rule(30, QLatin1Char('='));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QStringList labels;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].size() == 38 && lines[i].endsWith(rule))
            labels << lines[i + 1];
    return labels;
}

// Qt calls the handler by the name "open", so that method has to remain a slot taking a QUrl.
// Handlers are registered for the whole process, one per scheme.
ScopedUrlCatcher::ScopedUrlCatcher(const QStringList& schemes) : m_schemes(schemes) {
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
    SetBrowserProgramForTests(opener(QStringLiteral("browser"), 0));
}

// Undone in the body, while this object and the folder holding the browser script still exist; Qt
// would otherwise keep a handler pointing at a destroyed object.
ScopedUrlCatcher::~ScopedUrlCatcher() {
    SetBrowserProgramForTests(QString());
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

// All scripts made here append to the one file "opened" in this folder, which urls() reads, so no
// script may take that name. With seconds above zero the status is unused: exec turns the shell
// into sleep, and the started process itself lasts that long. A null string means the script could
// not be created.
QString ScopedUrlCatcher::opener(const QString& name, int status, int seconds) const {
    const QString path = m_dir.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // Written down first: a browser that fails was still handed the address.
    const QString end = seconds > 0 ? QStringLiteral("exec sleep %1").arg(seconds)
                                    : QStringLiteral("exit %1").arg(status);
    // Both values go into one arg() call, so a "%1" inside the path would not be replaced a second
    // time. With status 3 the last line of the script reads "exit 3".
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n%2\n")
                     .arg(m_dir.filePath(QStringLiteral("opened")), end)
                     .toUtf8());
    // Closing writes the text out, and Linux refuses to run a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Addresses from the handlers come first, then those from the scripts, so the list does not show
// the order between the two kinds. No "opened" file means no script has run yet.
QList<QUrl> ScopedUrlCatcher::urls() const {
    QList<QUrl> all = m_handled;
    QFile opened(m_dir.filePath(QStringLiteral("opened")));
    if (opened.open(QIODevice::ReadOnly))
        for (const QByteArray& line : opened.readAll().split('\n'))
            if (!line.isEmpty())
                all << QUrl(QString::fromUtf8(line));
    return all;
}

void ScopedUrlCatcher::clear() {
    m_handled.clear();
    QFile::remove(m_dir.filePath(QStringLiteral("opened")));
}

ProgramFolder::ProgramFolder(bool withStations) {
    if (withStations)
        QFile::copy(shippedStationFile(), m_dir.filePath(QStringLiteral("station_name.txt")));
}

// The bytes are stored as given, without conversion, and replace a station file already copied in.
void ProgramFolder::writeStations(const QByteArray& gbkBytes) {
    QFile file(m_dir.filePath(QStringLiteral("station_name.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(gbkBytes);
}

// Null when there is no log for today; the readers below then find no entries.
QString ProgramFolder::logText() const {
    QFile file(m_dir.filePath(QStringLiteral("log/") +
                              QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) +
                              QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList ProgramFolder::logEntries(const QString& label) const {
    // An entry: time + 30 "=", label, [extra], description..., 30 "=".
    const QString rule(30, QLatin1Char('='));
    const QStringList lines = logText().split(QStringLiteral("\r\n"));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].size() == 38 && lines[i].endsWith(rule) && lines[i + 1] == label) {
            QStringList body;
            for (qsizetype j = i + 2; j < lines.size() && lines[j] != rule; ++j)
                body << lines[j];
            entries << body.join(QStringLiteral("\r\n"));
        }
    }
    return entries;
}

QList<QPair<QString, QString>> ProgramFolder::logSequence() const {
    const QString rule(30, QLatin1Char('='));
    const QStringList lines = logText().split(QStringLiteral("\r\n"));
    QList<QPair<QString, QString>> entries;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].size() == 38 && lines[i].endsWith(rule)) {
            QStringList body;
            qsizetype j = i + 2;
            for (; j < lines.size() && lines[j] != rule; ++j)
                body << lines[j];
            entries.append({lines[i + 1], body.join(QStringLiteral("\r\n"))});
            // Continues behind the entry, so a body line that looks like a header is not taken for
            // one. With the header at 0 and the closing rule at 4, the next line examined is 5.
            i = j;
        }
    }
    return entries;
}

// Counts header lines alone, whether or not a label follows.
int ProgramFolder::logEntryCount() const {
    const QString rule(30, QLatin1Char('='));
    int count = 0;
    for (const QString& line : logText().split(QStringLiteral("\r\n")))
        count += line.size() == 38 && line.endsWith(rule) ? 1 : 0;
    return count;
}

// A modal box runs its own event loop, in which this timer keeps firing; that is how a box gets
// answered while the code that opened it is blocked.
ModalWatcher::ModalWatcher(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(20);
}

QStringList ModalWatcher::texts() const {
    QStringList result;
    for (const Seen& s : seen)
        result << s.text;
    return result;
}

// Handles at most one box per tick and leaves other kinds of modal dialog alone.
void ModalWatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    QStringList buttonTexts;
    for (QAbstractButton* button : box->buttons())
        buttonTexts << button->text();
    // Recorded before the answer, since the box may be gone once it is closed.
    seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), buttonTexts,
                 box->textInteractionFlags(), box->textFormat()});
    if (inspect)
        inspect(box);
    if (byKeyboard) {
        const bool no =
            (box->standardButtons() & QMessageBox::No) && questionAnswer == QMessageBox::No;
        QTest::keyClick(box, no ? Qt::Key_Escape : Qt::Key_Return);
        return;
    }
    // A box offering Yes is taken as a question and gets questionAnswer; others get Ok.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (box->standardButtons() & QMessageBox::Yes)
        answer = questionAnswer;
    // button() is null if the box lacks that button. Rejecting still ends the box's loop, so the
    // test does not hang.
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

// The watcher is a member, so it is already running when this body starts and can answer notices
// the window raises while starting.
Flow::Flow(bool withStations, const QString& choiceFolder) : m_folder(withStations) {
    m_server = std::make_unique<zsim::Server>(certDir() + QStringLiteral("/server.pem"),
                                              certDir() + QStringLiteral("/server.key"));
    // Port 0 lets the system pick a free one, so the base address is read after listening has
    // begun.
    if (!m_server->listen(0))
        qFatal("the stand-in service did not start");
    AppSettings settings;
    settings.baseAddress = m_server->baseAddress();
    settings.programFolder = m_folder.path();
    settings.extraCaFile = certDir() + QStringLiteral("/ca.pem");
    settings.choiceFolder = choiceFolder;
    m_window = std::make_unique<frmMain>(settings);
    g_window = m_window.get();
    // These settings reach beyond this window, so each Flow sets them anew. At 100 ms a second, a
    // confirmation delay of three seconds takes 300 ms.
    SetSecondMsForTests(Waits::Confirmation, kConfirmSecondMs);
    SetSecondMsForTests(Waits::Retry, kRetrySecondMs);
    // Whatever an earlier test set: the watch counts whole seconds unless this one says else.
    SetSecondMsForTests(Waits::Watch, 1000);
    SetSecondMsForTests(Waits::Transfer, 1000);
    m_window->exchange().setStopAfterRetriesForTests(kStopAfterRetries);
    m_window->show();
    m_window->activateWindow();
    // Typed keys need an active window. A failure is reported but does not end the test.
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("the window did not become active");
    // A start-up notice is answered before the test looks.
    SettlingApplication::settle();
}

Flow::~Flow() {
    // What the service refused, and why, is the first thing to read when a flow fails.
    if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("ZEMBRIT_TEST_JOURNAL")) {
        for (const QString& line : m_server->journal())
            qInfo("%s", qPrintable(line));
    }
    // Cleared first so that events during the window's destruction do not find it here; the window
    // then goes before the service it talks to.
    g_window = nullptr;
    m_window.reset();
    m_server.reset();
}

void Flow::click(const char* button) {
    auto* b = find<QAbstractButton>(button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Typed key by key instead of set as a whole, so that the field's key handling and textEdited run
// as for a user. Old text is removed first.
void Flow::type(const char* lineEdit, const QString& text) {
    auto* edit = find<QLineEdit>(lineEdit);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Number 3 reads the label SB_Panel3; a number without a label ends the program in find().
QString Flow::panel(int number) const {
    return find<QLabel>(QStringLiteral("SB_Panel%1").arg(number).toLatin1().constData())->text();
}

// The picture is clicked first because that requests a captcha. The click returns once the window
// has settled, so the code read from the service afterwards belongs to the picture on show.
// Whether the login succeeded is left to the caller to check.
void Flow::signIn(const QString& user, const QString& password) {
    QTest::mouseClick(find<QLabel>("picRandCode"), Qt::LeftButton);
    type("txtUID", user);
    type("txtPWD", password);
    type("txtRandCode", m_server->currentLoginCaptcha());
    click("cmdLogin");
}

// An unlisted name gives index -1, which clears the choice without any error.
void Flow::chooseRoute(const QString& from, const QString& to) {
    auto* cmbFrom = find<QComboBox>("cmbFrom");
    auto* cmbTo = find<QComboBox>("cmbTo");
    cmbFrom->setCurrentIndex(cmbFrom->findText(from));
    cmbTo->setCurrentIndex(cmbTo->findText(to));
}

void Flow::queryTrains() {
    click("cmdQueryCheCi");
}

// The point is in viewport coordinates, so the click must go to the list's viewport. It has to be
// worked out after scrolling, which moves the rows.
static QPoint rowPoint(QTreeView* list, int row, bool onBox) {
    // Scrolled into view first, as a traveller would.
    list->scrollTo(list->model()->index(row, 0));
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    // Either 12 pixels into the row, on the check box, or 10 pixels into column 5, the one rowOf()
    // searches for the train code.
    return onBox ? QPoint(rect.left() + 12, rect.center().y())
                 : QPoint(list->columnViewportPosition(5) + 10, rect.center().y());
}

void Flow::clickRow(int row) {
    auto* list = find<QTreeView>("lstvCheCi");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, row, false));
}

void Flow::clickRowCheckBox(int row) {
    auto* list = find<QTreeView>("lstvCheCi");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, row, true));
}

int Flow::rowCount() const {
    return find<QTreeView>("lstvCheCi")->model()->rowCount();
}

QString Flow::cell(int row, int column) const {
    return find<QTreeView>("lstvCheCi")->model()->index(row, column).data().toString();
}

// The full-width bracket marks the end of the name in the item text, so a name that is merely the
// beginning of a longer one does not match.
bool Flow::chooseSeat(const QString& name) {
    auto* box = find<QComboBox>("cmbSeatType");
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(name + QStringLiteral("（"))) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

int Flow::rowOf(const QString& trainCode) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (cell(row, 5) == trainCode)
            return row;
    }
    return -1;
}

// Returns when the window is idle, which can be before the delayed confirmation has run;
// waitForConfirmation() covers that part.
void Flow::orderAndSubmit() {
    click("cmdOrder"); // opens the panel with its captcha picture
    // Read after the click has settled, when the code belongs to the picture just loaded.
    type("txtPostRandCode", m_server->currentOrderCaptcha());
    click("cmdPostOrder");
}

bool Flow::waitForConfirmation(const ConfirmationWait& wait) {
    auto* timer = find<QTimer>("tmrConfirrmControl");
    if (wait.onlyIfArmed && !timer->isActive())
        return true;
    // Changing the interval of a running timer restarts it, so the attempt fires almost at once. A
    // stopped timer is left stopped.
    if (wait.tickNow && timer->isActive())
        timer->setInterval(1);
    return QTest::qWaitFor(
        [&] {
            // A stopped timer alone does not show that the attempt is over: its request may be
            // under way or its notice open. The request count also rules out the moment before
            // anything was sent: with requestsBefore at 2, a third request must have arrived. With
            // postEnabled, an order held by the service counts as well, because the button then
            // stays disabled.
            return !timer->isActive() && !m_window->exchange().isBusy() &&
                   RunningStep::count() == 0 && !QApplication::activeModalWidget() &&
                   (wait.requestsBefore < 0 ||
                    CountRequests(*m_server, "confirmSingleForQueue") > wait.requestsBefore) &&
                   (!wait.postEnabled || find<QPushButton>("cmdPostOrder")->isEnabled() ||
                    !m_server->orders().isEmpty());
        },
        wait.timeoutMs);
}

} // namespace testsupport
