#pragma once
// The backend's answers while linking Instagram accounts: linked accounts, app-connect tokens
// and their state, direct-message link previews and redemptions.

#include "platform/foundation/Instant.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

struct InstagramLink {
    QString linkId;
    std::optional<QString> username;
    double linkedAt = 0; // milliseconds since 1970

    const QString& id() const { return linkId; }
    Instant linkedDate() const { return Instant::fromMilliseconds(linkedAt); }
    static InstagramLink decode(const JsonObjectReader& reader);
    friend bool operator==(const InstagramLink&, const InstagramLink&) = default;
};

struct InstagramAppConnectToken {
    QString tokenId;
    // Whoever opens it opens https only (see isSafeToOpen()).
    Url url;
    double expiresAt = 0; // milliseconds since 1970

    Instant expiresAtDate() const { return Instant::fromMilliseconds(expiresAt); }
    // The link is handed to the browser only when it is https with a host.
    bool isSafeToOpen() const;
    static InstagramAppConnectToken decode(const JsonObjectReader& reader);
    friend bool operator==(const InstagramAppConnectToken&, const InstagramAppConnectToken&) = default;
};

struct InstagramAppConnectTokenState {
    enum class Case { waiting, confirming, linked, expired };
    Case state = Case::waiting;
    std::optional<QString> username; // linked only

    QString analyticsValue() const;
    static InstagramAppConnectTokenState decode(const JsonObjectReader& reader);
    friend bool operator==(const InstagramAppConnectTokenState&,
                           const InstagramAppConnectTokenState&) = default;
};

struct InstagramDmLinkTokenPreview {
    enum class Case { valid, expired, used, notFound };
    Case status = Case::notFound;
    std::optional<QString> username; // valid only

    static InstagramDmLinkTokenPreview decode(const JsonObjectReader& reader);
    friend bool operator==(const InstagramDmLinkTokenPreview&, const InstagramDmLinkTokenPreview&) = default;
};

struct InstagramDmLinkRedeemResult {
    QString linkId;
    std::optional<QString> username;
    bool moved = false;

    static InstagramDmLinkRedeemResult decode(const JsonObjectReader& reader);
    friend bool operator==(const InstagramDmLinkRedeemResult&, const InstagramDmLinkRedeemResult&) = default;
};

struct InstagramUnlinkResponse {
    bool unlinked = false;
    static InstagramUnlinkResponse decode(const JsonObjectReader& reader);
};

} // namespace vesk
