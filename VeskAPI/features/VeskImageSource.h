#pragma once
// Which remote images stand for a saved item or a list preview, each with a stable identity
// for caches and views ("media:<id>", else the URL's text; "#thumbnail" for the small variant).
// References keep whatever URL the backend sent; only loadableURL() hands one to a loader, and
// only for http and https.

#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

namespace VeskImageSource {

struct ImageReference {
    Url url;
    QString stableID;
    std::optional<Url> thumbnailURL;

    // The thumbnail as a reference of its own, or this reference when there is none.
    ImageReference thumbnailPreferred() const;
    // The URL for the image loader: http and https with a host only.
    std::optional<QUrl> loadableURL() const;
    friend bool operator==(const ImageReference&, const ImageReference&) = default;
};

struct References {
    std::optional<ImageReference> primary;
    std::optional<ImageReference> fallback;
    References thumbnailPreferred() const;
    friend bool operator==(const References&, const References&) = default;
};

struct URLs {
    std::optional<Url> primary;
    std::optional<Url> fallback;
    friend bool operator==(const URLs&, const URLs&) = default;
};

// http or https with a host, as a QUrl for Qt networking; none otherwise.
std::optional<QUrl> loadableURL(const Url& url);

QList<ImageReference> mediaImageReferences(const RemmetItem& item, bool includeSourceImageURL);
QList<Url> mediaURLs(const RemmetItem& item, bool includeSourceImageURL);
std::optional<Url> primary(const RemmetItem& item, bool includeSourceImageURL);
std::optional<ImageReference> fallbackReference(const RemmetItem& item);
std::optional<Url> fallback(const RemmetItem& item);
References remoteImageReferences(const RemmetItem& item, bool includeSourceImageURL);
URLs remoteImageURLs(const RemmetItem& item, bool includeSourceImageURL);

// A list preview's image from its three texts (image URL, thumbnail URL, media id); only web
// URLs qualify.
std::optional<ImageReference> listPreviewReference(const std::optional<QString>& primaryImageURL,
                                                   const std::optional<QString>& primaryImageThumbnailURL,
                                                   const std::optional<QString>& mediaID);
// The same for a preview record with the fields primaryImageURL, primaryImageThumbnailURL and
// mediaID.
template <class Preview> std::optional<ImageReference> listPreviewReference(const Preview& preview) {
    return listPreviewReference(preview.primaryImageURL, preview.primaryImageThumbnailURL, preview.mediaID);
}

} // namespace VeskImageSource

} // namespace vesk
