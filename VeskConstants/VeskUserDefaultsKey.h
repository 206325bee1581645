#pragma once
// The catalogue of preference keys shared by the product's programs. Raw keys are compared
// exactly, with case; this library reads or writes only a handful of them itself.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

namespace vesk {

enum class VeskUserDefaultsKey {
    hasCompletedOnboarding,
    hasPromptedPushOnHome,
    hasPromptedTrackingOnHome,
    webSearchRecentQueries,
    saveToPhotos,
    preferScreenshotDefaultImage,
    backgroundUploads,
    emptyListEmojiRecords,
    onboardingFirstVeskId,
    onboardingSetupUserId,
    onboardingShareSetupComplete,
    onboardingActionSetupComplete,
    onboardingValuePropsComplete,
    onboardingCompletedSetupUserIds,
    onboardingServerSetupAutoCompleteSuppressedUserIds,
    onboardingShareSetupUserIds,
    onboardingActionSetupUserIds,
    onboardingHomeIntentsByUser,
    onboardingHomeIntentByUser,
    onboardingSaveSourcesByUser,
    onboardingSetupResumeStepByUser,
    onboardingHomeIntents,
    onboardingHomeIntent,
    featureAnnouncementsLastSeenIndex,
    webAnnouncementSeenAccountIDs,
    devicePushToken,
    pushPermissionPromptPendingSource,
    pushPermissionPromptDeferredAt,
    pushPermissionPromptDeferCount,
    attributionFirstVeskTracked,
    attributionSecondVeskTracked,
    attributionOnboardingBulkUploadTracked,
    developerEnablePostHog,
    reviewPromptPendingReason,
    reviewPromptAnswered,
    reviewPromptDismissedAt,
    reviewPromptDismissCount,
    autoEventRemindersEnabled,
    onboardingScreenshotIntentKeys,
    onboardingScreenshotContentKinds,
    onboardingScreenshotPreferencesUpdatedAt,
    screenshotSuggestionRecords,
    screenshotSuggestionUserRecords,
    screenshotSuggestionBackfillCompletedAt,
    screenshotSuggestionLastRefreshDate,
    photoLibraryUploadedAssetIDs,
    photoLibraryUploadedAssetIDsByUser,
    articleReaderTextSize,
    articleReaderFont,
    articleReaderTheme,
    siriAskVeskBannerDismissed,
    siriAskVeskBannerFirstShownAt,
    wrappedHomeCardDismissedUserIDs,
    siriAnnouncementShown,
    convexEnvironment,
};

QString rawValue(VeskUserDefaultsKey key);
template <> std::optional<VeskUserDefaultsKey> fromRawValue<VeskUserDefaultsKey>(const QString& raw);

namespace VeskUserDefaultsKeys {
// Every case, in catalogue order.
const QList<VeskUserDefaultsKey>& allCases();
// Yes exactly when the text is one of the raw keys.
bool isVeskKey(const QString& text);
} // namespace VeskUserDefaultsKeys

} // namespace vesk
