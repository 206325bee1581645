#pragma once
// What the tests of this folder share: an in-memory keychain installed for the test, a
// recording log, a controllable clock and a session maker; and the desktop's Secret Service
// for the tests that need the real one.

#include "VeskAPI/auth/AuthSession.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/ScopedBundleInfo.h"
#include "tests/support/TemporaryXdgHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

inline const Instant kTestNow(1'700'000'000.0);

inline AuthSession makeTestSession(const QString& userId = QStringLiteral("user-123456789"),
                                   const QString& refreshToken = QStringLiteral("SECRET-refresh-1"),
                                   double expiresIn = 3600) {
    AuthSession s;
    s.accessToken = QStringLiteral("SECRET-access-1");
    s.refreshToken = refreshToken;
    s.expiresAt = kTestNow + expiresIn;
    s.userId = userId;
    return s;
}

class KeychainFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every log line written so far, joined, for "never shows" checks.
    QString allLogText() const;

    TemporaryXdgHome xdgHome;
    std::shared_ptr<keychain::InMemoryKeychain> keychain = std::make_shared<keychain::InMemoryKeychain>();
    std::shared_ptr<ControllableClock> clock = std::make_shared<ControllableClock>(kTestNow);
    std::unique_ptr<ScopedSharedClock> clockScope;
    std::unique_ptr<ScopedRecordingLog> log;
    // The Main bundle reads empty unless a test sets it.
    std::unique_ptr<ScopedBundleInfo> bundles;

private:
    std::shared_ptr<keychain::KeychainBackend> m_previousKeychain;
};

// Against the desktop's Secret Service, under a service name of the test's own. Skipped in the
// child process a test re-runs its executable as (`childVariable` set), and where no Secret
// Service answers, unless VESK_TEST_SERVICES says one must be there.
class SecretServiceFixture : public ::testing::Test {
protected:
    SecretServiceFixture(const char* childVariable, const QString& servicePrefix);
    void SetUp() override;

    const QString service;

private:
    const char* m_childVariable;
};

} // namespace vesk::test
