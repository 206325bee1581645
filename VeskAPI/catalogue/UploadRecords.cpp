/*
 * Builds the JSON arguments for creating saved items and decodes the backend's replies. On the way
 * out, UploadRemmetInput::argumentMap picks the keys for its variant case and nests the share info
 * map, which in turn nests the evidence map with its field and attempt arrays. On the way in,
 * static decode functions read typed members through a JsonObjectReader and hand nested objects to
 * their own decoders. Nothing is shared between calls: each map or record is built fresh from its
 * input.
 */
#include "VeskAPI/catalogue/UploadRecords.h"

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>

namespace vesk {

// The two optional texts keep their keys even when there is nothing to send: a rawKey of "  " goes
// out as "rawKey": null.
QJsonObject ClientSourceEvidenceField::argumentMap() const {
    return QJsonObject{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("value"), value},
        {QStringLiteral("source"), source},
        {QStringLiteral("rawKey"), trimmedOrNull(rawKey)},
        {QStringLiteral("extractionMethod"), trimmedOrNull(extractionMethod)},
    };
}

QJsonObject ClientSourceEvidenceAttempt::argumentMap() const {
    return QJsonObject{
        {QStringLiteral("method"), method},
        {QStringLiteral("status"), status},
        {QStringLiteral("statusCode"), numberOrNull(statusCode)},
        {QStringLiteral("finalUrl"), trimmedOrNull(finalUrl)},
        {QStringLiteral("mimeType"), trimmedOrNull(mimeType)},
        {QStringLiteral("byteCount"), numberOrNull(byteCount)},
        {QStringLiteral("durationMs"), numberOrNull(durationMs)},
        {QStringLiteral("errorCategory"), trimmedOrNull(errorCategory)},
    };
}

// Works on a copy, so the evidence it is called on keeps its old surface. The new text is stored
// as given and cleaned up in argumentMap, so a blank surface replaces the old one and is then sent
// as null.
ClientSourceEvidence ClientSourceEvidence::replacingCaptureSurface(const QString& surface) const {
    ClientSourceEvidence copy = *this;
    copy.captureSurface = surface;
    return copy;
}

// Child records are converted first, in list order. Empty lists go out as empty arrays, not null.
QJsonObject ClientSourceEvidence::argumentMap() const {
    QJsonArray fieldMaps;
    for (const ClientSourceEvidenceField& field : fields) {
        fieldMaps.append(field.argumentMap());
    }
    QJsonArray attemptMaps;
    for (const ClientSourceEvidenceAttempt& attempt : attempts) {
        attemptMaps.append(attempt.argumentMap());
    }
    return QJsonObject{
        {QStringLiteral("schemaVersion"), argumentNumber(schemaVersion)},
        {QStringLiteral("captureSurface"), trimmedOrNull(captureSurface)},
        {QStringLiteral("sourceUrl"), trimmedOrNull(sourceUrl)},
        {QStringLiteral("originalUrl"), trimmedOrNull(originalUrl)},
        {QStringLiteral("canonicalUrl"), trimmedOrNull(canonicalUrl)},
        {QStringLiteral("finalUrl"), trimmedOrNull(finalUrl)},
        {QStringLiteral("provider"), trimmedOrNull(provider)},
        {QStringLiteral("sourceApp"), trimmedOrNull(sourceApp)},
        {QStringLiteral("capturedAt"), numberOrNull(capturedAt)},
        {QStringLiteral("fields"), fieldMaps},
        {QStringLiteral("attempts"), attemptMaps},
    };
}

std::optional<QJsonObject> UploadRemmetShareInfo::argumentMap() const {
    QJsonObject map;
    // Blank text counts as absent here: a shareTitle of "  " adds no key, while " Soup " is sent
    // as "Soup".
    const auto put = [&map](const char* key, const std::optional<QString>& text) {
        if (const auto trimmed = trimmedNonEmpty(text)) {
            map.insert(QLatin1StringView(key), *trimmed);
        }
    };
    put("shareText", shareText);
    put("shareTitle", shareTitle);
    put("sourceApp", sourceApp);
    put("originalUrl", originalUrl);
    put("canonicalUrl", canonicalUrl);
    put("previewTitle", previewTitle);
    put("previewDescription", previewDescription);
    put("previewImageUrl", previewImageUrl);
    // An evidence map always has its eleven keys, so evidence with nothing filled in still makes
    // this map non-empty and causes "shareInfo" to be sent.
    if (clientSourceEvidence) {
        map.insert(QStringLiteral("clientSourceEvidence"), clientSourceEvidence->argumentMap());
    }
    // Returning none rather than an empty object lets UploadRemmetInput::argumentMap drop the
    // "shareInfo" key.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    return map;
}

const std::optional<UploadRemmetShareInfo>& UploadRemmetInput::shareInfo() const {
    // The lambda's explicit reference return type matters: without it the optional would be copied
    // and this function would return a dangling reference. The result is valid while this input
    // lives and its variant is not reassigned. Each payload type must have a shareInfo member for
    // this to compile.
    return std::visit(
        [](const auto& payload) -> const std::optional<UploadRemmetShareInfo>& { return payload.shareInfo; },
        m_value);
}

RemmetSourceType UploadRemmetInput::sourceType() const {
    return std::visit([](const auto& payload) { return payload.sourceType; }, m_value);
}

QJsonObject UploadRemmetInput::argumentMap() const {
    QJsonObject map;
    // kind() casts the variant index to Case, so the enumerators and the variant's types must stay
    // in the same order (url 0, shareText 1, image 2, imageSet 3). If they drift apart, std::get
    // throws std::bad_variant_access.
    switch (kind()) {
    case Case::url: {
        const Url& payload = std::get<Url>(m_value);
        map.insert(QStringLiteral("type"), QStringLiteral("url"));
        map.insert(QStringLiteral("sourceType"), rawValue(payload.sourceType));
        map.insert(QStringLiteral("sourceUrl"), payload.sourceUrl);
        break;
    }
    case Case::shareText: {
        const ShareText& payload = std::get<ShareText>(m_value);
        map.insert(QStringLiteral("type"), QStringLiteral("shareText"));
        map.insert(QStringLiteral("sourceType"), rawValue(payload.sourceType));
        // Sent as stored, unlike the "shareText" inside "shareInfo", which is trimmed and dropped
        // when blank.
        map.insert(QStringLiteral("shareText"), payload.shareText);
        break;
    }
    case Case::image: {
        const Image& payload = std::get<Image>(m_value);
        map.insert(QStringLiteral("type"), QStringLiteral("image"));
        map.insert(QStringLiteral("mediaId"), payload.mediaId);
        map.insert(QStringLiteral("sourceType"), rawValue(payload.sourceType));
        // Optional for an image, so the key stays and holds null when there is no address; the url
        // case sends its required one untouched.
        map.insert(QStringLiteral("sourceUrl"), trimmedOrNull(payload.sourceUrl));
        break;
    }
    case Case::imageSet: {
        const ImageSet& payload = std::get<ImageSet>(m_value);
        map.insert(QStringLiteral("type"), QStringLiteral("imageSet"));
        map.insert(QStringLiteral("mediaIds"), argumentStrings(payload.mediaIds));
        map.insert(QStringLiteral("sourceType"), rawValue(payload.sourceType));
        break;
    }
    }
    // Two checks are needed: the share info may be absent, or present with only blank texts and no
    // evidence, which also yields no map.
    if (const auto& info = shareInfo()) {
        if (const auto infoMap = info->argumentMap()) {
            map.insert(QStringLiteral("shareInfo"), *infoMap);
        }
    }
    return map;
}

// Returns a copy of the item, independent of this result's lifetime.
std::optional<RemmetItem> UploadRemmetResult::item() const {
    if (const auto* started = startedResult()) {
        return started->item;
    }
    return std::nullopt;
}

// Only status is required. A reply can therefore decode without remmetId, jobId or item whatever
// its status says, and callers must check those before using them.
UploadRemmetMutationResult UploadRemmetMutationResult::decode(const JsonObjectReader& r) {
    UploadRemmetMutationResult result;
    result.status = r.required<QString>("status");
    result.remmetId = r.optional<QString>("remmetId");
    result.jobId = r.optional<QString>("jobId");
    result.item = r.optional("item", &RemmetItem::decode);
    result.reason = r.optional<QString>("reason");
    result.userMessage = r.optional<QString>("userMessage");
    // Not an object is a malformed reply; an object the presentation decoder cannot read is
    // its invalid-server-response state.
    result.presentation = r.optional("presentation", [](const JsonValueReader& v) {
        if (v.type() != QJsonValue::Object) {
            v.typeMismatch(json::Converter<QJsonObject>::typeName);
        }
        return PublicErrorPresentationState::decode(v);
    });
    return result;
}

// The braces fill the struct by position, so a member added ahead of results would have to be
// supplied here too.
UploadRemmetsMutationResponse UploadRemmetsMutationResponse::decode(const JsonObjectReader& r) {
    return {r.list("results", &UploadRemmetMutationResult::decode)};
}

R2UploadIntentHeader R2UploadIntentHeader::decode(const JsonObjectReader& r) {
    R2UploadIntentHeader header;
    header.name = r.required<QString>("name");
    header.value = r.required<QString>("value");
    return header;
}

// The method and headers are taken as the backend gives them; their content is not checked here.
R2UploadIntentResponse R2UploadIntentResponse::decode(const JsonObjectReader& r) {
    R2UploadIntentResponse response;
    response.mediaId = r.required<QString>("mediaId");
    response.uploadUrl = r.required<QString>("uploadUrl");
    response.method = r.required<QString>("method");
    response.headers = r.list("headers", &R2UploadIntentHeader::decode);
    return response;
}

// Decoding succeeds for "ok": false as well, so callers have to read the flag.
CompleteR2UploadResponse CompleteR2UploadResponse::decode(const JsonObjectReader& r) {
    return {r.required<bool>("ok")};
}

DeleteUnattachedR2MediaResponse DeleteUnattachedR2MediaResponse::decode(const JsonObjectReader& r) {
    return {r.required<bool>("ok")};
}

// The item is required here, unlike in UploadRemmetMutationResult, where it may be absent.
SaveSharedRemmetResponse SaveSharedRemmetResponse::decode(const JsonObjectReader& r) {
    return {r.required("item", &RemmetItem::decode)};
}

} // namespace vesk
