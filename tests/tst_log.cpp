// The daily log: private to its user, somewhere it can be written, told when it cannot, bounded
// in what one entry and one day may take, and never holding a line that passes for an entry's.
#include "base/core/Log.h"
#include "support/TestSupport.h"
#include "window/ui/Notice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {
// The run of 30 equals signs that ends an entry's first and last line. The forged rows build their
// false lines from it and ruleLines counts by it.
const QString kRule(30, QLatin1Char('='));

// Worked out from the local date at each call, as in 2031_03_07.txt, so a path made from it holds
// only for the day it was asked on.
QString dayFile() {
    return QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".txt");
}

// The fallback place for the log. Its path depends on the test mode set in initTestCase; asked
// before that, it would name the user's real folder, which init and cleanup delete whole.
QString userLogFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/log");
}

// A file that cannot be opened reads as an empty string, so a missing log fails the caller's check
// on its text instead of stopping here.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lines of a log text that an entry reader takes for an entry's first or last line.
int ruleLines(const QString& log) {
    // The pair CR LF stands first in the pattern so that it counts as one break, while a lone CR
    // or LF breaks a line too. Only the end of a line is looked at: "09:05:07" plus the rule
    // counts, and so does a rule of 60 signs.
    int count = 0;
    for (const QString& line : log.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        count += line.endsWith(kRule) ? 1 : 0;
    return count;
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init and cleanup run around every single row, so no row sees another's log files.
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
    void plantedLinksAreNeverFollowed_data();
    void plantedLinksAreNeverFollowed();
    void leftOpenModesAreMadePrivate_data();
    void leftOpenModesAreMadePrivate();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();

  private:
    // Made anew by init for each row and dropped by cleanup; the log is pointed at its path in
    // between.
    std::unique_ptr<ProgramFolder> m_folder;
};

void LogTest::initTestCase() {
    // The user's own data folder, kept apart from the real one.
    QStandardPaths::setTestModeEnabled(true);
    // Set once for the whole run. The notices that failedWriteIsToldOnce counts depend on it.
    TellLogFailuresInNotices();
}

void LogTest::init() {
    // The user's folder is emptied here as well as in cleanup, so a run that was broken off leaves
    // nothing behind that could pass for a fallback entry.
    QDir(userLogFolder()).removeRecursively();
    m_folder = std::make_unique<ProgramFolder>(false);
    SetLogFolder(m_folder->path());
}

void LogTest::cleanup() {
    // A row may have taken the write permission away, and without it the entries inside the folder
    // could not be deleted. This runs after failed and skipped rows too, so the tests need not
    // restore it themselves.
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetLogFolder(QString());
    m_folder.reset();
    QDir(userLogFolder()).removeRecursively();
}

void LogTest::folderAndFileArePrivate() {
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("d"));
    const QString folder = m_folder->path() + QStringLiteral("/log");
    // QFileInfo also reports what the current user may do, in flags of their own. The mask keeps
    // just the nine owner, group and other bits, so the comparisons below mean exactly 0700 and
    // 0600.
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(folder).permissions() & all,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + dayFile()).permissions() & all,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(m_folder->logEntries(QStringLiteral("加载地区")), QStringList{"d"});
}

// Two ways to make the log folder impossible to create: by permission, and by a plain file that
// already has its name. The second works for the superuser as well.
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
        // Read and enter stay allowed, so the folder can still be looked into; only creating
        // something in it fails.
        QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QFile blocker(m_folder->path() + QStringLiteral("/log"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Watching starts before the write, and the short wait after it runs the event loop, so a
    // notice that is merely queued would be seen as well. A successful fallback must stay silent.
    ModalWatcher modals;
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("kept"));
    QTest::qWait(50);
    QVERIFY(modals.seen.isEmpty());
    const QString text = readAll(userLogFolder() + QLatin1Char('/') + dayFile());
    QVERIFY2(text.contains(QStringLiteral("\r\n加载地区\r\nkept\r\n")), qPrintable(text));
    QCOMPARE(QFileInfo(userLogFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // Holds for both rows: below a plain file named log no path can exist, and in the read-only
    // folder none could be made.
    QVERIFY(!QFileInfo(m_folder->path() + QStringLiteral("/log/") + dayFile()).exists());
}

void LogTest::failedWriteIsToldOnce_data() {
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("no folder can be written") << false;
    QTest::newRow("disk full") << true;
}

// Both rows expect a notice of their own, so having told a failure in one row must not silence the
// next, while within a row one notice stands for all failures.
void LogTest::failedWriteIsToldOnce() {
    QFETCH(bool, diskFull);
    QString told;
    // The program folder and the fallback are both prepared, as one usable place would be enough
    // for the entry to be kept and nothing to be told.
    for (const QString& folder : {m_folder->path() + QStringLiteral("/log"), userLogFolder()}) {
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QLatin1Char('/') + dayFile();
        // A folder in the file's place cannot be opened at all.
        if (!diskFull)
            QVERIFY(QDir().mkpath(file));
        // Keeps the first path, the one in the program folder, which is the file the disk-full
        // notice has to name.
        if (told.isEmpty())
            told = file;
    }
    // No file may grow: every write fails as on a full disk.
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, the
    // write just returns an error, so this must come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (diskFull) {
        rlimit full = before;
        // Only the soft limit drops to 0. The hard limit stays as it was, which is what lets the
        // process raise the soft one again afterwards.
        full.rlim_cur = 0;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
    }
    ModalWatcher modals;
    for (int i = 0; i < 3; ++i)
        WriteLog(QStringLiteral("加载地区"), QStringLiteral("lost %1").arg(i));
    // The limit holds for every file the process writes, so it is lifted before the checks report
    // anything, and before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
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
    // Grows to at least 1 MiB of characters, sixteen times the 64 KiB that an entry may hold. The
    // numbered lines make each stretch of the text different, so a wrong piece would not match
    // below.
    for (int i = 0; answer.size() < 1024 * 1024; ++i)
        answer += QStringLiteral("<p>第%1行 answer line</p>\r\n").arg(i);
    WriteLog(QStringLiteral("1.确认订单后返回的值："), answer);
    const QStringList entries = m_folder->logEntries(QStringLiteral("1.确认订单后返回的值："));
    QCOMPARE(entries.size(), 1);
    const QByteArray bytes = entries[0].toUtf8();
    // The limit is on UTF-8 bytes, not characters, with 200 bytes of room for the marker. Together
    // with the next check the size must lie above 65436 and at most at 65736, so cutting far too
    // early fails as well.
    QVERIFY2(bytes.size() <= 64 * 1024 + 200, qPrintable(QString::number(bytes.size())));
    QVERIFY(bytes.size() > 64 * 1024 - 100);
    const qsizetype marker = entries[0].lastIndexOf(QStringLiteral("[日志截断："));
    QVERIFY(marker > 0);
    // Line breaks of the answer are written as escapes.
    const QString written =
        QString(answer).replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n"));
    // What was kept must be an unbroken beginning of the escaped answer. The two characters just
    // before the marker are left out of the comparison.
    QVERIFY(written.startsWith(entries[0].left(marker - 2)));
    // The marker tells the size of the whole answer as it was passed in, in UTF-8 bytes before any
    // escaping.
    QVERIFY(entries[0].mid(marker).contains(QString::number(answer.toUtf8().size())));
}

void LogTest::forgedLinesMakeNoEntry_data() {
    QTest::addColumn<QString>("answer");
    const QString time = QStringLiteral("09:05:07");
    QTest::newRow("separator line") << "a\r\n" + kRule + "\r\nb";
    // A complete false entry: a line that closes the real one, a first line with a time, a label,
    // a text and a closing rule.
    QTest::newRow("first line, then a label")
        << "a\r\n" + kRule + "\r\n" + time + kRule + "\r\n订票成功\r\nforged\r\n" + kRule;
    QTest::newRow("lines broken by LF alone") << "a\n" + time + kRule + "\nlabel\n" + kRule + "\nb";
    QTest::newRow("lines broken by CR alone") << "a\r" + kRule + "\r" + time + kRule + "\rb";
    // Seven characters before the rule, one fewer than a time such as 09:05:07, yet the line still
    // ends in the rule.
    QTest::newRow("short line ending in the rule") << "a\r\n1234567" + kRule + "\r\nb";
    QTest::newRow("long rule at the end") << "a\r\n" + kRule + kRule;
}

void LogTest::forgedLinesMakeNoEntry() {
    QFETCH(QString, answer);
    WriteLog(QStringLiteral("2.确认订单后返回的值："), answer);
    // A second, harmless entry shows that reading is still in step after the forged text: a false
    // boundary would change the count or shift the labels.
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
    // Each character is looked for only behind the place where the last one was found. Added
    // escapes are thus allowed, but a lost or reordered character fails. CR and LF are passed over
    // because they are written as escapes.
    for (const QChar c : answer) {
        if (c == u'\r' || c == u'\n')
            continue;
        const qsizetype at = rest.indexOf(c);
        QVERIFY(at >= 0);
        rest = rest.mid(at + 1);
    }
}

void LogTest::dayFileStopsAtItsCap() {
    // 60 KiB stays under the 64 KiB limit for one entry, so each piece is written uncut. 600 of
    // them make about 35 MiB, enough to run past the cap of 32 MiB.
    const QString piece(60 * 1024, QLatin1Char('x'));
    const QString path = m_folder->path() + QStringLiteral("/log/") + dayFile();
    for (int i = 0; i < 600; ++i)
        WriteLog(QStringLiteral("提交完成："), piece);
    const qint64 size = QFileInfo(path).size();
    QVERIFY2(size <= 32 * 1024 * 1024, qPrintable(QString::number(size)));
    // The file must also come near the cap: at most one piece of 60 KiB and its framing lines
    // should fail to fit, well within these 128 KiB.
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

void LogTest::plantedLinksAreNeverFollowed_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("folder is a link") << "folder";
    QTest::newRow("day file is a link") << "file";
    // Opened for writing, a pipe with no reader would hold the window until one comes.
    QTest::newRow("day file is a pipe") << "fifo";
    QTest::newRow("folder of another user") << "owner";
}

// Each row puts something unsuitable where the log folder or day file belongs. The entry must then
// reach the user's own folder, with the planted target unchanged.
void LogTest::plantedLinksAreNeverFollowed() {
    QFETCH(QString, planted);
    // Another user's folder and file, which a link in the program folder points at.
    const QString theirs = m_folder->path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkpath(theirs));
    const QString theirFile = theirs + QStringLiteral("/profile");
    {
        QFile f(theirFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("export PATH\n");
    }
    const QString log = m_folder->path() + QStringLiteral("/log");
    if (planted == QLatin1String("folder")) {
        // The link stands at log and points at theirs. Followed, it would put a day file beside
        // profile, which the listing of that folder below would show; in the day file row the text
        // of profile itself would change.
        QVERIFY(QFile::link(theirs, log));
    } else if (planted == QLatin1String("file")) {
        QVERIFY(QDir().mkdir(log));
        QVERIFY(QFile::link(theirFile, log + QLatin1Char('/') + dayFile()));
    } else if (planted == QLatin1String("fifo")) {
        QVERIFY(QDir().mkdir(log));
        QVERIFY(::mkfifo(QFile::encodeName(log + QLatin1Char('/') + dayFile()).constData(), 0600) ==
                0);
    } else {
        if (geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user");
        QVERIFY(QDir().mkdir(log));
        QVERIFY(chown(QFile::encodeName(log).constData(), 65534, 65534) == 0);
    }
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("kept"));
    QCOMPARE(readAll(theirFile), QStringLiteral("export PATH\n"));
    QCOMPARE(QDir(theirs).entryList(QDir::Files), QStringList{"profile"});
    const QFileInfo left(log + QLatin1Char('/') + dayFile());
    // Passes when nothing is there, or when the planted link or pipe is still in place. Only a
    // regular file, meaning that the entry was written here after all, fails.
    QVERIFY(!left.exists() || left.isSymLink() || !left.isFile());
    // The entry went to the user's own folder instead.
    const QString text = readAll(userLogFolder() + QLatin1Char('/') + dayFile());
    QVERIFY2(text.contains(QStringLiteral("\r\n加载地区\r\nkept\r\n")), qPrintable(text));
}

void LogTest::leftOpenModesAreMadePrivate_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    // The modes are octal, and -1 means that no day file exists beforehand.
    QTest::newRow("folder 0755, no file") << 0755 << -1;
    QTest::newRow("file 0644") << 0700 << 0644;
    QTest::newRow("folder 0777, file 0666") << 0777 << 0666;
}

void LogTest::leftOpenModesAreMadePrivate() {
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    const QString folder = m_folder->path() + QStringLiteral("/log");
    const QString file = folder + QLatin1Char('/') + dayFile();
    QVERIFY(QDir().mkdir(folder));
    // Set with chmod after creating, since the umask would take bits away from a mode given at
    // creation and 0777 might never be reached.
    QVERIFY(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
    if (fileMode >= 0) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(chmod(QFile::encodeName(file).constData(), mode_t(fileMode)) == 0);
    }
    WriteLog(QStringLiteral("加载地区"), QStringLiteral("d"));
    struct stat st {};
    QVERIFY(stat(QFile::encodeName(folder).constData(), &st) == 0);
    // The mask takes in the set-id and sticky bits too, so nothing beyond 0700 may remain. A
    // failure prints the numbers in decimal, 448 for 0700.
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QVERIFY(stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    // The entry is read from the program folder: modes that are too open get tightened and the
    // place is still used, without moving to the fallback.
    QCOMPARE(m_folder->logEntries(QStringLiteral("加载地区")), QStringList{"d"});
}

void LogTest::controlCharactersAreEscaped_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::newRow("CR") << "a\rb"
                        << "a\\rb";
    QTest::newRow("LF") << "a\nb"
                        << "a\\nb";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\\r\\nb";
    QTest::newRow("ESC") << "\x1b[2J\x1b]0;title\x07x"
                         << "\\x1B[2J\\x1B]0;title\\x07x";
    QTest::newRow("BEL") << "ding\a"
                         << "ding\\x07";
    QTest::newRow("C1 and DEL") << QStringLiteral("a") + QChar(0x9B) + QStringLiteral("b") +
                                       QChar(0x7F)
                                << "a\\x9Bb\\x7F";
    QTest::newRow("tab stays") << "a\tb"
                               << "a\tb";
    // Direction overrides and invisible characters would make a line read otherwise than it is.
    QTest::newRow("right-to-left override")
        << QStringLiteral("金额") + QChar(0x202E) + QStringLiteral("0001") + QChar(0x202C)
        << QStringLiteral("金额\\u202E0001\\u202C");
    QTest::newRow("isolates and marks") << QString(QChar(0x2067)) + QStringLiteral("x") +
                                               QChar(0x2069) + QChar(0x200F) + QChar(0x061C)
                                        << "\\u2067x\\u2069\\u200F\\u061C";
    QTest::newRow("zero width") << QStringLiteral("G1") + QChar(0x200B) + QStringLiteral("001") +
                                       QChar(0x200D) + QChar(0x2060) + QChar(0xFEFF)
                                << "G1\\u200B001\\u200D\\u2060\\uFEFF";
    QTest::newRow("soft hyphen") << QStringLiteral("a") + QChar(0xAD) + QStringLiteral("b")
                                 << "a\\xADb";
    QTest::newRow("visible Chinese and Latin-1 stay")
        << QStringLiteral("长沙南→深圳北 ¥12.5 é") << QStringLiteral("长沙南→深圳北 ¥12.5 é");
}

void LogTest::controlCharactersAreEscaped() {
    QFETCH(QString, answer);
    QFETCH(QString, written);
    WriteLog(QStringLiteral("1.确认订单后返回的值："), answer);
    QCOMPARE(m_folder->logEntries(QStringLiteral("1.确认订单后返回的值：")), QStringList{written});
    // Only the entry's own line ends remain as control characters.
    QString text = m_folder->logText();
    // Only whole CR LF pairs are taken out, so a lone CR or LF left anywhere in the file, framing
    // lines included, fails the loop below.
    text.remove(QStringLiteral("\r\n"));
    for (const QChar c : std::as_const(text))
        QVERIFY2(c == u'\t' ||
                     (c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() <= 0x9F)),
                 qPrintable(QString::number(c.unicode(), 16)));
    // Covers the ranges of invisible and direction characters in the whole file. U+061C, U+2060
    // and U+00AD lie outside these ranges and are checked by the exact comparison of the entry
    // above.
    for (const QChar c : std::as_const(text))
        QVERIFY2(!(c.unicode() >= 0x200B && c.unicode() <= 0x200F) &&
                     !(c.unicode() >= 0x202A && c.unicode() <= 0x202E) &&
                     !(c.unicode() >= 0x2066 && c.unicode() <= 0x2069) && c.unicode() != 0xFEFF,
                 qPrintable(QString::number(c.unicode(), 16)));
}

ZEMBRIT_TEST_MAIN(LogTest)
#include "tst_log.moc"
