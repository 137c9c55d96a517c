#pragma once

#include "base/core/BookingContext.h"

#include <QString>

// The developer's view of the booking context: 27 "label=value" lines joined by CR LF.
QString ParameterViewText(const BookingContext& c);
// The two lines the view appends after reading its text back.
QString ParameterViewTail(const BookingContext& c);
