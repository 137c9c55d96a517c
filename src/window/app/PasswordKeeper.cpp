#include "window/app/PasswordKeeper.h"

#include "base/core/Awaiting.h"
#include "window/ui/RunningStep.h"

#include <qt6keychain/keychain.h>

namespace {
PasswordKeeper::Answer answerOf(QKeychain::Job* job) {
    PasswordKeeper::Answer answer;
    switch (job->error()) {
    case QKeychain::NoError:
        answer.outcome = PasswordKeeper::Outcome::Done;
        break;
    case QKeychain::EntryNotFound:
        answer.outcome = PasswordKeeper::Outcome::NotFound;
        break;
    default:
        answer.outcome = PasswordKeeper::Outcome::Unavailable;
        answer.reason = job->errorString();
        break;
    }
    return answer;
}

// Runs the job and waits for its end. The job belongs to nobody and deletes itself once it has
// finished: the keyring's answer may come after the window is gone, and a job deleted while the
// keyring still works on it would be called back after its end.
template <typename Job> QCoro::Task<PasswordKeeper::Answer> run(Job* job) {
    const RunningStep step;
    // Never a plain-text copy in a settings file, whatever the keyring says.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->start();
    if (!co_await Emitted(job, &QKeychain::Job::finished))
        co_return PasswordKeeper::Answer{};
    PasswordKeeper::Answer answer = answerOf(job);
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        if (answer.outcome == PasswordKeeper::Outcome::Done)
            answer.password = job->textData();
    }
    co_return answer;
}
} // namespace

PasswordKeeper::PasswordKeeper(QObject* parent) : QObject(parent) {}

QString PasswordKeeper::serviceName() {
    return QStringLiteral("zembrit");
}

QCoro::Task<PasswordKeeper::Answer> PasswordKeeper::Read(const QString& account) {
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(account);
    co_return co_await run(job);
}

QCoro::Task<PasswordKeeper::Answer> PasswordKeeper::Keep(const QString& account,
                                                         const QString& password) {
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(account);
    job->setTextData(password);
    co_return co_await run(job);
}

QCoro::Task<PasswordKeeper::Answer> PasswordKeeper::Forget(const QString& account) {
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(account);
    co_return co_await run(job);
}
