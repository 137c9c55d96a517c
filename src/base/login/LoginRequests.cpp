#include "base/login/LoginRequests.h"

#include "base/net/Addresses.h"

WebRequest LoginSeedRequest(const QString& base, const QString& contentType) {
    return {base + addr::LoginSeed,
            QStringLiteral("POST"),
            QString(),
            addr::RefererPrefix + base + addr::LoginReferer,
            contentType,
            WebRequest::OutsideRecord};
}

WebRequest LoginPostRequest(const QString& base, const QString& body) {
    return {base + addr::LoginPost,
            QStringLiteral("POST"),
            body,
            addr::RefererPrefix + base + addr::LoginInitReferer,
            addr::LoginContentTypeLine,
            WebRequest::OutsideRecord};
}

WebRequest AccountPageRequest(const QString& base) {
    return {base + addr::AccountPage, QStringLiteral("GET"), QString(),
            addr::RefererPrefix + base + addr::AccountPage, QString()};
}

bool AnswerIsSignInForm(const QString& answer) {
    return answer.contains(QLatin1String("name=\"loginUser.user_name\"")) &&
           answer.contains(QLatin1String("name=\"user.password\""));
}
