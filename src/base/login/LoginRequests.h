#pragma once

#include "base/net/WebExchange.h"

#include <QString>

// The sign-in's requests as the service expects them, after the base address `base`.

// The seed request has always carried the login post's content type once a post was sent.
WebRequest LoginSeedRequest(const QString& base, const QString& contentType);
WebRequest LoginPostRequest(const QString& base, const QString& body);
WebRequest AccountPageRequest(const QString& base);

// The account page of a session the service no longer knows is its sign-in form.
bool AnswerIsSignInForm(const QString& answer);
