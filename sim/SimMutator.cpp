/*
 * Spoils a simulated server's answers at random but repeatably, to show how a client copes with
 * damaged bodies, status lines, redirects and transfers. MutationState::apply names the endpoint
 * from the request target, seeds a generator for that one answer and decides by rate whether to
 * call Mutate. Mutate picks one family of damage; changes to the body, status and headers are made
 * in the answer itself, while changes to the sending go into the returned Mutation's delivery. The
 * untouched body is remembered per endpoint, so a later answer can have it spliced in.
 * MutationState::start sets the seed and rate and restarts the numbering on which the repeatable
 * draws rest.
 */
#include "SimMutator.h"

#include <QList>

#include <algorithm>
#include <functional>

namespace zsim {

namespace {

// The parentheses at each use matter: written directly against a literal, u8 would be the
// language's own string prefix and not a call to this function.
QByteArray u8(const char* text) {
    return QByteArray(text);
}

// Every place the client cuts an answer, with how far past the marker its value starts.
struct Marker {
    QByteArray text;
    // Counted in bytes from the marker's end, not from its start. For the mobile number on the
    // account page the 14 bytes are a closing td tag (5), CR LF (2), three tabs (3) and an opening
    // td tag (4).
    int skip;
};

// Entries may overlap or contain one another, such as the bare bracket and the bracket with a
// brace; each counts as a marker of its own when pickMarker draws. A change to the page layout in
// the service has to be followed here, or the skips point beside the values.
const QList<Marker>& markers() {
    // Built once and kept for the whole run, which lets pickMarker hold pointers to the entries.
    static const QList<Marker> list = {
        {u8("javascript:getSelected('"), 0},
        {u8("org.apache.struts.taglib.html.TOKEN\" value=\""), 0},
        {u8("name=\"leftTicketStr\" id=\"left_ticket\""), 10},
        {u8("var message ="), 2},
        {u8("var message = \""), 0},
        {u8("var isLogin= true"), 0},
        {u8("var u_name = '"), 0},
        {u8("证件号码："), 14},
        {u8("手机号："), 14},
        {u8("orderId\":\""), 0},
        {u8("msg\":\""), 0},
        {u8("errMsg"), 3},
        {u8("loginRand\":\""), 0},
        {u8("\",\""), 0},
        {u8("\",\"value\":\""), 0},
        {u8("end_station_name"), 3},
        {u8("[{"), 0},
        {u8("["), 0},
        {u8("]"), 0},
        {u8("},"), 0},
        {u8("}"), 0},
        {u8("{"), 0},
        {u8("\":\""), 0},
        {u8(":"), 2},
        {u8(","), 0},
        {u8("<"), 0},
        {u8(">"), 0},
        {u8("&nbsp;"), 0},
        {u8("'"), 0},
        {u8("#"), 0},
        {u8("*"), 0},
        {u8("</td>"), 0},
        {u8("验证码"), 0},
        {u8("请输入正确的验证码"), 0},
        {u8("\n"), 0},
    };
    return list;
}

// Texts to put into values: the characters that end, split or escape them, and more of the
// same kind as the values themselves.
const QList<QByteArray>& fillers() {
    // The order is part of what a seed means: pick draws an index, so inserting or moving an entry
    // changes what earlier seeds produce. The same holds for the other lists here.
    static const QList<QByteArray> list = {
        u8("\""),
        u8("'"),
        u8("#"),
        u8(","),
        u8("}"),
        u8("]"),
        u8("</td>"),
        u8("<"),
        u8(">"),
        u8("&nbsp;"),
        u8("%"),
        u8("&"),
        u8("="),
        u8("+"),
        u8(" "),
        u8("\\"),
        u8("\r\n"),
        u8("\t"),
        u8("0"),
        u8("a"),
        u8("*"),
        u8("中"),
        u8("\xE4\xB8"),
        u8("\xFF"),
        u8("O*****0005"),
        u8("##"),
        u8("\",\""),
        u8("'#'"),
        u8("\":\""),
        u8("errMsg"),
        // Rich text: a link to a local file, a picture read from a device without end.
        u8("<a href='file:///etc/passwd'>x</a>"),
        u8("<img src='/dev/zero'>"),
        u8("<a href=\"mailto:x@example.invalid\">x</a>"),
    };
    return list;
}

// bodyMutation puts these in at random byte offsets, so a piece can also land inside a valid
// multi-byte character and break that one too.
const QList<QByteArray>& invalidUtf8() {
    static const QList<QByteArray> list = {
        u8("\xFF"),
        u8("\xFE\xFF"),
        u8("\x80"),
        u8("\xBF\xBF"),
        u8("\xC0\x80"),
        u8("\xC1\xBF"),
        u8("\xE4\xB8"),
        u8("\xED\xA0\x80"),
        u8("\xED\xBF\xBF"),
        u8("\xF4\x90\x80\x80"),
        u8("\xF8\x88\x80\x80\x80"),
        u8("\xEF\xBB\xBF"),
        u8("\x00"),
    };
    return list;
}

// A thin layer over the caller's generator with forgiving ranges. The number and order of draws
// decide the result for a seed, so an added or dropped draw shifts every later choice within the
// same answer.
class Rng {
  public:
    explicit Rng(QRandomGenerator& g) : g(g) {}
    // Gives 0 to n - 1. For n of 0 or less it gives 0 without drawing, so callers may pass the
    // size of an empty body, but must still check before indexing with the result.
    int below(int n) { return n <= 0 ? 0 : int(g.bounded(quint32(n))); }
    // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty: below would give 0 and at(0) would be out of range.
    template <typename T> const T& pick(const QList<T>& list) {
        return list.at(below(int(list.size())));
    }
    // A reference, not a copy: draws made here advance the generator that the caller goes on
    // using.
    QRandomGenerator& g;
};

// The search resumes one byte after each hit, so overlapping hits count too. The cap of 4096 keeps
// one-character markers in a very large body from filling the list.
QList<int> occurrences(const QByteArray& body, const QByteArray& marker) {
    QList<int> at;
    for (qsizetype p = body.indexOf(marker); p >= 0 && at.size() < 4096;
         p = body.indexOf(marker, p + 1))
        at.append(int(p));
    return at;
}

// A marker present in the body, chosen at random, and one of its occurrences.
bool pickMarker(const QByteArray& body, Rng& r, Marker* marker, int* at) {
    // Drawing among the distinct markers, not among their occurrences, gives a rare long marker
    // the same chance as a comma that appears hundreds of times.
    QList<const Marker*> present;
    for (const Marker& m : markers())
        if (body.contains(m.text))
            present.append(&m);
    if (present.isEmpty())
        return false;
    *marker = *present.at(r.below(int(present.size())));
    // Cannot be empty, because the marker was found in this same body; first() below relies on
    // that. With four occurrences the first is taken in 60 + 40 / 4 = 70 percent of draws.
    const QList<int> all = occurrences(body, marker->text);
    // The first occurrence is the one the client reads; favour it.
    *at = r.chance(60) ? all.first() : all.at(r.below(int(all.size())));
    return true;
}

// The result is exactly size bytes, the last copy cut where needed: "ab" to 5 gives "ababa". The
// cut ignores character borders, so a multi-byte piece may end halfway.
QByteArray repeatTo(const QByteArray& piece, qsizetype size) {
    // An empty piece would never make the result grow, and the loop below would not end.
    if (piece.isEmpty())
        return QByteArray(size, 'x');
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += piece;
    out.truncate(size);
    return out;
}

// The checksum PNG chunks carry, worked out bit by bit without a table: start with all ones, take
// the low bit first, invert at the end. The subtraction from zero turns the low bit into a mask of
// all ones or all zeros, which replaces a branch.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 60000 is written as 00 00 EA 60. The four
// bytes from at onwards must already exist in the array.
void putBigEndian(QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

QString captchaMutation(detail::Answer& a, Rng& r) {
    // Keeps the original picture, since the cases overwrite a.body while still building from it.
    const QByteArray png = a.body;
    switch (r.below(9)) {
    case 0:
        a.body = "<html><body><p>验证码加载失败</p></body></html>";
        a.contentType = "text/html;charset=UTF-8";
        return QStringLiteral("captcha as a page");
    case 1:
        // The length is below the full size, so at least one byte is lost from any picture that is
        // not empty.
        a.body = png.left(r.below(int(png.size())));
        return QStringLiteral("captcha cut short");
    case 2:
        a.body = "GIF89a" + QByteArray(r.between(0, 40), '\0');
        a.contentType = "image/gif";
        return QStringLiteral("captcha GIF header only");
    case 3:
        a.body = "\xFF\xD8\xFF\xE0" + png.mid(4);
        a.contentType = "image/jpeg";
        return QStringLiteral("captcha JPEG header on PNG data");
    case 4:
        // Enormous dimensions in a well-formed header; the decoder must refuse, not allocate.
        if (png.size() > 33 && png.startsWith("\x89PNG")) {
            QByteArray b = png;
            // The header chunk's data starts at 16, after the 8-byte signature, the 4-byte length
            // and the 4-byte type: width at 16, height at 20. The two are drawn separately, so one
            // side may be 60000 and the other 0x7FFFFFFF.
            putBigEndian(b, 16, quint32(r.chance(50) ? 0x7FFFFFFF : 60000));
            putBigEndian(b, 20, quint32(r.chance(50) ? 0x7FFFFFFF : 60000));
            // The checksum covers the type and the 13 data bytes, 17 in all from offset 12, and
            // sits at 12 + 17 = 29. Without a fresh one a decoder could reject the header for its
            // checksum and never look at the dimensions.
            putBigEndian(b, 29, crc32(b.mid(12, 17)));
            a.body = b;
        }
        return QStringLiteral("captcha with huge dimensions");
    case 5:
        a.body = QByteArray();
        return QStringLiteral("captcha empty");
    case 6:
        a.body = png;
        for (int i = 0, n = r.between(1, 16); i < n && !a.body.isEmpty(); ++i)
            a.body[r.below(int(a.body.size()))] = char(r.below(256));
        return QStringLiteral("captcha bytes flipped");
    case 7: {
        // Over 256 KiB: a comment chunk after the header, the picture itself unchanged.
        if (png.size() > 33 && png.startsWith("\x89PNG")) {
            const QByteArray text =
                "tEXtComment" + QByteArray(1, '\0') + QByteArray(r.between(257, 400) * 1024, 'z');
            // Layout: 4 bytes of length, then type and data, then 4 bytes of checksum. The first
            // resize makes room for the length.
            QByteArray chunk;
            chunk.resize(4);
            // The length counts the data only, so the 4 bytes of the type are taken off; the
            // checksum below covers type and data together.
            putBigEndian(chunk, 0, quint32(text.size() - 4));
            chunk += text;
            chunk.resize(chunk.size() + 4);
            putBigEndian(chunk, int(chunk.size()) - 4, crc32(text));
            // Byte 33 is where the header chunk ends (29 plus 4 bytes of checksum). The header
            // must stay the first chunk, so the comment goes in directly behind it.
            a.body = png.left(33) + chunk + png.mid(33);
        }
        return QStringLiteral("captcha over 256 KiB");
    }
    default:
        a.body = u8("{\"errMsg\":\"验证码不正确！\"}");
        a.contentType = "application/json;charset=UTF-8";
        return QStringLiteral("captcha as JSON");
    }
}

// Returns a description of what was done, for the trail. A case that lacks what it needs leaves
// the switch with break and ends in the single byte change at the bottom. Cutting and lengthening
// hold two of the 14 numbers each and so come up twice as often as the rest.
QString bodyMutation(detail::Answer& a, Rng& r, const QHash<QString, QByteArray>& others) {
    QByteArray& b = a.body;
    Marker m;
    int at = 0;
    switch (r.below(14)) {
    case 0: { // byte flips
        const int n = r.between(1, 12);
        for (int i = 0; i < n && !b.isEmpty(); ++i) {
            const int p = r.below(int(b.size()));
            // Either one bit is inverted, which keeps the byte close to what it was, or the whole
            // byte is replaced by a random one.
            b[p] = r.chance(50) ? char(b[p] ^ (1 << r.below(8))) : char(r.below(256));
        }
        return QStringLiteral("%1 bytes flipped").arg(n);
    }
    case 1: // cut at and around a marker
    case 2: {
        if (!pickMarker(b, r, &m, &at))
            break;
        const int end = at + int(m.text.size());
        // The cuts fall before the marker, inside it, right after it, at the value's first byte,
        // one byte to either side of that, within the value, and between marker and value. These
        // are the offsets where a missing bounds check would show.
        const QList<int> cuts = {at,
                                 at + r.below(int(m.text.size())),
                                 end,
                                 end + m.skip,
                                 end + m.skip - 1,
                                 end + m.skip + 1,
                                 end + m.skip + r.between(1, 60),
                                 end + r.below(m.skip + 1)};
        // Near the end of the body, the skip and the extra bytes can point past it, hence the
        // clamp.
        const int cut = std::clamp(r.pick(cuts), 0, int(b.size()));
        b.truncate(cut);
        // The number is relative to the marker's end. For errMsg (6 bytes, skip 3), 3 means cut at
        // the value's start and -6 cut just before the marker.
        return QStringLiteral("cut at %1 %2").arg(QString::fromUtf8(m.text)).arg(cut - end);
    }
    case 3: { // marker duplicated, with some of what follows it
        if (!pickMarker(b, r, &m, &at))
            break;
        const QByteArray copy = b.mid(at, m.text.size() + r.below(m.skip + 80));
        // The second chance is drawn only if the first fails: 30 percent go to the end, 21 to the
        // front and 49 anywhere.
        const int where = r.chance(30)   ? int(b.size())
                          : r.chance(30) ? 0
                                         : r.below(int(b.size()) + 1);
        b.insert(where, copy);
        return QStringLiteral("%1 duplicated at %2").arg(QString::fromUtf8(m.text)).arg(where);
    }
    case 4: { // marker moved
        if (!pickMarker(b, r, &m, &at))
            break;
        b.remove(at, m.text.size());
        // Drawn after the removal, so the position fits the shortened body.
        const int where = r.chance(30) ? int(b.size()) : r.below(int(b.size()) + 1);
        b.insert(where, m.text);
        return QStringLiteral("%1 moved to %2").arg(QString::fromUtf8(m.text)).arg(where);
    }
    case 5: { // marker removed
        if (!pickMarker(b, r, &m, &at))
            break;
        // Only the chosen occurrence goes; a search for the marker may then find a later one and
        // read the wrong value.
        b.remove(at, m.text.size());
        return QStringLiteral("%1 removed").arg(QString::fromUtf8(m.text));
    }
    case 6: // value lengthened
    case 7: {
        if (!pickMarker(b, r, &m, &at))
            break;
        // Held to the body's size, since a marker close to the end may have no value after it.
        const int start = std::min(int(b.size()), at + int(m.text.size()) + m.skip);
        // One in ten is at least 32768 bytes, just past what a signed 16-bit length can hold.
        const int n = r.chance(10) ? r.between(32768, 70000) : r.between(1, 64);
        QByteArray fill;
        // Repeating the value's own first bytes gives a long value that still looks plausible; the
        // fillers below bring in foreign characters.
        if (r.chance(50) && start < b.size())
            fill = repeatTo(b.mid(start, r.between(1, 8)), n);
        else
            fill = repeatTo(r.pick(fillers()), n);
        // The offset of up to 40 can lie past the end of a short body; QByteArray then pads the
        // gap with spaces.
        b.insert(start + (r.chance(50) ? 0 : r.below(41)), fill);
        return QStringLiteral("value after %1 lengthened by %2")
            .arg(QString::fromUtf8(m.text))
            .arg(fill.size());
    }
    case 8: { // value shortened
        if (!pickMarker(b, r, &m, &at))
            break;
        const int start = std::min(int(b.size()), at + int(m.text.size()) + m.skip);
        const int n = r.between(1, 45);
        // The value may be shorter than n, in which case its closing delimiter and the text behind
        // it go as well.
        b.remove(start + r.below(3), n);
        return QStringLiteral("value after %1 shortened by %2")
            .arg(QString::fromUtf8(m.text))
            .arg(n);
    }
    case 9: { // another endpoint's answer spliced in
        if (others.isEmpty())
            break;
        QList<QString> keys = others.keys();
        // QHash returns its keys in an order that can differ between runs; sorting makes the same
        // seed pick the same endpoint.
        std::sort(keys.begin(), keys.end());
        const QString from = r.pick(keys);
        const QByteArray other = others.value(from);
        switch (r.below(4)) {
        case 0:
            b = other;
            break;
        case 1:
            b += other;
            break;
        case 2:
            b.prepend(other);
            break;
        default:
            b.insert(r.below(int(b.size()) + 1), other.mid(r.below(int(other.size()) + 1)));
            break;
        }
        return QStringLiteral("spliced with %1").arg(from);
    }
    case 10: { // invalid UTF-8
        const int n = r.between(1, 6);
        for (int i = 0; i < n; ++i)
            b.insert(r.below(int(b.size()) + 1), r.pick(invalidUtf8()));
        if (r.chance(30)) {
            // End inside a multi-byte character.
            const qsizetype wide = b.lastIndexOf("\xE5");
            // Keeps the first byte of a three-byte character and drops its other two. Nothing is
            // cut when no such byte is found.
            if (wide > 0)
                b.truncate(wide + 1);
        }
        return QStringLiteral("invalid UTF-8");
    }
    case 11: // empty
        b.clear();
        return QStringLiteral("empty body");
    case 12: { // huge
        // 1 to 3 MiB. The size applies to the two repeating branches; the middle one adds 32768 to
        // 200000 bytes to the body as it is.
        const qsizetype size = r.between(1, 3) * 1024 * 1024;
        if (r.chance(50)) {
            b = repeatTo(b.isEmpty() ? QByteArray("x") : b, size);
        } else if (pickMarker(b, r, &m, &at)) {
            // Push the first marker far beyond 32,767 characters.
            b.insert(at, repeatTo(r.pick(fillers()), r.between(32768, 200000)));
        } else {
            b = repeatTo(r.pick(fillers()), size);
        }
        return QStringLiteral("huge body, %1 bytes").arg(b.size());
    }
    default: { // many markers at once, or one repeated
        if (!pickMarker(b, r, &m, &at))
            break;
        const QByteArray piece = b.mid(at, m.text.size() + r.below(20));
        // The size is a multiple of the piece, so only whole copies go in, ahead of the original:
        // a 10-byte piece drawn 3 times adds 30 bytes.
        b.insert(at, repeatTo(piece, piece.size() * r.between(2, 3000)));
        return QStringLiteral("%1 repeated").arg(QString::fromUtf8(m.text));
    }
    }
    // No marker to work on: flip a byte instead.
    if (!b.isEmpty())
        b[r.below(int(b.size()))] = char(r.below(256));
    return QStringLiteral("1 byte flipped");
}

// Half of the draws are redirects; plain status codes and malformed status lines get a quarter
// each. self is the target of the request being answered, so some redirects lead back to the same
// address.
QString statusMutation(detail::Answer& a, Rng& r, Delivery& d, const QByteArray& self,
                       quint16 port) {
    const QByteArray here = "https://127.0.0.1:" + QByteArray::number(port);
    switch (r.below(4)) {
    case 0: {
        static const QList<int> codes = {201, 204, 206, 304, 400, 401, 403, 404, 405,
                                         408, 410, 418, 429, 500, 502, 503, 504, 599};
        a.status = r.pick(codes);
        d.close = true; // a 204 or 304 body would otherwise stay in the connection
        return QStringLiteral("status %1").arg(a.status);
    }
    case 1: {
        static const QList<QByteArray> lines = {
            "HTTP/1.1 200",  "HTTP/1.0 200 OK",     "HTTP/1.1 abc OK", "HTTP/1.1 -1 Odd",
            "HTTP/2 200 OK", "HTTP/1.1 2000000 OK", "ICY 200 OK",      "HTTP/1.1 200 OK\r\nX"};
        d.statusLine = r.pick(lines);
        d.close = true;
        return QStringLiteral("status line %1").arg(QString::fromLatin1(d.statusLine));
    }
    default: {
        static const QList<int> codes = {301, 302, 303, 307, 308};
        a.status = r.pick(codes);
        // Rebuilt on each call, unlike the static lists, because the entries depend on self and
        // port. They mix relative, absolute, host-only, empty and malformed forms with other
        // schemes.
        const QList<QByteArray> targets = {
            self,                           // to itself: asked again, answered afresh
            kLoopPath + QByteArray("?n=1"), // endless
            "/otsweb/order/confirmPassengerAction.do?method=init",
            "/otsweb/loginAction.do?method=login",
            "/otsweb/nowhere.do",
            "https://127.0.0.2:" + QByteArray::number(port) + self, // another host
            "https://localhost:" + QByteArray::number(port) + self, // another name
            "https://127.0.0.1:1/otsweb/",                          // nothing listens
            "http://127.0.0.1:" + QByteArray::number(port) + self,  // plain text to TLS
            "file:///etc/passwd",
            "data:text/html,var%20isLogin=%20true",
            here + self,
            "",
            "ftp://127.0.0.1/x",
            "//127.0.0.3:" + QByteArray::number(port) + "/otsweb/",
            "\x01\x02 bad",
        };
        const QByteArray target = r.pick(targets);
        a.headers.append({QByteArray("Location"), target});
        // Half of the redirects keep the original body, so a client that ignores the Location
        // still finds a page to read.
        if (r.chance(50))
            a.body.clear();
        return QStringLiteral("redirect %1 to %2").arg(a.status).arg(QString::fromLatin1(target));
    }
    }
}

// Leaves the body alone except for the chunked case; the rest changes headers or fills in the
// delivery settings.
QString transportMutation(detail::Answer& a, Rng& r, Delivery& d) {
    switch (r.below(9)) {
    case 8: // more than any answer may be
        // 9 to 12 MiB, set as a count and not built in a.body. The length is either announced
        // truthfully or left out altogether.
        d.streamBytes = qint64(r.between(9, 12)) * 1024 * 1024;
        d.announcedLength = r.chance(50) ? d.streamBytes : -1;
        d.noLengthHeader = d.announcedLength < 0;
        d.streamPiece = 64 * 1024;
        d.streamMs = 1;
        d.close = true;
        return QStringLiteral("oversize body, %1 bytes").arg(d.streamBytes);
    case 0: // longer than the body, then the connection closes
        d.announcedLength = a.body.size() + r.between(1, 5000);
        d.close = true;
        d.holdMs = r.between(0, 300);
        return QStringLiteral("length %1 longer than the body")
            .arg(d.announcedLength - a.body.size());
    case 1: // shorter than the body
        // The full size is among the possible values, so now and then the announced length is
        // right.
        d.announcedLength = r.below(int(a.body.size()) + 1);
        d.close = true;
        return QStringLiteral("length %1 of %2").arg(d.announcedLength).arg(a.body.size());
    case 2: {
        static const QList<QByteArray> values = {"abc",    "-5",  "", "1e3", "99999999999999999999",
                                                 "12, 13", "0x10"};
        d.rawLengthHeader = r.pick(values);
        d.close = true;
        return QStringLiteral("length header %1").arg(QString::fromLatin1(d.rawLengthHeader));
    }
    case 3:
        d.noLengthHeader = true;
        d.close = true;
        return QStringLiteral("no length, ended by closing");
    case 4: { // chunked, sometimes with lying chunk sizes
        QByteArray framed;
        for (qsizetype p = 0; p < a.body.size(); p += 700) {
            const QByteArray piece = a.body.mid(p, 700);
            // One chunk in ten states a size from 5 bytes too small to 100 too large. With true
            // sizes, a body of 1500 bytes is framed as 2bc, 2bc and 64 in hexadecimal: 700, 700
            // and 100.
            const qsizetype said = r.chance(10) ? piece.size() + r.between(-5, 100) : piece.size();
            framed += QByteArray::number(qMax<qsizetype>(0, said), 16) + "\r\n" + piece + "\r\n";
        }
        // One answer in ten lacks the final empty chunk, so the body has no proper end.
        if (!r.chance(10))
            framed += "0\r\n\r\n";
        a.body = framed;
        a.headers.append({QByteArray("Transfer-Encoding"), QByteArray("chunked")});
        d.chunked = true;
        d.close = true;
        d.holdMs = r.between(0, 300);
        return QStringLiteral("chunked");
    }
    case 5: // a slow trickle, well inside the client's time-out
        d.trickleBytes = r.between(1, 64);
        d.trickleMs = r.between(1, 20);
        return QStringLiteral("trickle %1 bytes every %2 ms").arg(d.trickleBytes).arg(d.trickleMs);
    case 6: {
        static const QList<QPair<QByteArray, QByteArray>> headers = {
            {"Content-Encoding", "gzip"},
            {"Content-Encoding", "deflate"},
            {"Content-Type", "text/html;charset=GBK"},
            {"Set-Cookie", "JSESSIONID=; Path=/otsweb"},
            {"Set-Cookie", "JSESSIONID=\xFF\xFE; Path=/otsweb; Domain=127.0.0.2"},
            {"Content-Length", "0"},
        };
        // The body is not converted to match: a gzip header stands over bytes that were never
        // compressed. Where the answer already has such a header, this adds a second one.
        a.headers.append(r.pick(headers));
        d.close = true;
        return QStringLiteral("header %1: %2")
            .arg(QString::fromLatin1(a.headers.last().first),
                 QString::fromLatin1(a.headers.last().second));
    }
    default:
        d.dropContentType = true;
        a.headers.erase(std::remove_if(a.headers.begin(), a.headers.end(),
                                       [](const auto& h) { return h.first == "Set-Cookie"; }),
                        a.headers.end());
        return QStringLiteral("no content type, no cookies");
    }
}

} // namespace

// The first matching row wins, so the order counts. A target with
// loginAction.do?method=loginAysnSuggest also contains the login post's text, and the seed row has
// to come before it. Picture endpoints must keep names ending in captcha, which Mutate and
// MutationState::apply test for.
QString EndpointOf(const QByteArray& target) {
    static const QList<QPair<QByteArray, QString>> table = {
        {"rand=sjrand", QStringLiteral("login captcha")},
        {"rand=randp", QStringLiteral("order captcha")},
        {"method=loginAysnSuggest", QStringLiteral("login seed")},
        {"loginAction.do?method=login", QStringLiteral("login post")},
        {"editMemberAction", QStringLiteral("account page")},
        {"queryststrainall", QStringLiteral("train list")},
        {"queryLeftTicket", QStringLiteral("remaining tickets")},
        {"submutOrderRequest", QStringLiteral("order request")},
        {"confirmPassengerAction.do?method=init", QStringLiteral("order page")},
        {"checkOrderInfo", QStringLiteral("order check")},
        {"getQueueCount", QStringLiteral("queue count")},
        {"confirmSingleForQueue", QStringLiteral("confirmation")},
        {"queryOrderWaitTime", QStringLiteral("wait time")},
        {"payOrder", QStringLiteral("payment")},
    };
    for (const auto& [part, name] : table)
        if (target.contains(part))
            return name;
    return QStringLiteral("other");
}

// The same 14 names as in the table of EndpointOf, without "other". The two lists are kept in step
// by hand.
QStringList AllEndpoints() {
    return {QStringLiteral("login captcha"), QStringLiteral("login seed"),
            QStringLiteral("login post"),    QStringLiteral("account page"),
            QStringLiteral("train list"),    QStringLiteral("remaining tickets"),
            QStringLiteral("order request"), QStringLiteral("order page"),
            QStringLiteral("order captcha"), QStringLiteral("order check"),
            QStringLiteral("queue count"),   QStringLiteral("confirmation"),
            QStringLiteral("wait time"),     QStringLiteral("payment")};
}

Mutation Mutate(detail::Answer& answer, const QString& endpoint, QRandomGenerator& rng,
                const QHash<QString, QByteArray>& others, const QByteArray& selfTarget,
                quint16 port) {
    Rng r(rng);
    Mutation m;
    const bool captcha = endpoint.endsWith(QLatin1String("captcha"));
    // Captcha answers split 50 picture, 20 body, 8 double body, 10 status and 12 transport. For
    // the others the first 50 fall to the body as well, making 70.
    const int kind = r.below(100);
    if (captcha && kind < 50)
        m.name = captchaMutation(answer, r);
    else if (kind < 70)
        m.name = bodyMutation(answer, r, others);
    else if (kind < 78)
        m.name = bodyMutation(answer, r, others) + QStringLiteral(", ") +
                 bodyMutation(answer, r, others);
    else if (kind < 88)
        m.name = statusMutation(answer, r, m.delivery, selfTarget, port);
    else
        m.name = transportMutation(answer, r, m.delivery);
    // Now and then a slow trickle on top, kept short.
    if (m.delivery.trickleBytes == 0 && !m.delivery.chunked && m.delivery.streamBytes == 0 &&
        answer.body.size() < 4096 && r.chance(5)) {
        m.delivery.trickleBytes = r.between(16, 256);
        m.delivery.trickleMs = r.between(1, 10);
        m.name += QStringLiteral(", trickled");
    }
    // Never longer than a few hundred milliseconds in all, whatever the body's size.
    if (m.delivery.trickleBytes > 0) {
        // Rounded up by one for the remainder. A body of 40000 bytes at 10 bytes every 20 ms would
        // need 4001 pieces, about 80 seconds; the piece becomes 40000 * 20 / 400 + 1 = 2001 bytes,
        // which gives 20 pieces and 400 ms.
        const qsizetype pieces = answer.body.size() / m.delivery.trickleBytes + 1;
        if (pieces * m.delivery.trickleMs > 400)
            m.delivery.trickleBytes = int(answer.body.size() * m.delivery.trickleMs / 400 + 1);
    }
    return m;
}

// Numbering begins again at the first answer. The counts, the remembered bodies and the rates set
// for single endpoints are not touched here.
void MutationState::start(quint64 seed, double rate) {
    m_on = true;
    m_seed = seed;
    m_rate = rate;
    m_index = 0;
    trail.clear();
}

Mutation MutationState::apply(detail::Answer& answer, const QByteArray& target, quint16 port) {
    const QString endpoint = EndpointOf(target);
    answered[endpoint] += 1;
    // One generator per answer: what one answer draws cannot shift the next one's choices.
    const quint32 words[4] = {quint32(m_seed), quint32(m_seed >> 32), quint32(++m_index), 0x5eedu};
    QRandomGenerator rng(words, 4);
    const double rate = m_rates.value(endpoint, m_rate);
    // The draw lies from 0 up to but not including 1, so a rate of 0 never spoils an answer and a
    // rate of 1 does so each time.
    const bool chosen = rng.generateDouble() < rate;
    // Taken before Mutate, which changes the answer in place.
    const QByteArray unmutated = answer.body;
    Mutation m;
    if (chosen) {
        m = Mutate(answer, endpoint, rng, m_recent, target, port);
        mutated[endpoint] += 1;
        trail.append(endpoint + QStringLiteral(": ") + m.name);
    }
    // Stored after Mutate has run, so an endpoint spliced with itself gets its previous answer and
    // not the current one. Pictures and empty bodies are left out.
    if (!unmutated.isEmpty() && !endpoint.endsWith(QLatin1String("captcha")))
        m_recent.insert(endpoint, unmutated);
    return m;
}

} // namespace zsim
