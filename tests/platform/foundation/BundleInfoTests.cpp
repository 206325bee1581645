#include "platform/foundation/BundleInfo.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;

namespace {

class BundleInfoTests : public testing::Test {
protected:
    void TearDown() override { BundleInfo::resetAllOverridesForTesting(); }
};

} // namespace

TEST_F(BundleInfoTests, ValuesKeepTheirJsonTypesAndStringGivesOnlyText) {
    BundleInfo::overrideForTesting(QStringLiteral("VeskConstants"),
                                   QJsonObject{
                                       {QStringLiteral("VESKDeepLinkScheme"), QStringLiteral("vesk")},
                                       {QStringLiteral("VESKUniversalLinkPathPrefix"), QStringLiteral("")},
                                       {QStringLiteral("POSTHOG_ENABLED"), true},
                                       {QStringLiteral("Build"), 42},
                                       {QStringLiteral("List"), QJsonArray{1, 2}},
                                       {QStringLiteral("Nothing"), QJsonValue::Null},
                                   });
    const BundleInfo info = BundleInfo::named(QStringLiteral("VeskConstants"));
    EXPECT_EQ(info.string(QStringLiteral("VESKDeepLinkScheme")), QStringLiteral("vesk"));
    // Empty text is text; deciding that it is unusable is the caller's rule.
    EXPECT_EQ(info.string(QStringLiteral("VESKUniversalLinkPathPrefix")), QString());
    EXPECT_EQ(info.value(QStringLiteral("POSTHOG_ENABLED")), QJsonValue(true));
    EXPECT_FALSE(info.string(QStringLiteral("POSTHOG_ENABLED")));
    EXPECT_EQ(info.value(QStringLiteral("Build")), QJsonValue(42));
    EXPECT_FALSE(info.string(QStringLiteral("Build")));
    EXPECT_TRUE(info.value(QStringLiteral("List"))->isArray());
    EXPECT_TRUE(info.value(QStringLiteral("Nothing"))->isNull());
    EXPECT_FALSE(info.value(QStringLiteral("Missing")));
}

TEST_F(BundleInfoTests, AnOverrideIsSeenEverywhereUntilItIsReset) {
    // No Info resource is embedded in the test executable, so the real bundle reads empty.
    EXPECT_TRUE(BundleInfo::main().dictionary().isEmpty());
    BundleInfo::overrideForTesting(QStringLiteral("Main"),
                                   {{QStringLiteral("CFBundleVersion"), QStringLiteral("7")}});

    std::optional<QString> seenOnAnotherThread;
    std::thread([&] {
        seenOnAnotherThread = BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
    }).join();
    EXPECT_EQ(seenOnAnotherThread, QStringLiteral("7"));
    // Other bundles are untouched.
    EXPECT_FALSE(BundleInfo::named(QStringLiteral("VeskAPI")).value(QStringLiteral("CFBundleVersion")));

    BundleInfo::resetOverrideForTesting(QStringLiteral("Main"));
    EXPECT_FALSE(BundleInfo::main().value(QStringLiteral("CFBundleVersion")));
}

TEST_F(BundleInfoTests, ANameThatIsNotABundleNameReadsNothing) {
    for (const QString& name : {QString(), QStringLiteral("../info/Main"), QStringLiteral("a/b")})
        EXPECT_TRUE(BundleInfo::named(name).dictionary().isEmpty()) << name.toStdString();
}
