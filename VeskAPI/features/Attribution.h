#pragma once
// Install attribution: the backend's first-item milestones, the device facts of the identity
// sync, the attribution a client received and its two outward forms (analytics properties
// and the website sign-up record sent to the auth server).

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

struct AttributionMilestones {
    qint64 userCreatedProcessedVeskCount = 0;
    bool hasFirstVesk = false;
    bool hasSecondVesk = false;
    static AttributionMilestones decode(const JsonObjectReader& reader);
};

struct AttributionDeviceContext {
    std::optional<QString> idfv;
    QString osVersion;
    qint64 attStatus = 0;
    friend bool operator==(const AttributionDeviceContext&, const AttributionDeviceContext&) = default;
};

struct WebsiteSignupAttributionPayload {
    QString provider;
    std::optional<QString> status;
    std::optional<QString> mediaSource;
    std::optional<QString> campaign;
    std::optional<QString> campaignId;
    std::optional<QString> adset;
    std::optional<QString> adsetId;
    std::optional<QString> ad;
    std::optional<QString> adId;
    std::optional<QString> channel;
    std::optional<bool> isFirstLaunch;
    std::optional<QString> appsFlyerId;
    std::optional<QString> websiteSource;
    std::optional<QString> landingPath;
    std::optional<QString> pageType;
    std::optional<QString> ctaLocation;
    std::optional<QString> ctaSurface;

    // Every field but the provider absent.
    bool isEmpty() const;
    // Absent fields are left out, never null.
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const WebsiteSignupAttributionPayload&,
                           const WebsiteSignupAttributionPayload&) = default;
};

struct AttributionPayload {
    std::optional<QString> status;
    std::optional<QString> mediaSource;
    std::optional<QString> campaign;
    std::optional<QString> campaignId;
    std::optional<QString> adset;
    std::optional<QString> adsetId;
    std::optional<QString> ad;
    std::optional<QString> adId;
    std::optional<bool> isFirstLaunch;
    std::optional<QString> channel;
    std::optional<QString> appsFlyerId;
    std::optional<QString> websiteSource;
    std::optional<QString> landingPath;
    std::optional<QString> pageType;
    std::optional<QString> ctaLocation;
    std::optional<QString> ctaSurface;

    // The present fields under their analytics keys (strings as given, one Boolean).
    QVariantMap postHogProperties() const;
    bool isEmpty() const { return postHogProperties().isEmpty(); }
    // Only for a sign-up that started exactly on "website".
    std::optional<WebsiteSignupAttributionPayload> websiteSignupAttribution() const;
};

} // namespace vesk
