/*
 * Catalogues the preference keys and translates between each enumerator and the text it is stored
 * under. One compile-time table is the source for everything: rawValue indexes it by ordinal,
 * while fromRawValue and isVeskKey go through a hash built from it on first use. Adding a key
 * therefore means adding an enumerator and a row at the same position and raising the array size.
 * The lookup tables are never changed once built, so they can be read from several threads.
 */
#include "VeskConstants/VeskUserDefaultsKey.h"

#include <QHash>

#include <array>
#include <utility>

namespace vesk {
namespace {

// The raw text is what preferences are read and written under, so changing it leaves values saved
// under the old text unreachable. It need not resemble the enumerator: reviewPromptAnswered is
// stored as "reviewPrompt.veskCountMilestoneShown". An enumerator can be renamed freely as long as
// its text stays.
struct KeyEntry {
    VeskUserDefaultsKey key;
    const char* raw;
};

// Catalogue order; the enum's declaration order is the same, so an entry's index is its ordinal.
constexpr std::array<KeyEntry, 55> kKeys{{
    {VeskUserDefaultsKey::hasCompletedOnboarding, "hasCompletedOnboarding"},
    {VeskUserDefaultsKey::hasPromptedPushOnHome, "hasPromptedPushOnHome"},
    {VeskUserDefaultsKey::hasPromptedTrackingOnHome, "hasPromptedTrackingOnHome"},
    {VeskUserDefaultsKey::webSearchRecentQueries, "remmet.websearch.recent"},
    {VeskUserDefaultsKey::saveToPhotos, "saveToPhotos"},
    {VeskUserDefaultsKey::preferScreenshotDefaultImage, "remmet.display.preferScreenshotDefaultImage"},
    {VeskUserDefaultsKey::backgroundUploads, "backgroundUploads"},
    {VeskUserDefaultsKey::emptyListEmojiRecords, "lists.emptyEmojiRecords"},
    {VeskUserDefaultsKey::onboardingFirstVeskId, "onboarding.firstRemmetId"},
    {VeskUserDefaultsKey::onboardingSetupUserId, "onboarding.setupUserId"},
    {VeskUserDefaultsKey::onboardingShareSetupComplete, "onboarding.shareSetupComplete"},
    {VeskUserDefaultsKey::onboardingActionSetupComplete, "onboarding.actionSetupComplete"},
    {VeskUserDefaultsKey::onboardingValuePropsComplete, "onboarding.valuePropsComplete"},
    {VeskUserDefaultsKey::onboardingCompletedSetupUserIds, "onboarding.completedSetupUserIds"},
    {VeskUserDefaultsKey::onboardingServerSetupAutoCompleteSuppressedUserIds,
     "onboarding.serverSetupAutoCompleteSuppressedUserIds"},
    {VeskUserDefaultsKey::onboardingShareSetupUserIds, "onboarding.shareSetupUserIds"},
    {VeskUserDefaultsKey::onboardingActionSetupUserIds, "onboarding.actionSetupUserIds"},
    {VeskUserDefaultsKey::onboardingHomeIntentsByUser, "onboarding.homeIntentsByUser"},
    {VeskUserDefaultsKey::onboardingHomeIntentByUser, "onboarding.homeIntentByUser"},
    {VeskUserDefaultsKey::onboardingSaveSourcesByUser, "onboarding.saveSourcesByUser"},
    {VeskUserDefaultsKey::onboardingSetupResumeStepByUser, "onboarding.setupResumeStepByUser"},
    {VeskUserDefaultsKey::onboardingHomeIntents, "onboarding.homeIntents"},
    {VeskUserDefaultsKey::onboardingHomeIntent, "onboarding.homeIntent"},
    {VeskUserDefaultsKey::featureAnnouncementsLastSeenIndex, "featureAnnouncements.lastSeenIndex"},
    {VeskUserDefaultsKey::webAnnouncementSeenAccountIDs, "webAnnouncement.seenAccountIDs"},
    {VeskUserDefaultsKey::devicePushToken, "devicePushToken"},
    {VeskUserDefaultsKey::pushPermissionPromptPendingSource, "pushPermissionPrompt.pendingSource"},
    {VeskUserDefaultsKey::pushPermissionPromptDeferredAt, "pushPermissionPrompt.deferredAt"},
    {VeskUserDefaultsKey::pushPermissionPromptDeferCount, "pushPermissionPrompt.deferCount"},
    {VeskUserDefaultsKey::attributionFirstVeskTracked, "attribution.firstVeskTracked"},
    {VeskUserDefaultsKey::attributionSecondVeskTracked, "attribution.secondVeskTracked"},
    {VeskUserDefaultsKey::attributionOnboardingBulkUploadTracked, "attribution.onboardingBulkUploadTracked"},
    {VeskUserDefaultsKey::developerEnablePostHog, "developer.enablePostHog"},
    {VeskUserDefaultsKey::reviewPromptPendingReason, "reviewPrompt.pendingReason"},
    {VeskUserDefaultsKey::reviewPromptAnswered, "reviewPrompt.veskCountMilestoneShown"},
    {VeskUserDefaultsKey::reviewPromptDismissedAt, "reviewPrompt.dismissedAt"},
    {VeskUserDefaultsKey::reviewPromptDismissCount, "reviewPrompt.dismissCount"},
    {VeskUserDefaultsKey::autoEventRemindersEnabled, "autoEventReminders.enabled"},
    {VeskUserDefaultsKey::onboardingScreenshotIntentKeys, "onboarding.screenshotIntentKeys"},
    {VeskUserDefaultsKey::onboardingScreenshotContentKinds, "onboarding.screenshotContentKinds"},
    {VeskUserDefaultsKey::onboardingScreenshotPreferencesUpdatedAt,
     "onboarding.screenshotPreferencesUpdatedAt"},
    {VeskUserDefaultsKey::screenshotSuggestionRecords, "screenshotSuggestions.records"},
    {VeskUserDefaultsKey::screenshotSuggestionUserRecords, "screenshotSuggestions.userRecords"},
    {VeskUserDefaultsKey::screenshotSuggestionBackfillCompletedAt,
     "screenshotSuggestions.backfillCompletedAt"},
    {VeskUserDefaultsKey::screenshotSuggestionLastRefreshDate, "screenshotSuggestions.lastRefreshDate"},
    {VeskUserDefaultsKey::photoLibraryUploadedAssetIDs, "photoLibrary.uploadedAssetIDs"},
    {VeskUserDefaultsKey::photoLibraryUploadedAssetIDsByUser, "photoLibrary.uploadedAssetIDsByUser"},
    {VeskUserDefaultsKey::articleReaderTextSize, "articleReader.textSize"},
    {VeskUserDefaultsKey::articleReaderFont, "articleReader.font"},
    {VeskUserDefaultsKey::articleReaderTheme, "articleReader.theme"},
    {VeskUserDefaultsKey::siriAskVeskBannerDismissed, "siri.askVeskBannerDismissed"},
    {VeskUserDefaultsKey::siriAskVeskBannerFirstShownAt, "siri.askVeskBannerFirstShownAt"},
    {VeskUserDefaultsKey::wrappedHomeCardDismissedUserIDs, "wrapped.homeCardDismissedUserIDs"},
    {VeskUserDefaultsKey::siriAnnouncementShown, "siri.announcementShown.v2"},
    {VeskUserDefaultsKey::convexEnvironment, "remmet_convex_environment"},
}};

// Compares each row's ordinal with its index, so a swapped pair or a row inserted in the wrong
// place is found. If the array size is raised without adding the row, the last entry is
// zero-filled; its key then has ordinal 0 instead of 55, and the check fails as well.
constexpr bool tableFollowsEnumOrder() {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (static_cast<std::size_t>(kKeys[i].key) != i)
            return false;
    }
    return true;
}
// Stops the build rather than letting rawValue return another key's text, which would read and
// write the wrong preference. It does not notice an enumerator added after the last one without a
// row, nor two rows with the same text.
static_assert(tableFollowsEnumOrder());

// Turns the table round for lookups by text. Raw texts must be unique: QHash::insert replaces an
// existing entry, so with a repeated text the later row would win and the earlier enumerator could
// no longer be reached from its text. The local static is built once, even when several threads
// make the first call together.
const QHash<QString, VeskUserDefaultsKey>& byRawValue() {
    static const QHash<QString, VeskUserDefaultsKey> table = [] {
        QHash<QString, VeskUserDefaultsKey> result;
        for (const auto& entry : kKeys)
            result.insert(QString::fromLatin1(entry.raw), entry.key);
        return result;
    }();
    return table;
}

} // namespace

// The ordinal is the index: saveToPhotos is the fifth enumerator, so it reads row 4 and gives
// "saveToPhotos". An ordinal beyond the table makes at() throw std::out_of_range instead of
// reading past the end.
QString rawValue(VeskUserDefaultsKey key) {
    return QString::fromLatin1(kKeys.at(static_cast<std::size_t>(key)).raw);
}

// Expects the stored text, not the enumerator's name: "remmet.websearch.recent" gives
// webSearchRecentQueries, while "webSearchRecentQueries" gives nothing. Case counts too.
template <> std::optional<VeskUserDefaultsKey> fromRawValue<VeskUserDefaultsKey>(const QString& raw) {
    const auto& table = byRawValue();
    const auto found = table.constFind(raw);
    if (found == table.cend())
        return std::nullopt;
    return found.value();
}

namespace VeskUserDefaultsKeys {

// Filled from the table and not from the hash, whose iteration order is unspecified, so the list
// keeps the catalogue order. Callers get a reference to the one shared list.
const QList<VeskUserDefaultsKey>& allCases() {
    static const QList<VeskUserDefaultsKey> cases = [] {
        QList<VeskUserDefaultsKey> result;
        for (const auto& entry : kKeys)
            result.append(entry.key);
        return result;
    }();
    return cases;
}

// Exact match on the whole text; a key that merely starts with a catalogued text, such as
// "saveToPhotos2", is not recognised.
bool isVeskKey(const QString& text) {
    return byRawValue().contains(text);
}

} // namespace VeskUserDefaultsKeys
} // namespace vesk
