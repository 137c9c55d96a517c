#pragma once

// Reading what a request carries: form bodies and queries as pairs, the bytes each value must
// arrive as, and the refusal that names the first field that differs.

#include <QByteArray>
#include <QList>
#include <QString>

namespace zsim::detail {

// One name=value pair of a form body or a query, as received and decoded.
struct FormField {
    QByteArray name, rawValue;
    bool hasValue = false; // an "=" followed the name
    QString value;         // rawValue decoded as application/x-www-form-urlencoded UTF-8
};
using Form = QList<FormField>;
Form parseForm(const QByteArray& text);

// Why a request was not served: the field, the bytes expected and the bytes received.
// An empty field means the request was served.
struct Refusal {
    QString field;
    QByteArray expected, received;
    bool masked = false; // a secret: the journal shows only its escapes
    QString words;       // the service's own refusal, where it has one; else a generic one
    bool refused() const { return !field.isEmpty(); }
};

// A typed or issued value as a form value goes on the wire: "%", "&", "=", "+", "#", "?" and
// blank percent-escaped, nothing else.
QByteArray formValue(const QString& value);
// Every byte outside ASCII as %XX, upper-case hex: the encoding of a whole order body.
QByteArray utf8Percent(const QByteArray& text);
// A value of an order body: escaped as a form value, then UTF-8 percent-encoded.
QByteArray orderValue(const QString& value);
// A query or train-list value passed through the whole-body URL escaping (ASCII values only).
QByteArray urlEscaped(const QString& value);

// One expected value of a form: the pair at `index` must carry exactly `raw`.
struct Expect {
    int index;
    QByteArray raw;
};

// The first name that the form lacks, has out of place or without "=", or the first surplus
// name; `from` skips leading pairs (the "method" of a query).
Refusal wrongNames(const Form& form, const QList<QByteArray>& names, int from = 0);
// The first pair whose bytes differ from what is expected.
Refusal wrongValue(const Form& form, const QList<Expect>& expected);
Refusal refuse(const QString& field, const QByteArray& expected, const QByteArray& received);

} // namespace zsim::detail
