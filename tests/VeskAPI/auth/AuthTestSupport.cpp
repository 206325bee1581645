#include "tests/VeskAPI/auth/AuthTestSupport.h"

#include "platform/keychain/SecretServiceKeychain.h"

#include <QUuid>

namespace vesk::test {

void KeychainFixture::SetUp() {
    m_previousKeychain = keychain::setBackend(keychain);
    clockScope = std::make_unique<ScopedSharedClock>(clock);
    log = std::make_unique<ScopedRecordingLog>();
    bundles = std::make_unique<ScopedBundleInfo>(QStringLiteral("Main"), QJsonObject());
}

void KeychainFixture::TearDown() {
    bundles.reset();
    log.reset();
    clockScope.reset();
    keychain::setBackend(m_previousKeychain);
}

QString KeychainFixture::allLogText() const {
    return log->backend().messages().join(QLatin1Char('\n'));
}

// The fresh UUID keeps items of runs side by side apart.
SecretServiceFixture::SecretServiceFixture(const char* childVariable, const QString& servicePrefix)
    : service(servicePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_childVariable(childVariable) {}

void SecretServiceFixture::SetUp() {
    if (!qEnvironmentVariableIsEmpty(m_childVariable)) {
        GTEST_SKIP() << "child process";
    }
    keychain::SecretServiceKeychain probe;
    const keychain::ItemKey key{service, QStringLiteral("probe"), {}};
    const int status = probe.write(key, QByteArray("probe"));
    probe.remove(key);
    // A failed probe write normally skips the test. With VESK_TEST_SERVICES set, the same status
    // reaches the assertion and fails it.
    if (status != keychain::Status::success && qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES")) {
        GTEST_SKIP() << "no Secret Service on this session bus";
    }
    ASSERT_EQ(status, keychain::Status::success);
}

} // namespace vesk::test
