#pragma once

#include "base/net/Addresses.h"
#include "base/net/WebExchange.h"

#include <QString>

// Every step after the order page sends the form's content type and claims that page as referer.
inline WebRequest FormStep(const QString& base, const QString& address, const char* method,
                           const QString& body) {
    return {address, QString::fromLatin1(method), body,
            addr::RefererPrefix + base + addr::ConfirmInitReferer, addr::FormContentTypeLine};
}
