#pragma once
// A new saved item as the client asks for it (link, shared text, one image, a set of
// images, with what came with a share and what the client observed at capture), the
// backend's answer, and the replies of the object-storage media flow.
//
// Each input record builds its own argument map: the evidence records send every key (an
// absent or blank value as JSON null), the share info leaves absent values out, and the
// input sends its case's keys plus "shareInfo" when there is any.

#include "VeskAPI/errors/PublicErrorPresentation.h"
#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskAPI/models/RemmetSourceType.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <variant>

namespace vesk {

class JsonObjectReader;

struct ClientSourceEvidenceField {
    QString kind;
    QString value;
    QString source;
    std::optional<QString> rawKey;
    std::optional<QString> extractionMethod;

    // All five keys; "kind", "value", "source" unchanged.
    QJsonObject argumentMap() const;
    auto fields() const { return std::tie(kind, value, source, rawKey, extractionMethod); }
    VESK_MEMBERWISE_EQUALITY(ClientSourceEvidenceField)
};

struct ClientSourceEvidenceAttempt {
    QString method;
    QString status;
    std::optional<double> statusCode;
    std::optional<QString> finalUrl;
    std::optional<QString> mimeType;
    std::optional<double> byteCount;
    std::optional<double> durationMs;
    std::optional<QString> errorCategory;

    // All eight keys.
    QJsonObject argumentMap() const;
    auto fields() const {
        return std::tie(method, status, statusCode, finalUrl, mimeType, byteCount, durationMs, errorCategory);
    }
    VESK_MEMBERWISE_EQUALITY(ClientSourceEvidenceAttempt)
};

struct ClientSourceEvidence {
    double schemaVersion = 1;
    std::optional<QString> captureSurface;
    std::optional<QString> sourceUrl;
    std::optional<QString> originalUrl;
    std::optional<QString> canonicalUrl;
    std::optional<QString> finalUrl;
    std::optional<QString> provider;
    std::optional<QString> sourceApp;
    // Milliseconds since 1970.
    std::optional<double> capturedAt;
    QList<ClientSourceEvidenceField> fields;
    QList<ClientSourceEvidenceAttempt> attempts;

    ClientSourceEvidence replacingCaptureSurface(const QString& surface) const;

    // All eleven keys.
    QJsonObject argumentMap() const;

    // A member is named fields, so the memberwise helpers go through tied().
    auto tied() const {
        return std::tie(schemaVersion, captureSurface, sourceUrl, originalUrl, canonicalUrl, finalUrl,
                        provider, sourceApp, capturedAt, fields, attempts);
    }
    friend bool operator==(const ClientSourceEvidence& a, const ClientSourceEvidence& b) {
        return models::fieldsEqual(a.tied(), b.tied());
    }
};

struct UploadRemmetShareInfo {
    std::optional<QString> shareText;
    std::optional<QString> shareTitle;
    std::optional<QString> sourceApp;
    std::optional<QString> originalUrl;
    std::optional<QString> canonicalUrl;
    std::optional<QString> previewTitle;
    std::optional<QString> previewDescription;
    std::optional<QString> previewImageUrl;
    std::optional<ClientSourceEvidence> clientSourceEvidence;

    // Trimmed strings, present only when not blank; the evidence when given. None when
    // nothing is left.
    std::optional<QJsonObject> argumentMap() const;
    auto fields() const {
        return std::tie(shareText, shareTitle, sourceApp, originalUrl, canonicalUrl, previewTitle,
                        previewDescription, previewImageUrl, clientSourceEvidence);
    }
    VESK_MEMBERWISE_EQUALITY(UploadRemmetShareInfo)
};

class UploadRemmetInput {
public:
    enum class Case { url, shareText, image, imageSet };

    struct Url {
        RemmetSourceType sourceType;
        QString sourceUrl;
        std::optional<UploadRemmetShareInfo> shareInfo;
        auto fields() const { return std::tie(sourceType, sourceUrl, shareInfo); }
        VESK_MEMBERWISE_EQUALITY(Url)
    };
    struct ShareText {
        RemmetSourceType sourceType;
        QString shareText;
        std::optional<UploadRemmetShareInfo> shareInfo;
        auto fields() const { return std::tie(sourceType, shareText, shareInfo); }
        VESK_MEMBERWISE_EQUALITY(ShareText)
    };
    struct Image {
        QString mediaId;
        RemmetSourceType sourceType;
        std::optional<QString> sourceUrl;
        std::optional<UploadRemmetShareInfo> shareInfo;
        auto fields() const { return std::tie(mediaId, sourceType, sourceUrl, shareInfo); }
        VESK_MEMBERWISE_EQUALITY(Image)
    };
    struct ImageSet {
        QStringList mediaIds;
        RemmetSourceType sourceType;
        std::optional<UploadRemmetShareInfo> shareInfo;
        auto fields() const { return std::tie(mediaIds, sourceType, shareInfo); }
        VESK_MEMBERWISE_EQUALITY(ImageSet)
    };

    static UploadRemmetInput url(RemmetSourceType sourceType, QString sourceUrl,
                                 std::optional<UploadRemmetShareInfo> shareInfo = std::nullopt) {
        return UploadRemmetInput(Url{sourceType, std::move(sourceUrl), std::move(shareInfo)});
    }
    static UploadRemmetInput shareText(RemmetSourceType sourceType, QString shareText,
                                       std::optional<UploadRemmetShareInfo> shareInfo = std::nullopt) {
        return UploadRemmetInput(ShareText{sourceType, std::move(shareText), std::move(shareInfo)});
    }
    static UploadRemmetInput image(QString mediaId, RemmetSourceType sourceType,
                                   std::optional<QString> sourceUrl = std::nullopt,
                                   std::optional<UploadRemmetShareInfo> shareInfo = std::nullopt) {
        return UploadRemmetInput(
            Image{std::move(mediaId), sourceType, std::move(sourceUrl), std::move(shareInfo)});
    }
    static UploadRemmetInput imageSet(QStringList mediaIds, RemmetSourceType sourceType,
                                      std::optional<UploadRemmetShareInfo> shareInfo = std::nullopt) {
        return UploadRemmetInput(ImageSet{std::move(mediaIds), sourceType, std::move(shareInfo)});
    }

    Case kind() const { return Case(m_value.index()); }
    const std::variant<Url, ShareText, Image, ImageSet>& value() const { return m_value; }
    const std::optional<UploadRemmetShareInfo>& shareInfo() const;
    RemmetSourceType sourceType() const;

    // The case's keys ("type" first), then "shareInfo" when the share info has any key.
    QJsonObject argumentMap() const;

    friend bool operator==(const UploadRemmetInput&, const UploadRemmetInput&) = default;

private:
    template <class T> explicit UploadRemmetInput(T value) : m_value(std::move(value)) {}
    std::variant<Url, ShareText, Image, ImageSet> m_value;
};

struct UploadRemmetStartedResult {
    QString remmetId;
    QString jobId;
    RemmetItem item;

    friend bool operator==(const UploadRemmetStartedResult& a, const UploadRemmetStartedResult& b) {
        return models::valueEquals(a.remmetId, b.remmetId) && models::valueEquals(a.jobId, b.jobId) &&
               a.item == b.item;
    }
};

struct UploadRemmetRejectedResult {
    QString reason;
    PublicErrorPresentationState presentation = PublicErrorPresentationState::invalidServerResponse();

    // The presentation's text: a resolved presentation's localized message, the backend's
    // English text unchanged, or "Invalid server response.".
    QString userMessage() const { return presentation.localizedMessage(); }

    friend bool operator==(const UploadRemmetRejectedResult&, const UploadRemmetRejectedResult&) = default;
};

class UploadRemmetResult {
public:
    enum class Case { started, rejected };

    static UploadRemmetResult started(UploadRemmetStartedResult result) {
        return UploadRemmetResult(std::move(result));
    }
    static UploadRemmetResult rejected(UploadRemmetRejectedResult result) {
        return UploadRemmetResult(std::move(result));
    }

    Case kind() const { return Case(m_value.index()); }
    const UploadRemmetStartedResult* startedResult() const { return std::get_if<0>(&m_value); }
    const UploadRemmetRejectedResult* rejectedResult() const { return std::get_if<1>(&m_value); }
    // The started result's item; none for a rejection.
    std::optional<RemmetItem> item() const;

    friend bool operator==(const UploadRemmetResult&, const UploadRemmetResult&) = default;

private:
    template <class T> explicit UploadRemmetResult(T value) : m_value(std::move(value)) {}
    std::variant<UploadRemmetStartedResult, UploadRemmetRejectedResult> m_value;
};

struct UploadedRemmetMedia {
    QString mediaId;
    friend bool operator==(const UploadedRemmetMedia&, const UploadedRemmetMedia&) = default;
};

// Replies (camelCase keys).

// One input's answer. Only presence and JSON type are checked here; which statuses and
// fields make a usable outcome is the upload method's business.
struct UploadRemmetMutationResult {
    QString status;
    std::optional<QString> remmetId;
    std::optional<QString> jobId;
    std::optional<RemmetItem> item;
    std::optional<QString> reason;
    std::optional<QString> userMessage;
    std::optional<PublicErrorPresentationState> presentation;

    static UploadRemmetMutationResult decode(const JsonObjectReader& r);
};

struct UploadRemmetsMutationResponse {
    QList<UploadRemmetMutationResult> results;
    static UploadRemmetsMutationResponse decode(const JsonObjectReader& r);
};

struct R2UploadIntentHeader {
    QString name;
    QString value;
    static R2UploadIntentHeader decode(const JsonObjectReader& r);
    friend bool operator==(const R2UploadIntentHeader&, const R2UploadIntentHeader&) = default;
};

struct R2UploadIntentResponse {
    QString mediaId;
    QString uploadUrl;
    QString method;
    QList<R2UploadIntentHeader> headers;
    static R2UploadIntentResponse decode(const JsonObjectReader& r);
};

// "ok" required (unlike the plain acknowledgement).
struct CompleteR2UploadResponse {
    bool ok = false;
    static CompleteR2UploadResponse decode(const JsonObjectReader& r);
};
struct DeleteUnattachedR2MediaResponse {
    bool ok = false;
    static DeleteUnattachedR2MediaResponse decode(const JsonObjectReader& r);
};

struct SaveSharedRemmetResponse {
    RemmetItem item;
    static SaveSharedRemmetResponse decode(const JsonObjectReader& r);
};

} // namespace vesk
