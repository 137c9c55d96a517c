/*
 * Turns a normal answer of the simulated service into a hostile one, to show how a client copes
 * with it. HostileState::apply looks at the request's target and, when the selected kind applies
 * to it, redirects, rewrites or replaces the answer or changes its delivery; other requests keep
 * theirs. Catcher is the listener that off-service redirects point to, and it records whatever
 * reaches it. The large bodies are built on first use and then kept.
 */
#include "SimHostile.h"

#include "SimPages.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <array>

namespace zsim {

namespace {

struct KindName {
    Hostile kind;
    const char* name;
};

// The single source for both directions of the name lookup and for the list of names. A kind
// without a row here cannot be chosen by name and is reported as "none".
constexpr KindName kKinds[] = {
    {Hostile::PlainHttpLogin, "http-login"},
    {Hostile::OtherHostLogin, "other-host-login"},
    {Hostile::FileRedirect, "file-redirect"},
    {Hostile::DataRedirect, "data-redirect"},
    {Hostile::FtpRedirect, "ftp-redirect"},
    {Hostile::ChainOffOrigin, "chain-off-origin"},
    {Hostile::RichLoginFailure, "rich-login-failure"},
    {Hostile::RichAccountName, "rich-account-name"},
    {Hostile::RichTrainFields, "rich-train-fields"},
    {Hostile::RichOrderMessage, "rich-order-message"},
    {Hostile::RichConfirmErrMsg, "rich-confirm-errmsg"},
    {Hostile::RichConfirmMsg, "rich-confirm-msg"},
    {Hostile::RichOrderNumber, "rich-order-number"},
    {Hostile::InvisibleTrainFields, "invisible-train-fields"},
    {Hostile::BrokenOrderNumber, "broken-order-number"},
    {Hostile::HugeAnswer, "huge-answer"},
    {Hostile::EndlessTrickle, "endless-trickle"},
    {Hostile::GzipBomb, "gzip-bomb"},
    {Hostile::GiantCaptcha, "giant-captcha"},
    {Hostile::HeavyCaptcha, "heavy-captcha"},
};

// Entry n is what eight shift steps make of the byte n, so crcUpdate can take a whole byte at a
// time. The table is filled once, on the first call.
const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Works on the bare register: the caller starts with all ones and inverts at the end. That lets a
// long run be fed in pieces, as gzipOfZeros does.
quint32 crcUpdate(quint32 crc, const char* data, qsizetype size) {
    const auto& t = crcTable();
    for (qsizetype i = 0; i < size; ++i)
        crc = t[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 crc32(const QByteArray& data) {
    return ~crcUpdate(0xFFFFFFFFu, data.constData(), data.size());
}

// PNG stores its numbers this way round: the width 6000 goes out as 00 00 17 70. The gzip trailer
// needs the opposite order.
void putBigEndian(QByteArray& out, quint32 v) {
    for (int i = 3; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
}

void putLittleEndian(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    putBigEndian(chunk, quint32(data.size()));
    // The length counts the data alone, while the checksum covers the type and the data. An empty
    // IEND therefore has length 0 but still the checksum AE 42 60 82.
    const QByteArray typed = QByteArray(type) + data;
    chunk += typed;
    putBigEndian(chunk, crc32(typed));
    return chunk;
}

// A one-bit grey PNG of the given size, all black, built without ever holding its pixels.
QByteArray blankPng(int width, int height, const QByteArray& padding = {}) {
    QByteArray header;
    putBigEndian(header, quint32(width));
    putBigEndian(header, quint32(height));
    header += char(1); // bit depth
    header += char(0); // greyscale
    header += char(0);
    header += char(0);
    header += char(0);
    // Rows are padded to whole bytes: 78 pixels take 1 + 10 = 11 bytes, 6000 pixels take 1 + 750 =
    // 751. At 5000 rows that is 3,755,000 zero bytes before compression, against 120,000,000 for a
    // decoder that uses four bytes a pixel.
    const qsizetype rowBytes = 1 + (width + 7) / 8; // filter byte, then the bits
    const QByteArray raw(rowBytes * height, '\0');
    // What remains after the length is a plain zlib stream, which is what an IDAT chunk must hold.
    QByteArray zlib = qCompress(raw, 9).mid(4); // qCompress puts the length first
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", header);
    // The padding travels as a text comment, so it adds bytes to the file without changing the
    // picture.
    if (!padding.isEmpty())
        png += pngChunk("tEXt", QByteArray("Comment") + '\0' + padding);
    png += pngChunk("IDAT", zlib);
    png += pngChunk("IEND", {});
    return png;
}

// Deflate, fixed codes, written bit by bit: one zero byte, then copies of 258 zeros.
class BitWriter {
  public:
    void bits(quint32 value, int count) { // least significant bit first
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
    }
    void code(quint32 value, int count) { // Huffman codes: most significant bit first
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    // Flushes the last partial byte with its unused high bits at zero. The writer is not reset, so
    // a second call would append that byte again.
    QByteArray finish() {
        if (m_used > 0)
            m_out += char(m_byte);
        return m_out;
    }

  private:
    void bit(quint32 b) {
        // Bytes fill from their lowest bit upwards, as deflate demands; bits() and code() differ
        // only in the order in which they hand the bits over.
        m_byte |= quint8(b << m_used);
        if (++m_used == 8) {
            m_out += char(m_byte);
            m_byte = 0;
            m_used = 0;
        }
    }
    QByteArray m_out;
    quint8 m_byte = 0;
    int m_used = 0;
};

// Builds a complete gzip file of zeros without holding the unpacked data. The size must be at
// least 1, because one literal is always written. For 256 MiB this gives 1,040,447 copies and 129
// further literals, about 1.7 MB in all.
QByteArray gzipOfZeros(qint64 size) {
    BitWriter w;
    w.bits(1, 1);    // last block
    w.bits(1, 2);    // fixed codes
    // A copy at distance 1 repeats the byte before it, so one real zero has to come first.
    w.code(0x30, 8); // literal 0
    qint64 left = size - 1;
    while (left >= 258) {
        w.code(0xC5, 8); // length 258
        w.code(0, 5);    // distance 1
        left -= 258;
    }
    for (; left > 0; --left)
        w.code(0x30, 8);
    w.code(0, 7); // end of block
    // The length is given explicitly because the header contains NUL bytes, at which a plain C
    // string would end.
    QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    gz += w.finish();
    static const QByteArray zeros(1 << 20, '\0');
    quint32 crc = 0xFFFFFFFFu;
    // The checksum is of the unpacked data, so one block of 1 MiB is run through again and again;
    // qMin shortens the last round when the size is not a multiple of it.
    for (qint64 done = 0; done < size; done += zeros.size())
        crc = crcUpdate(crc, zeros.constData(), qMin<qint64>(zeros.size(), size - done));
    putLittleEndian(gz, ~crc);
    // The trailer holds the unpacked size modulo 2^32.
    putLittleEndian(gz, quint32(size & 0xFFFFFFFFu));
    return gz;
}

QByteArray gzipBomb() {
    static const QByteArray body = gzipOfZeros(qint64(256) * 1024 * 1024);
    return body;
}

QByteArray giantCaptcha() {
    static const QByteArray png = blankPng(6000, 5000);
    return png;
}

QByteArray heavyCaptcha() {
    // The same 78 by 26 pixels as an ordinary captcha, but with 307,200 bytes of comment: a limit
    // on dimensions lets it pass, a limit on bytes may not.
    static const QByteArray png = blankPng(78, 26, QByteArray(300 * 1024, 'z'));
    return png;
}

void redirect(detail::Answer& a, int status, const QByteArray& target) {
    // Starts from a fresh answer, so headers and body of the original do not travel with the
    // redirect.
    a = detail::Answer{};
    a.status = status;
    a.headers.append({QByteArray("Location"), target});
    a.body = "<html><body>moved</body></html>";
}

// The order page's two values, without the service behind them: the summary shows what the
// remaining-ticket answer described.
detail::Answer standInOrderPage() {
    return detail::html(
        detail::u("确认订单信息"),
        detail::u("<input type=\"hidden\" name=\"org.apache.struts.taglib.html.TOKEN\" "
                  "value=\"0123456789abcdef0123456789abcdef\">\r\n"
                  "<input type=\"hidden\" name=\"leftTicketStr\" id=\"left_ticket\"\r\n "
                  "value=\"O000000000M000000000P000000000O000000000\" />"));
}

// Rewrites chosen "#"-separated fields in the first getSelected('...') of a page. The new text
// must hold neither a single quote, which would end the argument early, nor "#", which would shift
// the fields after it. A page without the call comes back unchanged, and fields beyond the last
// are skipped.
QByteArray replaceInSelected(const QByteArray& body, const QString& with,
                             std::initializer_list<int> fields = {0, 7, 8}) {
    QString text = QString::fromUtf8(body);
    const QString marker = QStringLiteral("getSelected('");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return body;
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(QLatin1Char('\''), start);
    if (end < 0)
        return body;
    QStringList parts = text.mid(start, end - start).split(QLatin1Char('#'));
    for (int i : fields)
        if (i < parts.size())
            parts[i] = with;
    text.replace(start, end - start, parts.join(QLatin1Char('#')));
    return text.toUtf8();
}

} // namespace

QStringList HostileKindNames() {
    QStringList names;
    for (const KindName& k : kKinds)
        names << QString::fromLatin1(k.name);
    return names;
}

QString HostileKindName(Hostile kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return QStringLiteral("none");
}

Hostile HostileKindFromName(const QString& name, bool* ok) {
    for (const KindName& k : kKinds) {
        if (name == QLatin1String(k.name)) {
            if (ok)
                *ok = true;
            return k.kind;
        }
    }
    // An unknown name and the word "none" both end here with None, so only ok tells the caller
    // that nothing matched.
    if (ok)
        *ok = false;
    return Hostile::None;
}

// Single quotes inside, so the text can stand in a double-quoted JSON string without closing it.
QString HostileRichText() {
    return QStringLiteral("<a href='file:///etc/passwd'>详情</a><img src='/dev/zero'>");
}
// The counterpart with double quotes, for places such as the getSelected argument, which single
// quotes delimit.
QString HostileRichTextQuoted() {
    return QStringLiteral("<a href=\"file:///etc/passwd\">详情</a><img src=\"/dev/zero\">");
}
QString HostileRichTextNoColon() {
    return QStringLiteral("<a href='/etc/passwd'>详情</a><img src='/dev/zero'>");
}
// Ten characters with the tags counted, the same length as the broken order number below.
QString HostileOrderNumber() {
    return QStringLiteral("<b>E1</b>2");
}
// Hides a zero-width space and a right-to-left override, so what is displayed differs from the
// characters that are stored.
QString HostileInvisibleTrain() {
    return QStringLiteral("G1\u200b001\u202e99");
}
QString HostileInvisibleStation() {
    return QStringLiteral("长沙南\u202e北圳深");
}
QString HostileBrokenOrderNumber() {
    return QStringLiteral("E1234\r\n678"); // ten characters, as the client reads them
}

Catcher::Catcher(QObject* parent) : QObject(parent) {
    m_answer = HostileCatcherAnswer(Hostile::PlainHttpLogin, QString());
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray bytes = socket->readAll();
                m_received += bytes;
                emit caught(bytes);
                // The mark prevents a second answer when more bytes follow the header; those bytes
                // are still recorded and announced.
                if (bytes.contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                    socket->setProperty("answered", true);
                    socket->write(m_answer);
                    // Closes only after the pending answer has been written.
                    socket->disconnectFromHost();
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool Catcher::listen(quint16 port) {
    // Reachable from this machine only. Port 0 lets the system choose a free one.
    return m_server.listen(QHostAddress::LocalHost, port);
}

void Catcher::clear() {
    m_received.clear();
    m_connections = 0;
}

QByteArray HostileCatcherAnswer(Hostile kind, const QString& serviceBase) {
    QByteArray body;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=UTF-8\r\n";
    // The return leg of the chain. A 307 keeps method and body. Without a service base the
    // signed-in page is sent instead, which is also the default answer set up by the constructor.
    if (kind == Hostile::ChainOffOrigin && !serviceBase.isEmpty()) {
        // Back into the service, as if nothing had happened.
        head = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + serviceBase.toUtf8() +
               "/otsweb/loginAction.do?method=login\r\n";
    } else {
        // What a signed-in page looks like to the client.
        body =
            QStringLiteral("<script>\nvar isLogin= true\nvar u_name = '捕获';\n</script>").toUtf8();
    }
    // The size is taken from the UTF-8 bytes: the two Chinese characters of the name count as six.
    return head + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void HostileState::apply(const RecordedRequest& r, detail::Answer& a, Delivery& how,
                         quint16 port) const {
    const QByteArray t = r.target;
    // Judged by the end of the target alone; the request method is not looked at.
    const bool loginPost = t.endsWith("loginAction.do?method=login");
    const bool trainList = t.contains("queryststrainall");
    const QByteArray catcher = QByteArray::number(m_catcherPort);
    const QByteArray loginPath = "/otsweb/loginAction.do?method=login";
    switch (m_kind) {
    case Hostile::None:
        return;
    case Hostile::PlainHttpLogin:
        if (loginPost)
            redirect(a, 307, "http://127.0.0.1:" + catcher + loginPath);
        return;
    case Hostile::OtherHostLogin:
        if (loginPost)
            redirect(a, 307, "https://localhost:" + catcher + loginPath);
        return;
    case Hostile::FileRedirect:
        if (loginPost)
            redirect(a, 302, "file:///etc/passwd");
        return;
    case Hostile::DataRedirect:
        if (loginPost)
            redirect(a, 302, "data:text/html,var%20isLogin=%20true%0Avar%20u_name%20=%20'x';");
        return;
    case Hostile::FtpRedirect:
        if (loginPost)
            redirect(a, 302, "ftp://127.0.0.1:" + catcher + "/pub/x?user=demo");
        return;
    case Hostile::ChainOffOrigin:
        // Two hops: the first stays on the service's own host and port, and only the second leaves
        // it. A client that checks just the first target would miss the change.
        if (loginPost)
            redirect(a, 302,
                     "https://127.0.0.1:" + QByteArray::number(port) + "/otsweb/zsimHop.do?next=1");
        else if (t.startsWith("/otsweb/zsimHop.do"))
            redirect(a, 302, "http://127.0.0.1:" + catcher + "/back?session=1");
        return;
    case Hostile::RichLoginFailure:
        if (loginPost)
            a = detail::loginRefusal(HostileRichText());
        return;
    case Hostile::RichAccountName:
        // Works only where the body contains this exact name; otherwise the page goes out as it
        // was.
        if (t.contains("editMemberAction"))
            a.body.replace(QStringLiteral("王小明").toUtf8(), HostileRichTextQuoted().toUtf8());
        return;
    case Hostile::RichTrainFields:
        if (trainList) {
            // Matches both station names of every train in the list. Each value is taken up to the
            // next double quote, and the quotes around it are put back through the two groups.
            static const QRegularExpression name(
                QStringLiteral("(\"(?:start|end)_station_name\":\")[^\"]*(\")"));
            a.body = QString::fromUtf8(a.body)
                         .replace(name,
                                  QStringLiteral("\\1") + HostileRichText() + QStringLiteral("\\2"))
                         .toUtf8();
        } else if (t.contains("queryLeftTicket")) {
            a.body = replaceInSelected(a.body, HostileRichTextQuoted());
        } else if (t.contains("submutOrderRequest")) {
            a = standInOrderPage();
        }
        return;
    case Hostile::RichOrderMessage:
        if (t.contains("submutOrderRequest"))
            a = detail::messagePage(HostileRichText());
        return;
    case Hostile::RichConfirmErrMsg:
        // Uses the variant whose link carries no "file:" scheme and so no colon.
        if (t.contains("confirmSingleForQueue"))
            a = detail::errMsg(HostileRichTextNoColon());
        return;
    case Hostile::RichConfirmMsg:
        // The message is inserted without JSON escaping, which is why the single-quoted variant is
        // needed here.
        if (t.contains("queryOrderWaitTime"))
            a = detail::json(QStringLiteral("{\"tourFlag\":\"dc\",\"waitTime\":-2,\"waitCount\":0,"
                                            "\"msg\":\"") +
                             HostileRichText() + QStringLiteral("\",\"count\":0}"));
        return;
    case Hostile::RichOrderNumber:
        if (t.contains("queryOrderWaitTime")) {
            static const QRegularExpression id(QStringLiteral("(\"orderId\":\")[^\"]*(\")"));
            a.body = QString::fromUtf8(a.body)
                         .replace(id, QStringLiteral("\\1") + HostileOrderNumber() +
                                          QStringLiteral("\\2"))
                         .toUtf8();
        }
        return;
    case Hostile::InvisibleTrainFields:
        if (trainList) {
            static const QRegularExpression name(
                QStringLiteral("(\"(?:start|end)_station_name\":\")[^\"]*(\")"));
            a.body = QString::fromUtf8(a.body)
                         .replace(name, QStringLiteral("\\1") + HostileInvisibleStation() +
                                            QStringLiteral("\\2"))
                         .toUtf8();
        } else if (t.contains("queryLeftTicket")) {
            // Order matters: this pass fills fields 0, 7 and 8 with the station text, and the next
            // replaces field 0 with the train text. Swapped, the train text would be lost.
            a.body = replaceInSelected(a.body, HostileInvisibleStation());
            a.body = replaceInSelected(a.body, HostileInvisibleTrain(), {0});
        } else if (t.contains("submutOrderRequest")) {
            a = standInOrderPage();
        }
        return;
    case Hostile::BrokenOrderNumber:
        if (t.contains("queryOrderWaitTime")) {
            static const QRegularExpression id(QStringLiteral("(\"orderId\":\")[^\"]*(\")"));
            a.body = QString::fromUtf8(a.body)
                         .replace(id, QStringLiteral("\\1") + HostileBrokenOrderNumber() +
                                          QStringLiteral("\\2"))
                         .toUtf8();
        }
        return;
    case Hostile::HugeAnswer:
        if (trainList) {
            a.body.clear();
            // Announced and streamed sizes agree at 100,000,000 bytes, about 1,526 pieces of 64
            // KiB, so the answer is honest about its length and merely far too long.
            how.streamBytes = qint64(100) * 1000 * 1000;
            how.announcedLength = how.streamBytes;
            how.streamPiece = 64 * 1024;
            how.streamMs = 1;
            how.close = true;
        }
        return;
    case Hostile::EndlessTrickle:
        if (trainList) {
            a.body.clear();
            how.streamBytes = -1;
            // Announces 2^40 bytes but sets pieces of one byte, so a client that waits for the
            // full length would not finish in any practical time.
            how.announcedLength = qint64(1) << 40;
            how.streamPiece = 1;
            how.streamMs = 200;
            how.close = true;
        }
        return;
    case Hostile::GzipBomb:
        if (trainList) {
            a.body = gzipBomb();
            // Without this header the client would take the packed bytes as the text. With it,
            // under 2 MB on the wire unfolds to 256 MiB.
            a.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
            how.close = true;
        }
        return;
    case Hostile::GiantCaptcha:
        // Only the body changes; status and headers stay those of the normal captcha answer.
        if (t.contains("passCodeAction.do"))
            a.body = giantCaptcha();
        return;
    case Hostile::HeavyCaptcha:
        if (t.contains("passCodeAction.do"))
            a.body = heavyCaptcha();
        return;
    }
}

} // namespace zsim
