#pragma once

#include "base/net/WebExchange.h"

#include <QString>

// Text shown in the second status panel for a transfer state.
QString InetStateText(int state);

// What panel 2 says of the exchange's news.
QString ExchangeNewsText(const ExchangeNews& news);
