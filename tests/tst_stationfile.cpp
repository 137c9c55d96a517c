#include "base/query/StationFile.h"
#include "base/query/StationSearch.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
// ZEMBRIT_SOURCE_DIR must expand to a string literal, because it is joined to the rest of the path
// at compile time.
const QString kShippedFile = QStringLiteral(ZEMBRIT_SOURCE_DIR "/data/station_name.txt");

// "北京西" and "郑州东" as the GBK bytes of the station file.
const QByteArray kBeijingXiGbk("\xB1\xB1\xBE\xA9\xCE\xF7");
const QByteArray kZhengzhouDongGbk("\xD6\xA3\xD6\xDD\xB6\xAB");
} // namespace

// Qt Test runs each private slot as a test and calls it once for each row of the slot with the
// same name plus _data. QFETCH finds a column by name and type, so both must agree with addColumn.
class TestStationFile : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<bool>("ok");
        const QStringList none;
        QTest::newRow("worked example")
            << "x@k1|N1|C1|y@k2|N2|C2|z@k3|N3|C3|w" << QStringList{"N1", "N2", "N3"}
            << QStringList{"C1", "C2", "C3"} << true;
        // Input that yields no station at all is a failure, not an empty success.
        QTest::newRow("empty") << "" << none << none << false;
        QTest::newRow("no @") << "k1|N1|C1|0" << none << none << false;
        QTest::newRow("one @, two fields") << "x@k1|N1" << none << none << false;
        QTest::newRow("one @, three fields")
            << "x@k1|N1|C1" << QStringList{"N1"} << QStringList{"C1"} << true;
        // The first record ends right after its code and another record follows, so C1 is expected
        // as C while ok stays true. A later record of the same shape keeps its whole code, as C2
        // does in pinyinFields.
        QTest::newRow("first record one short")
            << "@a|N1|C1@b|N2|C2|" << QStringList{"N1", "N2"} << QStringList{"C", "C2"} << true;
        // Parsing stops at the record c|N3: N1 and N2 stay in the lists, ok turns false, and the
        // complete record d behind it is not taken.
        QTest::newRow("two-field record keeps earlier stations")
            << "@a|N1|C1|0@b|N2|C2|1@c|N3@d|N4|C4|3" << QStringList{"N1", "N2"}
            << QStringList{"C1", "C2"} << false;
        QTest::newRow("two-field first record") << "@a|N1@b|N2|C2|1" << none << none << false;
        // The piece after the last @ has no field separator and is dropped without an error. The
        // two-field record above, in contrast, makes the parse fail.
        QTest::newRow("short tail ignored") << "@a|N1|C1|0@b|N2|C2|1@';" << QStringList{"N1", "N2"}
                                            << QStringList{"C1", "C2"} << true;
        QTest::newRow("fields not trimmed")
            << "@a| N1 | C1 |0@b|N2|C2|1" << QStringList{" N1 ", "N2"} << QStringList{" C1 ", "C2"}
            << true;
        // A very long name must come back whole, and the record after it must still be found.
        const QString longName(40000, QChar(u'站'));
        QTest::newRow("record of 40000 characters")
            << QStringLiteral("@a|") + longName + QStringLiteral("|C1|0@b|N2|C2|1")
            << QStringList{longName, "N2"} << QStringList{"C1", "C2"} << true;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, codes);
        QFETCH(bool, ok);
        const StationRecords records = ParseStationRecords(text);
        QCOMPARE(records.names, names);
        QCOMPARE(records.codes, codes);
        QCOMPARE(records.ok, ok);
        // The error text is empty exactly when ok is true.
        QCOMPARE(records.error.isEmpty(), ok);
    }

    // Pinyin and initials are the fourth and fifth fields of a record. A record too short to have
    // them gets empty strings instead of being skipped, which keeps all four lists the same
    // length: N2 has neither, N3 has only p3.
    void pinyinFields() {
        const StationRecords records =
            ParseStationRecords("@csn|长沙南|CWQ|changshanan|csn|0@a|N2|C2@b|N3|C3|p3");
        QVERIFY(records.ok);
        QCOMPARE(records.names, (QStringList{"长沙南", "N2", "N3"}));
        QCOMPARE(records.codes, (QStringList{"CWQ", "C2", "C3"}));
        QCOMPARE(records.pinyins, (QStringList{"changshanan", "", "p3"}));
        QCOMPARE(records.initials, (QStringList{"csn", "", ""}));
    }

    void matchStations_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QString>("unique");
        QTest::newRow("initials") << "csn" << QStringList{"长沙南"} << "长沙南";
        QTest::newRow("initials, either case") << "CSN" << QStringList{"长沙南"} << "长沙南";
        // An exact hit decides uniqueness even when longer names match too: changsha equals the
        // pinyin of 长沙 and is merely a prefix of changshanan.
        QTest::newRow("full pinyin") << "changsha" << QStringList{"长沙", "长沙南"} << "长沙";
        // Three prefix hits and no exact one leave no unique station; the matches keep the order
        // of the key lists.
        QTest::newRow("pinyin prefix, several")
            << "chang" << QStringList{"常州", "长沙", "长沙南"} << "";
        QTest::newRow("exact before prefix") << "cs" << QStringList{"长沙", "长沙南"} << "长沙";
        QTest::newRow("Chinese prefix") << "长沙" << QStringList{"长沙", "长沙南"} << "长沙";
        QTest::newRow("Chinese exact") << "长沙南" << QStringList{"长沙南"} << "长沙南";
        // Two different stations with the same exact initials are ambiguous, so neither is chosen.
        QTest::newRow("same initials twice") << "bj" << QStringList{"北京", "本溪"} << "";
        QTest::newRow("a name listed twice counts once")
            << "zzd" << QStringList{"郑州东"} << "郑州东";
        QTest::newRow("nothing") << "xyz" << QStringList{} << "";
        // Every string starts with the empty string, so empty input needs its own rule to match
        // nothing.
        QTest::newRow("empty") << "" << QStringList{} << "";
    }
    void matchStations() {
        QFETCH(QString, typed);
        QFETCH(QStringList, matches);
        QFETCH(QString, unique);
        const StationKeys keys{
            {"常州", "长沙", "长沙南", "北京", "本溪", "郑州东", "郑州东"},
            {"changzhou", "changsha", "changshanan", "beijing", "benxi", "zhengzhoudong", ""},
            {"cz", "cs", "csn", "bj", "bj", "zzd", ""},
        };
        QStringList found;
        // The matches are indexes into the key lists, best first; 30 is more than the table holds,
        // so nothing is cut off here.
        for (int at : MatchStations(keys, typed, 30))
            found << keys.names.at(at);
        QCOMPARE(found, matches);
        const int one = UniqueStation(keys, typed);
        // A negative index means that no single station was determined.
        QCOMPARE(one < 0 ? QString() : keys.names.at(one), unique);
        // Three stations match c, so the limit of 2 really cuts the result.
        QCOMPARE(MatchStations(keys, u"c", 2).size(), 2);
    }

    // Line ends of every kind are removed, not turned into spaces or kept, so a record broken
    // across lines is joined again.
    void readTextFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LF") << QByteArray("@a|") + kBeijingXiGbk + "|BXP|0\n@b|N2|C2|1\n"
                            << "@a|北京西|BXP|0@b|N2|C2|1";
        QTest::newRow("CR LF") << QByteArray("@a|") + kBeijingXiGbk + "|BXP|0\r\n@b|N2|C2|1\r\n"
                               << "@a|北京西|BXP|0@b|N2|C2|1";
        QTest::newRow("CR") << QByteArray("@a|") + kBeijingXiGbk + "|BXP|0\r@b|N2|C2|1\r"
                            << "@a|北京西|BXP|0@b|N2|C2|1";
        QTest::newRow("record over a line end")
            << QByteArray("@a|") + kZhengzhouDongGbk + "\r\n|ZAF|0\n\n@b|N2|C2|1"
            << "@a|郑州东|ZAF|0@b|N2|C2|1";
        QTest::newRow("empty file") << QByteArray() << "";
    }
    void readTextFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("station_name.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing flushes the buffered bytes, so the read below sees the full content.
        file.close();
        // A successful read must leave the caller's error text alone, even for an empty file.
        // Since QString() compares equal to an empty string, the error text is what tells an empty
        // file from a failed read.
        QString error = QStringLiteral("untouched");
        QCOMPARE(ReadTextFile(path, &error), expected);
        QCOMPARE(error, QStringLiteral("untouched"));
    }

    void readTextFileMissing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        QCOMPARE(ReadTextFile(dir.filePath(QStringLiteral("station_name.txt")), &error), QString());
        QCOMPARE(error, QStringLiteral("文件不存在！"));
        // The out-text is optional.
        QCOMPARE(ReadTextFile(dir.filePath(QStringLiteral("station_name.txt"))), QString());
    }

    void readTextFileUnreadable() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        // A directory exists but cannot be read as a file, which gives a failure other than the
        // missing-file one without relying on permissions.
        QCOMPARE(ReadTextFile(dir.path(), &error), QString());
        QVERIFY(!error.isEmpty());
        QVERIFY(error != QStringLiteral("文件不存在！"));
    }

    void shippedFile() {
        QString error;
        const QString text = ReadTextFile(kShippedFile, &error);
        QVERIFY2(!text.isEmpty(), qPrintable(error));
        // The file is a script assignment; the parser discards what stands before the first @.
        QVERIFY(text.startsWith(QStringLiteral("var station_names ='@bjb|北京北|VAP|")));

        const StationRecords records = ParseStationRecords(text);
        QVERIFY2(records.ok, qPrintable(records.error));
        QVERIFY(records.names.size() >= 60);
        // This must hold before the loop below, which uses one index for both lists.
        QCOMPARE(records.codes.size(), records.names.size());
        QCOMPARE(records.names.first(), QStringLiteral("北京北"));
        QCOMPARE(records.codes.first(), QStringLiteral("VAP"));

        // Exactly three capitals, so a code that lost a character or picked up a neighbouring one
        // fails.
        const QRegularExpression telegraphCode(QStringLiteral("^[A-Z]{3}$"));
        QSet<QString> seenCodes, seenNames;
        for (qsizetype i = 0; i < records.names.size(); ++i) {
            QVERIFY2(telegraphCode.match(records.codes.at(i)).hasMatch(),
                     qPrintable(records.codes.at(i)));
            QVERIFY2(!seenCodes.contains(records.codes.at(i)), qPrintable(records.codes.at(i)));
            QVERIFY2(!seenNames.contains(records.names.at(i)), qPrintable(records.names.at(i)));
            seenCodes.insert(records.codes.at(i));
            seenNames.insert(records.names.at(i));
        }

        // Well-known stations spot-check that each name still sits at the same index as its own
        // code, which the uniqueness checks above cannot show.
        const QList<std::pair<QString, QString>> required{
            {"北京西", "BXP"}, {"北京南", "VNP"}, {"郑州东", "ZAF"}, {"武汉", "WHN"},
            {"长沙南", "CWQ"}, {"广州南", "IZQ"}, {"深圳北", "IOQ"}, {"上海虹桥", "AOH"},
            {"南京南", "NKH"}, {"杭州东", "HGH"}, {"天津", "TJP"},   {"西安北", "EAY"},
        };
        for (const auto& [name, code] : required) {
            const qsizetype at = records.names.indexOf(name);
            QVERIFY2(at >= 0, qPrintable(name));
            QCOMPARE(records.codes.at(at), code);
        }
    }
};

// Runs the tests without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStationFile)
#include "tst_stationfile.moc"
