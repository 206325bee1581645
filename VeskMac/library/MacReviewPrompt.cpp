/*
 * Decides whether a review may be requested. A run of tests returns early without changing
 * anything; once they all pass, the request is recorded in memory and in the preferences, reported
 * with its reason, and handed to the requester.
 */
#include "VeskMac/library/MacReviewPrompt.h"

#include "VeskAPI/telemetry/AnalyticsEvents.h"

namespace vesk {

namespace {

// In the order of the Reason enumerators: the table and the enum type are all the conversions
// below are given, so a new reason needs its text at the same position.
constexpr std::array<QStringView, 3> reasonValues{u"vesk_count_milestone", u"list_created",
                                                  u"vesk_added_to_list"};

} // namespace

ReviewRequesting::~ReviewRequesting() = default;

const QString& MacReviewPrompt::requestedKey() {
    static const QString key = QStringLiteral("macos.reviewPromptRequested");
    return key;
}

qint64 MacReviewPrompt::minimumCount(Reason reason) {
    switch (reason) {
    case Reason::veskCountMilestone:
        return 20;
    case Reason::listCreated:
    case Reason::veskAddedToList:
        return 10;
    }
    Q_UNREACHABLE();
}

MacReviewPrompt::MacReviewPrompt(Preferences defaults, AnalyticsTrack track, DistributionChannel channel,
                                 std::shared_ptr<ReviewRequesting> requester)
    : m_defaults(std::move(defaults)), m_track(std::move(track)), m_channel(channel),
      m_requester(std::move(requester)) {}

void MacReviewPrompt::requestIfEligible(Reason reason, const std::optional<AuthUser>& user,
                                        QWidget* presenter) {
    if (m_channel != DistributionChannel::appStore)
        return;
    if (!user || !presenter)
        return;
    if (m_hasRequestedThisLaunch || m_defaults.boolValue(requestedKey()))
        return;
    // An unknown count is taken as 0 and never suffices. With 12 processed items a created list
    // qualifies (10), the count milestone does not (20).
    if (user->lifetimeProcessedOwnedVeskCount.value_or(0) < minimumCount(reason))
        return;
    // Recorded before the request, whether or not anything is then shown.
    m_hasRequestedThisLaunch = true;
    m_defaults.setBool(requestedKey(), true);
    if (m_track)
        m_track(analyticsWireName(MacAppAnalyticsEvent::reviewPromptRequested),
                {{QStringLiteral("reason"), rawValue(reason)}});
    // Called without a test, unlike the optional track function, so the requester must not be
    // null.
    m_requester->requestReview(presenter);
}

QString rawValue(MacReviewPrompt::Reason reason) {
    return rawFromTable(reasonValues, reason);
}

template <> std::optional<MacReviewPrompt::Reason> fromRawValue<MacReviewPrompt::Reason>(const QString& raw) {
    return enumFromTable<MacReviewPrompt::Reason>(reasonValues, raw);
}

} // namespace vesk
