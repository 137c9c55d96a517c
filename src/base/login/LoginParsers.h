#pragma once

#include <QString>

#include <optional>

// Readers of the login answers and the builder of the login form. They only compute: the
// caller stores the results and logs failures under its own label.

struct SeedParse {
    QString seed; // empty unless the candidate is a run of decimal digits
    bool failed = false;
    QString error;
};

// The seed of `{"loginRand":"478",...}`: the text from two characters after the first ':' up to
// the first `",` after that start. No ':' or no `",` after it is a failure.
SeedParse ParseLoginSeedText(const QString& answer);

// True when the answer carries the signed-in marker, spelled exactly "var isLogin= true".
bool LoginCheck(const QString& answer);

struct FailureText {
    QString text;
    bool failed = false;
    QString error;
};

// The text to show after a refused login: the captcha complaint, the service's own message,
// or "" for an empty answer and for a non-empty answer that carries neither (there is nothing
// of the service's to show then). A message without its closing quote is a failure.
FailureText LoginFailureTextOf(const QString& answer);

// A refusal's text that blames the password (not the captcha): it is the box to type again.
bool RefusalConcernsPassword(const QString& text);

// The nine-field login form. The four values are escaped so that a password holding & = + %
// or blanks reaches the service as typed.
QString LoginFormBody(const QString& seed, const QString& user, const QString& password,
                      const QString& captcha);

struct AccountDetails {
    std::optional<QString> name, cardNo, mobile;
    bool ok = false;
};

// Name, identity number and mobile number from the account page. Stops at the first value it
// cannot read; the values read before it are kept.
AccountDetails ParseAccountDetails(const QString& page);

// Any answer of the service saying the sign-in is gone.
bool AnswerSaysSessionLost(const QString& answer);
