#pragma once
// What the tests of this folder share: an in-memory keychain installed for the test, a
// recording log, a controllable clock and a session maker.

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

} // namespace vesk::test
