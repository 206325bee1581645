#include "ConstantsTestEnvironment.h"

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

ScopedConstantsBundle::ScopedConstantsBundle(const QJsonObject& dictionary)
    : m_bundles(QStringLiteral("VeskConstants"), dictionary) {}

namespace {

class ConstantsEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        // A death test's child runs in its parent's home (the environment says where): one of
        // its own would outlive the child, which dies before it tears down.
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            m_home = std::make_unique<TemporaryXdgHome>();
        m_bundles = std::make_unique<ScopedBundleInfo>(QStringLiteral("VeskConstants"),
                                                       constantsBundle(QStringLiteral("/")));
    }
    void TearDown() override {
        m_bundles.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<TemporaryXdgHome> m_home;
    std::unique_ptr<ScopedBundleInfo> m_bundles;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConstantsEnvironment);

} // namespace
} // namespace vesk::test
