/*
 * Checks that the warm-up samples decode, that UserProfile needs all of its members, and that a
 * warm-up body runs at most once however often it is requested. A local DecodableWarmupOnce with
 * counting closures makes the single run observable, while the last test goes through the
 * process-wide entry point. Work runs on the global thread pool, so counters and breadcrumbs are
 * read only after a future or the pool has finished.
 */
#include "VeskAPI/core/ConvexDecodableWarmup.h"

#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/features/UserProfile.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"
#include "tests/support/RecordingErrorReporter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vesk::test {
namespace {

TEST(UserProfileTest, DecodesTheFourMembersAndFailsWhenOneIsMissing) {
    // The two counts differ, 3 against 1, as do the two maps, so a decoder that swapped the keys
    // would fail here.
    const auto profile = UserProfile::fromJson(
        R"({"remmet_count":3,"public_remmet_count":1,"remmet_count_by_kind":{"book":2},"remmet_count_by_provider":{"web":3}})");
    EXPECT_EQ(profile.remmetCount, 3);
    EXPECT_EQ(profile.publicRemmetCount, 1);
    EXPECT_EQ(profile.remmetCountByKind, (QMap<QString, qint64>{{QStringLiteral("book"), 2}}));
    EXPECT_EQ(profile.remmetCountByProvider, (QMap<QString, qint64>{{QStringLiteral("web"), 3}}));

    const QJsonObject full = QJsonDocument::fromJson(ConvexDecodableWarmup::userProfileSample()).object();
    for (const QString& key : full.keys()) {
        // Starts from a fresh copy for each key, so exactly one member is absent at a time and a
        // failure names the key that was tolerated.
        QJsonObject missing = full;
        missing.remove(key);
        EXPECT_THROW(UserProfile::fromJson(QJsonDocument(missing).toJson(QJsonDocument::Compact)),
                     DecodingError)
            << key.toStdString();
    }
}

TEST(ConvexDecodableWarmupTest, SamplesAreTheCompactDocumentsAndDecode) {
    // The byte count pins the compact form: added whitespace or another member would change it.
    EXPECT_EQ(ConvexDecodableWarmup::userProfileSample().size(), 98);
    EXPECT_EQ(ConvexDecodableWarmup::authUserSample(), QByteArrayLiteral(R"({"id":"warmup"})"));
    EXPECT_NO_THROW(ConvexDecodableWarmup::warmNow());
    EXPECT_EQ(AuthUser::fromJson(ConvexDecodableWarmup::authUserSample()).id, QStringLiteral("warmup"));
}

TEST(ConvexDecodableWarmupTest, TwoThreadsAtOnceSubmitOneWorkItem) {
    std::atomic<int> runs{0};
    DecodableWarmupOnce once([&] { ++runs; });
    // Default-constructed futures are invalid. Each thread writes its own slot, and the joins
    // below make both writes visible before they are read.
    QFuture<void> futures[2];
    std::thread a([&] { futures[0] = once.startIfNeeded(); });
    std::thread b([&] { futures[1] = once.startIfNeeded(); });
    a.join();
    b.join();
    // Exactly one caller gets a valid future, whichever thread wins; the loser gets an invalid one
    // and must not wait on it.
    EXPECT_NE(futures[0].isValid(), futures[1].isValid());
    for (auto& future : futures) {
        if (future.isValid()) {
            future.waitForFinished();
        }
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(ConvexDecodableWarmupTest, FailureLeavesOneBreadcrumbAndLaterCallsSubmitNothing) {
    RecordingErrorReporter reporter;
    // An account record that cannot be decoded from a document holding only "id".
    const auto decodeStrictUser = [](const JsonObjectReader& r) { return r.required<QString>("email"); };
    std::atomic<int> runs{0};
    std::atomic<int> profilesDecoded{0};
    DecodableWarmupOnce once([&] {
        ++runs;
        (void)UserProfile::fromJson(ConvexDecodableWarmup::userProfileSample());
        // Reached only if the profile decoded, so a count of 1 shows the failure came from the
        // second decode.
        ++profilesDecoded;
        (void)json::decode<QString>(ConvexDecodableWarmup::authUserSample(), decodeStrictUser);
    });
    // Runs the same failing decode directly, so the expected breadcrumb text follows the decoder's
    // own wording.
    QString expected;
    try {
        (void)json::decode<QString>(ConvexDecodableWarmup::authUserSample(), decodeStrictUser);
    } catch (const DecodingError& error) {
        expected = error.description();
    }
    ASSERT_FALSE(expected.isEmpty());

    QFuture<void> first = once.startIfNeeded();
    ASSERT_TRUE(first.isValid());
    first.waitForFinished();
    EXPECT_FALSE(once.startIfNeeded().isValid());
    // Drains the pool so that a second work item, had one been submitted, would already have run
    // and shown up in the counts.
    QThreadPool::globalInstance()->waitForDone();

    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(profilesDecoded.load(), 1);
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("startup"));
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0].message, QStringLiteral("convex_decodable_warmup_failed"));
    EXPECT_EQ(crumbs[0].level, SentryLevel::warning);
    ASSERT_TRUE(crumbs[0].data);
    EXPECT_EQ(*crumbs[0].data, (QVariantMap{{QStringLiteral("error"), expected}}));
}

TEST(ConvexDecodableWarmupTest, ProcessWideWarmUpSucceedsQuietly) {
    RecordingErrorReporter reporter;
    ConvexDecodableWarmup::startIfNeeded();
    ConvexDecodableWarmup::startIfNeeded();
    // No future is kept from these calls, so draining the global pool is how the test waits before
    // looking for breadcrumbs.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(reporter.breadcrumbs().isEmpty());
}

} // namespace
} // namespace vesk::test
