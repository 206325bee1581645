#include "platform/keychain/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace vesk::keychain {

namespace {

// A user may take a while over an unlock prompt; a Secret Service that never answers at all
// must not hold the caller (and, at quit, the process) for good.
constexpr std::chrono::seconds kJobTimeout{120};
// How long quitting waits for the keychain thread to stop after every call was answered.
constexpr std::chrono::milliseconds kStopWait{2000};

struct JobOutcome {
    int status = Status::success;
    QByteArray data;
};

// One call waiting for its job; answered once, by the job, the time-out or quitting.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    JobOutcome outcome;

    void answer(JobOutcome result) {
        {
            const std::lock_guard lock(mutex);
            if (done) {
                return;
            }
            done = true;
            outcome = std::move(result);
        }
        answered.notify_all();
    }
};

// The calls in flight, and whether the application has gone. Never destroyed: calls may come
// from other threads while static objects go away.
struct Calls {
    std::mutex mutex;
    bool gone = false;
    std::set<std::shared_ptr<PendingCall>> pending;
    QThread* thread = nullptr; // the keychain thread, once a call made it
};

Calls& calls() {
    static auto* const instance = new Calls;
    return *instance;
}

// The application is going: every call in flight and every later one answers "not available",
// then the keychain thread stops (its jobs are asynchronous D-Bus calls, so it stops at once
// unless the bus itself hangs; then it is left behind).
void shutDown() {
    std::set<std::shared_ptr<PendingCall>> pending;
    QThread* thread = nullptr;
    {
        const std::lock_guard lock(calls().mutex);
        calls().gone = true;
        pending.swap(calls().pending);
        thread = calls().thread;
    }
    for (const auto& call : pending) {
        call->answer(JobOutcome{Status::notAvailable, {}});
    }
    if (thread) {
        thread->quit();
        thread->wait(QDeadlineTimer(kStopWait));
    }
}

// Run each time an application is made, on the main thread, not at the first call: a first
// call racing the application's destruction would register too late to be run. A process may
// make more than one application in turn (a short-lived one to find a running instance, then
// the real one): each new one opens the keychain again, and its thread runs again.
void registerShutDown() {
    {
        const std::lock_guard lock(calls().mutex);
        calls().gone = false;
        if (calls().thread && !calls().thread->isRunning()) {
            calls().thread->start();
        }
    }
    qAddPostRoutine(shutDown);
}
Q_COREAPP_STARTUP_FUNCTION(registerShutDown)

// QtKeychain queues its jobs on an executor that lives in the thread of first use, so every job
// runs on one thread that lives as long as the application. Never destroyed (see shutDown).
// Called with calls().mutex held.
QThread* keychainThread() {
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("vesk.keychain"));
        t->start();
        calls().thread = t;
        return t;
    }();
    return thread;
}

QObject* keychainContext() {
    static QObject* context = [] {
        auto* o = new QObject;
        o->moveToThread(keychainThread());
        return o;
    }();
    return context;
}

// Runs a job on the keychain thread and blocks the caller until it finished, timed out or the
// application went. Some back ends report a job as finished more than once: only the first
// report counts.
template <typename MakeJob> JobOutcome runJob(MakeJob makeJob) {
    auto call = std::make_shared<PendingCall>();
    QObject* context = nullptr;
    {
        const std::lock_guard lock(calls().mutex);
        // Without an application (or once it has gone) nothing would run the job.
        if (calls().gone || !QCoreApplication::instance()) {
            return JobOutcome{Status::notAvailable, {}};
        }
        context = keychainContext();
        Q_ASSERT(QThread::currentThread() != keychainThread());
        calls().pending.insert(call);
    }
    QMetaObject::invokeMethod(
        context,
        [call, makeJob] {
            {
                const std::lock_guard lock(call->mutex);
                if (call->done) {
                    return; // answered already (timed out, or the application is going)
                }
            }
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [call](QKeychain::Job* finished) {
                JobOutcome outcome;
                outcome.status = SecretServiceKeychain::statusForJobError(finished->error());
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                    outcome.data = read->binaryData();
                }
                call->answer(std::move(outcome));
                finished->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
    JobOutcome outcome;
    {
        std::unique_lock lock(call->mutex);
        if (!call->answered.wait_for(lock, kJobTimeout, [&] { return call->done; })) {
            call->done = true;
            call->outcome = JobOutcome{Status::notAvailable, {}};
        }
        outcome = call->outcome;
    }
    const std::lock_guard lock(calls().mutex);
    calls().pending.erase(call);
    return outcome;
}

} // namespace

QString SecretServiceKeychain::serviceName(const ItemKey& key) {
    return key.accessGroup.isEmpty() ? key.service : key.accessGroup + u'/' + key.service;
}

int SecretServiceKeychain::statusForJobError(int qkeychainError) {
    switch (static_cast<QKeychain::Error>(qkeychainError)) {
    case QKeychain::NoError:
        return Status::success;
    case QKeychain::EntryNotFound:
        return Status::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return Status::userCanceled;
    case QKeychain::AccessDenied:
        return Status::authFailed;
    case QKeychain::NoBackendAvailable:
        return Status::notAvailable;
    case QKeychain::NotImplemented:
        return Status::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return Status::internalComponent;
}

int SecretServiceKeychain::write(const ItemKey& key, const QByteArray& data) {
    const QString service = serviceName(key);
    const QString account = key.account;
    return runJob([service, account, data] {
               auto* job = new QKeychain::WritePasswordJob(service);
               job->setKey(account);
               job->setBinaryData(data);
               return job;
           })
        .status;
}

ReadResult SecretServiceKeychain::read(const ItemKey& key) {
    const QString service = serviceName(key);
    const QString account = key.account;
    JobOutcome outcome = runJob([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    ReadResult result;
    result.status = outcome.status;
    if (outcome.status == Status::success) {
        result.data = outcome.data;
    }
    return result;
}

int SecretServiceKeychain::remove(const ItemKey& key) {
    const QString service = serviceName(key);
    const QString account = key.account;
    return runJob([service, account] {
               auto* job = new QKeychain::DeletePasswordJob(service);
               job->setKey(account);
               return job;
           })
        .status;
}

} // namespace vesk::keychain
