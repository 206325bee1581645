/*
 * Reads the first-item milestones and renders received attribution in two outward forms.
 * AttributionPayload is the source: one method flattens its present fields into a property map,
 * the other copies them into the sign-up record, which writes itself out as JSON. The same sixteen
 * optional fields run through all these lists, so a new one has to be added to each, the emptiness
 * test included.
 */
#include "VeskAPI/features/Attribution.h"

#include "platform/foundation/Json.h"

namespace vesk {

AttributionMilestones AttributionMilestones::decode(const JsonObjectReader& r) {
    AttributionMilestones v;
    v.userCreatedProcessedVeskCount = r.required<qint64>("user_created_processed_vesk_count");
    // Both flags are taken as sent and not derived from, or checked against, the count.
    v.hasFirstVesk = r.required<bool>("has_first_vesk");
    v.hasSecondVesk = r.required<bool>("has_second_vesk");
    return v;
}

bool WebsiteSignupAttributionPayload::isEmpty() const {
    // Each test asks whether a field is present, not what it holds: isFirstLaunch set to false, or
    // a status set to an empty text, makes the record non-empty.
    return !status && !mediaSource && !campaign && !campaignId && !adset && !adsetId && !ad && !adId &&
           !channel && !isFirstLaunch && !appsFlyerId && !websiteSource && !landingPath && !pageType &&
           !ctaLocation && !ctaSurface;
}

void WebsiteSignupAttributionPayload::encode(JsonObjectWriter& w) const {
    w.field("provider", provider)
        .field("status", status)
        .field("media_source", mediaSource)
        .field("campaign", campaign)
        .field("campaign_id", campaignId)
        .field("adset", adset)
        .field("adset_id", adsetId)
        .field("ad", ad)
        .field("ad_id", adId)
        .field("channel", channel)
        .field("is_first_launch", isFirstLaunch)
        .field("appsflyer_id", appsFlyerId)
        .field("website_source", websiteSource)
        .field("landing_path", landingPath)
        .field("page_type", pageType)
        .field("cta_location", ctaLocation)
        .field("cta_surface", ctaSurface);
}

QVariantMap AttributionPayload::postHogProperties() const {
    QVariantMap out;
    // Generic because the fields are optional strings and one optional bool. Presence decides here
    // too, so a false isFirstLaunch is still inserted, as a Boolean.
    const auto put = [&out](const char* key, const auto& value) {
        if (value)
            out.insert(QString::fromLatin1(key), QVariant::fromValue(*value));
    };
    put("attribution_status", status);
    put("attribution_media_source", mediaSource);
    put("attribution_campaign", campaign);
    put("attribution_campaign_id", campaignId);
    put("attribution_adset", adset);
    put("attribution_adset_id", adsetId);
    put("attribution_ad", ad);
    put("attribution_ad_id", adId);
    put("attribution_is_first_launch", isFirstLaunch);
    put("attribution_channel", channel);
    put("attribution_appsflyer_id", appsFlyerId);
    // From here the key prefix changes: website fields go under signup_acquisition_, the ones
    // above under attribution_.
    put("signup_acquisition_website_source", websiteSource);
    put("signup_acquisition_landing_path", landingPath);
    put("signup_acquisition_page_type", pageType);
    put("signup_acquisition_cta_location", ctaLocation);
    put("signup_acquisition_cta_surface", ctaSurface);
    return out;
}

std::optional<WebsiteSignupAttributionPayload> AttributionPayload::websiteSignupAttribution() const {
    // An empty optional differs from every string, so a missing source leaves here as well, and so
    // does "Website", since the comparison is case-sensitive.
    if (websiteSource != QStringLiteral("website"))
        return std::nullopt;
    // Filled by position, so the order must follow the struct's declaration. Most neighbours share
    // one type, and swapping two of them would still compile. Note that channel comes before
    // isFirstLaunch here, the reverse of AttributionPayload.
    return WebsiteSignupAttributionPayload{QStringLiteral("appsflyer"),
                                           status,
                                           mediaSource,
                                           campaign,
                                           campaignId,
                                           adset,
                                           adsetId,
                                           ad,
                                           adId,
                                           channel,
                                           isFirstLaunch,
                                           appsFlyerId,
                                           websiteSource,
                                           landingPath,
                                           pageType,
                                           ctaLocation,
                                           ctaSurface};
}

} // namespace vesk
