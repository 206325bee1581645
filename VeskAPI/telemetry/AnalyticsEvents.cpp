/*
 * Lists the analytics events as text, giving for each its enumeration, its case name and its wire
 * name. analyticsCatalogue runs append once for each enumeration of the header, and append walks
 * the case names it is given, turns their positions into enumeration values and asks rawValue for
 * the wire names. The wire names therefore come from the header's tables, while the case names are
 * spelled again here and must be kept in step by hand. Nothing is cached: a call builds its list
 * anew.
 */
#include "VeskAPI/telemetry/AnalyticsEvents.h"

namespace vesk {

namespace {
// The position of a name in caseNames is the value of its case, so the names must stand in
// declaration order with none left out. A swapped pair would still compile and give each of the
// two the other's wire name, and a name missing in the middle would shift those after it. The list
// must not be longer than the table either, since rawValue indexes without a bounds check. E
// cannot be deduced from the arguments, so the calls name it.
template <AnalyticsEventName E>
void append(QList<AnalyticsCatalogueEntry>& out, std::initializer_list<const char*> caseNames) {
    // Passing data() alone is enough because the tables set typeName from a string literal, so a
    // terminating zero follows the text. A view cut out of a longer text would be read past its
    // end.
    const QString type = QString::fromLatin1(AnalyticsEventTable<E>::typeName.data());
    std::size_t i = 0;
    for (const char* caseName : caseNames) {
        // The cast uses i before it is increased, so the first name gets case 0. For
        // AuthAnalyticsEvent the eleventh name, "forcedSignOut", meets i = 10 and yields "auth
        // forced_sign_out".
        out.append({type, QString::fromLatin1(caseName), rawValue(static_cast<E>(i++))});
    }
}
} // namespace

// The calls follow the order of the enumerations in the header, and with the present tables the
// result has 198 entries from 30 enumerations. A new enumeration shows up only once a call for it
// is added, as nothing in this function compares the calls with the header.
QList<AnalyticsCatalogueEntry> analyticsCatalogue() {
    QList<AnalyticsCatalogueEntry> out;
    append<AppAnalyticsEvent>(out, {"launched", "tabViewed"});
    append<ServerConnectionAnalyticsEvent>(out, {"unreachable"});
    append<AppReviewAnalyticsEvent>(out, {"promptRequested", "rateTapped"});
    append<FeedbackAnalyticsEvent>(out, {"promptViewed", "promptDismissed", "promptSubmitted"});
    append<AuthAnalyticsEvent>(out,
                               {"signInStarted", "signedIn", "signInFailed", "signedOut",
                                "accountDeleteRequested", "accountDeleteAccepted", "accountDeleteFailed",
                                "refreshAttempted", "refreshSucceeded", "refreshFailed", "forcedSignOut"});
    append<UploadAnalyticsEvent>(out, {"requested", "queued", "completed", "failed", "droppedMissingSession",
                                       "urlRequested", "urlAccepted", "urlFailed"});
    // With 35 names this is the longest list, so a slip in the order is hardest to see here. For
    // instance "veskShareStarted" is at index 18 and must line up with "vesk share started" in the
    // table.
    append<ShareAnalyticsEvent>(out, {"extensionOpened",
                                      "extensionClosed",
                                      "actionExtensionOpened",
                                      "actionExtensionClosed",
                                      "setupOpened",
                                      "setupShareSheetOpened",
                                      "setupSentinelDetected",
                                      "setupCompleted",
                                      "previewAssessed",
                                      "recoveryQueued",
                                      "recoveryRetried",
                                      "inputResolved",
                                      "inputFailed",
                                      "uploadStarted",
                                      "uploadSucceeded",
                                      "uploadFailed",
                                      "linkCreatedClient",
                                      "linkCreateFailedClient",
                                      "veskShareStarted",
                                      "veskShareSheetCompleted",
                                      "composerOpened",
                                      "composerBackgroundSelected",
                                      "composerElementToggled",
                                      "composerDestinationTapped",
                                      "composerCompleted",
                                      "composerDismissed",
                                      "listComposerOpened",
                                      "listComposerTemplateViewed",
                                      "listComposerCompleted",
                                      "listComposerDismissed",
                                      "veskUnshareRequested",
                                      "veskUnshared",
                                      "veskUnshareFailed",
                                      "sharedVeskSaved",
                                      "sharedVeskSaveFailed"});
    append<VeskAnalyticsEvent>(out, {"listViewed", "listFilterMenuOpened", "listFilterSelected", "addTapped",
                                     "detailOpened", "detailViewed", "detailPrimaryActionTapped",
                                     "guideCardImpression", "noteSaved", "deleteRequested", "deleted",
                                     "deleteFailed"});
    append<VeskAddAnalyticsEvent>(out, {"sheetOpened", "optionSelected", "flowAbandoned", "uploadSubmitted"});
    // Case names may repeat between enumerations: "deleted" is also in the list for
    // VeskAnalyticsEvent. The type name or the wire name tells such entries apart, here "list
    // deleted" against "vesk deleted".
    append<ListAnalyticsEvent>(out, {"createAttempted", "createAccepted", "createFailed", "veskAddAttempted",
                                     "veskAddAccepted", "veskAddFailed", "veskRemoveRequested", "veskRemoved",
                                     "veskRemoveFailed", "deleteRequested", "deleted", "deleteFailed"});
    append<ListInviteAnalyticsEvent>(out, {"promptViewed", "promptSelected", "promptDeselected",
                                           "sheetOpened", "linkCreateAttempted", "linkCreated",
                                           "linkCreateFailed", "linkCopied", "shareSheetOpened", "accepted"});
    append<ListShareAnalyticsEvent>(out, {"sheetOpened", "linkCreated", "shareSheetCompleted"});
    append<AutoListAnalyticsEvent>(out, {"suggestedVesksViewed", "suggestedVeskOpened"});
    append<VeskCreateAnalyticsEvent>(out, {"attempted", "accepted", "failed"});
    append<VeskCreateFailureAnalyticsEvent>(out, {"presented", "ctaTapped"});
    append<VeskBulkUploadAnalyticsEvent>(out, {"started", "completed", "retryRequested"});
    append<SaveAsOneVeskAnalyticsEvent>(out, {"toggleShown", "toggleChanged"});
    append<VeskChatAnalyticsEvent>(
        out, {"messageSendRequested", "threadCreated", "messageSendSucceeded", "messageSendFailed"});
    append<SearchAnalyticsEvent>(out, {"viewed", "executed", "failed", "nearbyPermissionPromptOpened",
                                       "nearbyPermissionRequested", "nearbyPermissionDenied", "nearbyLoaded",
                                       "nearbyMapOpened", "nearbyMarkerSelected"});
    append<MapAnalyticsEvent>(out, {"viewed", "loaded", "markerSelected", "searchExpanded"});
    append<ActionAnalyticsEvent>(out, {"reminderSaved", "reminderSaveDenied", "reminderSaveFailed",
                                       "reminderDeleted", "reminderDeleteFailed", "calendarEventSaved",
                                       "calendarEventSaveDenied", "calendarEventSaveFailed"});
    append<SettingsAnalyticsEvent>(
        out, {"automaticEventRemindersToggled", "engagementPushesToggled", "sourceImagePreferenceToggled"});
    append<PushAnalyticsEvent>(out, {"educationViewed", "educationContinueTapped", "educationNotNowTapped",
                                     "permissionRequested", "permissionGranted", "permissionDenied",
                                     "permissionFailed", "opened"});
    append<TrackingAnalyticsEvent>(
        out, {"educationViewed", "educationContinueTapped", "permissionRequested", "permissionCompleted"});
    append<WrappedAnalyticsEvent>(out,
                                  {"entryShown", "entryDismissed", "opened", "summaryLoaded", "slideViewed",
                                   "completed", "closed", "shareStarted", "shareCompleted"});
    append<InstagramLinkingAnalyticsEvent>(
        out, {"settingsViewed", "connectStarted", "connectCompleted", "linkSheetViewed"});
    // The strings copy the spelling of the case, capitals included, and not the wire name:
    // "guidanceCardCTATapped" is paired with "home progression cta tapped".
    append<HomeProgressionAnalyticsEvent>(
        out, {"stepCompleted", "guidanceCardCTATapped", "starterVeskCreated", "completed"});
    append<PhotoProcessingAutoAnalyticsEvent>(out, {"scanCompleted", "bannerShown", "bannerProcessTapped",
                                                    "bannerReviewTapped", "bannerDismissed", "autoStarted",
                                                    "autoCompleted"});
    append<MacDropAnalyticsEvent>(out, {"received", "saveStarted", "saveAccepted", "saveRejected",
                                        "saveFailed", "undoCompleted", "listChanged"});
    append<MacAppAnalyticsEvent>(out, {"libraryWindowOpened", "firstRunCompleted", "welcomeShown",
                                       "waysToSaveClosed", "accountDeleted", "googleMapsImportStarted",
                                       "notificationPermissionAnswered", "notificationOpened",
                                       "reviewPromptRequested", "updateDownloaded", "updateInstalled",
                                       "updateFailed"});
    return out;
}

} // namespace vesk
