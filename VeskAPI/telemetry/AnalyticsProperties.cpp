/*
 * Turns analytics enums into wire text and back, maps a capture source to its create channel, and
 * merges process-wide text properties into an event. Each enum has one string table: rawValue
 * indexes it by enumerator value and fromRawValue searches the same table, so a text read back
 * gives the enumerator that wrote it. The process-wide properties sit in one mutex-guarded map
 * that register_ writes and current copies out. applying touches no shared state; callers hand it
 * a copy from current together with the event's own map.
 */
#include "VeskAPI/telemetry/AnalyticsProperties.h"

#include <mutex>

namespace vesk {

namespace {
// Linear search whose hit index is cast straight to the enum, so E must count up from 0 without
// gaps, in table order. "siri" sits at index 4 of the channel table and gives
// VeskCreateChannel::siri. The comparison is exact, so "Siri" finds nothing.
template <class E, size_t N> std::optional<E> rawValueLookup(const QString (&values)[N], const QString& raw) {
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == raw) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}
} // namespace

// Kept by hand: a key added to AnalyticsPropertyKey shows up here only once it is listed too.
QStringList allAnalyticsPropertyKeys() {
    return {AnalyticsPropertyKey::veskID,
            AnalyticsPropertyKey::contentKind,
            AnalyticsPropertyKey::filterID,
            AnalyticsPropertyKey::previousFilterID,
            AnalyticsPropertyKey::source,
            AnalyticsPropertyKey::sourceType,
            AnalyticsPropertyKey::sourceHost,
            AnalyticsPropertyKey::channel,
            AnalyticsPropertyKey::flow,
            AnalyticsPropertyKey::inputType,
            AnalyticsPropertyKey::isPublicShare,
            AnalyticsPropertyKey::queryLength,
            AnalyticsPropertyKey::resultCount,
            AnalyticsPropertyKey::hasResults,
            AnalyticsPropertyKey::threadID,
            AnalyticsPropertyKey::messageLength,
            AnalyticsPropertyKey::threadCreated,
            AnalyticsPropertyKey::hasDeepLink,
            AnalyticsPropertyKey::pushType,
            AnalyticsPropertyKey::usedRadiusMeters,
            AnalyticsPropertyKey::starterID,
            AnalyticsPropertyKey::errorCode,
            AnalyticsPropertyKey::failureStage,
            AnalyticsPropertyKey::statusCode,
            AnalyticsPropertyKey::requiresSignIn,
            AnalyticsPropertyKey::willRetry,
            AnalyticsPropertyKey::outcome,
            AnalyticsPropertyKey::surface,
            AnalyticsPropertyKey::entrySurface,
            AnalyticsPropertyKey::stage,
            AnalyticsPropertyKey::reason,
            AnalyticsPropertyKey::dismissReason,
            AnalyticsPropertyKey::refreshSessionId,
            AnalyticsPropertyKey::primaryAction,
            AnalyticsPropertyKey::seedKind,
            AnalyticsPropertyKey::savedToPhotos,
            AnalyticsPropertyKey::endpoint,
            AnalyticsPropertyKey::isAuthenticated,
            AnalyticsPropertyKey::listID,
            AnalyticsPropertyKey::listType,
            AnalyticsPropertyKey::veskCount,
            AnalyticsPropertyKey::selectedCount,
            AnalyticsPropertyKey::imageCount,
            AnalyticsPropertyKey::isCombined,
            AnalyticsPropertyKey::queuedCount,
            AnalyticsPropertyKey::failedCount,
            AnalyticsPropertyKey::addSheetSessionID,
            AnalyticsPropertyKey::addOption,
            AnalyticsPropertyKey::isSuggestedAction,
            AnalyticsPropertyKey::accessLevel,
            AnalyticsPropertyKey::inviteIntent,
            AnalyticsPropertyKey::isSelected,
            AnalyticsPropertyKey::alreadyJoined,
            AnalyticsPropertyKey::sentiment,
            AnalyticsPropertyKey::feedbackLength,
            AnalyticsPropertyKey::destination,
            AnalyticsPropertyKey::enabled};
}

namespace {
// Positions must follow the VeskCreateChannel declaration, app at 0 to mcp at 5. Reordering one
// side alone changes the text sent without a compile error.
const QString veskCreateChannelValues[] = {QStringLiteral("app"),
                                           QStringLiteral("share_extension"),
                                           QStringLiteral("action_extension"),
                                           QStringLiteral("shortcut"),
                                           QStringLiteral("siri"),
                                           QStringLiteral("mcp")};
}

// The index is not range-checked, so value must be a declared enumerator.
QString rawValue(VeskCreateChannel value) {
    return veskCreateChannelValues[static_cast<int>(value)];
}

template <> std::optional<VeskCreateChannel> fromRawValue<VeskCreateChannel>(const QString& raw) {
    return rawValueLookup<VeskCreateChannel>(veskCreateChannelValues, raw);
}

namespace {
const QString veskCreateFlowValues[] = {QStringLiteral("sync_upload"), QStringLiteral("background_upload")};
}

QString rawValue(VeskCreateFlow value) {
    return veskCreateFlowValues[static_cast<int>(value)];
}

template <> std::optional<VeskCreateFlow> fromRawValue<VeskCreateFlow>(const QString& raw) {
    return rawValueLookup<VeskCreateFlow>(veskCreateFlowValues, raw);
}

namespace {
// Two texts also occur in the channel table at other positions: "share_extension" is 6 here and 1
// there. An index therefore means something only together with its own enum.
const QString listAnalyticsSurfaceValues[] = {
    QStringLiteral("create_list"),     QStringLiteral("add_to_list_sheet"),
    QStringLiteral("vesk_detail"),     QStringLiteral("list_detail"),
    QStringLiteral("all_lists"),       QStringLiteral("photo_selector_bulk_upload"),
    QStringLiteral("share_extension"), QStringLiteral("action_extension")};
}

QString rawValue(ListAnalyticsSurface value) {
    return listAnalyticsSurfaceValues[static_cast<int>(value)];
}

template <> std::optional<ListAnalyticsSurface> fromRawValue<ListAnalyticsSurface>(const QString& raw) {
    return rawValueLookup<ListAnalyticsSurface>(listAnalyticsSurfaceValues, raw);
}

// Several sources share a channel, so the mapping can't be reversed. There is no default label,
// which lets compiler switch warnings point at a source type added without a channel.
VeskCreateChannel veskCreateChannel(RemmetSourceType sourceType) {
    switch (sourceType) {
    case RemmetSourceType::shareSheetUrl:
    case RemmetSourceType::shareSheetImage:
        return VeskCreateChannel::shareExtension;
    case RemmetSourceType::shortcut:
        return VeskCreateChannel::shortcut;
    case RemmetSourceType::siri:
        return VeskCreateChannel::siri;
    case RemmetSourceType::mcpImport:
        return VeskCreateChannel::mcp;
    case RemmetSourceType::screenshotUpload:
    case RemmetSourceType::appBrowserUrl:
    case RemmetSourceType::appPhotoLibrary:
    case RemmetSourceType::appPhotoCamera:
    case RemmetSourceType::googleMapsImport:
    case RemmetSourceType::promptGenerate:
        return VeskCreateChannel::app;
    }
    // Promises the compiler that each possible value returned above; a number cast to
    // RemmetSourceType that matches no case breaks that promise.
    Q_UNREACHABLE();
    return VeskCreateChannel::app;
}

namespace AnalyticsProcessProperties {

namespace {
struct Store {
    std::mutex mutex;
    QMap<QString, QString> values;
};
// The static is initialised once, even when threads race to the first call, and it outlives static
// destruction because nothing deletes it.
Store& store() {
    static Store* s = new Store(); // lives for the process
    return *s;
}
} // namespace

// The lock spans the whole loop, so current sees a batch either complete or not at all.
// Registering "platform" as "ios" and later as "macos" leaves "macos".
void register_(const QMap<QString, QString>& properties) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        s.values.insert(it.key(), it.value());
    }
}

// The copy is made before the lock is released. Later registrations don't alter it, since QMap
// detaches from shared data on write.
QMap<QString, QString> current() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.values;
}

QVariantMap applying(const QMap<QString, QString>& processProperties, QVariantMap event) {
    for (auto it = processProperties.cbegin(); it != processProperties.cend(); ++it) {
        const auto existing = event.constFind(it.key());
        // Checks the type as well as emptiness, so false or 0 in the event stays. With "ios"
        // registered under "platform", an event holding "" gets "ios" and one holding "macos"
        // keeps it.
        if (existing == event.cend()) {
            event.insert(it.key(), it.value());
        } else if (existing->typeId() == QMetaType::QString && existing->toString().isEmpty()) {
            event.insert(it.key(), it.value());
        }
    }
    return event;
}

} // namespace AnalyticsProcessProperties

} // namespace vesk
