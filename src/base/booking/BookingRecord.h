#pragma once

#include "base/booking/Order.h"
#include "base/booking/Route.h"
#include "base/booking/Train.h"
#include "base/core/BookingContext.h"

// The booking context is the record the parameter view shows: each step's value is written into
// it here, and no step reads it back.

// The route and date chosen.
void RecordRoute(BookingContext& record, const RouteChoice& route);
// A train a remaining-ticket answer described: its key's date and number, its fields, and the
// passenger asked for.
void RecordTrain(BookingContext& record, const DescribedTrain& train);
// What 预定 made: the class, then the order page's token and ticket string.
void RecordDraft(BookingContext& record, const OrderDraft& draft);
void RecordOrderNumber(BookingContext& record, const QString& number);
