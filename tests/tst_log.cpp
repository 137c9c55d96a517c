// The daily log: private to its user, somewhere it can be written, told when it cannot, bounded
// in what one entry and one day may take, and never holding a line that passes for an entry's.
#include "core/Log.h"
#include "core/Notice.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

using namespace testsupport;

namespace {
const QString kRule(30, QLatin1Char('='));

QString dayFile() {
    return QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
}

QString userLogFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/log");
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lines of a log text that an entry reader takes for an entry's first or last line.
int ruleLines(const QString& log) {
    int count = 0;
    for (const QString& line : log.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        count += line.endsWith(kRule) ? 1 : 0;
    return count;
}
} // namespace

class LogTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void folderAndFileArePrivate();
    void unwritableProgramFolderFallsBackToUserFolder_data();
    void unwritableProgramFolderFallsBackToUserFolder();
    void failedWriteIsToldOnce_data();
    void failedWriteIsToldOnce();
    void longAnswerIsCut();
    void forgedLinesMakeNoEntry_data();
    void forgedLinesMakeNoEntry();
    void dayFileStopsAtItsCap();

  private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void LogTest::initTestCase() {
    // The user's own data folder, kept apart from the real one.
    QStandardPaths::setTestModeEnabled(true);
    TellLogFailuresInNotices();
}

void LogTest::init() {
    QDir(userLogFolder()).removeRecursively();
    m_folder = std::make_unique<ProgramFolder>(false);
    SetLogFolder(m_folder->path());
}

void LogTest::cleanup() {
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetLogFolder(QString());
    m_folder.reset();
    QDir(userLogFolder()).removeRecursively();
}

void LogTest::folderAndFileArePrivate() {
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("d"));
    const QString folder = m_folder->path() + QStringLiteral("/log");
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(folder).permissions() & all,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + dayFile()).permissions() & all,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(m_folder->logEntries(QStringLiteral("加载地区")), QStringList{"d"});
}

void LogTest::unwritableProgramFolderFallsBackToUserFolder_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only program folder") << true;
    QTest::newRow("log name taken by a file") << false;
}

void LogTest::unwritableProgramFolderFallsBackToUserFolder() {
    QFETCH(bool, readOnly);
    if (readOnly) {
        if (geteuid() == 0)
            QSKIP("permissions do not bind the superuser; the other row blocks the folder");
        QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QFile blocker(m_folder->path() + QStringLiteral("/log"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    ModalWatcher modals;
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("kept"));
    QTest::qWait(50);
    QVERIFY(modals.seen.isEmpty());
    const QString text = readAll(userLogFolder() + QLatin1Char('/') + dayFile());
    QVERIFY2(text.contains(QStringLiteral("\r\n加载地区\r\nkept\r\n")), qPrintable(text));
    QCOMPARE(QFileInfo(userLogFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QVERIFY(!QFileInfo(m_folder->path() + QStringLiteral("/log/") + dayFile()).exists());
}

void LogTest::failedWriteIsToldOnce_data() {
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("no folder can be written") << false;
    QTest::newRow("disk full") << true;
}

void LogTest::failedWriteIsToldOnce() {
    QFETCH(bool, diskFull);
    QString told;
    for (const QString& folder : {m_folder->path() + QStringLiteral("/log"), userLogFolder()}) {
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QLatin1Char('/') + dayFile();
        // Every write to /dev/full fails as on a full disk; a folder in the file's place
        // cannot be opened at all.
        QVERIFY(diskFull ? QFile::link(QStringLiteral("/dev/full"), file) : QDir().mkpath(file));
        if (told.isEmpty())
            told = file;
    }
    ModalWatcher modals;
    for (int i = 0; i < 3; ++i)
        WriteLog(QStringLiteral("加载地区"), QStringLiteral("lost %1").arg(i));
    QTest::qWait(100);
    QCOMPARE(modals.seen.size(), 1);
    QVERIFY2(modals.seen[0].text.startsWith(QStringLiteral("日志文件无法写入：")),
             qPrintable(modals.seen[0].text));
    QVERIFY2(modals.seen[0].text.contains(diskFull ? told : m_folder->path()),
             qPrintable(modals.seen[0].text));
    // Further failures of the same run stay quiet.
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("lost again"));
    QTest::qWait(100);
    QCOMPARE(modals.seen.size(), 1);
}

void LogTest::longAnswerIsCut() {
    QString answer;
    for (int i = 0; answer.size() < 1024 * 1024; ++i)
        answer += QStringLiteral("<p>第%1行 answer line</p>\r\n").arg(i);
    WriteLog(QStringLiteral("1.确认订单后返回的值："), answer);
    const QStringList entries = m_folder->logEntries(QStringLiteral("1.确认订单后返回的值："));
    QCOMPARE(entries.size(), 1);
    const QByteArray written = entries[0].toUtf8();
    QVERIFY2(written.size() <= 64 * 1024 + 200, qPrintable(QString::number(written.size())));
    QVERIFY(written.size() > 64 * 1024 - 100);
    const qsizetype marker = entries[0].lastIndexOf(QStringLiteral("[日志截断："));
    QVERIFY(marker > 0);
    QVERIFY(answer.startsWith(entries[0].left(marker - 2)));
    QVERIFY(entries[0].mid(marker).contains(QString::number(answer.toUtf8().size())));
}

void LogTest::forgedLinesMakeNoEntry_data() {
    QTest::addColumn<QString>("answer");
    const QString time = QStringLiteral("09:05:07");
    QTest::newRow("separator line") << "a\r\n" + kRule + "\r\nb";
    QTest::newRow("first line, then a label")
        << "a\r\n" + kRule + "\r\n" + time + kRule + "\r\n订票成功\r\nforged\r\n" + kRule;
    QTest::newRow("lines broken by LF alone") << "a\n" + time + kRule + "\nlabel\n" + kRule + "\nb";
    QTest::newRow("lines broken by CR alone") << "a\r" + kRule + "\r" + time + kRule + "\rb";
    QTest::newRow("short line ending in the rule") << "a\r\n1234567" + kRule + "\r\nb";
    QTest::newRow("long rule at the end") << "a\r\n" + kRule + kRule;
}

void LogTest::forgedLinesMakeNoEntry() {
    QFETCH(QString, answer);
    WriteLog(QStringLiteral("2.确认订单后返回的值："), answer);
    WriteLog(QStringLiteral("PostData:"), QStringLiteral("after"));
    const auto entries = m_folder->logSequence();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].first, QStringLiteral("2.确认订单后返回的值："));
    QCOMPARE(entries[1].first, QStringLiteral("PostData:"));
    QCOMPARE(entries[1].second, QStringLiteral("after"));
    // Only the two entries' own first and last lines end in the rule, whatever breaks a line.
    QCOMPARE(ruleLines(m_folder->logText()), 4);
    // The text itself stays readable: every character of the answer is still there, in order.
    QString rest = entries[0].second;
    for (const QChar c : answer) {
        if (c == u'\r' || c == u'\n')
            continue;
        const qsizetype at = rest.indexOf(c);
        QVERIFY(at >= 0);
        rest = rest.mid(at + 1);
    }
}

void LogTest::dayFileStopsAtItsCap() {
    const QString piece(60 * 1024, QLatin1Char('x'));
    const QString path = m_folder->path() + QStringLiteral("/log/") + dayFile();
    for (int i = 0; i < 600; ++i)
        WriteLog(QStringLiteral("提交完成："), piece);
    const qint64 size = QFileInfo(path).size();
    QVERIFY2(size <= 32 * 1024 * 1024, qPrintable(QString::number(size)));
    QVERIFY(size > 32 * 1024 * 1024 - 128 * 1024);
    const auto entries = m_folder->logSequence();
    QCOMPARE(entries.last().first, QStringLiteral("日志"));
    QVERIFY(entries.last().second.contains(QStringLiteral("32 MiB")));
    int capEntries = 0;
    for (const auto& entry : entries)
        capEntries += entry.first == QStringLiteral("日志") ? 1 : 0;
    QCOMPARE(capEntries, 1);
    // Nothing more that day, not even a second entry about the cap.
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("late"));
    QCOMPARE(QFileInfo(path).size(), size);
}

ZEMBRIT_TEST_MAIN(LogTest)
#include "tst_log.moc"
