#include "core/Clock.h"

namespace {
std::function<QDate()>& provider() {
    static std::function<QDate()> p;
    return p;
}
} // namespace

QDate Today() {
    return provider() ? provider()() : QDate::currentDate();
}

void SetTodayProvider(std::function<QDate()> p) {
    provider() = std::move(p);
}
