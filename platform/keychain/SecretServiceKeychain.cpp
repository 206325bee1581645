#include "platform/keychain/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace vesk::keychain {

namespace {

// QtKeychain queues its jobs on an executor that lives in the thread of first use, so every job
// runs on one thread that lives as long as the application.
QThread* keychainThread() {
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("vesk.keychain"));
        t->start();
        qAddPostRoutine([] {
            keychainThread()->quit();
            keychainThread()->wait();
        });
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

struct JobOutcome {
    int status = Status::success;
    QByteArray data;
};

// Runs a job on the keychain thread and blocks the caller until it finished. Some back ends
// report a job as finished more than once: only the first report counts.
template <typename MakeJob> JobOutcome runJob(MakeJob makeJob) {
    Q_ASSERT(QThread::currentThread() != keychainThread());
    // After the application has gone (the keychain thread is stopped), nothing would run the job.
    if (!keychainThread()->isRunning()) {
        return JobOutcome{Status::notAvailable, {}};
    }
    auto promise = std::make_shared<QPromise<JobOutcome>>();
    QFuture<JobOutcome> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        keychainContext(),
        [promise, makeJob] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* finished) {
                if (promise->future().isFinished()) {
                    return;
                }
                JobOutcome outcome;
                outcome.status = SecretServiceKeychain::statusForJobError(finished->error());
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                    outcome.data = read->binaryData();
                }
                promise->addResult(outcome);
                promise->finish();
                finished->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
    future.waitForFinished();
    return future.result();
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
