/*
 * Declares the shared vocabulary of analytics events: key strings, enums with a fixed text for
 * each value, and the process-wide properties added to events. Code building an event takes keys
 * from AnalyticsPropertyKey and turns enum values into text with rawValue; fromRawValue goes the
 * other way and gives nullopt for unknown text. The enums are bound by position to string tables
 * in the source file, so both sides have to change together. Process-wide values are registered
 * first, read with current and merged with applying.
 */
#pragma once
// The property keys events carry, and the closed sets of property values.

#include "VeskAPI/models/RemmetSourceType.h"

#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vesk {

// The primary template has no body here. Each enum supplies an explicit specialization, declared
// below next to it so that callers see it before use. The type must be named in the call, as in
// fromRawValue<VeskCreateFlow>(raw), because a return type can't be deduced.
template <class E> std::optional<E> fromRawValue(const QString& raw);

namespace AnalyticsPropertyKey {
// As inline variables these strings are one object each across the program, although many sources
// may include them. The text is what goes out with an event, so changing it starts a new property,
// while renaming the C++ identifier has no effect on the data.
inline const QString veskID = QStringLiteral("vesk_id");
inline const QString contentKind = QStringLiteral("content_kind");
inline const QString filterID = QStringLiteral("filter_id");
inline const QString previousFilterID = QStringLiteral("previous_filter_id");
inline const QString source = QStringLiteral("source");
inline const QString sourceType = QStringLiteral("source_type");
inline const QString sourceHost = QStringLiteral("source_host");
inline const QString channel = QStringLiteral("channel");
inline const QString flow = QStringLiteral("flow");
inline const QString inputType = QStringLiteral("input_type");
inline const QString isPublicShare = QStringLiteral("is_public_share");
inline const QString queryLength = QStringLiteral("query_length");
inline const QString resultCount = QStringLiteral("result_count");
inline const QString hasResults = QStringLiteral("has_results");
inline const QString threadID = QStringLiteral("thread_id");
inline const QString messageLength = QStringLiteral("message_length");
inline const QString threadCreated = QStringLiteral("thread_created");
// The text has no underscore between "deep" and "link", so it can't be derived from the
// identifier.
inline const QString hasDeepLink = QStringLiteral("has_deeplink");
inline const QString pushType = QStringLiteral("push_type");
// The unit is shortened to "m" in the text; values are in metres.
inline const QString usedRadiusMeters = QStringLiteral("used_radius_m");
inline const QString starterID = QStringLiteral("starter_id");
inline const QString errorCode = QStringLiteral("error_code");
inline const QString failureStage = QStringLiteral("failure_stage");
inline const QString statusCode = QStringLiteral("status_code");
inline const QString requiresSignIn = QStringLiteral("requires_sign_in");
inline const QString willRetry = QStringLiteral("will_retry");
inline const QString outcome = QStringLiteral("outcome");
inline const QString surface = QStringLiteral("surface");
inline const QString entrySurface = QStringLiteral("entry_surface");
inline const QString stage = QStringLiteral("stage");
inline const QString reason = QStringLiteral("reason");
inline const QString dismissReason = QStringLiteral("dismiss_reason");
// Its identifier ends in Id where its neighbours use ID; the text follows the same "_id" pattern
// as theirs.
inline const QString refreshSessionId = QStringLiteral("refresh_session_id");
inline const QString primaryAction = QStringLiteral("primary_action");
inline const QString seedKind = QStringLiteral("seed_kind");
inline const QString savedToPhotos = QStringLiteral("saved_to_photos");
inline const QString endpoint = QStringLiteral("endpoint");
inline const QString isAuthenticated = QStringLiteral("is_authenticated");
inline const QString listID = QStringLiteral("list_id");
inline const QString listType = QStringLiteral("list_type");
inline const QString veskCount = QStringLiteral("vesk_count");
inline const QString selectedCount = QStringLiteral("selected_count");
inline const QString imageCount = QStringLiteral("image_count");
inline const QString isCombined = QStringLiteral("is_combined");
inline const QString queuedCount = QStringLiteral("queued_count");
inline const QString failedCount = QStringLiteral("failed_count");
inline const QString addSheetSessionID = QStringLiteral("add_sheet_session_id");
inline const QString addOption = QStringLiteral("add_option");
inline const QString isSuggestedAction = QStringLiteral("is_suggested_action");
inline const QString accessLevel = QStringLiteral("access_level");
inline const QString inviteIntent = QStringLiteral("invite_intent");
inline const QString isSelected = QStringLiteral("is_selected");
inline const QString alreadyJoined = QStringLiteral("already_joined");
inline const QString sentiment = QStringLiteral("sentiment");
inline const QString feedbackLength = QStringLiteral("feedback_length");
inline const QString destination = QStringLiteral("destination");
inline const QString enabled = QStringLiteral("enabled");
} // namespace AnalyticsPropertyKey

// Every key, in declaration order.
QStringList allAnalyticsPropertyKeys();

// Enumerator values double as table indexes. Add a value at the same position in both places, and
// give none an explicit number that would leave a gap.
enum class VeskCreateChannel { app, shareExtension, actionExtension, shortcut, siri, mcp };
QString rawValue(VeskCreateChannel value);
template <> std::optional<VeskCreateChannel> fromRawValue<VeskCreateChannel>(const QString& raw);
// Lets QHash and QSet take the enum as a key through argument-dependent lookup. It hashes the
// text, and since the texts in a table differ, equal values and equal texts go together. The seed
// is passed on so the container's own seeding still applies.
inline size_t qHash(VeskCreateChannel value, size_t seed = 0) {
    return qHash(rawValue(value), seed);
}

// syncUpload is index 0 and backgroundUpload index 1 in the text table.
enum class VeskCreateFlow { syncUpload, backgroundUpload };
QString rawValue(VeskCreateFlow value);
template <> std::optional<VeskCreateFlow> fromRawValue<VeskCreateFlow>(const QString& raw);
inline size_t qHash(VeskCreateFlow value, size_t seed = 0) {
    return qHash(rawValue(value), seed);
}

// The order is bound to the table of surface texts, createList at 0 to actionExtension at 7.
// Inserting a value in the middle shifts the later ones, so the table needs its new text at the
// same place.
enum class ListAnalyticsSurface {
    createList,
    addToListSheet,
    veskDetail,
    listDetail,
    allLists,
    photoSelectorBulkUpload,
    shareExtension,
    actionExtension
};
QString rawValue(ListAnalyticsSurface value);
template <> std::optional<ListAnalyticsSurface> fromRawValue<ListAnalyticsSurface>(const QString& raw);
// Follows the same scheme as the other two overloads, so a surface used as a key also has to be a
// declared enumerator.
inline size_t qHash(ListAnalyticsSurface value, size_t seed = 0) {
    return qHash(rawValue(value), seed);
}

// The channel a capture source creates through; no source maps to actionExtension.
VeskCreateChannel veskCreateChannel(RemmetSourceType sourceType);

// Text properties one process registers for all its events ("platform", "distribution_channel").
// Registration adds or replaces keys and never removes one; the store lives for the process.
namespace AnalyticsProcessProperties {
// The trailing underscore is needed because register is a reserved word in C++. Locking happens
// inside, so callers need no lock of their own.
void register_(const QMap<QString, QString>& properties);
// Returns a snapshot, so a caller that wants later registrations has to ask again.
QMap<QString, QString> current();
// Fills in a process-wide value only where the event has no entry or an empty text under
// its key; any other value of the event wins.
QVariantMap applying(const QMap<QString, QString>& processProperties, QVariantMap eventProperties);
} // namespace AnalyticsProcessProperties

} // namespace vesk
