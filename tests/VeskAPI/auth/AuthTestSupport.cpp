#include "tests/VeskAPI/auth/AuthTestSupport.h"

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

} // namespace vesk::test
