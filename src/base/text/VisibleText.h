#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Reading a page as a browser shows it: what a comment, a script, a style or a hidden element
// holds is never read, markup inside a cell is dropped, entities are decoded and white space
// collapses. One pass over the page, whatever its shape.

// Named (the common ones) and numeric entities decoded; an unknown or broken one stays as it is.
QString DecodeHtmlEntities(QStringView text);

// Runs of white space (no-break spaces included) as one blank, none at either end.
QString CollapsedBlanks(QStringView text);

// The rows of every table the page shows, each the visible text of its cells (th and td), in
// page order. A row inside a comment, a script, a style, a template or an element the page hides
// (the hidden attribute, display:none or visibility:hidden on it or an ancestor) is not read; a
// hidden cell is left out of its row.
QList<QStringList> VisibleTableRows(QStringView page);

// A date as yyyy-MM-dd from the forms a page writes it in (2026-12-19, 2026/12/19, 2026.12.19,
// 2026年12月19日, one-digit months and days, text after it); empty when none starts the text.
QString NormalizedDate(QStringView text);
