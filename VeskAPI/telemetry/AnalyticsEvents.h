/*
 * Turns typed analytics events into fixed texts and back. An event's numeric value is its index in
 * its area's table: rawValue reads the entry at that index, while fromRawValue searches the table
 * and casts the index it finds back to the enumeration. Both have the compiler check first that
 * the cases and the table fit, by reading case names out of a function signature. Hashing goes
 * through rawValue too, so a change to a table reaches it as well. The tables are compile-time
 * constants, so no state changes at run time and no call has to come first.
 */
#pragma once
// Every analytics event the program can send, by area, each case with its one fixed wire
// name: the string the analytics service stores. Wire names are lower-case ASCII letters,
// single spaces and underscores, unique across all areas, and never built from case names.
//
//   AnalyticsService::shared().track(AuthAnalyticsEvent::forcedSignOut, properties);
//   rawValue(AuthAnalyticsEvent::signedIn)            == "auth signed_in"
//   fromRawValue<AuthAnalyticsEvent>("auth signed_in") == AuthAnalyticsEvent::signedIn
//
// Each area is one table: the enumeration and, beside it, its wire names in case order. The
// build fails when an enumeration's cases and its wire names differ in number.

#include "platform/foundation/RawValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk {

// Specialised for each event enumeration: its name and the wire names in case order.
template <typename E> struct AnalyticsEventTable;

// A type satisfies this only when AnalyticsEventTable is specialised for it. The general template
// is declared without a body, so for another type the lookups of typeName and wireNames fail, and
// the functions constrained by this concept drop out of overload resolution instead of failing
// inside their bodies. Only the presence of the table is tested here; whether its length fits is
// left to wireNamesCoverCases.
template <typename E>
concept AnalyticsEventName = requires {
    { AnalyticsEventTable<E>::typeName } -> std::convertible_to<std::string_view>;
    AnalyticsEventTable<E>::wireNames.size();
};

// The cases of this and the later enumerations take no explicit values, because a case's number
// doubles as its index in the table: launched is 0 and tabViewed is 1. A new case, its wire name
// and its string in analyticsCatalogue must go in at the same position of their lists.
enum class AppAnalyticsEvent { launched, tabViewed };
template <> struct AnalyticsEventTable<AppAnalyticsEvent> {
    static constexpr std::string_view typeName = "AppAnalyticsEvent";
    // The size in the array type is what the build check compares with the cases, so it has to
    // rise with each added name. Writing more names than the size does not compile, while a size
    // above the number of names would leave empty texts at the end.
    static constexpr std::array<std::string_view, 2> wireNames = {
        "app launched",
        "tab viewed",
    };
};

// Even a single event gets its own enumeration and table, since the lookups are chosen by type.
// Here 0 is the only named value, and the build check confirms that 1 has no name.
enum class ServerConnectionAnalyticsEvent { unreachable };
template <> struct AnalyticsEventTable<ServerConnectionAnalyticsEvent> {
    static constexpr std::string_view typeName = "ServerConnectionAnalyticsEvent";
    static constexpr std::array<std::string_view, 1> wireNames = {
        "server connection unreachable",
    };
};

enum class AppReviewAnalyticsEvent { promptRequested, rateTapped };
template <> struct AnalyticsEventTable<AppReviewAnalyticsEvent> {
    static constexpr std::string_view typeName = "AppReviewAnalyticsEvent";
    static constexpr std::array<std::string_view, 2> wireNames = {
        "app review prompt requested",
        "app review rate tapped",
    };
};

enum class FeedbackAnalyticsEvent { promptViewed, promptDismissed, promptSubmitted };
template <> struct AnalyticsEventTable<FeedbackAnalyticsEvent> {
    static constexpr std::string_view typeName = "FeedbackAnalyticsEvent";
    static constexpr std::array<std::string_view, 3> wireNames = {
        "feedback prompt viewed",
        "feedback prompt dismissed",
        "feedback prompt submitted",
    };
};

enum class AuthAnalyticsEvent {
    signInStarted,
    signedIn,
    signInFailed,
    signedOut,
    accountDeleteRequested,
    accountDeleteAccepted,
    accountDeleteFailed,
    refreshAttempted,
    refreshSucceeded,
    refreshFailed,
    forcedSignOut
};
template <> struct AnalyticsEventTable<AuthAnalyticsEvent> {
    static constexpr std::string_view typeName = "AuthAnalyticsEvent";
    // The names run two to a row, left to right, so the second row holds cases 2 and 3. Case 5,
    // accountDeleteAccepted, is stored as "auth account_delete_request_accepted", which is longer
    // than the case name suggests, so a wire name has to be looked up and not guessed.
    static constexpr std::array<std::string_view, 11> wireNames = {
        "auth sign_in_started",          "auth signed_in",
        "auth sign_in_failed",           "auth signed_out",
        "auth account_delete_requested", "auth account_delete_request_accepted",
        "auth account_delete_failed",    "auth refresh_attempted",
        "auth refresh_succeeded",        "auth refresh_failed",
        "auth forced_sign_out",
    };
};

enum class UploadAnalyticsEvent {
    requested,
    queued,
    completed,
    failed,
    droppedMissingSession,
    urlRequested,
    urlAccepted,
    urlFailed
};
template <> struct AnalyticsEventTable<UploadAnalyticsEvent> {
    static constexpr std::string_view typeName = "UploadAnalyticsEvent";
    // One name joins its words with underscores and the others use spaces. Matching is exact, so
    // evening this out to "upload dropped missing session" would stop fromRawValue from
    // recognising the present text.
    static constexpr std::array<std::string_view, 8> wireNames = {
        "upload requested",
        "upload queued",
        "upload completed",
        "upload failed",
        "upload dropped_missing_session",
        "upload url requested",
        "upload url accepted",
        "upload url failed",
    };
};

enum class ShareAnalyticsEvent {
    extensionOpened,
    extensionClosed,
    actionExtensionOpened,
    actionExtensionClosed,
    setupOpened,
    setupShareSheetOpened,
    setupSentinelDetected,
    setupCompleted,
    previewAssessed,
    recoveryQueued,
    recoveryRetried,
    inputResolved,
    inputFailed,
    uploadStarted,
    uploadSucceeded,
    uploadFailed,
    linkCreatedClient,
    linkCreateFailedClient,
    veskShareStarted,
    veskShareSheetCompleted,
    composerOpened,
    composerBackgroundSelected,
    composerElementToggled,
    composerDestinationTapped,
    composerCompleted,
    composerDismissed,
    listComposerOpened,
    listComposerTemplateViewed,
    listComposerCompleted,
    listComposerDismissed,
    veskUnshareRequested,
    veskUnshared,
    veskUnshareFailed,
    sharedVeskSaved,
    sharedVeskSaveFailed
};
template <> struct AnalyticsEventTable<ShareAnalyticsEvent> {
    static constexpr std::string_view typeName = "ShareAnalyticsEvent";
    // These names start in five ways: "share", "action extension", "vesk", "list share" and
    // "shared vesk". A prefix therefore does not tell the enumeration: "vesk unshared" belongs
    // here and not to VeskAnalyticsEvent. The wording can also turn around, as listComposerOpened
    // at index 26 is "list share composer opened".
    static constexpr std::array<std::string_view, 35> wireNames = {
        "share extension opened",
        "share extension closed",
        "action extension opened",
        "action extension closed",
        "share setup opened",
        "share setup share sheet opened",
        "share setup sentinel detected",
        "share setup completed",
        "share preview assessed",
        "share recovery queued",
        "share recovery retried",
        "share input resolved",
        "share input failed",
        "share upload started",
        "share upload succeeded",
        "share upload failed",
        "share link created client",
        "share link create failed client",
        "vesk share started",
        "vesk share sheet completed",
        "share composer opened",
        "share composer background selected",
        "share composer element toggled",
        "share composer destination tapped",
        "share composer completed",
        "share composer dismissed",
        "list share composer opened",
        "list share composer template viewed",
        "list share composer completed",
        "list share composer dismissed",
        "vesk unshare requested",
        "vesk unshared",
        "vesk unshare failed",
        "shared vesk saved",
        "shared vesk save failed",
    };
};

enum class VeskAnalyticsEvent {
    listViewed,
    listFilterMenuOpened,
    listFilterSelected,
    addTapped,
    detailOpened,
    detailViewed,
    detailPrimaryActionTapped,
    guideCardImpression,
    noteSaved,
    deleteRequested,
    deleted,
    deleteFailed
};
template <> struct AnalyticsEventTable<VeskAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskAnalyticsEvent";
    // guideCardImpression, at index 7, is the one name here without a leading "vesk". Swapping
    // neighbours such as indices 4 and 5 would pass the build, which compares how many names there
    // are and not what they say.
    static constexpr std::array<std::string_view, 12> wireNames = {
        "vesk list viewed",
        "vesk list filter menu opened",
        "vesk list filter selected",
        "vesk add tapped",
        "vesk detail opened",
        "vesk detail viewed",
        "vesk detail primary action tapped",
        "guide card impression",
        "vesk note saved",
        "vesk delete requested",
        "vesk deleted",
        "vesk delete failed",
    };
};

enum class VeskAddAnalyticsEvent { sheetOpened, optionSelected, flowAbandoned, uploadSubmitted };
template <> struct AnalyticsEventTable<VeskAddAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskAddAnalyticsEvent";
    static constexpr std::array<std::string_view, 4> wireNames = {
        "vesk add sheet opened",
        "vesk add option selected",
        "vesk add flow abandoned",
        "vesk add upload submitted",
    };
};

enum class ListAnalyticsEvent {
    createAttempted,
    createAccepted,
    createFailed,
    veskAddAttempted,
    veskAddAccepted,
    veskAddFailed,
    veskRemoveRequested,
    veskRemoved,
    veskRemoveFailed,
    deleteRequested,
    deleted,
    deleteFailed
};
template <> struct AnalyticsEventTable<ListAnalyticsEvent> {
    static constexpr std::string_view typeName = "ListAnalyticsEvent";
    // Each row is one group of three: create, add, remove, delete. Index 7 is thus the second name
    // of the third row, "list vesk removed" for veskRemoved. The compiler sees only the running
    // order, so a name added to a row moves the ones after it.
    static constexpr std::array<std::string_view, 12> wireNames = {
        "list create attempted",      "list create accepted",   "list create failed",
        "list vesk add attempted",    "list vesk add accepted", "list vesk add failed",
        "list vesk remove requested", "list vesk removed",      "list vesk remove failed",
        "list delete requested",      "list deleted",           "list delete failed",
    };
};

enum class ListInviteAnalyticsEvent {
    promptViewed,
    promptSelected,
    promptDeselected,
    sheetOpened,
    linkCreateAttempted,
    linkCreated,
    linkCreateFailed,
    linkCopied,
    shareSheetOpened,
    accepted
};
template <> struct AnalyticsEventTable<ListInviteAnalyticsEvent> {
    static constexpr std::string_view typeName = "ListInviteAnalyticsEvent";
    static constexpr std::array<std::string_view, 10> wireNames = {
        "list invite prompt viewed",         "list invite prompt selected",
        "list invite prompt deselected",     "list invite sheet opened",
        "list invite link create attempted", "list invite link created",
        "list invite link create failed",    "list invite link copied",
        "list invite share sheet opened",    "list invite accepted",
    };
};

enum class ListShareAnalyticsEvent { sheetOpened, linkCreated, shareSheetCompleted };
template <> struct AnalyticsEventTable<ListShareAnalyticsEvent> {
    static constexpr std::string_view typeName = "ListShareAnalyticsEvent";
    // sheetOpened and shareSheetCompleted differ in form, yet their wire names both read "list
    // share sheet" and a verb. Adding a second "share" to the last one to mirror its case would
    // change the stored string and stop fromRawValue from finding the present one.
    static constexpr std::array<std::string_view, 3> wireNames = {
        "list share sheet opened",
        "list share link created",
        "list share sheet completed",
    };
};

enum class AutoListAnalyticsEvent { suggestedVesksViewed, suggestedVeskOpened };
template <> struct AnalyticsEventTable<AutoListAnalyticsEvent> {
    static constexpr std::string_view typeName = "AutoListAnalyticsEvent";
    static constexpr std::array<std::string_view, 2> wireNames = {
        "auto list suggested vesks viewed",
        "auto list suggested vesk opened",
    };
};

enum class VeskCreateAnalyticsEvent { attempted, accepted, failed };
template <> struct AnalyticsEventTable<VeskCreateAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskCreateAnalyticsEvent";
    static constexpr std::array<std::string_view, 3> wireNames = {
        "vesk create attempted",
        "vesk create accepted",
        "vesk create failed",
    };
};

enum class VeskCreateFailureAnalyticsEvent { presented, ctaTapped };
template <> struct AnalyticsEventTable<VeskCreateFailureAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskCreateFailureAnalyticsEvent";
    static constexpr std::array<std::string_view, 2> wireNames = {
        "vesk create failure presented",
        "vesk create failure cta tapped",
    };
};

// Short case names such as completed recur in other areas, which an enum class allows because its
// names stay in its own scope. A wire name has no such scope and must carry the area itself: "vesk
// bulk upload completed" against "upload completed".
enum class VeskBulkUploadAnalyticsEvent { started, completed, retryRequested };
template <> struct AnalyticsEventTable<VeskBulkUploadAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskBulkUploadAnalyticsEvent";
    static constexpr std::array<std::string_view, 3> wireNames = {
        "vesk bulk upload started",
        "vesk bulk upload completed",
        "vesk bulk upload retry requested",
    };
};

enum class SaveAsOneVeskAnalyticsEvent { toggleShown, toggleChanged };
template <> struct AnalyticsEventTable<SaveAsOneVeskAnalyticsEvent> {
    static constexpr std::string_view typeName = "SaveAsOneVeskAnalyticsEvent";
    static constexpr std::array<std::string_view, 2> wireNames = {
        "save as one vesk toggle shown",
        "save as one vesk toggle changed",
    };
};

enum class VeskChatAnalyticsEvent {
    messageSendRequested,
    threadCreated,
    messageSendSucceeded,
    messageSendFailed
};
template <> struct AnalyticsEventTable<VeskChatAnalyticsEvent> {
    static constexpr std::string_view typeName = "VeskChatAnalyticsEvent";
    static constexpr std::array<std::string_view, 4> wireNames = {
        "vesk chat message send requested",
        "vesk chat thread created",
        "vesk chat message send succeeded",
        "vesk chat message send failed",
    };
};

enum class SearchAnalyticsEvent {
    viewed,
    executed,
    failed,
    nearbyPermissionPromptOpened,
    nearbyPermissionRequested,
    nearbyPermissionDenied,
    nearbyLoaded,
    nearbyMapOpened,
    nearbyMarkerSelected
};
template <> struct AnalyticsEventTable<SearchAnalyticsEvent> {
    static constexpr std::string_view typeName = "SearchAnalyticsEvent";
    // Indices 3 to 8 form the "search nearby" group. A new case may still go in before them, since
    // rawValue gives out the text and not the number, provided that this table and the catalogue
    // get their entry at the same place.
    static constexpr std::array<std::string_view, 9> wireNames = {
        "search viewed",
        "search executed",
        "search failed",
        "search nearby permission prompt opened",
        "search nearby permission requested",
        "search nearby permission denied",
        "search nearby loaded",
        "search nearby map opened",
        "search nearby marker selected",
    };
};

enum class MapAnalyticsEvent { viewed, loaded, markerSelected, searchExpanded };
template <> struct AnalyticsEventTable<MapAnalyticsEvent> {
    static constexpr std::string_view typeName = "MapAnalyticsEvent";
    static constexpr std::array<std::string_view, 4> wireNames = {
        "map viewed",
        "map loaded",
        "map marker selected",
        "map search expanded",
    };
};

enum class ActionAnalyticsEvent {
    reminderSaved,
    reminderSaveDenied,
    reminderSaveFailed,
    reminderDeleted,
    reminderDeleteFailed,
    calendarEventSaved,
    calendarEventSaveDenied,
    calendarEventSaveFailed
};
template <> struct AnalyticsEventTable<ActionAnalyticsEvent> {
    static constexpr std::string_view typeName = "ActionAnalyticsEvent";
    // None of these names begins with "action". That word opens two names of ShareAnalyticsEvent
    // instead, so fromRawValue<ActionAnalyticsEvent> finds nothing for "action extension opened",
    // and the caller has to know which area a text belongs to.
    static constexpr std::array<std::string_view, 8> wireNames = {
        "reminder saved",
        "reminder save denied",
        "reminder save failed",
        "reminder deleted",
        "reminder delete failed",
        "calendar event saved",
        "calendar event save denied",
        "calendar event save failed",
    };
};

enum class SettingsAnalyticsEvent {
    automaticEventRemindersToggled,
    engagementPushesToggled,
    sourceImagePreferenceToggled
};
template <> struct AnalyticsEventTable<SettingsAnalyticsEvent> {
    static constexpr std::string_view typeName = "SettingsAnalyticsEvent";
    static constexpr std::array<std::string_view, 3> wireNames = {
        "automatic event reminders toggled",
        "engagement pushes toggled",
        "source image preference toggled",
    };
};

enum class PushAnalyticsEvent {
    educationViewed,
    educationContinueTapped,
    educationNotNowTapped,
    permissionRequested,
    permissionGranted,
    permissionDenied,
    permissionFailed,
    opened
};
template <> struct AnalyticsEventTable<PushAnalyticsEvent> {
    static constexpr std::string_view typeName = "PushAnalyticsEvent";
    static constexpr std::array<std::string_view, 8> wireNames = {
        "push education viewed",         "push education continue tapped",
        "push education not now tapped", "push permission requested",
        "push permission granted",       "push permission denied",
        "push permission failed",        "push opened",
    };
};

enum class TrackingAnalyticsEvent {
    educationViewed,
    educationContinueTapped,
    permissionRequested,
    permissionCompleted
};
template <> struct AnalyticsEventTable<TrackingAnalyticsEvent> {
    static constexpr std::string_view typeName = "TrackingAnalyticsEvent";
    static constexpr std::array<std::string_view, 4> wireNames = {
        "tracking education viewed",
        "tracking education continue tapped",
        "tracking permission requested",
        "tracking permission completed",
    };
};

enum class WrappedAnalyticsEvent {
    entryShown,
    entryDismissed,
    opened,
    summaryLoaded,
    slideViewed,
    completed,
    closed,
    shareStarted,
    shareCompleted
};
template <> struct AnalyticsEventTable<WrappedAnalyticsEvent> {
    static constexpr std::string_view typeName = "WrappedAnalyticsEvent";
    static constexpr std::array<std::string_view, 9> wireNames = {
        "wrapped entry shown",    "wrapped entry dismissed", "wrapped opened",
        "wrapped summary loaded", "wrapped slide viewed",    "wrapped completed",
        "wrapped closed",         "wrapped share started",   "wrapped share completed",
    };
};

enum class InstagramLinkingAnalyticsEvent {
    settingsViewed,
    connectStarted,
    connectCompleted,
    linkSheetViewed
};
template <> struct AnalyticsEventTable<InstagramLinkingAnalyticsEvent> {
    static constexpr std::string_view typeName = "InstagramLinkingAnalyticsEvent";
    static constexpr std::array<std::string_view, 4> wireNames = {
        "instagram settings viewed",
        "instagram connect started",
        "instagram connect completed",
        "instagram link sheet viewed",
    };
};

enum class HomeProgressionAnalyticsEvent {
    stepCompleted,
    guidanceCardCTATapped,
    starterVeskCreated,
    completed
};
template <> struct AnalyticsEventTable<HomeProgressionAnalyticsEvent> {
    static constexpr std::string_view typeName = "HomeProgressionAnalyticsEvent";
    // Index 1 drops words of its case: guidanceCardCTATapped is stored as "home progression cta
    // tapped". Renaming the case leaves the stored text alone, as the two are tied by position
    // only.
    static constexpr std::array<std::string_view, 4> wireNames = {
        "home progression step completed",
        "home progression cta tapped",
        "home progression starter vesk created",
        "home progression completed",
    };
};

enum class PhotoProcessingAutoAnalyticsEvent {
    scanCompleted,
    bannerShown,
    bannerProcessTapped,
    bannerReviewTapped,
    bannerDismissed,
    autoStarted,
    autoCompleted
};
template <> struct AnalyticsEventTable<PhotoProcessingAutoAnalyticsEvent> {
    static constexpr std::string_view typeName = "PhotoProcessingAutoAnalyticsEvent";
    // The prefix is "photo processing" without the "auto" of the enumeration's name. That word
    // appears only at indices 5 and 6, where it comes from autoStarted and autoCompleted.
    static constexpr std::array<std::string_view, 7> wireNames = {
        "photo processing scan completed",        "photo processing banner shown",
        "photo processing banner process tapped", "photo processing banner review tapped",
        "photo processing banner dismissed",      "photo processing auto started",
        "photo processing auto completed",
    };
};

enum class MacDropAnalyticsEvent {
    received,
    saveStarted,
    saveAccepted,
    saveRejected,
    saveFailed,
    undoCompleted,
    listChanged
};
template <> struct AnalyticsEventTable<MacDropAnalyticsEvent> {
    static constexpr std::string_view typeName = "MacDropAnalyticsEvent";
    static constexpr std::array<std::string_view, 7> wireNames = {
        "drop received",    "drop save started",   "drop save accepted", "drop save rejected",
        "drop save failed", "drop undo completed", "drop list changed",
    };
};

enum class MacAppAnalyticsEvent {
    libraryWindowOpened,
    firstRunCompleted,
    welcomeShown,
    waysToSaveClosed,
    accountDeleted,
    googleMapsImportStarted,
    notificationPermissionAnswered,
    notificationOpened,
    reviewPromptRequested,
    updateDownloaded,
    updateInstalled,
    updateFailed
};
template <> struct AnalyticsEventTable<MacAppAnalyticsEvent> {
    static constexpr std::string_view typeName = "MacAppAnalyticsEvent";
    // The prefix varies within this table: the first two names have no "mac", and the three update
    // names begin with "mac app". Index 8, "mac review prompt requested", must stay distinct from
    // "app review prompt requested" of AppReviewAnalyticsEvent.
    static constexpr std::array<std::string_view, 12> wireNames = {
        "library window opened",
        "first run completed",
        "mac welcome shown",
        "mac ways to save closed",
        "mac account deleted",
        "mac google maps import started",
        "mac notification permission answered",
        "mac notification opened",
        "mac review prompt requested",
        "mac app update downloaded",
        "mac app update installed",
        "mac app update failed",
    };
};

namespace detail {
// Whether V is a named case: in the function's signature the compiler spells a case
// "E::name" and any other value "(E)n".
template <auto V> constexpr bool isNamedCase() {
    // GCC and Clang put the template argument at the end of this text. Clang, for example, ends it
    // with "[V = vesk::AppAnalyticsEvent::launched]" for value 0 and with "[V =
    // (vesk::AppAnalyticsEvent)2]" for value 2, which has no case.
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    // Searching from the end finds the "= " just before the argument, whatever the compiler writes
    // ahead of it. The argument itself contains no such pair of characters.
    constexpr std::size_t at = signature.rfind("= ");
    // Adding 2 steps over "= " to the first character of the argument. If the marker is not found
    // the value counts as unnamed, which makes the check of a non-empty table fail instead of
    // passing unseen.
    return at != std::string_view::npos && signature[at + 2] != '(';
}
template <typename E, std::size_t... I> constexpr bool namedCases(std::index_sequence<I...>) {
    // The fold needs each index from 0 up to be a named case, so a gap in the numbering fails as
    // well as a surplus wire name. With no indices at all it is true.
    return (isNamedCase<static_cast<E>(I)>() && ...);
}
// Cases 0..n-1 exist and case n does not, n being the number of wire names.
template <AnalyticsEventName E> constexpr bool wireNamesCoverCases() {
    constexpr std::size_t n = AnalyticsEventTable<E>::wireNames.size();
    // The two halves catch the two ways to be out of step. MapAnalyticsEvent has n = 4: values 0
    // to 3 must be named and 4 must not. A fifth case without a wire name makes 4 a named case and
    // fails the second half; a fifth wire name without a case makes n = 5 and fails the first, as
    // 4 is unnamed. Casting n is well defined because an enum class has a fixed underlying type.
    return namedCases<E>(std::make_index_sequence<n>{}) && !isNamedCase<static_cast<E>(n)>();
}
} // namespace detail

// Gives the wire name by a direct index into the table, with the fit of table and cases settled at
// compile time. event must be a named case: a number cast to the enumeration from elsewhere could
// point past the array. Texts from outside should come in through fromRawValue, which yields named
// cases only.
template <AnalyticsEventName E> QString rawValue(E event) {
    static_assert(detail::wireNamesCoverCases<E>(), "every case needs exactly one wire name");
    // operator[] of std::array does not check its index, so the static_assert above is what
    // guarantees an entry for each named case. For AuthAnalyticsEvent::signedIn the index is 1 and
    // the entry "auth signed_in".
    const std::string_view name = AnalyticsEventTable<E>::wireNames[static_cast<std::size_t>(event)];
    // The length is passed along, so the conversion does not depend on a terminating zero. Latin-1
    // is enough because the wire names are plain ASCII.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// fromRawValue<E>(raw): the case whose wire name is exactly raw (case-sensitive, whole text).
namespace detail {
// The reverse of rawValue: it compares raw with the names in order and returns the first match.
// Since wire names are unique, that is the only match. The cost grows with the table, up to 35
// comparisons for ShareAnalyticsEvent, and the search covers the one area E, not the others.
template <AnalyticsEventName E> std::optional<E> analyticsEventFromRawValue(const QString& raw) {
    static_assert(wireNamesCoverCases<E>(), "every case needs exactly one wire name");
    const auto& names = AnalyticsEventTable<E>::wireNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The view lets the stored name be compared in place, without building a QString for each
        // entry. No trimming or case folding takes place, so "App launched" does not match "app
        // launched".
        if (raw == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
            return static_cast<E>(i);
        }
    }
    // An unknown text is an ordinary result and not an error: callers get an empty optional and
    // must test it before use. A wire name of another area ends here too.
    return std::nullopt;
}
} // namespace detail

// Function templates cannot be partially specialised, so each enumeration needs its own full
// specialisation that forwards to the shared search; a new enumeration has to get one as well.
// inline is required because a full specialisation is an ordinary function, and its definition
// would otherwise be repeated in each source file that includes the header. For the same reason
// these bodies are compiled on inclusion, so the static_assert checks all 30 tables even where no
// event is used.
template <> inline std::optional<AppAnalyticsEvent> fromRawValue<AppAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<AppAnalyticsEvent>(raw);
}
template <>
inline std::optional<ServerConnectionAnalyticsEvent>
fromRawValue<ServerConnectionAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ServerConnectionAnalyticsEvent>(raw);
}
template <>
inline std::optional<AppReviewAnalyticsEvent> fromRawValue<AppReviewAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<AppReviewAnalyticsEvent>(raw);
}
template <>
inline std::optional<FeedbackAnalyticsEvent> fromRawValue<FeedbackAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<FeedbackAnalyticsEvent>(raw);
}
template <> inline std::optional<AuthAnalyticsEvent> fromRawValue<AuthAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<AuthAnalyticsEvent>(raw);
}
template <>
inline std::optional<UploadAnalyticsEvent> fromRawValue<UploadAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<UploadAnalyticsEvent>(raw);
}
template <> inline std::optional<ShareAnalyticsEvent> fromRawValue<ShareAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ShareAnalyticsEvent>(raw);
}
template <> inline std::optional<VeskAnalyticsEvent> fromRawValue<VeskAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskAnalyticsEvent>(raw);
}
template <>
inline std::optional<VeskAddAnalyticsEvent> fromRawValue<VeskAddAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskAddAnalyticsEvent>(raw);
}
template <> inline std::optional<ListAnalyticsEvent> fromRawValue<ListAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ListAnalyticsEvent>(raw);
}
template <>
inline std::optional<ListInviteAnalyticsEvent> fromRawValue<ListInviteAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ListInviteAnalyticsEvent>(raw);
}
template <>
inline std::optional<ListShareAnalyticsEvent> fromRawValue<ListShareAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ListShareAnalyticsEvent>(raw);
}
template <>
inline std::optional<AutoListAnalyticsEvent> fromRawValue<AutoListAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<AutoListAnalyticsEvent>(raw);
}
template <>
inline std::optional<VeskCreateAnalyticsEvent> fromRawValue<VeskCreateAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskCreateAnalyticsEvent>(raw);
}
template <>
inline std::optional<VeskCreateFailureAnalyticsEvent>
fromRawValue<VeskCreateFailureAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskCreateFailureAnalyticsEvent>(raw);
}
template <>
inline std::optional<VeskBulkUploadAnalyticsEvent>
fromRawValue<VeskBulkUploadAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskBulkUploadAnalyticsEvent>(raw);
}
template <>
inline std::optional<SaveAsOneVeskAnalyticsEvent>
fromRawValue<SaveAsOneVeskAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<SaveAsOneVeskAnalyticsEvent>(raw);
}
template <>
inline std::optional<VeskChatAnalyticsEvent> fromRawValue<VeskChatAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<VeskChatAnalyticsEvent>(raw);
}
template <>
inline std::optional<SearchAnalyticsEvent> fromRawValue<SearchAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<SearchAnalyticsEvent>(raw);
}
template <> inline std::optional<MapAnalyticsEvent> fromRawValue<MapAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<MapAnalyticsEvent>(raw);
}
template <>
inline std::optional<ActionAnalyticsEvent> fromRawValue<ActionAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<ActionAnalyticsEvent>(raw);
}
template <>
inline std::optional<SettingsAnalyticsEvent> fromRawValue<SettingsAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<SettingsAnalyticsEvent>(raw);
}
template <> inline std::optional<PushAnalyticsEvent> fromRawValue<PushAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<PushAnalyticsEvent>(raw);
}
template <>
inline std::optional<TrackingAnalyticsEvent> fromRawValue<TrackingAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<TrackingAnalyticsEvent>(raw);
}
template <>
inline std::optional<WrappedAnalyticsEvent> fromRawValue<WrappedAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<WrappedAnalyticsEvent>(raw);
}
template <>
inline std::optional<InstagramLinkingAnalyticsEvent>
fromRawValue<InstagramLinkingAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<InstagramLinkingAnalyticsEvent>(raw);
}
template <>
inline std::optional<HomeProgressionAnalyticsEvent>
fromRawValue<HomeProgressionAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<HomeProgressionAnalyticsEvent>(raw);
}
template <>
inline std::optional<PhotoProcessingAutoAnalyticsEvent>
fromRawValue<PhotoProcessingAutoAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<PhotoProcessingAutoAnalyticsEvent>(raw);
}
template <>
inline std::optional<MacDropAnalyticsEvent> fromRawValue<MacDropAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<MacDropAnalyticsEvent>(raw);
}
template <>
inline std::optional<MacAppAnalyticsEvent> fromRawValue<MacAppAnalyticsEvent>(const QString& raw) {
    return detail::analyticsEventFromRawValue<MacAppAnalyticsEvent>(raw);
}

// Returns exactly what rawValue does, under a name that says which text is meant. The constraint
// limits it to event enumerations, so another type is refused at the call.
template <AnalyticsEventName E> QString analyticsWireName(E event) {
    return rawValue(event);
}

// An event hashes as its wire name does.
template <AnalyticsEventName E> size_t qHash(E event, size_t seed = 0) {
    // The inner call does not come back to this template: QString has no AnalyticsEventTable, so
    // the constraint rules it out and Qt's own overload is chosen through the argument's type.
    // Building the string makes hashing dearer than hashing the number would be. Equal events give
    // equal hashes for the same seed, as hashed containers require.
    return qHash(rawValue(event), seed);
}

// append fills this by position with three values of the same type, so changing the order of the
// fields would compile and put texts under the wrong heading. For the second authentication event
// they hold "AuthAnalyticsEvent", "signedIn" and "auth signed_in".
struct AnalyticsCatalogueEntry {
    QString typeName;
    QString caseName;
    QString wireName;
};
// Every case of every enumeration, in declaration order.
QList<AnalyticsCatalogueEntry> analyticsCatalogue();

} // namespace vesk
