#include "base/query/QueryParsers.h"

#include <QtTest>

namespace {

// Two complete records in which value, the train code, comes last and so touches the closing
// brace, and for the second record the closing bracket as well.
const QString kTrainList = QStringLiteral(
    R"([{"end_station_name":"深圳北","end_time":"10:20","id":"6c000G601108","start_station_name":"长沙南","start_time":"07:00","value":"G6011"},)"
    R"({"end_station_name":"深圳北","end_time":"11:02","id":"6i000G100102","start_station_name":"长沙南","start_time":"07:40","value":"G1001"}])");

// Fourteen parts joined by #. The seventh to ninth are the arrival time and the two station names,
// and no part contains a # itself.
const QString kTrainString = QStringLiteral(
    "G6011#03:20#07:00#6c000G601108#CWQ#IOQ#10:20#长沙南#深圳北#01#07#O*****0005M*****0000P*****"
    "0000#35EB8F56585E40AB3F341A1C908FA836604716C818826A3EF5E0601F#Q6");

// One line of the remaining-ticket answer, booking button included.
QString seatLine(const QString& trainString) {
    // Without tags and &nbsp; this leaves seventeen comma-separated cells: four for number, train
    // and stations, twelve for the seat columns, and the button's text. The train string sits
    // between the quotes of getSelected and disappears with the button's tag.
    return QStringLiteral(
               "0,<span id='id_6c000G601108' class='base_txtdiv' "
               "onmouseover=javascript:onStopHover('6c000G601108#CWQ#IOQ') "
               "onmouseout='onStopOut()'>G6011</span>,<img "
               "src='/otsweb/images/tips/first.gif'>&nbsp;&nbsp;&nbsp;&nbsp;长沙南&nbsp;&nbsp;&"
               "nbsp;&nbsp;<br>&nbsp;&nbsp;&nbsp;&nbsp;07:00,<img "
               "src='/otsweb/images/tips/last.gif'>&nbsp;&nbsp;&nbsp;&nbsp;深圳北&nbsp;&nbsp;&"
               "nbsp;&nbsp;<br>&nbsp;&nbsp;&nbsp;&nbsp;10:20,03:20,--,<font "
               "color='darkgray'>无</font>,<font "
               "color='darkgray'>无</font>,4,--,--,--,--,--,--,--,<a name='btn130_2' "
               "class='btn130_2' style='text-decoration:none;' "
               "onclick=javascript:getSelected('") +
           trainString +
           QStringLiteral("')>预&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;订</a>\n");
}

// Flattens each row into one string so that a mismatch prints readably. Empty fields remain
// visible as neighbouring bars: 1||B|||K1| has id 1, end station B and train code K1, and nothing
// else.
QStringList rowTexts(const QVector<TrainRow>& rows) {
    QStringList texts;
    for (const TrainRow& r : rows) {
        texts << QStringList{r.id,      r.startStation, r.endStation, r.startTime,
                             r.endTime, r.trainCode,    r.trainNo}
                     .join(QLatin1Char('|'));
    }
    return texts;
}

// Gives c0, c1 and so on, so that a cell's text tells its position: cells(16).mid(4) is c4 to c15.
QStringList cells(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("c%1").arg(i);
    return list;
}

} // namespace

class TestQueryParse : public QObject {
    Q_OBJECT

  private slots:
    void trainList_data();
    void trainList();
    void trainListBody();
    void leftTicketQuery();
    void trainString_data();
    void trainString();
    void seatCells_data();
    void seatCells();
    void seatTagsAsOneTagAtATime_data();
    void seatTagsAsOneTagAtATime();
};

void TestQueryParse::trainList_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("failed");

    const QStringList sampleRows = {"1|长沙南|深圳北|07:00|10:20|G6011|6c000G601108",
                                    "2|长沙南|深圳北|07:40|11:02|G1001|6i000G100102"};
    QTest::newRow("service answer") << kTrainList << sampleRows << false;
    QTest::newRow("text around the array")
        << QStringLiteral("var trains = ") + kTrainList + QStringLiteral("; // done") << sampleRows
        << false;
    QTest::newRow("empty array") << "[]" << QStringList() << false;
    // A missing closing bracket counts as an empty list, not as a failure, whereas a missing
    // opening bracket in the next row does fail.
    QTest::newRow("no closing bracket")
        << R"([{"end_station_name":"深圳北","value":"G6011"})" << QStringList() << false;
    QTest::newRow("no opening bracket")
        << R"({"end_station_name":"深圳北"})" << QStringList() << true;
    QTest::newRow("empty answer") << "" << QStringList() << true;
    // It is end_station_name that creates a row, so a value that arrives without one has nowhere
    // to go and the parse fails.
    QTest::newRow("first record has only value")
        << R"([{"value":"G6011"}])" << QStringList() << true;
    // Rows read before the failure are kept: K1 is returned although the second record fails.
    QTest::newRow("second record lacks its row")
        << R"([{"end_station_name":"B","value":"K1"},{"value":"K2"}])" << QStringList{"1||B|||K1|"}
        << true;
    QTest::newRow("other keys skipped")
        << R"([{"MobileNumber":"138","end_station_name":"B","extra":"x","value":"K9"}])"
        << QStringList{"1||B|||K9|"} << false;
    QTest::newRow("closing brackets cleaned from the train code")
        << R"([{"end_station_name":"B","value":"D2"}])" << QStringList{"1||B|||D2|"} << false;
    // Only the colon between key and value separates; the one in 23:59 has to survive.
    QTest::newRow("colon inside a value kept")
        << R"([{"end_station_name":"B","end_time":"23:59","value":"Z1"}])"
        << QStringList{"1||B||23:59|Z1|"} << false;
    // A record's row goes in at its own index each time, before the rows put there earlier.
    QTest::newRow("two rows at one index")
        << R"([{"end_station_name":"A","end_station_name":"B","value":"K1"}])"
        << QStringList{"1||B|||K1|", "1||A||||"} << false;
    // A and then B are inserted at index 0, giving B, A. The second record inserts C at index 1,
    // giving B, C, A, and K2 goes to the row now at index 1, which is C. The ids show the record
    // each row came from: 1, 2, 1.
    QTest::newRow("a later record's row before an earlier one's")
        << R"([{"end_station_name":"A","end_station_name":"B"},{"end_station_name":"C","value":"K2"}])"
        << QStringList{"1||B||||", "2||C|||K2|", "1||A||||"} << false;
}

void TestQueryParse::trainList() {
    QFETCH(QString, answer);
    QFETCH(QStringList, rows);
    QFETCH(bool, failed);

    const TrainListParse parsed = ParseTrainList(answer);
    QCOMPARE(rowTexts(parsed.rows), rows);
    QCOMPARE(parsed.failed, failed);
    // The error text must be set exactly when the parse failed, so callers can go by either.
    QCOMPARE(parsed.error.isEmpty(), !failed);
}

void TestQueryParse::trainListBody() {
    QCOMPARE(TrainListBody("2024-05-01", "CWQ", "IOQ", "00:00--24:00"),
             QStringLiteral("date=2024-05-01&fromstation=CWQ&tostation=IOQ&starttime=00%3A00--24%"
                            "3A00"));
    // A space becomes + and not %20, as form encoding has it.
    QCOMPARE(TrainListBody("2024-05-01", "CWQ", "IOQ", "06:00 12:00"),
             QStringLiteral("date=2024-05-01&fromstation=CWQ&tostation=IOQ&starttime=06%3A00+12%"
                            "3A00"));
}

void TestQueryParse::leftTicketQuery() {
    // The function takes no time range: the whole day is part of the fixed text. Each # in the
    // train classes has to go out as %23, since a bare # would end the query part of a URL.
    QCOMPARE(LeftTicketQuery("2024-05-01", "CWQ", "IOQ", "6c000G601108"),
             QStringLiteral("orderRequest.train_date=2024-05-01&orderRequest.from_station_"
                            "telecode=CWQ&orderRequest.to_station_telecode=IOQ&orderRequest.train_"
                            "no=6c000G601108&trainPassType=QB&trainClass=QB%23D%23Z%23T%23K%23QT%"
                            "23&includeStudent=00&seatTypeAndNum=&orderRequest.start_time_str=00%"
                            "3A00--24%3A00"));
}

void TestQueryParse::trainString_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("failed");

    const QStringList fourteen = kTrainString.split(QLatin1Char('#'));
    // Guards the sample itself. The rows below cut and extend this list, so with another count
    // their expected values would mean nothing.
    QCOMPARE(fourteen.size(), 14);
    QTest::newRow("service line") << seatLine(kTrainString) << true << fourteen << false;
    // 40000 spaces push the marker past 32767, the largest signed 16-bit number, so the position
    // must not be held or limited in that size.
    QTest::newRow("marker beyond 32767")
        << QString(40000, QLatin1Char(' ')) + seatLine(kTrainString) << true << fourteen << false;
    QTest::newRow("fifteen parts, fourteen kept")
        << seatLine(kTrainString + QStringLiteral("#extra")) << true << fourteen << false;
    // One part too few is a failure, but the thirteen parts that were read are still returned.
    const QStringList thirteen = fourteen.mid(0, 13);
    QTest::newRow("thirteen parts")
        << seatLine(thirteen.join(QLatin1Char('#'))) << true << thirteen << true;
    // An empty train string gives no parts at all, not the single empty part that a plain split
    // would return.
    QTest::newRow("empty train string") << seatLine(QString()) << true << QStringList() << true;
    // The closing quote directly after the opening one has to end the train string; the quotes
    // around more must not be taken for it.
    QTest::newRow("empty train string, quotes further on")
        << "<a onclick=javascript:getSelected('')>G1</a><a onclick='more'>" << true << QStringList()
        << true;
    // The marker was seen, so found is true even though the string never ends and nothing can be
    // taken from it.
    QTest::newRow("no closing quote")
        << "x javascript:getSelected('G1#2#3" << true << QStringList() << true;
    // An answer without the marker is not an error: found tells this case apart from a broken
    // train string.
    QTest::newRow("no marker") << "0,G6011,--,--" << false << QStringList() << false;
    QTest::newRow("empty answer") << "" << false << QStringList() << false;
}

void TestQueryParse::trainString() {
    QFETCH(QString, answer);
    QFETCH(bool, found);
    QFETCH(QStringList, parts);
    QFETCH(bool, failed);

    const TrainStringParse parsed = ParseTrainString(answer);
    QCOMPARE(parsed.found, found);
    QCOMPARE(parsed.parts, parts);
    QCOMPARE(parsed.failed, failed);
    QCOMPARE(parsed.error.isEmpty(), !failed);
}

// When tagsOk is false, cleaned holds the answer exactly as it came in, columns is empty and the
// parse has failed. When it is true, cleaned is the stripped text, and columns holds the cells
// from the fifth on, at most twelve.
void TestQueryParse::seatCells_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("tagsOk");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("failed");

    const QString line = seatLine(kTrainString);
    // Seventeen cells come out of the line. The first four are skipped, the next twelve become the
    // columns, and the button's text at the end is dropped.
    QTest::newRow("service line")
        << line << true
        << QStringLiteral("0,G6011,长沙南07:00,深圳北10:20,03:20,--,无,无,4,--,--,--,--,--,--,--,"
                          "预订\n")
        << QStringList{"03:20", "--", "无", "无", "4", "--", "--", "--", "--", "--", "--", "--"}
        << false;
    QTest::newRow("repeated tag removed everywhere")
        << "<b>0</b>,<b>1</b>,<i>2</i>,3,<b>4</b>,5,6,7,8,9,10,11,12,13,14,<b>15</b>" << true
        << "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"
        << QStringList{"4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"} << false;
    QTest::newRow("> before the first <")
        << "a>b,<b>1</b>,2,3,4,5,6,7,8,9,10,11,12,13,14,15" << false
        << "a>b,<b>1</b>,2,3,4,5,6,7,8,9,10,11,12,13,14,15" << QStringList() << true;
    QTest::newRow("< never closed")
        << "0,1,2,3,4<5,6" << false << "0,1,2,3,4<5,6" << QStringList() << true;
    // Sixteen is the smallest number that fills all twelve columns: 4 skipped and 12 kept.
    QTest::newRow("exactly sixteen cells")
        << cells(16).join(QLatin1Char(',')) << true << cells(16).join(QLatin1Char(','))
        << cells(16).mid(4) << false;
    // With ten cells the six that exist, c4 to c9, are kept, but the parse counts as failed.
    QTest::newRow("ten cells") << cells(10).join(QLatin1Char(',')) << true
                               << cells(10).join(QLatin1Char(',')) << cells(10).mid(4) << true;
    QTest::newRow("three cells") << "a,b,c" << true << "a,b,c" << QStringList() << true;
    // Text without a comma is no table, so it gives no columns and no failure; the empty answer
    // below is treated alike.
    QTest::newRow("one cell") << "<p>busy</p>" << true << "busy" << QStringList() << false;
    // Removing a tag everywhere reaches into other tags; the result is the tag-by-tag one.
    QTest::newRow("tag inside another tag")
        << "<b>x<a <b>>" << true << "x" << QStringList() << false;
    // Removing both copies of <b> leaves x<b>, a tag that did not exist before. It needs a round
    // of its own, after which only x is left.
    QTest::newRow("removal joins a new tag")
        << "<b>x<<b>b>" << true << "x" << QStringList() << false;
    // After <a> is gone no < remains, so the work ends there and the extra > is ordinary text.
    QTest::newRow("stray > once no tag is left")
        << "<a>>b" << true << ">b" << QStringList() << false;
    // Removing <a> leaves >b<c>, where the > comes before the next <. That fails, and the original
    // answer is returned, not the half-cleaned one.
    QTest::newRow("stray > before a later tag")
        << "<a>>b<c>" << false << "<a>>b<c>" << QStringList() << true;
    QTest::newRow("empty") << "" << true << "" << QStringList() << false;
    // A tag runs from the first < to the first >, so <<a> is removed as one piece.
    QTest::newRow("unmatched << before distinct tags")
        << "<<a>0,<b>1,<c>2,3,<d>4,5,6,7,8,9,10,11,12,13,14,15" << true
        << "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"
        << QStringList{"4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"} << false;
    // The first tag is <x<b>, and its second copy goes with it. <y<b> differs and is taken in the
    // next round, leaving three cells, too few for the columns.
    QTest::newRow("copy told apart by its first part")
        << "<x<b>1,<y<b>2,<x<b>3" << true << "1,2,3" << QStringList() << true;
    // Removing <b> twice leaves 1<a>2, and the next round takes <a>.
    QTest::newRow("copy after another < of its piece")
        << "<b>1<a<b>>2" << true << "12" << QStringList() << false;
}

// The tag-by-tag rule as plainly as it can be written: slow, but the measure of the reader.
QString oneTagAtATime(const QString& answer, bool* ok) {
    QString text = answer;
    *ok = true;
    for (;;) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'));
        if (lt < 0)
            return text;
        // The search starts at the beginning of the text, not at the <. An earlier > gives a
        // smaller index and a missing one gives -1, so the single test below covers both failures.
        const qsizetype gt = text.indexOf(QLatin1Char('>'));
        if (gt < lt) {
            *ok = false;
            return answer;
        }
        // Removes every copy of the tag, not only the one found. Each round shortens the text by
        // at least that tag, so the loop ends.
        text.remove(text.mid(lt, gt - lt + 1));
    }
}

void TestQueryParse::seatTagsAsOneTagAtATime_data() {
    // A character repeated in the alphabet is drawn more often: in <<<>ab half of the draws are <.
    // None of the alphabets has an &, since the reference removes tags only and knows nothing of
    // &nbsp;.
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<int>("seed");
    QTest::newRow("tags and letters") << "<<>>ab" << 1;
    QTest::newRow("tags, letters, cells") << "<>>a,b" << 2;
    QTest::newRow("many <") << "<<<>ab" << 3;
}

void TestQueryParse::seatTagsAsOneTagAtATime() {
    QFETCH(QString, alphabet);
    QFETCH(int, seed);
    // A fixed seed per row repeats the same answers on every run, so a failure can be reproduced.
    QRandomGenerator random{quint32(seed)};
    for (int round = 0; round < 20000; ++round) {
        QString answer;
        // The upper bound is exclusive, so lengths run from 1 to 19. Such short texts make nested,
        // joined and unclosed tags frequent.
        const int length = random.bounded(1, 20);
        for (int i = 0; i < length; ++i)
            answer += alphabet.at(random.bounded(int(alphabet.size())));
        bool ok = true;
        const QString expected = oneTagAtATime(answer, &ok);
        const SeatCellsParse parsed = ParseSeatCells(answer);
        // The message carries the random answer together with both results, as the row name alone
        // would not tell which text failed.
        QVERIFY2(parsed.tagsOk == ok && parsed.cleaned == expected,
                 qPrintable(answer + QStringLiteral(" gave ") + parsed.cleaned +
                            QStringLiteral(", not ") + expected));
    }
}

void TestQueryParse::seatCells() {
    QFETCH(QString, answer);
    QFETCH(bool, tagsOk);
    QFETCH(QString, cleaned);
    QFETCH(QStringList, columns);
    QFETCH(bool, failed);

    const SeatCellsParse parsed = ParseSeatCells(answer);
    QCOMPARE(parsed.tagsOk, tagsOk);
    QCOMPARE(parsed.cleaned, cleaned);
    QCOMPARE(parsed.columns, columns);
    QCOMPARE(parsed.failed, failed);
    QCOMPARE(parsed.error.isEmpty(), !failed);
}

// The parsers need no widgets, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestQueryParse)
#include "tst_queryparse.moc"
