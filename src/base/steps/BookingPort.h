#pragma once

#include <QString>

#include <QCoroTask>

// A box a step asks the window to open for the traveller.
struct StepNotice {
    enum Kind {
        Notice,   // the notice box ("提示信息")
        Hint,     // the short box titled "提示"
        Outcome,  // an order's outcome: its own title and icon, the text selectable
        Copyable, // a text and, on a line of its own, an address to copy
    };
    Kind kind = Notice;
    QString text;
    QString title;       // Outcome only
    bool warning = true; // Outcome only: the warning icon, else the information icon
    QString address;     // Copyable, and an Outcome that names the page to look at

    static StepNotice of(Kind kind, const QString& text, const QString& address = QString()) {
        StepNotice notice;
        notice.kind = kind;
        notice.text = text;
        notice.address = address;
        return notice;
    }
};

// The one way the booking's steps reach the traveller: the window implements it once and
// opens every box; a step only says what to show.
class BookingPort {
  public:
    virtual ~BookingPort() = default;
    // Where a step's state is shown: the order panel's line, or status panel 3.
    enum class Line { Step, Status };
    virtual void show(Line line, const QString& text) = 0;
    // Opens a box; done once the traveller closed it. A step that goes on at once need not
    // await it.
    virtual QCoro::Task<> tell(StepNotice notice) = 0;
    // A yes/no question; true for yes.
    virtual QCoro::Task<bool> ask(QString question) = 0;
    // The address in the desktop's browser; false once it is known that it could not be opened.
    virtual QCoro::Task<bool> openPage(QString address) = 0;
    // The order captcha's code is on its way to the service (sent, or waiting for its retry),
    // or no longer: no new picture for it meanwhile, since the service would drop the code.
    virtual void orderCodeOnItsWay(bool onItsWay) = 0;
    // The service took an order: its number, or "" while not known. Told before anything is
    // asked about it, and again once its number is known.
    virtual void orderTaken(const QString& number) = 0;
};
