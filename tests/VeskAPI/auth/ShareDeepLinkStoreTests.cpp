/*
 * Checks how one pending deep link is turned into text, kept in a single keychain item and taken
 * out again. The grammar tests run without a keychain and cover writing, reading and the shortened
 * form for logs; the store tests plant or inspect the raw item and watch the update notification.
 * Writing and reading are not exact mirrors, since reading accepts forms that writing never
 * produces. Saving replaces the pending link, loadAndClear takes it out, and the remaining calls
 * look at it and remove it only when it is the kind they ask for.
 */
#include "VeskAPI/auth/ShareDeepLinkStore.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/KeychainBackend.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/RunTask.h"

namespace vesk {
namespace {

namespace Store = ShareDeepLinkStore;
using T = DeepLinkTarget;

TEST(ShareDeepLinkGrammar, StoredValues) {
    // None marks a target that can't be stored, either by kind, as with wrapped, or because its id
    // is empty, as with list. Search text is trimmed and drops its colon when blank, so "   "
    // gives search-vesks and " tacos\n" gives search-vesks:tacos, while a photo upload keeps its
    // colon even without a source.
    const std::pair<T, std::optional<QString>> cases[] = {
        {T::remmet(QStringLiteral("abc")), QStringLiteral("remmet:abc")},
        {T::share(QStringLiteral("tok")), QStringLiteral("share:tok")},
        {T::joinList(QStringLiteral("j")), QStringLiteral("join-list:j")},
        {T::list(QStringLiteral("l1")), QStringLiteral("list:l1")},
        {T::list(QString()), std::nullopt},
        {T::photoLibraryUpload(std::nullopt), QStringLiteral("photo-library-upload:")},
        {T::photoLibraryUpload(QStringLiteral("menu")), QStringLiteral("photo-library-upload:menu")},
        {T::searchVesks(QStringLiteral("   ")), QStringLiteral("search-vesks")},
        {T::searchVesks(QStringLiteral(" tacos\n")), QStringLiteral("search-vesks:tacos")},
        {T::searchCategory(VeskSearchCategory::tvShow),
         QStringLiteral("search-category:") + rawValue(VeskSearchCategory::tvShow)},
        {T::settingsShareExtension(), QStringLiteral("settings-share-extension")},
        {T::shareExtensionSetupComplete(), QStringLiteral("share-extension-setup:done")},
        {T::lists(), QStringLiteral("lists")},
        {T::wrapped(), std::nullopt},
        {T::settingsActionButton(), std::nullopt},
        {T::settingsReminders(QStringLiteral("x")), std::nullopt},
        {T::linkInstagram(QStringLiteral("x")), std::nullopt},
        {T::settingsSiriSpotlight(), std::nullopt},
    };
    for (const auto& [target, stored] : cases) {
        EXPECT_EQ(Store::storedValue(target), stored) << target.description().toStdString();
    }
}

TEST(ShareDeepLinkGrammar, Targets) {
    // Prefixes and fixed words are case-sensitive. Text in no known form is taken as a bare remmet
    // id, so "Lists" becomes an id while "lists" is the list screen. A known prefix with an empty
    // or unknown value gives none instead of falling back, and a share token keeps its spaces,
    // unlike search text when it is written.
    const std::pair<QString, std::optional<T>> cases[] = {
        {QStringLiteral("remmet:abc"), T::remmet(QStringLiteral("abc"))},
        {QStringLiteral("remmet:"), std::nullopt},
        {QStringLiteral("share:"), std::nullopt},
        {QStringLiteral("share: t "), T::share(QStringLiteral(" t "))},
        {QStringLiteral("join-list:j"), T::joinList(QStringLiteral("j"))},
        {QStringLiteral("join-list:"), std::nullopt},
        {QStringLiteral("list:"), std::nullopt},
        {QStringLiteral("list:9"), T::list(QStringLiteral("9"))},
        {QStringLiteral("share-extension-setup:done"), T::shareExtensionSetupComplete()},
        {QStringLiteral("share-extension-setup:DONE"), std::nullopt},
        {QStringLiteral("lists"), T::lists()},
        {QStringLiteral("settings-share-extension"), T::settingsShareExtension()},
        {QStringLiteral("onboarding-instagram-share"), std::nullopt},
        {QStringLiteral("photo-library-upload:"), T::photoLibraryUpload(std::nullopt)},
        {QStringLiteral("photo-library-upload:x"), T::photoLibraryUpload(QStringLiteral("x"))},
        {QStringLiteral("search-category:recipe"), T::searchCategory(VeskSearchCategory::recipe)},
        {QStringLiteral("search-category:nope"), std::nullopt},
        {QStringLiteral("search-vesks"), T::searchVesks(std::nullopt)},
        {QStringLiteral("search-vesks:"), T::searchVesks(std::nullopt)},
        {QStringLiteral("search-vesks:a b"), T::searchVesks(QStringLiteral("a b"))},
        {QStringLiteral("Lists"), T::remmet(QStringLiteral("Lists"))},
        {QStringLiteral("plain-id"), T::remmet(QStringLiteral("plain-id"))},
        {QString(), std::nullopt},
    };
    for (const auto& [stored, target] : cases) {
        EXPECT_EQ(Store::target(stored), target) << stored.toStdString();
    }
}

TEST(ShareDeepLinkGrammar, LogDescriptionsHideIdsAndTokens) {
    // An id is cut to 8 characters with no sign of the cut.
    EXPECT_EQ(Store::logDescription(T::remmet(QStringLiteral("0123456789abc"))),
              QStringLiteral("remmet:01234567"));
    // A token shows 6 characters and its full length: SECRETshare has 11, so it becomes
    // SECRET...(11). A short one such as abc is shown whole, which makes the length the sole
    // addition.
    EXPECT_EQ(Store::logDescription(T::share(QStringLiteral("SECRETshare"))),
              QStringLiteral("share:SECRET...(11)"));
    EXPECT_EQ(Store::logDescription(T::joinList(QStringLiteral("abc"))),
              QStringLiteral("join-list:abc...(3)"));
    // Search text is left out completely, since what a user typed has no place in a log.
    EXPECT_EQ(Store::logDescription(T::searchVesks(QStringLiteral("private"))), QStringLiteral("search"));
    EXPECT_EQ(Store::logDescription(T::photoLibraryUpload(std::nullopt)),
              QStringLiteral("upload:photos(source:nil)"));
}

class ShareDeepLinkStoreTest : public test::KeychainFixture {
protected:
    // Reads the raw item, so a test can see what is stored without the store's own decoding or
    // removal.
    std::optional<QByteArray> item() const {
        return keychain->stored(keychain::ItemKey{Store::service(), QLatin1String(Store::account), {}});
    }
    // Writes past the store, so no notification is posted and text can be planted that save would
    // never write.
    void put(const QByteArray& bytes) {
        keychain->write(keychain::ItemKey{Store::service(), QLatin1String(Store::account), {}}, bytes);
    }
};

TEST_F(ShareDeepLinkStoreTest, UnstoredTargetsLeaveThePendingLink) {
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QLatin1String(Store::didUpdateNotification),
                                                                 [&](const Notification&) { ++posts; });
    test::runTask(Store::save(T::share(QStringLiteral("SECRETtoken"))));
    EXPECT_EQ(posts, 1);
    // Removes what the first save logged, so the empty log at the end speaks for the two ignored
    // saves alone.
    log->backend().clear();
    // Neither this target nor a list with an empty id has a stored form. Such a save must do
    // nothing at all: the waiting share link stays, and no notification or log line appears.
    test::runTask(Store::save(T::wrapped()));
    test::runTask(Store::save(T::list(QString())));
    EXPECT_EQ(item(), QByteArray("share:SECRETtoken"));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(log->backend().messages().isEmpty());
}

TEST_F(ShareDeepLinkStoreTest, LoadAndClearRemovesEvenUndecodable) {
    // A prefix with no id decodes to nothing. It is removed all the same, otherwise each later
    // load would meet the same useless item again.
    put("remmet:");
    EXPECT_FALSE(test::runTask(Store::loadAndClear()).has_value());
    EXPECT_FALSE(item().has_value());
    test::runTask(Store::saveRemmetId(QStringLiteral("item-1")));
    EXPECT_EQ(test::runTask(Store::loadAndClear()), T::remmet(QStringLiteral("item-1")));
    EXPECT_FALSE(item().has_value());
}

TEST_F(ShareDeepLinkStoreTest, ConsumeSetupCompletion) {
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(QLatin1String(Store::didUpdateNotification),
                                                                 [&](const Notification&) { ++posts; });
    // The pending link is not a setup completion, so it has to survive the call. As put posts
    // nothing, the single notification counted below comes from the consume call itself, which
    // tells observers that a link is still waiting.
    put("share:abc");
    EXPECT_FALSE(test::runTask(Store::consumeShareExtensionSetupCompletion()));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(item().has_value());
    put("share-extension-setup:done");
    EXPECT_TRUE(test::runTask(Store::consumeShareExtensionSetupCompletion()));
    EXPECT_FALSE(item().has_value());
}

TEST_F(ShareDeepLinkStoreTest, ClearRemmetOnlyForThatId) {
    // Three cases in turn: the right kind with another id, the same id under another kind, and
    // both matching. Only the last may remove the item, so a newer link is not lost to a late
    // clear for an older one.
    put("remmet:a");
    test::runTask(Store::clearRemmet(QStringLiteral("b")));
    EXPECT_TRUE(item().has_value());
    put("share:a");
    test::runTask(Store::clearRemmet(QStringLiteral("a")));
    EXPECT_TRUE(item().has_value());
    put("remmet:a");
    test::runTask(Store::clearRemmet(QStringLiteral("a")));
    EXPECT_FALSE(item().has_value());
}

TEST_F(ShareDeepLinkStoreTest, PendingShareTokenKeepsTheItem) {
    // A link of another kind gives no token, even though it has an id that could be mistaken for
    // one.
    put("remmet:x");
    EXPECT_FALSE(test::runTask(Store::pendingShareToken()).has_value());
    put("share:SECRETwhole");
    EXPECT_EQ(test::runTask(Store::pendingShareToken()), QStringLiteral("SECRETwhole"));
    // Looking up the token doesn't use up the link; it is still there for a later loadAndClear.
    EXPECT_TRUE(item().has_value());
    // A failed read is logged as an error and answered with none, so the caller can't tell it from
    // having no share link.
    keychain->failNext(keychain::InMemoryKeychain::Operation::read, keychain::Status::authFailed);
    EXPECT_FALSE(test::runTask(Store::pendingShareToken()).has_value());
    EXPECT_TRUE(log->backend()
                    .messages(LogLevel::error)
                    .first()
                    .startsWith(QStringLiteral("Failed to read pending share attribution: ")));
}

} // namespace
} // namespace vesk
