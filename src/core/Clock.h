#pragma once

#include <QDate>

#include <functional>

// Today's date; tests may pin it.
QDate Today();
void SetTodayProvider(std::function<QDate()> provider);
