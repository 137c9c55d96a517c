// The process that holds the password: no core dump of it, and not dumpable, so no other
// process of the user can attach to it or read its memory.
#include "base/core/PrivateMemory.h"

#include <QFile>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>

class MemoryTest : public QObject {
    Q_OBJECT
  private slots:
    void noCoreDumpAndNotDumpable() {
        QVERIFY(KeepMemoryPrivate());
        rlimit core{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        // Not raised again: the hard limit is gone too.
        QCOMPARE(core.rlim_max, rlim_t(0));
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        // The process still reads what it needs of itself.
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QVERIFY(status.readAll().contains("Name:"));
        QVERIFY(!QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(MemoryTest)
#include "tst_memory.moc"
