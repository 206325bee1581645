/*
 * Checks how a named bundle's values are read and how test sources replace them for a time. A test
 * puts JSON objects into a ScopedBundleInfo and reads them back through BundleInfo::main() or
 * BundleInfo::named(), which are handed no source, so the two sides meet in state shared by the
 * whole process. The fixture installs one such source before each test body and ends it
 * afterwards; sources made inside a test are therefore newer than the fixture's.
 */
#include "platform/foundation/BundleInfo.h"

#include "tests/support/ScopedBundleInfo.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vesk;

namespace {

class BundleInfoTests : public testing::Test {
protected:
    test::ScopedBundleInfo bundles;
};

std::optional<QString> versionOfMain() {
    return BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
}

QJsonObject version(const QString& v) {
    return {{QStringLiteral("CFBundleVersion"), v}};
}

} // namespace

TEST_F(BundleInfoTests, ValuesKeepTheirJsonTypesAndStringGivesOnlyText) {
    bundles.set(QStringLiteral("VeskConstants"),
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
    // No conversion to text takes place: true is there as a value, yet string() gives an empty
    // optional for it, and likewise for 42 below.
    EXPECT_FALSE(info.string(QStringLiteral("POSTHOG_ENABLED")));
    EXPECT_EQ(info.value(QStringLiteral("Build")), QJsonValue(42));
    EXPECT_FALSE(info.string(QStringLiteral("Build")));
    EXPECT_TRUE(info.value(QStringLiteral("List"))->isArray());
    // A key holding null is present: the optional has a value, and that value is null. A key that
    // is not there gives an empty optional.
    EXPECT_TRUE(info.value(QStringLiteral("Nothing"))->isNull());
    EXPECT_FALSE(info.value(QStringLiteral("Missing")));
}

TEST_F(BundleInfoTests, AnOverrideIsSeenEverywhereUntilItIsReset) {
    // No Info resource is embedded in the test executable, so the real bundle reads empty.
    EXPECT_TRUE(BundleInfo::main().dictionary().isEmpty());
    bundles.set(QStringLiteral("Main"), {{QStringLiteral("CFBundleVersion"), QStringLiteral("7")}});

    std::optional<QString> seenOnAnotherThread;
    // The join comes before the comparison, so the captured optional is not read while the thread
    // writes it. An override held per thread would leave it empty here.
    std::thread([&] {
        seenOnAnotherThread = BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
    }).join();
    EXPECT_EQ(seenOnAnotherThread, QStringLiteral("7"));
    // Other bundles are untouched.
    EXPECT_FALSE(BundleInfo::named(QStringLiteral("VeskAPI")).value(QStringLiteral("CFBundleVersion")));

    bundles.remove(QStringLiteral("Main"));
    EXPECT_FALSE(BundleInfo::main().value(QStringLiteral("CFBundleVersion")));
}

// The newest installed source holding a bundle answers; a source that does not hold it lets
// the older ones answer; whichever installation ends first, the others stay as they were.
TEST_F(BundleInfoTests, InstalledSourcesAnswerNewestFirstAndEndInAnyOrder) {
    bundles.set(QStringLiteral("Main"), version(QStringLiteral("1")));
    // Held by pointer so that it can end before the newer source below, which plain scopes would
    // not allow.
    auto middle =
        std::make_unique<test::ScopedBundleInfo>(QStringLiteral("Main"), version(QStringLiteral("2")));
    test::ScopedBundleInfo newest(QStringLiteral("VeskAPI"), version(QStringLiteral("9")));
    // The newest source holds only VeskAPI, so the question for Main passes it and stops at the
    // middle one, giving 2 and not the fixture's 1.
    EXPECT_EQ(versionOfMain(), QStringLiteral("2"));
    EXPECT_EQ(BundleInfo::named(QStringLiteral("VeskAPI")).string(QStringLiteral("CFBundleVersion")),
              QStringLiteral("9"));

    middle.reset(); // not the newest: the newest stays in front
    EXPECT_EQ(versionOfMain(), QStringLiteral("1"));
    newest.set(QStringLiteral("Main"), version(QStringLiteral("3")));
    EXPECT_EQ(versionOfMain(), QStringLiteral("3"));
    newest.clear();
    EXPECT_EQ(versionOfMain(), QStringLiteral("1"));
}

TEST_F(BundleInfoTests, ANameThatIsNotABundleNameReadsNothing) {
    for (const QString& name : {QString(), QStringLiteral("../info/Main"), QStringLiteral("a/b")})
        EXPECT_TRUE(BundleInfo::named(name).dictionary().isEmpty()) << name.toStdString();
}
