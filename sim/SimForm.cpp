/*
 * Splits bodies and queries into pairs, builds the exact bytes a value should arrive as, and
 * compares the two. Values are compared raw, so "%2b" and "%2B" differ although they decode alike.
 * wrongNames belongs before wrongValue, which indexes the form without a range check.
 */
#include "SimForm.h"

namespace zsim::detail {

namespace {

QString formDecode(QByteArray raw) {
    // Blanks come first, so an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

void appendEscaped(QByteArray& out, char c) {
    out += '%';
    out += QByteArray(1, c).toHex().toUpper();
}

} // namespace

Form parseForm(const QByteArray& text) {
    Form out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& part : text.split('&')) {
        FormField f;
        // Only the first "=" divides: "a=b=c" is the name "a" with the value "b=c". An empty part,
        // as after a trailing "&", still becomes a field.
        const int eq = part.indexOf('=');
        f.hasValue = eq >= 0;
        f.name = f.hasValue ? part.left(eq) : part;
        f.rawValue = f.hasValue ? part.mid(eq + 1) : QByteArray();
        f.value = formDecode(f.rawValue);
        out.append(f);
    }
    return out;
}

QByteArray formValue(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (QByteArrayView("%&=+#? ").contains(c))
            appendEscaped(out, c);
        else
            out += c;
    }
    return out;
}

QByteArray utf8Percent(const QByteArray& text) {
    QByteArray out;
    for (const char c : text) {
        if (uchar(c) >= 0x80)
            appendEscaped(out, c);
        else
            out += c;
    }
    return out;
}

QByteArray orderValue(const QString& value) {
    // The order matters: percent-encoding first would let formValue escape the new "%" again,
    // turning "%E4" into "%25E4".
    return utf8Percent(formValue(value));
}

QByteArray urlEscaped(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        // A blank becomes "+" here but "%20" in formValue; "&" and "=" pass unchanged.
        if (c == ' ')
            out += '+';
        else if (QByteArrayView("!\"#$%'()*+,/:;<>?@[\\]^`{|}~").contains(c))
            appendEscaped(out, c);
        else
            out += c;
    }
    return out;
}

Refusal refuse(const QString& field, const QByteArray& expected, const QByteArray& received) {
    Refusal r;
    r.field = field;
    r.expected = expected;
    r.received = received;
    return r;
}

Refusal wrongNames(const Form& form, const QList<QByteArray>& names, int from) {
    // With the names a and b, the form "a=1&c=2&b=3" is refused at b, with "c=" as the bytes
    // received.
    for (int i = 0; i < names.size(); ++i) {
        const int at = from + i;
        if (at >= form.size())
            return refuse(QString::fromLatin1(names[i]), names[i] + '=', "(missing)");
        if (form[at].name != names[i] || !form[at].hasValue)
            return refuse(QString::fromLatin1(names[i]), names[i] + '=',
                          form[at].name + (form[at].hasValue ? "=" : ""));
    }
    if (form.size() > from + names.size()) {
        const FormField& extra = form[from + names.size()];
        return refuse(QString::fromLatin1(extra.name), "(nothing)", extra.name);
    }
    return {};
}

Refusal wrongValue(const Form& form, const QList<Expect>& expected) {
    for (const Expect& e : expected) {
        if (form[e.index].rawValue != e.raw)
            return refuse(QString::fromLatin1(form[e.index].name), e.raw, form[e.index].rawValue);
    }
    return {};
}

} // namespace zsim::detail
