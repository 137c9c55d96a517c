#include "base/text/VisibleText.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <vector>

namespace {

bool asciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool asciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int digitOf(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool asciiBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The entities a page of this service may use; a soft hyphen and the joiners show nothing.
const QHash<QString, QString>& namedEntities() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("ensp"), QString(QChar(0x2002))},
        {QStringLiteral("emsp"), QString(QChar(0x2003))},
        {QStringLiteral("thinsp"), QString(QChar(0x2009))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("middot"), QString(QChar(0xB7))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))},
        {QStringLiteral("times"), QString(QChar(0xD7))},
        {QStringLiteral("yen"), QString(QChar(0xA5))},
        {QStringLiteral("lsquo"), QString(QChar(0x2018))},
        {QStringLiteral("rsquo"), QString(QChar(0x2019))},
        {QStringLiteral("ldquo"), QString(QChar(0x201C))},
        {QStringLiteral("rdquo"), QString(QChar(0x201D))},
        {QStringLiteral("laquo"), QString(QChar(0xAB))},
        {QStringLiteral("raquo"), QString(QChar(0xBB))},
        {QStringLiteral("copy"), QString(QChar(0xA9))},
        {QStringLiteral("reg"), QString(QChar(0xAE))},
        {QStringLiteral("shy"), QString()},
        {QStringLiteral("zwnj"), QString()},
        {QStringLiteral("zwj"), QString()},
        {QStringLiteral("lrm"), QString()},
        {QStringLiteral("rlm"), QString()},
    };
    return table;
}

// Browsers also read these few without their semicolon.
bool legacyName(QStringView name) {
    return name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"nbsp";
}

// Elements whose content is not shown as text.
bool rawTextElement(QStringView name) {
    return name == u"script" || name == u"style" || name == u"textarea" || name == u"title" ||
           name == u"noscript" || name == u"xmp" || name == u"iframe" || name == u"noembed" ||
           name == u"noframes";
}

bool voidElement(QStringView name) {
    static const char16_t* const names[] = {u"br",   u"img",   u"input", u"hr",     u"meta",
                                            u"link", u"col",   u"area",  u"base",   u"embed",
                                            u"wbr",  u"param", u"track", u"source", u"keygen"};
    for (const char16_t* n : names) {
        if (name == QStringView(n))
            return true;
    }
    return false;
}

// Elements that start a line of their own where they sit inside a cell.
bool breaksLine(QStringView name) {
    return name == u"br" || name == u"div" || name == u"p" || name == u"li" || name == u"hr" ||
           name == u"tr" || name == u"table" || name == u"ul" || name == u"ol";
}

// A style that hides the element: display:none or visibility:hidden.
bool styleHides(const QString& style) {
    QString compact;
    compact.reserve(style.size());
    for (const QChar c : style) {
        if (!c.isSpace())
            compact += c.toLower();
    }
    return compact.contains(u"display:none") || compact.contains(u"visibility:hidden");
}

struct Tag {
    QString name; // lower case
    bool closing = false;
    bool hidden = false; // the hidden attribute, or a style that hides
    qsizetype end = 0;   // just after its ">" (the page's end when there is none)
};

// Reads the tag that starts at `at` ("<" then a letter, or "</" then a letter). Quoted attribute
// values may hold ">".
Tag readTag(QStringView p, qsizetype at) {
    Tag tag;
    const qsizetype n = p.size();
    qsizetype i = at + 1;
    if (i < n && p[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && !asciiBlank(p[i]) && p[i] != u'/' && p[i] != u'>')
        ++i;
    tag.name = p.mid(nameStart, i - nameStart).toString().toLower();
    while (i < n) {
        while (i < n && (asciiBlank(p[i]) || p[i] == u'/'))
            ++i;
        if (i >= n)
            break;
        if (p[i] == u'>') {
            ++i;
            break;
        }
        const qsizetype attrStart = i;
        while (i < n && !asciiBlank(p[i]) && p[i] != u'=' && p[i] != u'>' && p[i] != u'/')
            ++i;
        const QString attr = p.mid(attrStart, i - attrStart).toString().toLower();
        if (attrStart == i)
            ++i; // a stray character; never stuck on it
        while (i < n && asciiBlank(p[i]))
            ++i;
        QString value;
        if (i < n && p[i] == u'=') {
            ++i;
            while (i < n && asciiBlank(p[i]))
                ++i;
            if (i < n && (p[i] == u'"' || p[i] == u'\'')) {
                const QChar quote = p[i];
                const qsizetype close = p.indexOf(quote, i + 1);
                const qsizetype valueEnd = close < 0 ? n : close;
                value = p.mid(i + 1, valueEnd - i - 1).toString();
                i = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !asciiBlank(p[i]) && p[i] != u'>')
                    ++i;
                value = p.mid(valueStart, i - valueStart).toString();
            }
        }
        if (attr == u"hidden")
            tag.hidden = true;
        else if (attr == u"style" && styleHides(DecodeHtmlEntities(value)))
            tag.hidden = true;
    }
    tag.end = i;
    return tag;
}

// The open elements, with how many of each name and how many hide what they hold.
class OpenElements {
  public:
    void push(const QString& name, bool hidden) {
        m_stack.push_back({name, hidden});
        ++m_count[name];
        m_hidden += hidden ? 1 : 0;
    }
    bool isOpen(const QString& name) const { return m_count.value(name) > 0; }
    bool hiding() const { return m_hidden > 0; }
    // Closes the innermost element named one of `names` and everything inside it; an element
    // named `stop` ends the search, staying open. False when none was closed.
    bool closeInnermost(std::initializer_list<QStringView> names, QStringView stop = {}) {
        bool any = false;
        for (QStringView name : names)
            any = any || m_count.value(name.toString()) > 0;
        if (!any)
            return false;
        while (!m_stack.empty()) {
            const Entry& top = m_stack.back();
            if (!stop.isEmpty() && top.name == stop)
                return false;
            const bool match =
                std::find(names.begin(), names.end(), QStringView(top.name)) != names.end();
            --m_count[top.name];
            m_hidden -= top.hidden ? 1 : 0;
            m_stack.pop_back();
            if (match)
                return true;
        }
        return false;
    }

  private:
    struct Entry {
        QString name;
        bool hidden;
    };
    std::vector<Entry> m_stack;
    QHash<QString, int> m_count;
    int m_hidden = 0;
};

} // namespace

QString DecodeHtmlEntities(QStringView text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c != u'&' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        if (text[i + 1] == u'#') {
            qsizetype j = i + 2;
            const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
            j += hex ? 1 : 0;
            const qsizetype digitsStart = j;
            char32_t code = 0;
            while (j < n) {
                const int digit = digitOf(text[j], hex);
                if (digit < 0)
                    break;
                // Past the last code point it stays past it.
                code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), 0x110000);
                ++j;
            }
            if (j == digitsStart) {
                out += c;
                ++i;
                continue;
            }
            if (j < n && text[j] == u';')
                ++j;
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
            out += QString::fromUcs4(&code, 1);
            i = j;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && j - i <= 32 && (asciiLetter(text[j]) || asciiDigit(text[j])))
            ++j;
        const QStringView name = text.mid(i + 1, j - i - 1);
        const bool semicolon = j < n && text[j] == u';';
        const auto found = namedEntities().constFind(name.toString());
        if (found != namedEntities().constEnd() && (semicolon || legacyName(name))) {
            out += *found;
            i = j + (semicolon ? 1 : 0);
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString CollapsedBlanks(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Zero-width characters show nothing.
        if (u == 0x200B || u == 0x200C || u == 0x200D || u == 0x2060 || u == 0xFEFF)
            continue;
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

QList<QStringList> VisibleTableRows(QStringView p) {
    QList<QStringList> rows;
    OpenElements open;
    QStringList row;
    bool inRow = false, rowShown = false;
    bool inCell = false, cellShown = false;
    QString cell;
    auto endCell = [&] {
        if (inCell && cellShown && inRow)
            row << CollapsedBlanks(DecodeHtmlEntities(cell));
        inCell = false;
        cell.clear();
    };
    auto endRow = [&] {
        endCell();
        if (inRow && rowShown && !row.isEmpty())
            rows << row;
        inRow = false;
        row.clear();
    };
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n;) {
        if (p[i] != u'<') {
            qsizetype next = p.indexOf(u'<', i);
            if (next < 0)
                next = n;
            if (inCell && !open.hiding())
                cell += p.mid(i, next - i);
            i = next;
            continue;
        }
        if (p.mid(i, 4) == u"<!--") {
            const qsizetype close = p.indexOf(u"-->", i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        const QChar after = i + 1 < n ? p[i + 1] : QChar();
        if (after == u'!' || after == u'?') {
            const qsizetype close = p.indexOf(u'>', i);
            i = close < 0 ? n : close + 1;
            continue;
        }
        const QChar first = after == u'/' && i + 2 < n ? p[i + 2] : after;
        if (!asciiLetter(first)) {
            if (inCell && !open.hiding())
                cell += QLatin1Char('<');
            ++i;
            continue;
        }
        const Tag tag = readTag(p, i);
        i = tag.end;
        if (inCell && !open.hiding() && breaksLine(tag.name))
            cell += QLatin1Char(' ');
        if (tag.closing) {
            if (tag.name == u"td" || tag.name == u"th") {
                if (open.closeInnermost({u"td", u"th"}, u"table"))
                    endCell();
            } else if (tag.name == u"tr") {
                if (open.closeInnermost({u"tr"}, u"table"))
                    endRow();
            } else if (tag.name == u"table") {
                if (open.closeInnermost({u"table"}))
                    endRow();
            } else {
                open.closeInnermost({QStringView(tag.name)});
            }
            continue;
        }
        if (rawTextElement(tag.name)) {
            // Its content is never shown: skip to its end tag.
            const QString endTag = QStringLiteral("</") + tag.name;
            const qsizetype close = p.indexOf(endTag, i, Qt::CaseInsensitive);
            if (close < 0) {
                i = n;
            } else {
                const qsizetype gt = p.indexOf(u'>', close);
                i = gt < 0 ? n : gt + 1;
            }
            continue;
        }
        if (voidElement(tag.name))
            continue;
        if (tag.name == u"template") {
            open.push(tag.name, true);
            continue;
        }
        if (tag.name == u"table") {
            endRow();
            open.push(tag.name, tag.hidden);
            continue;
        }
        if (tag.name == u"tr") {
            // A row ends the row before it in the same table.
            open.closeInnermost({u"tr"}, u"table");
            endRow();
            open.push(tag.name, tag.hidden);
            inRow = true;
            rowShown = !open.hiding();
            continue;
        }
        if (tag.name == u"td" || tag.name == u"th") {
            open.closeInnermost({u"td", u"th"}, u"tr");
            endCell();
            if (!inRow) {
                inRow = true;
                rowShown = !open.hiding();
            }
            open.push(tag.name, tag.hidden);
            inCell = true;
            cellShown = !open.hiding();
            continue;
        }
        open.push(tag.name, tag.hidden);
    }
    endRow();
    return rows;
}

QString NormalizedDate(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace())
        ++i;
    auto number = [&](int minDigits, int maxDigits, int* value) {
        int digits = 0;
        *value = 0;
        while (i < n && digits < maxDigits && asciiDigit(text[i])) {
            *value = *value * 10 + (text[i].unicode() - '0');
            ++i;
            ++digits;
        }
        return digits >= minDigits && !(i < n && asciiDigit(text[i]));
    };
    auto separator = [&](char16_t chinese) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            return false;
        const QChar c = text[i];
        if (c == u'-' || c == u'/' || c == u'.' || c == QChar(chinese)) {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0;
    if (!number(4, 4, &year) || !separator(u'年') || !number(1, 2, &month) || !separator(u'月') ||
        !number(1, 2, &day))
        return QString();
    const QDate date(year, month, day);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}
