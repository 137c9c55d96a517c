#pragma once

#include "base/core/Clock.h"
#include "base/net/WebExchange.h"
#include "basesupport/BaseSupport.h"
#include "window/app/AppSettings.h"
#include "window/app/frmMain.h"
#include "window/ui/Widgets.h"

#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <QtWidgets>

#include <functional>
#include <memory>

namespace zsim {
class Server;
struct RecordedRequest;
} // namespace zsim

namespace testsupport {

// The application of a test program: after each click or key the test sends, it waits until the
// window is idle again (no flow running, no box open), so a test reads what the user would see
// once the window has answered. Input sent while it waits is delivered and not waited for: that
// is a click landing during a wait.
class SettlingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
    // Waits until no flow runs, no transfer or captcha is on its way and no box is open.
    static bool settle(int timeoutMs = 200000);
    // Waits until no box is open (for a window made without a Flow).
    static bool settleModals(int timeoutMs = 10000);
};

using basesupport::certDir;
QString sourceDir();
QString shippedStationFile();

using basesupport::FormDecode;
using basesupport::FormPairs;

// Sends through the exchange and waits for its answer (tests may wait in a nested loop).
WebAnswer Send(WebExchange& exchange, const WebRequest& request);

using basesupport::CountRequests;
using basesupport::RequestsTo;

// Every booking-context field under its parameter-view label.
QMap<QString, QString> ContextFields(const BookingContext& c);
// The labels of the log entries in a log text, in order.
QStringList LogLabels(const QString& log);
// The context fields a remaining-ticket answer and its query may write.
extern const QStringList kTrainFields;
// The log labels a confirmation attempt may write.
extern const QStringList kConfirmLabels;
// The route most flows book.
inline const QString kFrom = QStringLiteral("长沙南");
inline const QString kTo = QStringLiteral("深圳北");

// Takes the addresses the program hands to the desktop's URL handlers.
class UrlCatcher : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) { m_handled << url; }

  protected:
    QList<QUrl> m_handled;
};

// A catcher for `schemes` while it lives, and a browser program that writes down the address it
// was given and succeeds, so that no test opens a real browser.
class ScopedUrlCatcher : public UrlCatcher {
  public:
    explicit ScopedUrlCatcher(const QStringList& schemes = {QStringLiteral("https")});
    ~ScopedUrlCatcher() override;
    // Every address handed over so far, to the handlers or to the browser program.
    QList<QUrl> urls() const;
    void clear();
    // A browser program of this folder that exits with `status` after writing down its address;
    // with `seconds`, it runs that long instead, as one that waits for its browser.
    QString opener(const QString& name, int status, int seconds = 0) const;

  private:
    QStringList m_schemes;
    QTemporaryDir m_dir;
};

// A program folder of its own for one window: station file, log folder.
class ProgramFolder {
  public:
    explicit ProgramFolder(bool withStations = true);
    QString path() const { return m_dir.path(); }
    void writeStations(const QByteArray& gbkBytes);
    QString logText() const;
    // Entries of today's log under the given label, each the lines after the label line.
    QStringList logEntries(const QString& label) const;
    int logEntryCount() const;
    // Every entry of today's log in order: label and the lines after it.
    QList<QPair<QString, QString>> logSequence() const;

  private:
    QTemporaryDir m_dir;
};

// Answers every message box that comes up while it lives and remembers what it said.
class ModalWatcher : public QObject {
    Q_OBJECT
  public:
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QStringList buttonTexts;            // as the user reads them, in the box's order
        Qt::TextInteractionFlags textFlags; // how the text may be selected
        Qt::TextFormat textFormat;
    };
    explicit ModalWatcher(QObject* parent = nullptr);
    QMessageBox::StandardButton questionAnswer = QMessageBox::Yes;
    // Answer as a keyboard user does: Return for the default button, Escape for No.
    bool byKeyboard = false;
    QList<Seen> seen;
    // Runs on every box before it is answered (to look at it or click into it).
    std::function<void(QMessageBox*)> inspect;
    QStringList texts() const;
    void clear() { seen.clear(); }

  private:
    void poll();
    QTimer m_timer;
};

// What a wait for the order confirmation needs besides an idle timer and no request under way.
struct ConfirmationWait {
    int timeoutMs = 15000;
    // More confirmation requests than this were sent; negative: no attempt needs to be seen.
    int requestsBefore = 0;
    // 提交 is usable again only once the closing step's notices are answered (or stays disabled
    // because an order was taken).
    bool postEnabled = false;
    // Nothing armed, nothing to wait for: true at once.
    bool onlyIfArmed = false;
    // Runs the armed attempt now; a user would wait three seconds for the same one.
    bool tickNow = false;
};

// The stand-in service on a free port, and a window pointed at it.
class Flow {
  public:
    // A step busy for good is retried until the traveller stops it; the tests' traveller
    // presses Esc at the eighth retry's failure, so that what the step makes of the last
    // answer shows. Tests of the retries themselves set 0 (never).
    static constexpr int kStopAfterRetries = 8;
    // One second of the confirmation's delay in the tests' windows: three real seconds per
    // confirmation would be most of the suite's time.
    static constexpr int kConfirmSecondMs = 100;
    // One second of the waits before a retry: eight retries of a step take about 0.5 s.
    static constexpr int kRetrySecondMs = 10;
    // `choiceFolder`: where the window keeps its choices (AppSettings::choiceFolder); empty for
    // none, each window starting as a first run.
    explicit Flow(bool withStations = true, const QString& choiceFolder = QString());
    ~Flow();
    zsim::Server& server() { return *m_server; }
    frmMain& window() { return *m_window; }
    ProgramFolder& folder() { return m_folder; }
    ModalWatcher& modals() { return m_modals; }

    template <typename T> T* find(const char* name) const {
        T* widget = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control named %s", name);
        return widget;
    }
    void click(const char* button);
    void type(const char* lineEdit, const QString& text);
    QString panel(int number) const;

    // Signs in through the controls with the stand-in's demo account.
    void signIn(const QString& user = QStringLiteral("demo"),
                const QString& password = QStringLiteral("demo1234"));
    void chooseRoute(const QString& from, const QString& to);
    void queryTrains();
    // Clicks row `row` (0-based) away from its check box.
    void clickRow(int row);
    void clickRowCheckBox(int row);
    int rowCount() const;
    QString cell(int row, int column) const;
    // Picks the class named `name` in 席别 as a pick from its list does; false when not listed.
    bool chooseSeat(const QString& name);
    // The first row of the list whose train is `trainCode`, -1 when none.
    int rowOf(const QString& trainCode) const;
    // Order request, order captcha typed, submit.
    void orderAndSubmit();
    // Waits on the confirmation timer (tmrConfirrmControl); false when the wait timed out.
    [[nodiscard]] bool waitForConfirmation(const ConfirmationWait& wait = {});

  private:
    ProgramFolder m_folder;
    std::unique_ptr<zsim::Server> m_server;
    ModalWatcher m_modals;
    std::unique_ptr<frmMain> m_window;
};

} // namespace testsupport

// QTEST_MAIN with the settling application.
#define ZEMBRIT_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char* argv[]) {                                                             \
        testsupport::SettlingApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
