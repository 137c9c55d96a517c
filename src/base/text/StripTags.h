#pragma once

#include <QString>

// Drops the tags of a text that are not simple, one tag text at a time: the text from the first
// "<" to the first ">" is a tag, every copy of it goes at once, and so on until no "<" is left.
// False, leaving `out` alone, when a ">" comes before the first "<" while a "<" remains.
bool StripTagsOneByOne(const QString& text, QString* out);
