#include "ConstantsTestEnvironment.h"

#include "platform/foundation/BundleInfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home->filePath(QStringLiteral("cache")).toUtf8());
        installDefaultConstantsBundle();
    }
    void TearDown() override {
        BundleInfo::resetAllOverridesForTesting();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ConstantsEnvironment);

} // namespace
} // namespace vesk::test
