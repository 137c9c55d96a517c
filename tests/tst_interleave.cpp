// Clicks, ticks and captcha refreshes that arrive while an answer is held back: a refused action
// changes nothing, and every answer reaches the reader of the request that fetched it. Then the
// same window driven through random, seeded sequences of user actions.
#include "SimServer.h"
#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"
#include "support/TestSupport.h"
#include "window/captcha/CaptchaImages.h"
#include "window/login/LoginFlow.h"
#include "window/order/OrderFlow.h"
#include "window/query/TrainQuery.h"
#include "window/watch/SeatWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace testsupport;

namespace {
// Typed in by the sign-in steps and searched for afterwards in the window's two text boxes and in
// the log, so it has to be a string that does not turn up there for some other reason.
const QString kPassword = QStringLiteral("demo1234");
// The notice expected in panel 2 right after a click that was refused because another request is
// still on its way. The refusal scenarios compare it whole, so a change of wording in the window
// has to be made here too.
const QString kBusy = QStringLiteral("上一个请求尚未完成，请稍候！");

int checkedRow(const Flow& flow) {
    auto* list = flow.find<QTreeView>("lstvCheCi");
    int found = -1;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        if (list->model()->index(i, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
            Qt::Checked) {
            if (found >= 0)
                return -2; // more than one
            found = i;
        }
    }
    return found;
}

// Column 7 is empty until a remaining-ticket answer has been written into the row, so its text
// tells whether the row was served.
bool seatsFilled(const Flow& flow, int row) {
    return !flow.cell(row, 7).isEmpty();
}

// Runs `action` once, `afterMs` into the wait that `wait` starts.
void during(int afterMs, const std::function<void()>& action, const std::function<void()>& wait) {
    // Set by the timer's function and read in the last wait. Both lambdas refer to this frame,
    // which is why the frame must not be left with the timer still able to fire.
    bool ran = false;
    QObject alive; // a failed check returns early: the click must not outlive this frame
    // The timer can only fire while `wait` runs an event loop. A `wait` that returned at once
    // would let the action run after it, and the scenario would no longer test an overlap.
    QTimer::singleShot(afterMs, &alive, [&] {
        action();
        ran = true;
    });
    wait();
    // Covers a `wait` that ended before the timer was due. A failure here returns from this helper
    // only; the calling test goes on to its own checks.
    QVERIFY(QTest::qWaitFor([&] { return ran; }, 5000));
}

// Delays the answers for one address so that a later click falls inside the wait. The default of
// 1500 ms leaves a wide margin after the 300 ms at which most scenarios click.
void holdBack(Flow& flow, const char* path, int ms = 1500) {
    flow.server().setDelayMs(ms);
    flow.server().setFault(QString::fromLatin1(path), zsim::Fault::Delay);
}

// The kind of request an address is, by the old numbering of the flows' steps; -1 when unknown.
int readerFor(const QString& address) {
    struct Owner {
        QLatin1StringView path;
        int code;
    };
    // The table is searched from the top and the first match wins. Several addresses share a code
    // because they belong to the same step: the order check and the queue count are both 3002.
    static const Owner owners[] = {
        {addr::LoginSeed, 1001},        {addr::LoginPost, 1003},        {addr::AccountPage, 1004},
        {addr::TrainList, 2001},        {addr::LeftTicketPrefix, 2002}, {addr::OrderRequest, 3001},
        {addr::OrderCheckPrefix, 3002}, {addr::QueueCountPrefix, 3002}, {addr::Confirmation, 3003},
        {addr::WaitTime, 3003},         {addr::PaymentPrefix, 3003},
    };
    const QString path = QUrl(address).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    for (const Owner& owner : owners) {
        // The login post's address is the start of the seed's, so it must match whole.
        if (path.startsWith(owner.path) && (owner.path != addr::LoginPost || path == owner.path))
            return owner.code;
    }
    return -1;
}

// One step of a random sequence: what the user does, the delay the stand-in puts on answers
// from then on, and the pause before the next step (which may fall inside this step's wait).
struct Action {
    // One of kActionNames, or "stage" for the first entry of a sequence.
    QString name;
    // What the number means depends on the name: a row, a station, a number of days or a choice
    // between right and wrong input. Driver::perform reduces it to the range it needs.
    int arg = 0;
    int delayMs = 0;
    int gapMs = 0;
    // Writes the form that parseActions reads back, for instance "post:0:148:132" for a "post"
    // with argument 0, a delay of 148 ms and a gap of 132 ms. The two must change together, or
    // printed sequences can no longer be replayed.
    QString text() const {
        return QStringLiteral("%1:%2:%3:%4").arg(name).arg(arg).arg(delayMs).arg(gapMs);
    }
};

const QStringList kActionNames = {
    QStringLiteral("login"),    QStringLiteral("list"),     QStringLiteral("query"),
    QStringLiteral("order"),    QStringLiteral("row"),      QStringLiteral("box"),
    QStringLiteral("pic"),      QStringLiteral("postpic"),  QStringLiteral("from"),
    QStringLiteral("to"),       QStringLiteral("swap"),     QStringLiteral("date"),
    QStringLiteral("auto"),     QStringLiteral("typecode"), QStringLiteral("typepost"),
    QStringLiteral("typeuser"), QStringLiteral("typename"), QStringLiteral("post"),
    QStringLiteral("cancel"),   QStringLiteral("confirm"),  QStringLiteral("stop"),
    QStringLiteral("tick"),     QStringLiteral("seat"),     QStringLiteral("watch"),
    QStringLiteral("spin"),     QStringLiteral("busy"),     QStringLiteral("esc"),
    QStringLiteral("lost"),
};
// Steps the "busy" action answers with the busy page for a while, so that retries wait.
const QString kBusySteps[] = {QStringLiteral("train list"), QStringLiteral("remaining tickets"),
                              QStringLiteral("order request"), QStringLiteral("order check")};
// Indexed by an argument from 0 to 3. The departure and arrival boxes draw from the same four, so
// a sequence can also choose one station for both.
const QString kStations[] = {QStringLiteral("长沙南"), QStringLiteral("深圳北"),
                             QStringLiteral("北京西"), QStringLiteral("郑州东")};
// Typed when the argument of "typeuser" is 3. It differs from the right password, so the searches
// for leaked passwords look for both.
const QString kWrongPassword = QStringLiteral("wrongPw77");

// Reads actions separated by blanks. The first token that does not fit is put into *error and the
// result is empty; on success *error is not touched, so the caller has to pass in an empty string
// and test that, not the list.
QList<Action> parseActions(const QString& text, QString* error) {
    QList<Action> actions;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char(':'));
        // A token needs exactly four parts and a known name. The three numbers are not checked:
        // toInt turns text that is no number into 0, so "post:x:10:5" is read as "post:0:10:5".
        if (parts.size() != 4 ||
            (parts[0] != QLatin1String("stage") && !kActionNames.contains(parts[0]))) {
            *error = token;
            return {};
        }
        actions.append({parts[0], parts[1].toInt(), parts[2].toInt(), parts[3].toInt()});
    }
    return actions;
}

// Bounds for the drawn sequences, which randomSequences lets the environment override. With a
// delay of up to 300 ms against a gap of up to 150 ms, the next step often falls inside the wait
// of the one before it.
struct Limits {
    int actions = 12;
    int maxDelayMs = 300;
    int maxGapMs = 150;
};

// Builds a sequence from the seed alone: the same seed with the same limits gives the same list.
// The order of the draws is part of that, so a draw added or moved changes what follows it.
QList<Action> randomActions(quint64 seed, const Limits& limits) {
    QRandomGenerator random(seed);
    QList<Action> actions;
    // The first entry picks the starting state, 0 to 5, which runSequence hands to prepareStage.
    // It is not counted in limits.actions, so the list is one longer than that number.
    actions.append({QStringLiteral("stage"), int(random.bounded(6)), 0, 0});
    for (int i = 0; i < limits.actions; ++i) {
        Action a;
        a.name = kActionNames.at(random.bounded(int(kActionNames.size())));
        a.arg = int(random.bounded(4));
        // One draw in four sets no delay at all, so quick answers mix with slow ones. Otherwise
        // the delay runs from 0 to maxDelayMs inclusive; bounded() leaves out its upper end, hence
        // the + 1.
        a.delayMs = random.bounded(4) == 0 ? 0 : int(random.bounded(limits.maxDelayMs + 1));
        a.gapMs = int(random.bounded(limits.maxGapMs + 1));
        actions.append(a);
    }
    return actions;
}

// Watches one window through a sequence and collects every broken invariant.
class Checker : public QObject {
  public:
    Checker(Flow& flow) : m_flow(flow) {
        WebExchange& exchange = flow.window().exchange();
        connect(&exchange, &WebExchange::transferStarted, this, [this](const QString& address) {
            if (++m_inFlight > 1)
                fail(QStringLiteral("two transfers at once"));
            // 预定 has copied its class by the time its request starts.
            if (address.contains(addr::OrderRequest))
                m_orderSeats.append(m_flow.window().context().SeatTypeCode);
            if (address.contains(addr::Confirmation)) {
                ++m_confirmations;
                if (m_cancelled)
                    fail(QStringLiteral("a confirmation after 取消"));
                // Whether or not its answer came, an order the service took for this check
                // ends the check's confirmations.
                if (m_flow.server().orders().size() > m_ordersAtCheck)
                    fail(QStringLiteral("two orders for one passed check"));
            }
        });
        // 取消 disarms: only a new passed check may lead to another confirmation.
        connect(flow.find<QPushButton>("cmdCancel"), &QPushButton::clicked, this,
                [this] { m_cancelled = true; });
        connect(&exchange, &WebExchange::transferEnded, this, [this](const QString& address) {
            --m_inFlight;
            // A watch tick that met this transfer sent nothing and counted nothing.
            const int counted = m_flow.window().watch().queriesSent() - m_watchQueries;
            if (counted > 1 || (counted == 1 && !address.contains(addr::LeftTicketPrefix)))
                fail(QStringLiteral("a watch query counted during another transfer"));
        });
        connect(&exchange, &WebExchange::transferStarted, this, [this](const QString& address) {
            m_watchQueries = m_flow.window().watch().queriesSent();
            if (address.contains(addr::OrderRequest) && m_flow.window().watch().isBooking() &&
                ++m_ordersThisAppearance > 1)
                fail(QStringLiteral("two order requests for one appearance of seats"));
        });
        connect(&flow.window().watch(), &SeatWatch::seatsFound, this,
                [this] { m_ordersThisAppearance = 0; });
        connect(
            &exchange, &WebExchange::answerReceived, this,
            [this](const QString& address, const QString& answer) { onAnswer(address, answer); });
    }

    // The distinct texts reported so far, in the order they first appeared; an empty list means
    // the sequence passed.
    QStringList violations;

    // Notes a text once. afterAction runs after each step, and without this a fault that lasts
    // would fill the report with copies of itself.
    void fail(const QString& what) {
        if (!violations.contains(what))
            violations.append(what);
    }

    // Checks what must hold between two steps. Driver calls it after each action, and atEnd calls
    // it once more when the window is at rest.
    void afterAction() {
        frmMain& w = m_flow.window();
        // While a transfer runs, the checked row may already be the new train although the last
        // answer described the old one, so the booking context is compared only when nothing is on
        // its way.
        if (!w.exchange().isBusy())
            checkContext();
        // Run by hand before the two text boxes are read, so that the search below does not depend
        // on when the timer itself would next fire.
        w.tmrLisen_Timer();
        const QString debug = m_flow.find<QPlainTextEdit>("txtDebugPrint")->toPlainText();
        const QString parameters = m_flow.find<QPlainTextEdit>("txtParameter")->toPlainText();
        for (const QString& secret : {kPassword, kWrongPassword}) {
            if (debug.contains(secret) || parameters.contains(secret))
                fail(QStringLiteral("password shown in the window"));
        }
        // A one-sided bound: confirmations may go without an order, for they can be refused, but
        // an order without a confirmation must not exist. Two orders after one confirmation are
        // reported.
        const int orders = int(m_flow.server().orders().size());
        if (orders > m_confirmations)
            fail(
                QStringLiteral("%1 orders from %2 confirmations").arg(orders).arg(m_confirmations));
    }

    // Meant for the end of a sequence, once the window is at rest or the wait for it has run out.
    // The log and the server's full list of requests are read here once instead of after each
    // step.
    void atEnd() {
        afterAction();
        const QString log = m_flow.folder().logText();
        if (log.contains(kPassword) || log.contains(kWrongPassword))
            fail(QStringLiteral("password in the log"));
        if (QApplication::activeModalWidget())
            fail(QStringLiteral("a modal box left open"));
        checkSeatsSent();
    }

  private:
    void onAnswer(const QString& address, const QString& answer) {
        const int code = readerFor(address);
        // An order request turned away with the busy page was not read: its retry is the same
        // request for the same appearance of seats.
        if (address.contains(addr::OrderRequest) && AnswerSaysBusy(answer) &&
            m_ordersThisAppearance > 0)
            --m_ordersThisAppearance;
        // One order for one passed check, whatever was clicked or ticked.
        if (address.contains(addr::QueueCountPrefix) && answer.contains(QLatin1Char('*'))) {
            m_acceptedSinceCheck = 0;
            m_ordersAtCheck = m_flow.server().orders().size();
            m_cancelled = false;
        }
        static const QRegularExpression accepted(QStringLiteral("\"errmsg\"\\s*:\\s*\"y\""),
                                                 QRegularExpression::CaseInsensitiveOption);
        if (address.contains(addr::Confirmation) && accepted.match(answer).hasMatch() &&
            ++m_acceptedSinceCheck > 1)
            fail(QStringLiteral("two orders for one passed check"));
        if (code == 2002) {
            static const QRegularExpression train(QStringLiteral("getSelected\\('([^']*)'\\)"));
            const auto m = train.match(answer);
            m_described = m.hasMatch();
            m_trainParts = m_described ? m.captured(1).split(QLatin1Char('#')) : QStringList();
        } else if (code == 3001) {
            static const QRegularExpression token(QStringLiteral("TOKEN\" value=\"([^\"]*)\""));
            static const QRegularExpression left(
                QStringLiteral("id=\"left_ticket\"\\s*value=\"([^\"]*)\""));
            const auto t = token.match(answer);
            const auto l = left.match(answer);
            if (t.hasMatch() && l.hasMatch()) {
                m_token = t.captured(1);
                m_leftTicket = l.captured(1);
            }
        }
    }

    // The train fields all come from the latest train the service described, which is the train
    // asked for; the checked row names that train; token and remaining tickets come from the
    // latest order page.
    void checkContext() {
        const BookingContext& c = m_flow.window().context();
        // With several rows checked the result is -2: that is reported, and the comparison with a
        // single row is skipped because no row could be meant. With -1 there is nothing to
        // compare.
        const int row = checkedRow(m_flow);
        if (row == -2)
            fail(QStringLiteral("more than one row checked"));
        if (row >= 0 && c.TrainNO != m_flow.cell(row, 6))
            fail(QStringLiteral("TrainNO %1 but row %2 checked")
                     .arg(c.TrainNO, m_flow.cell(row, 6)));
        // The highest position read below is 13, so a description with fewer than 14 parts is left
        // alone instead of being read past its end.
        if (m_described && m_trainParts.size() >= 14) {
            // Pairs a context field with its position in the "#"-separated description. TrainNO
            // and TrainNO4 are both held against part 3, so the two must also agree with each
            // other.
            const QList<QPair<const QString*, int>> fields = {
                {&c.StationTrainCode, 0}, {&c.LiShi, 1},          {&c.Train_Start_Time, 2},
                {&c.TrainNO4, 3},         {&c.TrainNO, 3},        {&c.Arrive_Time, 6},
                {&c.From_Station_NO, 9},  {&c.To_Station_NO, 10}, {&c.ypInfoDetail, 11},
                {&c.mmStr, 12},           {&c.LocationCode, 13}};
            for (const auto& [field, at] : fields) {
                if (*field != m_trainParts.at(at))
                    fail(QStringLiteral("context mixes trains: %1 vs %2 (train %3)")
                             .arg(*field, m_trainParts.at(at), m_trainParts.at(0)));
            }
        }
        // The token is null until an order page has been read, and until then there is nothing to
        // compare.
        if (!m_token.isNull() && (c.Token != m_token || c.LeftTicketStr != m_leftTicket))
            fail(QStringLiteral("token or remaining tickets not from the latest order page"));
    }

    // Every order form and queue count names, in all its places, the class that the 预定 before
    // it took, whatever the box showed when it was sent.
    void checkSeatsSent() {
        // Walks through the recorded requests in the order they arrived. The n-th order request
        // belongs to the n-th entry of m_orderSeats, and what follows is held against that class
        // until the next order request. At -1 there has been none, so a class sent that early is
        // compared with an empty text and reported.
        qsizetype order = -1;
        for (const zsim::RecordedRequest& r : m_flow.server().requests()) {
            const QString target = QString::fromLatin1(r.target);
            if (target.contains(addr::OrderRequest)) {
                ++order;
                continue;
            }
            QStringList sent;
            if (target.contains(addr::QueueCountPrefix)) {
                // Takes the text between "&seat=" and the next "&": "a=1&seat=3&b=2" gives "3".
                sent << target.section(QStringLiteral("&seat="), 1).section(QLatin1Char('&'), 0, 0);
            } else if (target.contains(addr::OrderCheckPrefix) ||
                       target.contains(addr::Confirmation) ||
                       target.contains(addr::PaymentPrefix)) {
                // The form is read by position, not by field name. Pair 18 holds a comma-separated
                // list whose first item is the class, and pair 20 holds the class alone. value()
                // gives an empty pair past the end, so a form that is too short shows up as a
                // wrong class.
                const FormPairs pairs = FormDecode(QString::fromUtf8(r.body));
                sent << pairs.value(18).second.section(QLatin1Char(','), 0, 0)
                     << pairs.value(20).second;
            } else {
                continue;
            }
            const QString expected = order >= 0 ? m_orderSeats.value(order) : QString();
            for (const QString& code : sent) {
                if (code != expected)
                    fail(QStringLiteral("class %1 sent where 预定 took %2").arg(code, expected));
            }
        }
    }

    Flow& m_flow;
    QStringList m_orderSeats;
    int m_inFlight = 0;
    int m_confirmations = 0;
    int m_watchQueries = 0;
    int m_ordersThisAppearance = 0;
    int m_acceptedSinceCheck = 0;
    qsizetype m_ordersAtCheck = 0; // the service's orders when the last check passed
    bool m_cancelled = false;      // 取消 since the last passed check
    // Whether the latest remaining-ticket answer named a train. The parts in m_trainParts count
    // only while this is true.
    bool m_described = false;
    QStringList m_trainParts;
    QString m_token, m_leftTicket;
};

// Plays the actions on timers, so that later ones land inside the waits of earlier ones.
class Driver : public QObject {
  public:
    Driver(Flow& flow, Checker& checker, QList<Action> actions)
        : m_flow(flow), m_checker(checker), m_actions(std::move(actions)) {}

    // Set once no action is left. That can happen inside the wait of an earlier action, so it does
    // not mean the window is idle; runSequence tests that separately.
    bool done = false;
    int delayedAnswers = 0;

    // Puts off the first step until the caller's event loop runs, so that steps begin inside the
    // wait of runSequence and not inside this call.
    void start() {
        QTimer::singleShot(0, this, [this] { step(); });
    }

  private:
    // Performs one action and arranges the next. It can be entered again while perform is still
    // running further up the stack, because a click may wait for an answer in an event loop of its
    // own; the order of the lines below depends on that.
    void step() {
        // Has to come before the delay is changed, since the requests seen since the last step
        // were made under the old one.
        countDelayed();
        if (m_next >= m_actions.size()) {
            m_flow.server().setDelayMs(0);
            done = true;
            return;
        }
        if (QApplication::activeModalWidget()) { // the user answers the box first
            QTimer::singleShot(5, this, [this] { step(); });
            return;
        }
        // The action is copied and the position moved on before anything is performed, so a nested
        // step takes the following action and not this one again.
        const Action a = m_actions.at(m_next++);
        m_flow.server().setDelayMs(a.delayMs);
        m_delay = a.delayMs;
        // Started before the action is performed, which is what makes steps overlap: with a delay
        // of 150 ms and a gap of 20 ms, the next step runs 20 ms into the wait. Started
        // afterwards, it would come only when the answer was in.
        QTimer::singleShot(a.gapMs, this, [this] { step(); });
        perform(a);
        // Reached when the action has returned, which may be after later steps have come and gone
        // inside it.
        m_checker.afterAction();
    }

    // Adds the requests that arrived since the last call if a delay was in force. With 3 seen
    // before, 5 now and a delay of 148 ms, 2 are added; with a delay of 0 only the mark moves on.
    void countDelayed() {
        const int seen = int(m_flow.server().requests().size());
        if (m_delay > 0)
            delayedAnswers += seen - m_requestsSeen;
        m_requestsSeen = seen;
    }

    bool usable(QWidget* widget) const { return widget->isVisible() && widget->isEnabled(); }

    // Asks for visibility alone. A disabled control is clicked as well, as a user might do, and a
    // disabled button must then do nothing.
    void clickIfShown(const char* name) {
        auto* widget = m_flow.find<QWidget>(name);
        if (widget->isVisible())
            QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Typing needs a field that is enabled as well as visible; otherwise the step is passed over.
    void typeIfUsable(const char* name, const QString& text) {
        auto* edit = m_flow.find<QLineEdit>(name);
        if (!usable(edit))
            return;
        // Decides between key clicks and direct insertion. "WXYZ" is typed, while a Chinese
        // passenger name is inserted; an empty text counts as ASCII.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii) {
            m_flow.type(name, text);
        } else { // key clicks carry ASCII only; an input method would insert the text so
            edit->setFocus();
            edit->clear();
            edit->insert(text);
        }
    }

    void perform(const Action& a) {
        frmMain& w = m_flow.window();
        const QString& n = a.name;
        if (n == QLatin1String("login"))
            clickIfShown("cmdLogin");
        else if (n == QLatin1String("list"))
            clickIfShown("cmdQueryCheCi");
        else if (n == QLatin1String("query"))
            clickIfShown("cmdQuery");
        else if (n == QLatin1String("order"))
            clickIfShown("cmdOrder");
        else if (n == QLatin1String("row") || n == QLatin1String("box")) {
            const int rows = m_flow.rowCount();
            if (rows > 0 && usable(m_flow.find<QWidget>("lstvCheCi"))) {
                if (n == QLatin1String("row"))
                    m_flow.clickRow(a.arg % rows);
                else
                    m_flow.clickRowCheckBox(a.arg % rows);
            }
        } else if (n == QLatin1String("pic"))
            clickIfShown("picRandCode");
        else if (n == QLatin1String("postpic"))
            clickIfShown("picPostRandCode");
        else if (n == QLatin1String("from") || n == QLatin1String("to")) {
            auto* box = m_flow.find<QComboBox>(n == QLatin1String("from") ? "cmbFrom" : "cmbTo");
            if (usable(box))
                box->setCurrentIndex(box->findText(kStations[a.arg % 4]));
        } else if (n == QLatin1String("swap"))
            clickIfShown("picSwitch");
        else if (n == QLatin1String("date")) {
            auto* date = m_flow.find<QDateEdit>("dtpDate");
            if (usable(date))
                date->setDate(QDate::currentDate().addDays(a.arg));
        } else if (n == QLatin1String("auto"))
            clickIfShown("chkAutoTry");
        else if (n == QLatin1String("typecode"))
            typeIfUsable("txtRandCode",
                         a.arg ? QStringLiteral("WXYZ") : m_flow.server().currentLoginCaptcha());
        else if (n == QLatin1String("typepost"))
            typeIfUsable("txtPostRandCode",
                         a.arg ? QStringLiteral("WXYZ") : m_flow.server().currentOrderCaptcha());
        else if (n == QLatin1String("typeuser")) {
            typeIfUsable("txtUID", QStringLiteral("demo"));
            typeIfUsable("txtPWD", a.arg == 3 ? kWrongPassword : kPassword);
        } else if (n == QLatin1String("typename"))
            typeIfUsable("txtPassEngerName", a.arg % 2 ? QStringLiteral("李晓红") : QString());
        else if (n == QLatin1String("post"))
            clickIfShown("cmdPostOrder");
        else if (n == QLatin1String("cancel"))
            clickIfShown("cmdCancel");
        else if (n == QLatin1String("confirm"))
            clickIfShown("cmdConfirmOrder");
        else if (n == QLatin1String("stop"))
            clickIfShown("cmdTermination");
        else if (n == QLatin1String("seat")) {
            // Also while the frame is disabled: what refills the box may change it at any time.
            auto* box = m_flow.find<QComboBox>("cmbSeatType");
            if (box->isVisible() && box->count() > 0)
                box->setCurrentIndex(a.arg % box->count());
        } else if (n == QLatin1String("watch"))
            clickIfShown("chkWatch");
        else if (n == QLatin1String("spin")) {
            auto* spin = m_flow.find<QSpinBox>("spnWatchSeconds");
            if (usable(spin))
                spin->setValue(5 + 5 * a.arg);
        } else if (n == QLatin1String("tick")) {
            if (m_flow.find<QTimer>("tmrConfirrmControl")->isActive())
                w.order().tmrConfirrmControl_Timer();
        } else if (n == QLatin1String("busy")) {
            m_flow.server().setBusy(kBusySteps[a.arg % 4], 1 + a.arg % 3);
        } else if (n == QLatin1String("esc")) {
            QTest::keyClick(&w, Qt::Key_Escape);
        } else if (n == QLatin1String("lost")) {
            // The next confirmation's answer is lost after the service acted, or the request
            // is dropped before it did; from 2 on the queue names no order, so only the
            // unfinished orders can tell.
            if (a.arg % 2)
                m_flow.server().setDrop(QStringLiteral("confirmation"), 1);
            else
                m_flow.server().setLoseAnswer(QStringLiteral("confirmation"), 1);
            if (a.arg >= 2)
                m_flow.server().setWaitTimeKnowsNoOrder(true);
        }
    }

    Flow& m_flow;
    Checker& m_checker;
    QList<Action> m_actions;
    // Index of the next action to perform; moved on before the action runs.
    qsizetype m_next = 0;
    // The delay set by the latest step, kept so that countDelayed knows what applied to the
    // requests since then.
    int m_delay = 0;
    int m_requestsSeen = 0;
};

// The state a sequence starts from, reached without delays.
void prepareStage(Flow& flow, int stage) {
    // The stages build on one another: stage 3 signs in, chooses the route, lists the trains and
    // clicks the first row. Stage 0 leaves the window as it opened.
    if (stage >= 1) {
        flow.signIn();
        flow.chooseRoute(kFrom, kTo);
    }
    if (stage >= 2)
        flow.queryTrains();
    if (stage >= 3 && flow.rowCount() > 0)
        flow.clickRow(0);
    if (stage >= 4) {
        flow.click("cmdOrder");
        // The picture is fetched only when the order panel has opened; otherwise the stage ends
        // where the window stands, and the sequence goes on from there.
        if (!flow.find<QWidget>("fraConfirmTicket")->isHidden())
            QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
    }
    // Needs the panel and the captcha picture from stage 4, because the answer typed is the one
    // the server currently expects.
    if (stage >= 5 && !flow.find<QWidget>("fraConfirmTicket")->isHidden()) {
        flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
        flow.click("cmdPostOrder");
    }
}

// What one sequence hands back: the broken rules, and two figures for the summary printed by
// randomSequences.
struct SequenceResult {
    QStringList violations;
    int actions = 0;
    int delayedAnswers = 0;
};

SequenceResult runSequence(const QList<Action>& actions) {
    SequenceResult result;
    Flow flow;
    flow.modals().questionAnswer = QMessageBox::No; // no browser for the payment page
    Checker checker(flow);
    // The watch's waits short enough that its ticks land inside the sequence's waits.
    SetSecondMsForTests(Waits::Watch, 20);
    flow.server().setFault(QString(), zsim::Fault::Delay, -1);
    flow.server().setDelayMs(0);
    prepareStage(flow, actions.isEmpty() ? 0 : actions.first().arg);
    Driver driver(flow, checker, actions.mid(1));
    driver.start();
    frmMain& w = flow.window();
    const bool settled = QTest::qWaitFor(
        [&] {
            if (driver.done)
                w.watch().Stop(); // the user's last act: no query starts after the sequence
            return driver.done && !w.exchange().isBusy() && !w.captcha().isBusy() &&
                   !QApplication::activeModalWidget();
        },
        60000);
    if (!settled)
        checker.fail(QStringLiteral("no end within 60 s (hang or a box nobody can answer)"));
    checker.atEnd();
    result.violations = checker.violations;
    result.actions = int(actions.size()) - 1;
    result.delayedAnswers = driver.delayedAnswers;
    return result;
}

// An unset variable and one that is no number both give the fallback.
int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}
} // namespace

// Fixed overlaps come first, each with its exact outcome, then the drawn sequences, and last the
// recorded ones. The functions ending in _data supply the rows for the slot of the same name.
class InterleaveTest : public QObject {
    Q_OBJECT
  private slots:
    void refusedDuringWait_data();
    void refusedDuringWait();
    void confirmationTickDuringWaitBooksOnce();
    void secondClickOnACaptchaIsServedByTheOneOnItsWay();
    void randomSequences();
    void replay_data();
    void replay();
};

// Passed through the test table as an int and compared with these names in the switch. All but the
// last describe a click that must be refused; in CaptchaBoxes both clicks are to be served.
enum Case {
    ListDuringSeats,
    RowDuringList,
    OrderDuringSeats,
    RowDuringSeats,
    LoginDuringList,
    CaptchaBoxes
};

void InterleaveTest::refusedDuringWait_data() {
    QTest::addColumn<int>("scenario");
    QTest::newRow("查询车次 while a remaining-ticket query waits") << int(ListDuringSeats);
    QTest::newRow("a row while the train list waits") << int(RowDuringList);
    QTest::newRow("预定 (signed in) while a remaining-ticket query waits") << int(OrderDuringSeats);
    QTest::newRow("another row while a remaining-ticket query waits") << int(RowDuringSeats);
    QTest::newRow("登陆 while the train list waits") << int(LoginDuringList);
    QTest::newRow("order captcha box 200 ms after the login captcha box") << int(CaptchaBoxes);
}

void InterleaveTest::refusedDuringWait() {
    QFETCH(int, scenario);
    Flow flow;
    frmMain& w = flow.window();
    QStringList answers;
    connect(&w.exchange(), &WebExchange::answerReceived,
            [&](const QString& address) { answers.append(address); });
    auto* panel2 = flow.find<QLabel>("SB_Panel2");
    QString panelDuringWait;
    auto click = [&](const char* name) {
        return [&flow, &panelDuringWait, panel2, name] {
            flow.click(name);
            panelDuringWait = panel2->text();
        };
    };
    auto clickRow = [&](int row) {
        return [&flow, &panelDuringWait, panel2, row] {
            flow.clickRow(row);
            panelDuringWait = panel2->text();
        };
    };

    switch (scenario) {
    case ListDuringSeats: {
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        QCOMPARE(flow.rowCount(), 4);
        holdBack(flow, "queryLeftTicket");
        during(300, click("cmdQueryCheCi"), [&] { flow.clickRow(0); });
        QCOMPARE(flow.rowCount(), 4);
        QCOMPARE(checkedRow(flow), 0);
        QVERIFY(seatsFilled(flow, 0));
        QCOMPARE(w.context().StationTrainCode, flow.cell(0, 5));
        QCOMPARE(w.context().TrainNO4, flow.cell(0, 6));
        QCOMPARE(CountRequests(flow.server(), "queryststrainall"), 1);
        QCOMPARE(flow.folder().logEntryCount(), 0);
        break;
    }
    case RowDuringList: {
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        holdBack(flow, "queryststrainall");
        during(300, clickRow(1), [&] { flow.queryTrains(); });
        QCOMPARE(flow.rowCount(), 4);
        QCOMPARE(checkedRow(flow), -1);
        for (int row = 0; row < 4; ++row)
            QVERIFY2(!seatsFilled(flow, row), qPrintable(flow.cell(row, 7)));
        QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), 0);
        QVERIFY(w.context().TrainNO.isEmpty());
        break;
    }
    case OrderDuringSeats: {
        flow.signIn();
        QVERIFY(w.login().accountReady());
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        // The train and its class are chosen; 查询 asks for its seats again.
        flow.clickRow(0);
        QVERIFY(!flow.find<QComboBox>("cmbSeatType")->currentText().isEmpty());
        holdBack(flow, "queryLeftTicket");
        during(300, click("cmdOrder"), [&] { flow.click("cmdQuery"); });
        QVERIFY2(flow.modals().seen.isEmpty(), qPrintable(flow.modals().texts().join('|')));
        QCOMPARE(CountRequests(flow.server(), "submutOrderRequest"), 0);
        QVERIFY(seatsFilled(flow, 0));
        QCOMPARE(w.context().StationTrainCode, flow.cell(0, 5));
        QVERIFY(flow.find<QWidget>("fraConfirmTicket")->isHidden());
        break;
    }
    case RowDuringSeats: {
        flow.chooseRoute(kFrom, kTo);
        flow.queryTrains();
        holdBack(flow, "queryLeftTicket");
        during(300, clickRow(2), [&] { flow.clickRow(0); });
        QCOMPARE(checkedRow(flow), 0);
        QCOMPARE(w.query().CheckedRow(), 1);
        const BookingContext& c = w.context();
        QCOMPARE(c.TrainNO, flow.cell(0, 6));
        QCOMPARE(c.TrainNO4, flow.cell(0, 6));
        QCOMPARE(c.StationTrainCode, flow.cell(0, 5));
        QCOMPARE(c.Train_Start_Time, flow.cell(0, 3));
        QVERIFY(seatsFilled(flow, 0));
        QVERIFY(!seatsFilled(flow, 2));
        QCOMPARE(CountRequests(flow.server(), "queryLeftTicket"), 1);
        break;
    }
    case LoginDuringList: {
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        flow.type("txtUID", QStringLiteral("demo"));
        flow.type("txtPWD", kPassword);
        flow.type("txtRandCode", flow.server().currentLoginCaptcha());
        flow.chooseRoute(kFrom, kTo);
        holdBack(flow, "queryststrainall");
        during(300, click("cmdLogin"), [&] { flow.queryTrains(); });
        QCOMPARE(flow.rowCount(), 4);
        QCOMPARE(flow.panel(1), QStringLiteral("未登陆"));
        QCOMPARE(CountRequests(flow.server(), "loginAysnSuggest"), 0);
        // The typed captcha is still there for the login the user tries next.
        QCOMPARE(flow.find<QLineEdit>("txtRandCode")->text(), flow.server().currentLoginCaptcha());
        QVERIFY(flow.modals().seen.isEmpty());
        break;
    }
    case CaptchaBoxes: {
        auto* loginBox = flow.find<QLineEdit>("txtRandCode");
        flow.type("txtRandCode", QStringLiteral("ABCD"));
        holdBack(flow, "rand=sjrand");
        bool orderClicked = false;
        QObject alive;
        QTimer::singleShot(200, &alive, [&] {
            QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
            orderClicked = true;
        });
        QTest::mouseClick(flow.find<QLabel>("picRandCode"), Qt::LeftButton);
        QVERIFY(orderClicked);
        QVERIFY(QTest::qWaitFor([&] { return !w.captcha().isBusy(); }, 5000));
        QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 1);
        QCOMPARE(CountRequests(flow.server(), "rand=randp"), 1);
        const QPixmap login = flow.find<QLabel>("picRandCode")->pixmap();
        const QPixmap order = flow.find<QLabel>("picPostRandCode")->pixmap();
        QVERIFY(!login.isNull());
        QVERIFY(!order.isNull());
        QVERIFY(login.toImage() != order.toImage());
        QVERIFY(loginBox->text().isEmpty());
        QCOMPARE(answers.size(), 0); // captcha pictures are not exchange transfers
        return;
    }
    }
    // The refused click left its notice and nothing else; every answer was one the service gives.
    QCOMPARE(panelDuringWait, kBusy);
    QVERIFY(!answers.isEmpty());
    for (const QString& address : answers)
        QVERIFY2(readerFor(address) != -1, qPrintable(address));
}

// Submits an order while the order check is held back, lets the confirmation timer tick in that
// wait, and then lets the booking run to its end. The early tick must not confirm, and the later
// regular one must do so once.
void InterleaveTest::confirmationTickDuringWaitBooksOnce() {
    Flow flow;
    frmMain& w = flow.window();
    flow.modals().questionAnswer = QMessageBox::No; // no browser for the payment page
    flow.signIn();
    flow.chooseRoute(kFrom, kTo);
    flow.queryTrains();
    flow.clickRow(0);
    flow.click("cmdOrder");
    QTest::mouseClick(flow.find<QLabel>("picPostRandCode"), Qt::LeftButton);
    flow.type("txtPostRandCode", flow.server().currentOrderCaptcha());
    auto* timer = flow.find<QTimer>("tmrConfirrmControl");
    auto* state = flow.find<QLabel>("lblTicketState");
    holdBack(flow, "checkOrderInfo");
    // A tick inside the check's wait: nothing sent, nothing of the submission undone.
    QString stateDuringWait;
    // Starts as true so that the check below fails if the action did not run.
    bool postEnabledDuringWait = true;
    during(
        300,
        [&] {
            // Called directly, so the tick falls inside the wait whatever interval the timer has.
            w.order().tmrConfirrmControl_Timer();
            stateDuringWait = state->text();
            postEnabledDuringWait = flow.find<QPushButton>("cmdPostOrder")->isEnabled();
        },
        [&] { flow.click("cmdPostOrder"); });
    QCOMPARE(stateDuringWait, QStringLiteral("正在提交数据..."));
    QVERIFY(!postEnabledDuringWait);
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 0);
    // The early tick must not have used up the timer, because the confirmation that follows
    // depends on it.
    QVERIFY(timer->isActive());
    // The payment request comes after the confirmation, so once it has arrived and the exchange is
    // idle, the counts below can be read as final.
    QVERIFY(QTest::qWaitFor(
        [&] { return CountRequests(flow.server(), "payOrder") == 1 && !w.exchange().isBusy(); },
        15000));
    QCOMPARE(CountRequests(flow.server(), "confirmSingleForQueue"), 1);
    QCOMPARE(flow.server().orders().size(), 1);
}

// Plays one sequence from the environment if there is one, otherwise a run of drawn sequences.
// Broken rules are collected and printed, and the test fails only at the end, so one bad seed does
// not hide the others.
void InterleaveTest::randomSequences() {
    const QString replay = qEnvironmentVariable("ZEMBRIT_INTERLEAVE_REPLAY");
    // The text is the one printed for a failing sequence. Seed, number and limits are ignored on
    // this path.
    if (!replay.isEmpty()) {
        QString error;
        const QList<Action> actions = parseActions(replay, &error);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("unknown action ") + error));
        const SequenceResult result = runSequence(actions);
        QVERIFY2(result.violations.isEmpty(),
                 qPrintable(result.violations.join(QStringLiteral("; "))));
        return;
    }
    const int sequences = envInt("ZEMBRIT_INTERLEAVE_SEQUENCES", 24);
    const quint64 firstSeed = quint64(envInt("ZEMBRIT_INTERLEAVE_SEED", 9001));
    Limits limits;
    limits.actions = envInt("ZEMBRIT_INTERLEAVE_ACTIONS", limits.actions);
    limits.maxDelayMs = envInt("ZEMBRIT_INTERLEAVE_MAX_DELAY_MS", limits.maxDelayMs);
    limits.maxGapMs = envInt("ZEMBRIT_INTERLEAVE_MAX_GAP_MS", limits.maxGapMs);
    QElapsedTimer clock;
    clock.start();
    int actions = 0, delayed = 0, violations = 0, failed = 0;
    for (int i = 0; i < sequences; ++i) {
        // One seed for each sequence, counting up: 24 from 9001 are the seeds 9001 to 9024. A
        // single one can be repeated by setting it as the first seed with a number of 1.
        const quint64 seed = firstSeed + quint64(i);
        const QList<Action> list = randomActions(seed, limits);
        const SequenceResult result = runSequence(list);
        actions += result.actions;
        delayed += result.delayedAnswers;
        if (!result.violations.isEmpty()) {
            ++failed;
            // Adds the distinct rules broken in this sequence, while `failed` counts the sequence
            // once: three rules broken in one sequence give 3 and 1.
            violations += int(result.violations.size());
            QStringList texts;
            // The actions are printed in full because the seed alone gives the same list only with
            // the same limits and the same table of names.
            for (const Action& a : list)
                texts << a.text();
            qWarning().noquote() << "sequence seed" << seed
                                 << "broke:" << result.violations.join(QStringLiteral("; "))
                                 << "\n  replay: ZEMBRIT_INTERLEAVE_REPLAY=\"" + texts.join(' ') +
                                        '"';
        }
    }
    qInfo().noquote() << QStringLiteral("interleave: %1 sequences (seeds %2..%3), %4 actions, %5 "
                                        "answers delayed, %6 s, %7 violations in %8 sequences")
                             .arg(sequences)
                             .arg(firstSeed)
                             .arg(firstSeed + quint64(sequences) - 1)
                             .arg(actions)
                             .arg(delayed)
                             .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                             .arg(violations)
                             .arg(failed);
    QCOMPARE(violations, 0);
}

// Clicks the login picture twice while the first fetch is held back. The second click must not
// send a request of its own, yet the user must end up as after any refresh: a picture, an empty
// box and the cursor in it.
void InterleaveTest::secondClickOnACaptchaIsServedByTheOneOnItsWay() {
    Flow flow;
    auto* box = flow.find<QLineEdit>("txtRandCode");
    auto* picture = flow.find<QLabel>("picRandCode");
    holdBack(flow, "rand=sjrand", 800);
    during(
        200,
        [&] {
            // Typed inside the wait, for the old picture. The text must be gone afterwards, since
            // it cannot belong to the picture that arrives.
            flow.type("txtRandCode", QStringLiteral("ABCD"));
            QTest::mouseClick(picture, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(picture, Qt::LeftButton); });
    QVERIFY(QTest::qWaitFor([&] { return !flow.window().captcha().isBusy(); }, 5000));
    QCOMPARE(CountRequests(flow.server(), "rand=sjrand"), 1);
    QVERIFY(!picture->pixmap().isNull());
    QVERIFY(box->text().isEmpty());
    QVERIFY(box->hasFocus());
}

// Sequences that broke the window before answers were bound to their requests, as the random
// test printed them.
void InterleaveTest::replay_data() {
    // The rows hold the actions themselves, not just the seed, so they stay the same when the
    // table of names or the limits change. The first row starts at stage 1, signed in with a route
    // chosen, and its first step is "post" with a delay of 148 ms.
    QTest::addColumn<QString>("actions");
    QTest::newRow("seed 9002: login and order inside held-back answers")
        << QStringLiteral("stage:1:0:0 post:0:148:132 order:1:298:113 stop:1:129:5 from:1:292:135 "
                          "typecode:3:270:102 cancel:2:116:68 box:3:117:114 login:2:111:25 "
                          "order:1:88:1 confirm:2:56:102 order:2:1:41 list:0:0:134");
    QTest::newRow("seed 9006: rows clicked while the remaining tickets wait")
        << QStringLiteral("stage:3:0:0 date:1:25:101 tick:0:88:40 row:0:150:146 box:1:84:25 "
                          "typeuser:1:35:84 typeuser:1:14:88 list:1:0:120 swap:1:79:16 "
                          "stop:3:227:129 typename:0:0:117 query:0:0:45 typeuser:1:131:100");
    QTest::newRow("seed 9013: login and train list against a running confirmation")
        << QStringLiteral("stage:5:0:0 query:3:105:118 login:2:144:45 auto:3:252:31 "
                          "from:1:258:91 cancel:2:0:50 list:2:151:83 list:0:112:48 login:1:149:78 "
                          "login:1:85:3 tick:0:119:74 typename:0:62:25 typecode:3:281:59");
    QTest::newRow("seed 1003076: order check run as the payment question closes")
        << QStringLiteral("stage:5:0:0 post:3:21:10 typename:0:0:0 pic:0:28:8 typeuser:0:0:5 "
                          "swap:2:0:14 to:1:21:26 from:1:0:29 tick:2:0:0 from:0:0:11 post:1:0:26");
    QTest::newRow("seed 9041 (with 席别): the class changed with the order panel open")
        << QStringLiteral(
               "stage:5:0:0 typeuser:0:48:31 seat:1:192:64 cancel:0:42:128 tick:3:218:20 "
               "from:0:56:42 row:0:74:81 typeuser:2:48:126 list:3:158:135 to:0:0:11 "
               "from:0:186:107 tick:1:6:10 seat:1:261:67");
}

// Plays a recorded list through the same runSequence as the drawn ones, so it is held to the same
// rules.
void InterleaveTest::replay() {
    QFETCH(QString, actions);
    QString error;
    const QList<Action> list = parseActions(actions, &error);
    // A name that has been dropped from kActionNames fails here, instead of leaving an empty
    // sequence that would pass.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const SequenceResult result = runSequence(list);
    QVERIFY2(result.violations.isEmpty(), qPrintable(result.violations.join(QStringLiteral("; "))));
}

ZEMBRIT_TEST_MAIN(InterleaveTest)
#include "tst_interleave.moc"
