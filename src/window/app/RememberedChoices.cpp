#include "window/app/RememberedChoices.h"

#include "base/core/Clock.h"
#include "base/watch/WatchRules.h"
#include "window/app/ChoiceSettings.h"
#include "window/app/PasswordKeeper.h"
#include "window/login/LoginFlow.h"
#include "window/login/LoginPanel.h"
#include "window/order/OrderFlow.h"
#include "window/order/PassengerPanel.h"
#include "window/query/SeatClassChoice.h"
#include "window/query/TrainPanel.h"
#include "window/query/TrainQuery.h"
#include "window/ui/Notice.h"
#include "window/watch/SeatWatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
// The remembered choices' keys in settings.ini.
const QString kAccount = QStringLiteral("account/name");
const QString kRememberPassword = QStringLiteral("account/rememberPassword");
const QString kFrom = QStringLiteral("route/from");
const QString kTo = QStringLiteral("route/to");
const QString kDate = QStringLiteral("route/date");
const QString kTimeRange = QStringLiteral("route/timeRange");
const QString kKindsHidden = QStringLiteral("route/kindsHidden");
const QString kSeatClass = QStringLiteral("order/seatClass");
const QString kTicked = QStringLiteral("travellers/ticked");
const QString kAccountTicked = QStringLiteral("travellers/accountTicked");
const QString kAccountTicket = QStringLiteral("travellers/accountTicket");
const QString kWatchList = QStringLiteral("watch/trains");
const QString kWatchSeconds = QStringLiteral("watch/interval");
const QString kWatchStartTicked = QStringLiteral("watch/startTicked");
const QString kWatchStart = QStringLiteral("watch/start");
const QString kAutoTry = QStringLiteral("order/autoTry");
const QString kWindowSize = QStringLiteral("window/size");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr qsizetype kMostWatched = 20;

// "2026-01-24|VNP|AOH|G6011|5l000G601100|一等座>二等座": one entry of the plan a line, the
// train on its date and route with its classes in order.
QString watchLine(const WatchEntry& entry) {
    const TrainKey& k = entry.key;
    return QStringList{k.date,      k.fromCode, k.toCode,
                       k.trainCode, k.trainNo,  entry.classes.join(QLatin1Char('>'))}
        .join(QLatin1Char('|'));
}

// A line kept before entries had dates ("G6011|5l000G601100|一等座>二等座") names the train
// alone: it is read as the train on the route and date the boxes show.
std::optional<WatchEntry> watchEntry(const QString& line, const RouteChoice& shown) {
    QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() == 3)
        parts = QStringList{shown.date, shown.fromCode, shown.toCode} + parts;
    if (parts.size() != 6 || parts[3].isEmpty() || parts[4].isEmpty() ||
        !QDate::fromString(parts[0], kDateFormat).isValid() || parts[1].isEmpty() ||
        parts[2].isEmpty())
        return std::nullopt;
    WatchEntry entry{{parts[0], parts[1], parts[2], parts[4], parts[3]}, {}};
    for (const QString& name : parts[5].split(QLatin1Char('>'), Qt::SkipEmptyParts))
        entry.classes << name;
    return entry;
}

template <typename T> T* child(QObject* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

RememberedChoices::RememberedChoices(const QString& folder, const Parts& parts, QObject* parent)
    : QObject(parent), m_parts(parts), m_choices(new ChoiceSettings(folder, this)),
      m_keeper(new PasswordKeeper(this)) {
    connect(m_choices, &ChoiceSettings::writeFailed, this,
            [this](const QString& text) { ShowNotice(m_parts.window, text); });
}

QStringList RememberedChoices::open() {
    return m_choices->Open();
}

ChoiceSettings& RememberedChoices::settings() const {
    return *m_choices;
}

void RememberedChoices::close(const QSize& windowSize) {
    // A keyring answer that comes later changes nothing.
    m_closing = true;
    m_choices->setValue(kWindowSize, windowSize);
    // Nobody is told of a failed last write: the window is going.
    disconnect(m_choices, nullptr, this, nullptr);
    m_choices->Flush();
}

void RememberedChoices::restore() {
    const ChoiceSettings& kept = *m_choices;
    TrainPanel& trains = *m_parts.trainPanel;
    // The account, then its password from the keyring.
    const QString account = kept.value(kAccount).toString().left(64);
    if (!account.isEmpty()) {
        m_parts.loginPanel->userBox()->setText(account);
        m_parts.loginPanel->focusPassword();
    }
    if (kept.value(kRememberPassword).toBool()) {
        m_parts.loginPanel->rememberPasswordBox()->setChecked(true);
        if (!account.isEmpty())
            FillKeptPassword(account);
    }
    // The route, the date and the time range; choosing them sends nothing.
    const auto choose = [](QComboBox* box, const QVariant& name) {
        const int at = box->findText(name.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!name.toString().isEmpty() && at >= 0)
            box->setCurrentIndex(at);
    };
    choose(trains.fromBox(), kept.value(kFrom));
    choose(trains.toBox(), kept.value(kTo));
    const QDate date = QDate::fromString(kept.value(kDate).toString(), kDateFormat);
    // Only a date the box offers: a past day becomes today, one past the days on sale is no choice.
    if (date.isValid() && date <= trains.dateBox()->maximumDate())
        trains.dateBox()->setDate(std::max(date, Today()));
    choose(trains.timeRangeBox(), kept.value(kTimeRange));
    // The kinds of train shown: those kept unticked.
    const QStringList hidden = kept.value(kKindsHidden).toStringList();
    for (int i = 0; i < kTrainKindCount; ++i) {
        QCheckBox* box = trains.kindBox(TrainKind(i));
        box->setChecked(!hidden.contains(box->objectName()));
    }
    // The travellers' ticks; the class once a train's seats are read.
    if (kept.contains(kTicked) || kept.contains(kAccountTicked))
        m_parts.passengers->restoreTicks(kept.value(kTicked).toStringList(),
                                         kept.value(kAccountTicked, true).toBool());
    if (const auto ticket = TicketKindFromCode(kept.value(kAccountTicket).toString()))
        m_parts.passengers->setAccountTicket(*ticket);
    m_keptClass = kept.value(kSeatClass).toString().left(16);
    // The watch: its trains, interval and start time.
    const RouteChoice shown{trains.travelDate(), trains.fromBox()->currentText(),
                            trains.fromCodeBox()->currentText(), trains.toBox()->currentText(),
                            trains.toCodeBox()->currentText()};
    QList<WatchEntry> watched;
    for (const QString& line : kept.value(kWatchList).toStringList().mid(0, kMostWatched)) {
        if (const std::optional<WatchEntry> entry = watchEntry(line, shown))
            watched << *entry;
    }
    if (!watched.isEmpty())
        m_parts.watch->RestoreWatchList(watched);
    bool ok = false;
    const int seconds = kept.value(kWatchSeconds).toInt(&ok);
    if (ok)
        child<QSpinBox>(m_parts.window, "spnWatchSeconds")->setValue(seconds);
    const QString keptStart = kept.value(kWatchStart).toString();
    const QDateTime start = QDateTime::fromString(keptStart, kDateTimeFormat);
    auto* startBox = child<QDateTimeEdit>(m_parts.window, "dteWatchStart");
    const bool offered = start.isValid() && start >= startBox->minimumDateTime() &&
                         start <= startBox->maximumDateTime();
    if (offered)
        startBox->setDateTime(start);
    // A start that has passed, or that the box never offers, would begin a watch at once.
    bool ticked = kept.value(kWatchStartTicked).toBool();
    if (ticked && (!offered || start <= LocalNow())) {
        ticked = false;
        trains.setWatchState(
            QStringLiteral("开售时间已取消"),
            (offered ? QStringLiteral("上次设定的开售时间已过，已取消勾选：")
                     : QStringLiteral("上次设定的开售时间不在可选范围内，已取消勾选：")) +
                keptStart.left(32));
    }
    child<QCheckBox>(m_parts.window, "chkWatchStart")->setChecked(ticked);
    // 自动重试 as the traveller last set it; without it, the opener decides.
    if (kept.contains(kAutoTry) && m_parts.order)
        m_parts.order->keepAutoTry(kept.value(kAutoTry).toBool());
    // The window's size, inside the screen.
    QSize size = kept.value(kWindowSize).toSize();
    if (size.isValid()) {
        if (const QScreen* at = m_parts.window->screen())
            size = size.boundedTo(at->availableGeometry().size() - QSize(16, 48));
        m_parts.window->resize(size.expandedTo(m_parts.window->minimumSizeHint()));
    }
}

void RememberedChoices::keep() {
    ChoiceSettings* kept = m_choices;
    TrainPanel& trains = *m_parts.trainPanel;
    const auto keepAccount = [this, kept] {
        kept->setValue(kAccount, m_parts.loginPanel->user().trimmed());
    };
    connect(m_parts.loginPanel->userBox(), &QLineEdit::editingFinished, this, keepAccount);
    connect(m_parts.loginPanel, &LoginPanel::loginRequested, this, keepAccount);
    connect(m_parts.loginPanel->rememberPasswordBox(), &QCheckBox::clicked, this,
            [this, kept](bool on) {
                kept->setValue(kRememberPassword, on);
                const QString account = m_parts.loginPanel->user().trimmed();
                if (account.isEmpty())
                    return;
                if (!on)
                    ForgetPassword(account);
                else if (!m_parts.loginPanel->password().isEmpty())
                    KeepPassword(account, m_parts.loginPanel->password());
            });
    // A password that signed in is the one kept.
    connect(m_parts.login, &LoginFlow::signInState, this, [this](const QString& text) {
        if (text == QStringLiteral("登陆成功！") &&
            m_parts.loginPanel->rememberPasswordBox()->isChecked() &&
            !m_parts.loginPanel->user().trimmed().isEmpty())
            KeepPassword(m_parts.loginPanel->user().trimmed(), m_parts.loginPanel->password());
    });
    const auto keepName = [kept](const QString& key, QComboBox* box) {
        return [kept, key, box] {
            if (box->currentIndex() >= 0)
                kept->setValue(key, box->currentText());
        };
    };
    connect(trains.fromBox(), &QComboBox::currentIndexChanged, this,
            keepName(kFrom, trains.fromBox()));
    connect(trains.toBox(), &QComboBox::currentIndexChanged, this, keepName(kTo, trains.toBox()));
    connect(trains.timeRangeBox(), &QComboBox::currentIndexChanged, this,
            keepName(kTimeRange, trains.timeRangeBox()));
    for (int i = 0; i < kTrainKindCount; ++i) {
        TrainPanel* panel = &trains;
        connect(trains.kindBox(TrainKind(i)), &QCheckBox::toggled, this, [kept, panel] {
            QStringList hidden;
            for (int k = 0; k < kTrainKindCount; ++k) {
                if (!panel->kindBox(TrainKind(k))->isChecked())
                    hidden << panel->kindBox(TrainKind(k))->objectName();
            }
            kept->setValue(kKindsHidden, hidden);
        });
    }
    connect(trains.dateBox(), &QDateEdit::dateChanged, this,
            [kept](const QDate& date) { kept->setValue(kDate, date.toString(kDateFormat)); });
    connect(trains.seatBox(), &QComboBox::activated, this, [this, kept] {
        m_keptClass = m_parts.seatChoice->chosenName();
        kept->setValue(kSeatClass, m_keptClass);
    });
    // The kept class is chosen once for each train whose seats are read, where it is sold.
    const auto classOpen = [this] { m_classOpen = true; };
    connect(m_parts.query, &TrainQuery::trainListFilled, this, classOpen);
    connect(m_parts.query, &TrainQuery::checkedRowChanged, this, classOpen);
    connect(m_parts.query, &TrainQuery::seatCellsFilled, this, [this] {
        if (std::exchange(m_classOpen, false) && !m_keptClass.isEmpty())
            m_parts.seatChoice->choose(m_keptClass);
    });
    connect(m_parts.passengers, &PassengerPanel::ticksChanged, this, [this, kept] {
        kept->setValue(kTicked, m_parts.passengers->tickedKeys());
        kept->setValue(kAccountTicked, m_parts.passengers->accountTicked());
    });
    connect(m_parts.passengers, &PassengerPanel::accountTicketChanged, this, [this, kept] {
        kept->setValue(kAccountTicket, TicketKindCode(m_parts.passengers->accountTicket()));
    });
    connect(m_parts.watch, &SeatWatch::watchListChanged, this, [this, kept] {
        QStringList lines;
        for (const WatchEntry& entry : m_parts.watch->watchList())
            lines << watchLine(entry);
        kept->setValue(kWatchList, lines);
    });
    if (m_parts.order)
        connect(m_parts.order, &OrderFlow::autoTryChosen, this,
                [kept](bool on) { kept->setValue(kAutoTry, on); });
    connect(child<QSpinBox>(m_parts.window, "spnWatchSeconds"), &QSpinBox::valueChanged, this,
            [kept](int seconds) { kept->setValue(kWatchSeconds, seconds); });
    connect(child<QCheckBox>(m_parts.window, "chkWatchStart"), &QCheckBox::toggled, this,
            [kept](bool on) { kept->setValue(kWatchStartTicked, on); });
    connect(child<QDateTimeEdit>(m_parts.window, "dteWatchStart"), &QDateTimeEdit::dateTimeChanged,
            this, [kept](const QDateTime& at) {
                kept->setValue(kWatchStart, at.toString(kDateTimeFormat));
            });
}

QCoro::Task<> RememberedChoices::FillKeptPassword(QString account) {
    const QPointer<RememberedChoices> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Read(account);
    if (!self || m_closing)
        co_return;
    if (answer.outcome == PasswordKeeper::Outcome::Unavailable) {
        KeyringUnavailable(answer.reason);
        co_return;
    }
    // Typed meanwhile wins: only the untouched box of the same account is filled.
    if (answer.outcome == PasswordKeeper::Outcome::Done &&
        m_parts.loginPanel->password().isEmpty() && m_parts.loginPanel->user().trimmed() == account)
        m_parts.loginPanel->passwordBox()->setText(answer.password);
}

QCoro::Task<> RememberedChoices::KeepPassword(QString account, QString password) {
    const QPointer<RememberedChoices> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Keep(account, password);
    if (self && !m_closing && answer.outcome == PasswordKeeper::Outcome::Unavailable)
        KeyringUnavailable(answer.reason);
}

QCoro::Task<> RememberedChoices::ForgetPassword(QString account) {
    const QPointer<RememberedChoices> self(this);
    const PasswordKeeper::Answer answer = co_await m_keeper->Forget(account);
    if (self && !m_closing && answer.outcome == PasswordKeeper::Outcome::Unavailable)
        KeyringUnavailable(answer.reason);
}

// Told once a run; the box is cleared so that nothing pretends to be kept.
void RememberedChoices::KeyringUnavailable(const QString& reason) {
    m_parts.loginPanel->rememberPasswordBox()->setChecked(false);
    if (m_choices)
        m_choices->setValue(kRememberPassword, false);
    if (std::exchange(m_keyringTold, true))
        return;
    ShowNotice(m_parts.window,
               QStringLiteral("无法使用系统密钥环，密码没有保存，也不会写入任何文件：") +
                   (reason.isEmpty() ? QStringLiteral("未知原因") : reason));
}
