#include "basesupport/BaseSupport.h"

#include "base/core/Clock.h"

#include "SimServer.h"

#include <QtTest>

using basesupport::Service;

// The booking's steps against the stand-in, with no window.
class BookingTest : public QObject {
    Q_OBJECT
  private slots:
    void signsInAndListsTrains();
};

void BookingTest::signsInAndListsTrains() {
    Service service;
    const Passenger me = service.signIn();
    QVERIFY(!me.name.isEmpty());
    QVERIFY(!me.cardNo.isEmpty());
    const QString date = Today().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const QList<TrainKey> trains =
        service.trains(date, Service::stationCode(QStringLiteral("长沙南")),
                       Service::stationCode(QStringLiteral("深圳北")));
    QVERIFY(!trains.isEmpty());
    QVERIFY(!trains.first().trainNo.isEmpty());
}

// The stand-in draws its captcha pictures: a GUI application, never a widget one.
QTEST_MAIN(BookingTest)
#include "tst_booking.moc"
