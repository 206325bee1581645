/*
 * Runs the UserProfile and AuthUser decoders on small fixed JSON samples and discards the results,
 * so any first-use work in them happens early. The static startIfNeeded submits this to the global
 * thread pool once per process, through a function-local DecodableWarmupOnce.
 */
#include "VeskAPI/core/ConvexDecodableWarmup.h"

#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/features/UserProfile.h"
#include "platform/sentry/SentryClient.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

const QByteArray& ConvexDecodableWarmup::userProfileSample() {
    static const QByteArray sample = QByteArrayLiteral(
        R"({"remmet_count":0,"public_remmet_count":0,"remmet_count_by_kind":{},"remmet_count_by_provider":{}})");
    return sample;
}

const QByteArray& ConvexDecodableWarmup::authUserSample() {
    static const QByteArray sample = QByteArrayLiteral(R"({"id":"warmup"})");
    return sample;
}

void ConvexDecodableWarmup::warmNow() {
    (void)UserProfile::fromJson(userProfileSample());
    (void)AuthUser::fromJson(authUserSample());
}

void ConvexDecodableWarmup::startIfNeeded() {
    static DecodableWarmupOnce once(&ConvexDecodableWarmup::warmNow);
    (void)once.startIfNeeded();
}

DecodableWarmupOnce::DecodableWarmupOnce(std::function<void()> work) : m_work(std::move(work)) {}

// The once flag covers the submission, not the work. The first call gets the job's future; a later
// call gets a default-constructed one that says nothing about whether the job has finished.
QFuture<void> DecodableWarmupOnce::startIfNeeded() {
    QFuture<void> submitted;
    std::call_once(m_once, [&] {
        // The job copies the function, so it does not depend on this object's lifetime.
        submitted = QtConcurrent::run(QThreadPool::globalInstance(), [work = m_work] {
            try {
                work();
            } catch (...) {
                const QString description =
                    visitError(std::current_exception(), [](const Error& e) { return e.description(); });
                SentryClient::shared().addBreadcrumb(
                    QStringLiteral("startup"), QStringLiteral("convex_decodable_warmup_failed"),
                    SentryLevel::warning, {{QStringLiteral("error"), description}});
            }
        });
    });
    return submitted;
}

} // namespace vesk
