#include "base/core/Log.h"
#include "base/text/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Labels of all entries written to the log folder, in order.
QStringList logLabels() {
    QStringList labels;
    const QDir dir(LogFolder());
    // Sorting by name fixes the order in which labels from several files are joined, which the
    // list comparisons depend on.
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        // An unreadable file adds no labels, so a row that expects an entry from it fails at the
        // comparison.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        const QString rule(30, QLatin1Char('='));
        // Stopping one line early keeps the read of the following line inside the list.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString& line = lines.at(i);
            // An entry starts with a line of 38 characters: eight with a colon at index 2, then
            // thirty equals signs. Its label is the line below. The length is tested first, so
            // reading index 2 cannot run past a short line.
            if (line.size() == 8 + rule.size() && line.endsWith(rule) && line.at(2) == u':')
                labels.append(lines.at(i + 1));
        }
    }
    return labels;
}

// Takes a raw UTF-16 code unit, so rows can hold half of a surrogate pair or a noncharacter, which
// would be awkward or impossible to type as a literal.
QString unit(char16_t code) {
    return QString(QChar(code));
}

// One row per table line: key and value joined by a tab; rows past the list are empty.
QStringList tableRows(const JsonPairs& table) {
    QStringList rows;
    for (const auto& row : table.cells)
        rows.append(row[0] + QLatin1Char('\t') + row[1]);
    return rows;
}

// Pads with a lone tab, the form tableRows gives a row whose key and value are both empty. A list
// already longer than the table is not cut, so it makes the comparison fail.
QStringList expectedRows(QStringList filled) {
    while (filled.size() < JsonPairs::Rows)
        filled.append(QStringLiteral("\t"));
    return filled;
}

// Both %1 marks take the same number, so a count of 2 gives [{"k0":"v0"},{"k1":"v1"},]. The comma
// before the closing bracket stays, so the text is not strict JSON.
QString objects(int count) {
    QString text = QStringLiteral("[");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("{\"k%1\":\"v%1\"},").arg(i);
    return text + QStringLiteral("]");
}

// The table that objects(count) should produce: k0 with v0 first, then padding up to the full
// height.
QStringList objectRows(int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(QStringLiteral("k%1\tv%1").arg(i));
    return expectedRows(rows);
}
} // namespace

class TestText : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> logDir;

  private slots:
    // Runs before each data row, not once per function, so entries logged by one row cannot show
    // up in the next.
    void init() {
        logDir = std::make_unique<QTemporaryDir>();
        QVERIFY(logDir->isValid());
        SetLogFolder(logDir->path());
    }
    // The log is pointed away from the temporary folder first, because resetting the pointer
    // deletes that folder from the disk.
    void cleanup() {
        SetLogFolder(QString());
        logDir.reset();
    }

    void urlEscape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon") << "00:00--24:00"
                               << "00%3A00--24%3A00";
        // The blank becomes a plus, while & and = stay, so a whole string of joined pairs can be
        // escaped without losing its structure. A value that contains these two characters itself
        // needs EscapeFormValue.
        QTest::newRow("blank, & and = ") << "a b&c=d"
                                         << "a+b&c=d";
        QTest::newRow("percent") << "100%"
                                 << "100%25";
        QTest::newRow("hash") << "QB#D"
                              << "QB%23D";
        QTest::newRow("all reserved") << "!\"#$%'()*+,/:;<>?@[\\]^`{|}~"
                                      << "%21%22%23%24%25%27%28%29%2A%2B%2C%2F%3A%3B%3C%3E%3F%40"
                                         "%5B%5C%5D%5E%60%7B%7C%7D%7E";
        // Besides letters and digits, a few marks pass through, and so does the tab, although it
        // is a control character.
        QTest::newRow("kept ascii") << "aZ09&=-._\t"
                                    << "aZ09&=-._\t";
        // Characters outside ASCII are escaped by their GBK bytes, not their UTF-8 bytes: 北 is B1
        // B1 here, but E5 8C 97 in utf8PercentEncode_data.
        QTest::newRow("gbk pair") << "北"
                                  << "%B1%B1";
        QTest::newRow("gbk phrase") << "北京西 订票成功"
                                    << "%B1%B1%BE%A9%CE%F7+%B6%A9%C6%B1%B3%C9%B9%A6";
        QTest::newRow("gbk accented latin") << "é"
                                            << "%A8%A6";
        QTest::newRow("full-width mark") << "！"
                                         << "%A3%A1";
        QTest::newRow("single-byte euro passes") << "€"
                                                 << "€";
        // A character that GBK cannot write stays as it is; it is neither dropped nor replaced by
        // a question mark.
        QTest::newRow("unwritable passes") << "xĀy"
                                           << "xĀy";
        // The emoji takes two UTF-16 units. Both pass unchanged, so the pair is whole again in the
        // result.
        QTest::newRow("emoji halves pass") << "a\U0001F600b"
                                           << "a\U0001F600b";
        QTest::newRow("lone half passes")
            << QStringLiteral("a") + unit(0xD83D) << QStringLiteral("a") + unit(0xD83D);
        QTest::newRow("empty") << ""
                               << "";
    }
    void urlEscape() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(UrlEscape(text), expected);
    }

    void utf8PercentEncode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // Everything in ASCII stays, even the percent sign, so this function alone does not make a
        // value fit for a query string.
        QTest::newRow("ascii untouched") << "a b&c=d%+"
                                         << "a b&c=d%+";
        QTest::newRow("last one-byte") << unit(0x7F) << unit(0x7F);
        // The rows from here probe the borders between lengths. 0x80 needs two bytes: its top bits
        // give C0 + 2 = C2, its low six bits give 80.
        QTest::newRow("first two-byte") << unit(0x80) << "%C2%80";
        QTest::newRow("e acute") << "é"
                                 << "%C3%A9";
        // 0x7FF has all eleven payload bits set, giving C0 + 1F = DF and 80 + 3F = BF. The next
        // unit, 0x800, needs three bytes.
        QTest::newRow("last two-byte") << unit(0x7FF) << "%DF%BF";
        QTest::newRow("first three-byte") << unit(0x800) << "%E0%A0%80";
        QTest::newRow("chinese") << "北京"
                                 << "%E5%8C%97%E4%BA%AC";
        QTest::newRow("mixed") << "a=北&b=1"
                               << "a=%E5%8C%97&b=1";
        QTest::newRow("highest unit") << unit(0xFFFF) << "%EF%BF%BF";
        QTest::newRow("lone high half") << unit(0xD83D) << "%ED%A0%BD";
        // Each half is encoded alone as three bytes, D83D as ED A0 BD and DE00 as ED B8 80.
        // Standard UTF-8 would write the code point as the four bytes F0 9F 98 80, so a change to
        // whole code points breaks this row.
        QTest::newRow("pair as two halves") << "\U0001F600"
                                            << "%ED%A0%BD%ED%B8%80";
    }
    void utf8PercentEncode() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Utf8PercentEncode(text), expected);
    }

    void extractBetween_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("logged");
        const QStringList none;
        const QStringList oneError{QStringLiteral("错误：")};
        QTest::newRow("captcha complaint, no markers") << "<p>请输入正确的验证码</p>"
                                                       << "x="
                                                       << ";"
                                                       << "请输入正确的验证码！" << none;
        // The complaint is looked for before the markers: the text between them would be "1", yet
        // the fixed message comes back, with a full-width exclamation mark that the input lacks.
        QTest::newRow("captcha complaint wins over markers") << "x=1;请输入正确的验证码"
                                                             << "x="
                                                             << ";"
                                                             << "请输入正确的验证码！" << none;
        QTest::newRow("empty text") << ""
                                    << "x="
                                    << ";"
                                    << "" << none;
        // A missing start marker is an ordinary outcome: empty result, nothing logged. Only a
        // start without its end, as in the next row, writes an entry.
        QTest::newRow("start missing") << "a=1;"
                                       << "x="
                                       << ";"
                                       << "" << none;
        QTest::newRow("end missing") << "a=1"
                                     << "a="
                                     << ";"
                                     << "" << oneError;
        QTest::newRow("blanks trimmed") << "a=  x  ;"
                                        << "a="
                                        << ";"
                                        << "x" << none;
        // Trimming removes blanks only. Tabs are the outermost characters here, so they stay and
        // shield the blanks inside them.
        QTest::newRow("only blanks trimmed") << "a=\t x \t;"
                                             << "a="
                                             << ";"
                                             << "\t x \t" << none;
        QTest::newRow("end right at start") << "a=;"
                                            << "a="
                                            << ";"
                                            << "" << none;
        QTest::newRow("first start, next end") << "k=1;k=2;"
                                               << "k="
                                               << ";"
                                               << "1" << none;
        // The semicolon at position 0 must not count, because the end marker is searched for only
        // after the start marker.
        QTest::newRow("end before start ignored") << ";a=5;"
                                                  << "a="
                                                  << ";"
                                                  << "5" << none;
        // The start marker itself contains the end marker. The search has to begin behind all of
        // "<a>", at index 3; from index 0 it would stop at the bracket at index 2.
        QTest::newRow("end searched after start") << "<a>v>"
                                                  << "<a>"
                                                  << ">"
                                                  << "v" << none;
        // The key starts at position 40000, above 32767, the largest signed 16-bit number, so
        // positions held in a short integer would fail.
        QTest::newRow("past 16-bit positions")
            << QString(40000, QLatin1Char('x')) + QStringLiteral("key=v;") << "key="
            << ";"
            << "v" << none;
    }
    void extractBetween() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, expected);
        QFETCH(QStringList, logged);
        QCOMPARE(ExtractBetween(text, start, end), expected);
        // Must follow the call above, since it reads what that call left in the folder created for
        // this row.
        QCOMPARE(logLabels(), logged);
    }

    void readJsonPairs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("logged");
        const QStringList none;
        QTest::newRow("one member")
            << "{\"errMsg\":\"Y\"}" << true << expectedRows({QStringLiteral("errMsg\tY")}) << none;
        // Text without a complete pair of braces is not an error: the result is true and the table
        // stays empty.
        QTest::newRow("no brace") << "errMsg:Y" << true << expectedRows({}) << none;
        QTest::newRow("no closing brace") << "{\"a\":\"b\"" << true << expectedRows({}) << none;
        // Members are not separated at commas. Without quotes the object reads a:1,b:2; cut at the
        // colons, the first two pieces are "a" and "1,b", and the rest is lost.
        QTest::newRow("two members") << "{\"a\":\"1\",\"b\":\"2\"}" << true
                                     << expectedRows({QStringLiteral("a\t1,b")}) << none;
        QTest::newRow("colon in value")
            << "{\"t\":\"12:30\"}" << true << expectedRows({QStringLiteral("t\t12")}) << none;
        QTest::newRow("nothing trimmed")
            << "{ \"a\" : \"b\" }" << true << expectedRows({QStringLiteral(" a \t b ")}) << none;
        // An object without a colon still uses up a row and leaves it blank, so the next pair
        // lands in the second row.
        QTest::newRow("object without colon takes a row")
            << "{x}{\"k\":\"v\"}" << true
            << expectedRows({QStringLiteral("\t"), QStringLiteral("k\tv")}) << none;
        // The object ends at the first closing brace and inner braces have no meaning: a:{b:c
        // gives the key "a" and the value "{b".
        QTest::newRow("nested") << "{\"a\":{\"b\":\"c\"}}" << true
                                << expectedRows({QStringLiteral("a\t{b")}) << none;
        QTest::newRow("eleven objects") << objects(11) << true << objectRows(11) << none;
        // Eleven objects fill the table. A twelfth pair makes the call return false and log one
        // entry, but the eleven rows already read remain.
        QTest::newRow("twelve objects")
            << objects(12) << false << objectRows(11) << QStringList{QStringLiteral("JSON错误：")};
        // Past the last row only an object with a pair is an error; an empty one is passed over.
        QTest::newRow("twelfth object without pair")
            << objects(11) + QStringLiteral("{}") << true << objectRows(11) << none;
    }
    void readJsonPairs() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, logged);
        JsonPairs table;
        QCOMPARE(ReadJsonPairs(text, table), ok);
        QCOMPARE(tableRows(table), rows);
        QCOMPARE(logLabels(), logged);
    }

    // Reuses one table for three reads. A full table comes first, so rows surviving into the
    // shorter second result or the empty third one would be seen.
    void readJsonPairsStartsEmpty() {
        JsonPairs table;
        QVERIFY(ReadJsonPairs(objects(11), table));
        QVERIFY(ReadJsonPairs(QStringLiteral("{\"errMsg\":\"Y\"}"), table));
        QCOMPARE(tableRows(table), expectedRows({QStringLiteral("errMsg\tY")}));
        QVERIFY(ReadJsonPairs(QStringLiteral("no object"), table));
        QCOMPARE(tableRows(table), expectedRows({}));
    }

    void escapeFormValue_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "abc123"
                               << "abc123";
        // For a single value, & and = are data and must be escaped, unlike in UrlEscape. The blank
        // becomes %20 here, not a plus.
        QTest::newRow("structure characters") << "a+b=c&d"
                                              << "a%2Bb%3Dc%26d";
        QTest::newRow("percent, blank, question") << "100% sure?"
                                                  << "100%25%20sure%3F";
        QTest::newRow("hash") << "#tag"
                              << "%23tag";
        QTest::newRow("base64") << "Ab+/c=="
                                << "Ab%2B/c%3D%3D";
        // The percent sign is escaped even when it begins a valid escape, so a value must go
        // through this function exactly once.
        QTest::newRow("already escaped is escaped again") << "%2B"
                                                          << "%252B";
        QTest::newRow("others kept") << "*:-._/,@!"
                                     << "*:-._/,@!";
        QTest::newRow("chinese kept") << "北京 西"
                                      << "北京%20西";
    }
    void escapeFormValue() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(EscapeFormValue(value), expected);
    }

    void gbkConversion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ascii") << "ZAF" << QByteArray("ZAF") << true;
        QTest::newRow("chinese") << "北京西" << QByteArray("\xB1\xB1\xBE\xA9\xCE\xF7") << true;
        QTest::newRow("unwritable") << "Ā" << QByteArray() << false;
        QTest::newRow("trailing high half")
            << QStringLiteral("a") + unit(0xD83D) << QByteArray() << false;
    }
    void gbkConversion() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        // Starts as the opposite of the expected flag, so the test also fails if ToGbk never sets
        // it.
        bool written = !ok;
        const QByteArray encoded = ToGbk(text, &written);
        QCOMPARE(written, ok);
        // Bytes are compared only for text that GBK can write, and decoding them must give back
        // the same text. For the other rows only the flag counts.
        if (ok) {
            QCOMPARE(encoded, bytes);
            QCOMPARE(FromGbk(encoded), text);
        }
    }

    void shownText_data() {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ordinary") << QStringLiteral("G1001 长沙南 一等座 ¥538.5")
                                  << QStringLiteral("G1001 长沙南 一等座 ¥538.5");
        QTest::newRow("zero width and override in a train")
            << QStringLiteral("G1\u200b001\u202e99") << QStringLiteral("G1[U+200B]001[U+202E]99");
        QTest::newRow("reversed station")
            << QStringLiteral("长沙南\u202e北圳深") << QStringLiteral("长沙南[U+202E]北圳深");
        QTest::newRow("isolates, marks, BOM")
            << QStringLiteral("\u2066a\u2069\u200e\u200f\ufeff\u2060")
            << QStringLiteral("[U+2066]a[U+2069][U+200E][U+200F][U+FEFF][U+2060]");
        QTest::newRow("line breaks in an order number")
            << QStringLiteral("E12\r\n34\u2028\u2029")
            << QStringLiteral("E12[U+000D][U+000A]34[U+2028][U+2029]");
        QTest::newRow("controls") << QStringLiteral("a\tb\x1b[0m\x7f")
                                  << QStringLiteral("a[U+0009]b[U+001B][0m[U+007F]");
        QTest::newRow("astral tag character")
            << QString::fromUcs4(U"x\U000E0041y") << QStringLiteral("x[U+E0041]y");
        QTest::newRow("astral letter stays")
            << QString::fromUcs4(U"\U00020000") << QString::fromUcs4(U"\U00020000");
        QTest::newRow("lone surrogate stays") << QString(QChar(0xD800)) << QString(QChar(0xD800));
        QTest::newRow("empty") << QString() << QString();
        // A huge answer shows a readable start; the hidden characters past it are gone too.
        const QString a(kReadableChars, QLatin1Char('a'));
        QTest::newRow("at the readable length stays") << a << a;
        QTest::newRow("past it: cut with an ellipsis")
            << a + QStringLiteral("b\u202e") << a + QChar(0x2026);
        QTest::newRow("huge refusal") << QString(7 << 20, QChar(0x62d2))
                                      << QString(kReadableChars, QChar(0x62d2)) + QChar(0x2026);
        QTest::newRow("hidden characters before the cut")
            << QStringLiteral("\x1b") + a
            << QStringLiteral("[U+001B]") + a.chopped(1) + QChar(0x2026);
        QTest::newRow("pair across the cut kept whole")
            << a.chopped(1) + QString::fromUcs4(U"\U00020000") + QStringLiteral("z")
            << a.chopped(1) + QChar(0x2026);
    }
    void readableLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readable");
        const QString a(kReadableChars, QLatin1Char('a'));
        QTest::newRow("short stays")
            << QStringLiteral("没有足够的票!") << QStringLiteral("没有足够的票!");
        QTest::newRow("at the length stays") << a << a;
        QTest::newRow("one past") << a + QLatin1Char('b') << a + QChar(0x2026);
        QTest::newRow("pair across the cut")
            << a.chopped(1) + QString::fromUcs4(U"\U00020000") << a.chopped(1) + QChar(0x2026);
        QTest::newRow("controls are not its business")
            << QStringLiteral("\x1b[0m") << QStringLiteral("\x1b[0m");
    }
    void readableLength() {
        QFETCH(QString, text);
        QFETCH(QString, readable);
        QCOMPARE(ReadableLength(text), readable);
    }
    void shownText() {
        QFETCH(QString, received);
        QFETCH(QString, shown);
        QCOMPARE(ShownText(received), shown);
    }
};

// Creates a QCoreApplication only, so the tests need no display; a check that uses widgets or
// fonts would need another main.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
