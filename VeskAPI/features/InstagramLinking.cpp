/*
 * Turns the JSON answers of the linking flow into value structs, one decode function per answer.
 * The two answers built around a state share caseOf, which looks the text up in a table ordered
 * like the enum; the state found then decides whether a username is read at all. Decoding a
 * connect token does not run its URL check, so whoever opens the link has to call isSafeToOpen
 * first.
 */
#include "VeskAPI/features/InstagramLinking.h"

#include "VeskAPI/models/ModelJson.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Text.h"

#include <array>

namespace vesk {

namespace {

constexpr std::array<QStringView, 4> kStates{u"waiting", u"confirming", u"linked", u"expired"};
// Position pairs text with enumerator: not_found sits at index 3, as notFound does.
constexpr std::array<QStringView, 4> kPreviews{u"valid", u"expired", u"used", u"not_found"};

// E cannot be deduced, so the caller names it; N comes from the table. The lambda holds the table
// by reference, which works because both tables have static storage.
template <class E, size_t N>
E caseOf(const JsonObjectReader& r, const char* key, const std::array<QStringView, N>& table,
         const char* typeName) {
    return r.required(key,
                      json::enumeration([&table](const QString& raw) { return enumFromTable<E>(table, raw); },
                                        QLatin1StringView(typeName)));
}

} // namespace

InstagramLink InstagramLink::decode(const JsonObjectReader& r) {
    InstagramLink v;
    v.linkId = r.required<QString>("linkId");
    v.username = r.optional<QString>("username");
    v.linkedAt = r.required<double>("linkedAt");
    return v;
}

bool InstagramAppConnectToken::isSafeToOpen() const {
    // Lower-casing lets HTTPS pass; a missing host becomes empty text and fails like an empty one.
    return text::lowercased(url.scheme()) == u"https" && !url.host().value_or(QString()).isEmpty();
}

InstagramAppConnectToken InstagramAppConnectToken::decode(const JsonObjectReader& r) {
    InstagramAppConnectToken v{QString(), models::aboutBlankUrl(), 0};
    v.tokenId = r.required<QString>("tokenId");
    v.url = r.required("url", &models::readUrl);
    v.expiresAt = r.required<double>("expiresAt");
    return v;
}

QString InstagramAppConnectTokenState::analyticsValue() const {
    return rawFromTable(kStates, state);
}

InstagramAppConnectTokenState InstagramAppConnectTokenState::decode(const JsonObjectReader& r) {
    InstagramAppConnectTokenState v;
    v.state = caseOf<Case>(r, "state", kStates, "InstagramAppConnectTokenState");
    // For waiting, confirming or expired, a username in the JSON is ignored and the member stays
    // none.
    if (v.state == Case::linked)
        v.username = r.optional<QString>("username");
    return v;
}

InstagramDmLinkTokenPreview InstagramDmLinkTokenPreview::decode(const JsonObjectReader& r) {
    InstagramDmLinkTokenPreview v;
    v.status = caseOf<Case>(r, "status", kPreviews, "InstagramDmLinkTokenPreview");
    if (v.status == Case::valid)
        v.username = r.optional<QString>("username");
    return v;
}

InstagramDmLinkRedeemResult InstagramDmLinkRedeemResult::decode(const JsonObjectReader& r) {
    InstagramDmLinkRedeemResult v;
    v.linkId = r.required<QString>("linkId");
    v.username = r.optional<QString>("username");
    v.moved = r.required<bool>("moved");
    return v;
}

InstagramUnlinkResponse InstagramUnlinkResponse::decode(const JsonObjectReader& r) {
    return InstagramUnlinkResponse{r.required<bool>("unlinked")};
}

} // namespace vesk
