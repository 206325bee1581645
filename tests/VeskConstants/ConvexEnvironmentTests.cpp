/*
 * Checks how a stored preference text is turned into one of the build's backends, and how the
 * addresses that hang on that backend are derived from it. The selection tests hand over two
 * private preference files and an option list of their own, so they don't depend on what the
 * machine has stored. The setter test has to use the app group and standard stores instead,
 * because the setter and the getter without arguments find their stores themselves. Reading a
 * selection may also write to the suite store, so the stores are emptied before each case.
 */
#include "ConstantsTestEnvironment.h"

#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/VeskConstants.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vesk {
namespace {

// The key both stores keep the selection under, written out here as plain text. If the program's
// own key changes, the rows that expect a value copied into the suite fail, which shows that saved
// selections would no longer be found.
const QString kKey = QStringLiteral("remmet_convex_environment");

// The parse result is dereferenced without a check, so the text has to be a valid URL.
Url url(const QString& text) {
    return *Url::parse(text);
}

// Relies on production being the first option, which the first test below pins down. The result is
// a copy, so a test can change its fields without touching the build's list.
ConvexEnvironmentOption prod() {
    return VeskConstants::availableEnvironments().front();
}

// Gives each test two empty preference files in a temporary folder, one standing for the app group
// suite and one for the standard preferences.
class ConvexEnvironmentTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // stores whose folder doesn't exist.
        ASSERT_TRUE(m_dir.isValid());
        appGroup.removePersistentDomain();
        standard.removePersistentDomain();
    }

    // Declared before the stores because members are built in this order and both need its path.
    // They are destroyed in reverse, so the folder is removed after the stores are gone.
    QTemporaryDir m_dir;
    Preferences appGroup = Preferences::atPath(m_dir.filePath(QStringLiteral("suite.json")));
    Preferences standard = Preferences::atPath(m_dir.filePath(QStringLiteral("standard.json")));
};

// The shipped build offers production alone; a development build adds the local backend.
TEST_F(ConvexEnvironmentTest, theBuildOffersProductionAndAtMostTheLocalBackend) {
    const auto& options = VeskConstants::availableEnvironments();
    // Both size checks are fatal, since the lines below index the list: options[0] needs one entry
    // and options[1] needs two.
    ASSERT_GE(options.size(), 1);
    ASSERT_LE(options.size(), 2);
    if (options.size() == 2) {
        EXPECT_EQ(options[1].id, QStringLiteral("local"));
        EXPECT_EQ(options[1].kind, ConvexEnvironmentKind::development);
        EXPECT_EQ(options[1].devAuthToken, std::nullopt);
        EXPECT_TRUE(options[1].deploymentURL.isLoopback());
        // "local" resolves to it, since no preferred development option exists beside it.
        EXPECT_EQ(VeskConstants::resolveEnvironment(QStringLiteral("local"), options), options[1]);
    }
    // The order is part of the contract: production comes first, and prod() above takes the front
    // of the list.
    EXPECT_EQ(options[0].id, QStringLiteral("prod"));
    EXPECT_EQ(options[0].displayName, QStringLiteral("Production"));
    EXPECT_EQ(options[0].kind, ConvexEnvironmentKind::production);
    EXPECT_EQ(options[0].devAuthToken, std::nullopt);
    EXPECT_EQ(options[0].deploymentURL.scheme(), QStringLiteral("https"));
    // The host has to end with the client suffix, or convexHTTPBaseURL would find nothing to swap
    // and would return the deployment address unchanged.
    EXPECT_TRUE(options[0].deploymentURL.host()->endsWith(VeskConstants::convexClientDomainSuffix()));
}

// A development backend on a port of its own is named at run time; only loopback http(s) is taken.
TEST_F(ConvexEnvironmentTest, localDeploymentTakesOnlyALoopbackURLNamedAtRunTime) {
    // An empty text names nothing, so this is the address built in. A refused text has to give the
    // same address back.
    const Url built = VeskConstants::localDeploymentURL(QString());
    EXPECT_TRUE(built.isLoopback());
    // The refused rows are an address on the local network, a public host, a host name that merely
    // begins with the digits of the loopback address, two schemes other than http and https, and a
    // text that is no URL. Port and loopback spelling are free: the IPv4 form, localhost and [::1]
    // are all taken.
    const struct {
        const char* chosen;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:40123", true},
        {"https://localhost:8443", true},
        {"http://[::1]:3210", true},
        {"http://192.168.1.5:3210", false},
        {"https://example.com", false},
        {"http://127.0.0.1.example.com:3210", false},
        {"ftp://127.0.0.1:21", false},
        {"ws://127.0.0.1:3210", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        const Url chosen = VeskConstants::localDeploymentURL(QString::fromUtf8(c.chosen));
        // A taken row has to name an address other than the built one. If the two were equal, the
        // comparison would be true and the row would fail although the text had been accepted.
        EXPECT_EQ(chosen == built, !c.taken) << c.chosen;
        if (c.taken) {
            EXPECT_EQ(chosen, url(QString::fromUtf8(c.chosen))) << c.chosen;
        }
    }
}

// The raw values are what gets stored, so they are checked in both directions. Reading is exact:
// "Production" with a capital gives no kind at all.
TEST_F(ConvexEnvironmentTest, kindRawValues) {
    EXPECT_EQ(rawValue(ConvexEnvironmentKind::development), QStringLiteral("development"));
    EXPECT_EQ(rawValue(ConvexEnvironmentKind::production), QStringLiteral("production"));
    EXPECT_EQ(fromRawValue<ConvexEnvironmentKind>(QStringLiteral("production")),
              ConvexEnvironmentKind::production);
    EXPECT_EQ(fromRawValue<ConvexEnvironmentKind>(QStringLiteral("Production")), std::nullopt);
}

// With production as the single option, each row ends at production whatever is stored. What the
// rows tell apart is the text left in the suite store afterwards.
TEST_F(ConvexEnvironmentTest, selectionRuleWithTheShippedList) {
    using Text = std::optional<QString>;
    const QList<ConvexEnvironmentOption> shipped{prod()};
    const QString legacyName = VeskConstants::legacyDevelopmentDeploymentName();
    // A suite value that is recognised stays, as "local" does beside a standard "prod". When the
    // suite is empty or holds an unknown text, the standard value is copied over it, even if that
    // one is unknown too: "staging" with "staging-too" ends as "staging-too". With nothing in the
    // standard store, an unknown suite value such as "staging" is left alone.
    const struct {
        Text suite;
        Text standard;
        Text suiteAfter;
    } rows[] = {
        {QStringLiteral("production"), {}, QStringLiteral("production")},
        {QStringLiteral("prod"), {}, QStringLiteral("prod")},
        {QStringLiteral("local"), {}, QStringLiteral("local")},
        {QStringLiteral("development"), {}, QStringLiteral("development")},
        {QStringLiteral("dev-main"), {}, QStringLiteral("dev-main")},
        {legacyName, {}, legacyName},
        {{}, QStringLiteral("production"), QStringLiteral("production")},
        {QStringLiteral("staging"), {}, QStringLiteral("staging")},
        {QStringLiteral("staging"), QStringLiteral("prod"), QStringLiteral("prod")},
        {QStringLiteral("staging"), QStringLiteral("staging-too"), QStringLiteral("staging-too")},
        {QStringLiteral("local"), QStringLiteral("prod"), QStringLiteral("local")},
        {QStringLiteral("Production"), {}, QStringLiteral("Production")},
        {{}, {}, {}},
    };
    for (const auto& row : rows) {
        // The call below can write to the suite, so a row without this step could start with the
        // text the previous row left there.
        appGroup.removePersistentDomain();
        standard.removePersistentDomain();
        if (row.suite)
            appGroup.setString(kKey, *row.suite);
        if (row.standard)
            standard.setString(kKey, *row.standard);
        const auto chosen = VeskConstants::currentEnvironment(appGroup, standard, shipped);
        // A dash stands for a store without a value, so a failing row can be told by its two
        // inputs.
        const std::string label = row.suite.value_or(QStringLiteral("-")).toStdString() + " / " +
                                  row.standard.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(chosen, prod()) << label;
        EXPECT_EQ(appGroup.string(kKey), row.suiteAfter) << label;
        // The standard preferences are only ever read.
        EXPECT_EQ(standard.string(kKey), row.standard) << label;
    }
}

// Runs the matching step alone, without stores, on lists that also hold development options. That
// makes it visible which option a text leads to.
TEST_F(ConvexEnvironmentTest, selectionRuleWithDevelopmentOptions) {
    // The id also serves as display name and host label, so options with different ids differ in
    // several fields and can't be mistaken for each other in a comparison.
    const auto option = [](const QString& id, ConvexEnvironmentKind kind) {
        return ConvexEnvironmentOption{
            id, id, url(QStringLiteral("https://") + id + QStringLiteral(".convex.example")), kind,
            std::nullopt};
    };
    const auto p = option(QStringLiteral("prod"), ConvexEnvironmentKind::production);
    const auto d1 = option(QStringLiteral("dev-one"), ConvexEnvironmentKind::development);
    const auto preferred =
        option(VeskConstants::preferredDeveloperEnvironmentID(), ConvexEnvironmentKind::development);
    const auto legacy =
        option(VeskConstants::legacyDeveloperEnvironmentID(), ConvexEnvironmentKind::development);
    const auto named = option(QStringLiteral("local"), ConvexEnvironmentKind::development);
    // The order matters: d1 stands before the preferred option. A result of preferred therefore
    // can't come from simply taking the first development option.
    const QList<ConvexEnvironmentOption> all = {p, d1, preferred, legacy, named};
    // Production stands second here, so finding it for "production" shows that the kind decides
    // and not the position. The list also lacks the preferred and legacy options, which sends
    // "local" and the legacy name to d1.
    const QList<ConvexEnvironmentOption> devFirst = {d1, p};
    // Without a production option, the text "production" falls back to the one option there is.
    const QList<ConvexEnvironmentOption> devOnly = {d1};
    const QString legacyName = VeskConstants::legacyDevelopmentDeploymentName();

    // A text that is neither a fixed value nor an id gives nothing here, as "nope" and "PROD"
    // show, the latter because ids are compared with case. currentEnvironment in the test above
    // still ends at production for an unknown text, so that fallback lies outside this step.
    const struct {
        const QList<ConvexEnvironmentOption>* options;
        QString stored;
        std::optional<ConvexEnvironmentOption> expected;
    } rows[] = {
        {&all, QStringLiteral("local"), preferred}, // a fixed value wins over the id "local"
        {&all, QStringLiteral("development"), preferred},
        {&all, QStringLiteral("dev-main"), preferred},
        {&all, QStringLiteral("production"), p},
        {&all, legacyName, legacy},
        {&all, QStringLiteral("dev-one"), d1},
        {&all, QStringLiteral("prod"), p},
        {&all, QStringLiteral("nope"), std::nullopt},
        {&all, QStringLiteral("PROD"), std::nullopt},
        {&devFirst, QStringLiteral("local"), d1},
        {&devFirst, QStringLiteral("production"), p},
        {&devFirst, legacyName, d1},
        {&devOnly, QStringLiteral("production"), d1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VeskConstants::resolveEnvironment(row.stored, *row.options), row.expected)
            << row.stored.toStdString();

    const QString devPrefix = QStringLiteral("dev-");
    EXPECT_TRUE(VeskConstants::preferredDeveloperEnvironmentID().startsWith(devPrefix));
    EXPECT_TRUE(VeskConstants::legacyDeveloperEnvironmentID().startsWith(devPrefix));
    EXPECT_TRUE(legacyName.startsWith(devPrefix));
}

TEST_F(ConvexEnvironmentTest, setterStoresTheProductionIdAndTheGetterReadsTheSuite) {
    // These are the stores the setter and the getter use by themselves, so both are cleared of the
    // key first; a leftover in either could decide the result.
    const auto suite = VeskConstants::appGroupDefaults();
    const auto standardStore = Preferences::standard();
    suite.remove(kKey);
    standardStore.remove(kKey);
    // A production option with a foreign id. The store must end up with "prod", so the text
    // written is not simply the id of the option passed in.
    auto other = prod();
    other.id = QStringLiteral("something-else");
    VeskConstants::setCurrentEnvironment(other);
    EXPECT_EQ(suite.string(kKey), QStringLiteral("prod"));
    EXPECT_EQ(VeskConstants::currentEnvironment(), prod());
    EXPECT_EQ(VeskConstants::convexDeploymentURL(), prod().deploymentURL);
    // The argument has no influence on the socket address: 0 and 7 both give the deployment
    // address.
    EXPECT_EQ(VeskConstants::convexSocketURL(0), VeskConstants::convexSocketURL(7));
    EXPECT_EQ(VeskConstants::convexSocketURL(7), prod().deploymentURL);
    // The suite store outlives this test, so the key is removed again for the tests that run after
    // it.
    suite.remove(kKey);
}

// Each copy changes one field of the production option, so a comparison that skipped that field
// would fail here.
TEST_F(ConvexEnvironmentTest, optionsEqualOnlyWhenEveryFieldIs) {
    const auto base = prod();
    auto withToken = base;
    // An optional that holds an empty text is not the same as one that holds nothing.
    withToken.devAuthToken = QString();
    EXPECT_NE(base, withToken);
    auto renamed = base;
    renamed.displayName = QStringLiteral("production");
    EXPECT_NE(base, renamed);
    auto moved = base;
    // A trailing slash is enough to make the address different, so comparing doesn't normalise
    // URLs.
    moved.deploymentURL = url(base.deploymentURL.toString() + u"/");
    EXPECT_NE(base, moved);
    EXPECT_EQ(base, prod());
}

TEST_F(ConvexEnvironmentTest, httpBaseSwapsTheClientSuffix) {
    const QString client = VeskConstants::convexClientDomainSuffix();
    const QString http = VeskConstants::convexHTTPActionsDomainSuffix();
    // The suffix is swapped only where it ends the host, and only in its own letter case: the
    // upper-case row and the row that goes on with ".other.example" come back unchanged. Scheme,
    // port, path and query survive the swap, and loopback addresses have no suffix to swap.
    const struct {
        QString deployment;
        QString base;
    } rows[] = {
        {QStringLiteral("https://happy-otter-123") + client,
         QStringLiteral("https://happy-otter-123") + http},
        {QStringLiteral("https://happy-otter-123") + client + u":8443/api/?x=1",
         QStringLiteral("https://happy-otter-123") + http + u":8443/api/?x=1"},
        {QStringLiteral("wss://a") + client + u"/path", QStringLiteral("wss://a") + http + u"/path"},
        {QStringLiteral("http://127.0.0.1:3210"), QStringLiteral("http://127.0.0.1:3210")},
        {QStringLiteral("http://localhost:3210/"), QStringLiteral("http://localhost:3210/")},
        {QStringLiteral("https://a") + client.toUpper(), QStringLiteral("https://a") + client.toUpper()},
        {QStringLiteral("https://a") + client + u".other.example",
         QStringLiteral("https://a") + client + u".other.example"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(VeskConstants::convexHTTPBaseURL(url(row.deployment)).toString(), row.base)
            << row.deployment.toStdString();
    }
    // Every occurrence is replaced, as plain text.
    EXPECT_EQ(VeskConstants::convexHTTPBaseURL(url(QStringLiteral("https://x") + client + client)).toString(),
              QStringLiteral("https://x") + http + http);
}

TEST_F(ConvexEnvironmentTest, authAndAttributionAppendOneComponentEach) {
    // Taken from the function itself, so the checks below hold whatever deployment the build
    // names.
    const QString http = VeskConstants::convexHTTPBaseURL(prod().deploymentURL).toString();
    EXPECT_EQ(VeskConstants::convexHTTPBaseURL().toString(), http);
    EXPECT_EQ(VeskConstants::convexAuthBaseURL().toString(), http + u"/auth");
    EXPECT_EQ(VeskConstants::convexAttributionAppOpenURL().toString(), http + u"/attribution/app-open");
    // This base already ends in a slash, and appending must not double it: the result is
    // ".../auth" and not "...//auth".
    const Url local = url(QStringLiteral("http://127.0.0.1:3210/"));
    EXPECT_EQ(
        VeskConstants::convexHTTPBaseURL(local).appendingPathComponent(QStringLiteral("auth")).toString(),
        QStringLiteral("http://127.0.0.1:3210/auth"));
}

} // namespace
} // namespace vesk
