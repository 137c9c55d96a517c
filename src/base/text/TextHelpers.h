#pragma once

#include <QString>

// Escapes the reserved ASCII characters of a query or form body; characters that GBK writes
// as two bytes become %LEAD%TRAIL. Returns "" on any internal failure.
QString UrlEscape(const QString& text);

// Writes every non-ASCII UTF-16 unit of the text as percent-escaped UTF-8 bytes.
QString Utf8PercentEncode(const QString& text);

// Text between the first start marker and the next end marker, trimmed of blanks.
// A text holding the captcha complaint always yields "请输入正确的验证码！".
// A missing end marker after a found start marker logs one "错误：" entry and yields "".
QString ExtractBetween(const QString& text, const QString& startMarker, const QString& endMarker);

// Percent-escapes % & = + # ? and blank in one value before it is put into a form body or an
// address, so the value cannot change the structure around it.
QString EscapeFormValue(const QString& value);

// Up to 11 key/value pairs of the brace-delimited objects of a short JSON answer.
struct JsonPairs {
    static constexpr int Rows = 11;
    QString cells[Rows][2];
};

// Fills `table` from `text`, starting from an empty table. Returns false (and logs one
// "JSON错误：" entry) when a twelfth pair is met; the rows read so far stay.
bool ReadJsonPairs(const QString& text, JsonPairs& table);

// The system's double-byte code page.
QByteArray ToGbk(const QString& text, bool* ok = nullptr);
QString FromGbk(const QByteArray& bytes);

// At most this many characters of a text are shown or notified; the log keeps it whole.
inline constexpr qsizetype kReadableChars = 500;
// The text cut to kReadableChars characters and "…", never inside a surrogate pair.
QString ReadableLength(QStringView text);

// The text as a label shows it: cut to a readable length, then control characters, line and
// paragraph separators and invisible format characters (bidi overrides and isolates, zero-width
// marks) become "[U+XXXX]", so nothing received can hide, reorder or break what the label says.
// Every other character stays.
QString ShownText(QStringView text);
// The same marks for hidden characters, the text kept whole: for a terminal, say.
QString HiddenMarked(QStringView text);
