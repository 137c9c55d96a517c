// The train list as the flows read and write it, without a window.
#include "base/query/QueryParsers.h"
#include "base/query/TrainColumns.h"
#include "base/query/TrainListModel.h"

#include <QSignalSpy>
#include <QtTest>

class TrainListTest : public QObject {
    Q_OBJECT
  private slots:
    void oneRowIsChecked();
    void seatCellsMakeTheClasses();
    void chosenClassFollowsTheChoice();
};

namespace {
TrainRow train(const QString& code, const QString& number) {
    return {QStringLiteral("1"),
            QStringLiteral("长沙南"),
            QStringLiteral("深圳北"),
            QStringLiteral("07:00"),
            QStringLiteral("10:30"),
            code,
            number};
}

// 历时, then the classes in column order (商务座 first, 无座 tenth, 其它 last).
QStringList cells(const QStringList& classes) {
    return QStringList{QStringLiteral("03:30")} + classes;
}

void fill(TrainListModel& list) {
    list.setTrains({train(QStringLiteral("G6011"), QStringLiteral("6c000G601100")),
                    train(QStringLiteral("G6013"), QStringLiteral("6c000G601300"))},
                   {QStringLiteral("h1"), QStringLiteral("h2")});
}
} // namespace

void TrainListTest::oneRowIsChecked() {
    TrainListModel list;
    fill(list);
    QSignalSpy moved(&list, &TrainListModel::checkedRowChanged);
    list.checkOnly(2);
    list.checkOnly(2);
    list.checkOnly(9); // no such row: none checked
    QCOMPARE(moved.size(), 2);
    QCOMPARE(list.checkedRow(), 0);
    list.checkOnly(1);
    QCOMPARE(list.index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(list.index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(!(list.flags(list.index(0, 0)) & Qt::ItemIsUserCheckable));
    QCOMPARE(list.rowOf(QStringLiteral("G6013"), QStringLiteral("6c000G601300")), 2);
    QCOMPARE(list.rowOf(QStringLiteral("G6013"), QStringLiteral("6c000G601100")), 0);
    QCOMPARE(list.rowKey(2), QStringLiteral("h2"));
    list.clear();
    QCOMPARE(list.checkedRow(), 0);
    QCOMPARE(list.rowCount(), 0);
    QVERIFY(list.rowKey(1).isEmpty());
}

void TrainListTest::seatCellsMakeTheClasses() {
    TrainListModel list;
    fill(list);
    QVERIFY(!list.setSeatCells(3, cells({QStringLiteral("有")})));
    const QString hidden = QStringLiteral("1\u200B2");
    QVERIFY(list.setSeatCells(
        1, cells({QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("5"), hidden,
                  QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("--"),
                  QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("无"),
                  QStringLiteral("--")})));
    // Received byte for byte; shown with what is hidden made visible.
    QCOMPARE(list.cellText(1, column::FirstCell + 4), hidden);
    QCOMPARE(list.index(0, column::FirstCell + 4).data(TrainListModel::ReceivedRole).toString(),
             hidden);
    QVERIFY(list.index(0, column::FirstCell + 4).data().toString() != hidden);
    QStringList names;
    for (const SeatChoice& choice : list.classes(1))
        names << choice.name + QLatin1Char('=') + choice.cell;
    QCOMPARE(names, QStringList({QStringLiteral("一等座=5"), QStringLiteral("二等座=") + hidden,
                                 QStringLiteral("无座=无")}));
    QVERIFY(list.classes(2).isEmpty());
}

void TrainListTest::chosenClassFollowsTheChoice() {
    TrainListModel list;
    fill(list);
    list.setSeatCells(2, cells({QStringLiteral("--"), QStringLiteral("--"), QStringLiteral("有"),
                                QStringLiteral("3")}));
    list.checkOnly(2);
    QSignalSpy chosen(&list, &TrainListModel::classChosen);
    QSignalSpy changed(&list, &TrainListModel::chosenClassChanged);
    // A refill's default is no choice.
    list.setChosenClass(list.classes(2).first(), true);
    QVERIFY(list.classPreselected());
    QCOMPARE(chosen.size(), 0);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!list.chooseClass(QStringLiteral("商务座")));
    QVERIFY(list.chooseClass(QStringLiteral("二等座")));
    QCOMPARE(list.chosenClass().code, QStringLiteral("O"));
    QCOMPARE(list.chosenClass().cell, QStringLiteral("3"));
    QVERIFY(!list.classPreselected());
    QCOMPARE(chosen.size(), 1);
    // The class already chosen, chosen again, changes nothing.
    QVERIFY(list.chooseClass(QStringLiteral("二等座")));
    QCOMPARE(chosen.size(), 1);
}

QTEST_GUILESS_MAIN(TrainListTest)
#include "tst_trainlist.moc"
