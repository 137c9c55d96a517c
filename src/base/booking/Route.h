#pragma once

#include <QString>

// The route and date the boxes show: what the train list and the remaining tickets are asked
// for. The names are the boxes' texts, which an order request also carries.
struct RouteChoice {
    QString date; // yyyy-MM-dd
    QString fromName, fromCode;
    QString toName, toCode;
};
