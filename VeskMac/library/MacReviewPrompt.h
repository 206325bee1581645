#pragma once
// Asks, once per installation, for a store rating at a moment of success: after a drop was
// saved, or after a list the user named was created. Only builds distributed through the store
// ask; "direct" builds never do. The request is handed to a ReviewRequesting, which alone
// decides whether anything is shown.
//
// There is no store review on this platform: the program's requester does nothing
// (NoStoreReviewRequest), and its builds are "direct" anyway. The rules are the same for a
// store build and are tested with a recording requester.
//
// Main thread only.

#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/telemetry/AnalyticsSink.h"
#include "VeskMac/shell/AppVersion.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RawValue.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

class ReviewRequesting {
public:
    virtual ~ReviewRequesting();
    // presenter: the window content to present the request in.
    virtual void requestReview(QWidget* presenter) = 0;
};

class NoStoreReviewRequest final : public ReviewRequesting {
public:
    void requestReview(QWidget*) override {}
};

class MacReviewPrompt {
public:
    enum class Reason { veskCountMilestone, listCreated, veskAddedToList };

    // "macos.reviewPromptRequested": once true, never cleared.
    static const QString& requestedKey();
    // How many of the user's own items the backend must have processed for the reason.
    static qint64 minimumCount(Reason reason);

    // track: where "mac review prompt requested" goes.
    MacReviewPrompt(Preferences defaults, AnalyticsTrack track,
                    DistributionChannel channel = distributionChannel(),
                    std::shared_ptr<ReviewRequesting> requester = std::make_shared<NoStoreReviewRequest>());

    // Requests a review when every rule holds (a store build, a user, a window to present in,
    // not asked yet in this launch nor ever before, enough processed items for the reason);
    // otherwise records nothing, so a later occasion can still ask.
    void requestIfEligible(Reason reason, const std::optional<AuthUser>& user, QWidget* presenter);

    bool hasRequestedThisLaunch() const { return m_hasRequestedThisLaunch; }

private:
    Preferences m_defaults;
    AnalyticsTrack m_track;
    DistributionChannel m_channel;
    std::shared_ptr<ReviewRequesting> m_requester;
    bool m_hasRequestedThisLaunch = false;
};

QString rawValue(MacReviewPrompt::Reason reason);
template <> std::optional<MacReviewPrompt::Reason> fromRawValue<MacReviewPrompt::Reason>(const QString& raw);

} // namespace vesk
