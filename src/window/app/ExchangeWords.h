#pragma once

#include "base/net/WebExchange.h"

#include <QString>

// Text shown in the second status panel for a transfer state.
QString InetStateText(int state);

// What panel 2 says of the exchange's news.
QString ExchangeNewsText(const ExchangeNews& news);

// What the status bar says of the window's pace: the requests of the last minute, and how long
// the pace holds the next one back (`heldMs` in ms of whole seconds; 0: none held).
QString RequestRateText(int perMinute, qint64 heldMs);
