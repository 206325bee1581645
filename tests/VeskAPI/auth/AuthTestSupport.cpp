#include "tests/VeskAPI/auth/AuthTestSupport.h"

#include "platform/foundation/BundleInfo.h"

namespace vesk::test {

void KeychainFixture::SetUp() {
    m_previousKeychain = keychain::setBackend(keychain);
    clockScope = std::make_unique<ScopedSharedClock>(clock);
    log = std::make_unique<ScopedRecordingLog>();
    BundleInfo::overrideForTesting(QStringLiteral("Main"), QJsonObject());
}

void KeychainFixture::TearDown() {
    BundleInfo::resetOverrideForTesting(QStringLiteral("Main"));
    log.reset();
    clockScope.reset();
    keychain::setBackend(m_previousKeychain);
}

QString KeychainFixture::allLogText() const {
    return log->backend().messages().join(QLatin1Char('\n'));
}

} // namespace vesk::test
