#include "ConstantsTestEnvironment.h"

#include "platform/foundation/BundleInfo.h"
#include "tests/support/TemporaryXdgHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

QJsonObject constantsBundle(const QString& prefix, const QString& scheme) {
    return QJsonObject{
        {QStringLiteral("VESKDeepLinkScheme"), scheme},
        {QStringLiteral("VESKAppGroupIdentifier"), QString::fromLatin1(kTestAppGroup)},
        {QStringLiteral("VESKUniversalLinkPathPrefix"), prefix},
    };
}

void installDefaultConstantsBundle() {
    BundleInfo::overrideForTesting(QStringLiteral("VeskConstants"), constantsBundle(QStringLiteral("/")));
}

ScopedConstantsBundle::ScopedConstantsBundle(const QJsonObject& dictionary) {
    BundleInfo::overrideForTesting(QStringLiteral("VeskConstants"), dictionary);
}

ScopedConstantsBundle::~ScopedConstantsBundle() {
    installDefaultConstantsBundle();
}

namespace {

class ConstantsEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<TemporaryXdgHome>();
        installDefaultConstantsBundle();
    }
    void TearDown() override {
        BundleInfo::resetAllOverridesForTesting();
        m_home.reset();
    }

private:
    std::unique_ptr<TemporaryXdgHome> m_home;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConstantsEnvironment);

} // namespace
} // namespace vesk::test
