/*
 * Picks the images that stand for an item or a list preview and gives each one an identity. The
 * item's media are filtered, ranked and stripped of duplicates in mediaImageReferences, and the
 * other media lookups build on that list, so its order decides what becomes primary. The item's
 * public URL comes in only through fallbackReference, when fewer than two media are left.
 */
#include "VeskAPI/features/VeskImageSource.h"

#include "platform/foundation/Text.h"

#include <QSet>

#include <algorithm>

namespace vesk::VeskImageSource {

namespace {

// Lowercasing lets "HTTPS" pass, and a missing host counts as an empty one, so both are refused.
bool isWebURL(const Url& url) {
    const QString scheme = text::lowercased(url.scheme());
    return (scheme == u"http" || scheme == u"https") && !url.host().value_or(QString()).isEmpty();
}

// Trims first, so spaces around the text don't spoil the parse. Absent, unparsable and non-web
// texts all give none.
std::optional<Url> webURL(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    auto url = Url::parse(text::trimmed(*text));
    if (!url || !isWebURL(*url))
        return std::nullopt;
    return url;
}

} // namespace

ImageReference ImageReference::thumbnailPreferred() const {
    if (!thumbnailURL)
        return *this;
    // The suffix keeps the small image apart from the full one in caches: "media:42" becomes
    // "media:42#thumbnail". The result carries no thumbnail of its own, so a second call returns
    // it unchanged.
    return ImageReference{*thumbnailURL, stableID + QStringLiteral("#thumbnail"), std::nullopt};
}

std::optional<QUrl> ImageReference::loadableURL() const {
    return VeskImageSource::loadableURL(url);
}

References References::thumbnailPreferred() const {
    References out;
    if (primary)
        out.primary = primary->thumbnailPreferred();
    if (fallback)
        out.fallback = fallback->thumbnailPreferred();
    return out;
}

std::optional<QUrl> loadableURL(const Url& url) {
    if (!isWebURL(url))
        return std::nullopt;
    const QUrl qurl = url.toQUrl();
    if (!qurl.isValid())
        return std::nullopt;
    return qurl;
}

QList<ImageReference> mediaImageReferences(const RemmetItem& item, bool includeSourceImageURL) {
    struct Ranked {
        int rank;
        qsizetype position;
        const RemmetMediaItem* media;
    };
    QList<Ranked> ranked;
    for (qsizetype i = 0; i < item.media.size(); ++i) {
        const RemmetMediaItem& m = item.media[i];
        if (!includeSourceImageURL && m.isSource)
            continue;
        // Primary media rank 0, source media 1, the rest 2. Without source images only 0 and 2
        // occur, and a medium that is both source and primary has already been skipped.
        const int rank = m.isPrimary ? 0 : (includeSourceImageURL && m.isSource ? 1 : 2);
        ranked.append({rank, i, &m});
    }
    // Stability keeps the item's order within a rank: ranks 2, 0, 2, 1 at positions 0 to 3 come
    // out as positions 1, 3, 0, 2.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    QList<ImageReference> out;
    QSet<QString> seen;
    for (const Ranked& r : ranked) {
        const auto url = Url::parse(r.media->url);
        // Runs after the sort, so of two media with the same URL the better ranked one survives,
        // with its media ID and thumbnail.
        if (!url || seen.contains(url->toString()))
            continue;
        seen.insert(url->toString());
        // An empty ID counts as absent; otherwise such media would all share the identity
        // "media:".
        const bool hasMediaId = r.media->mediaId && !r.media->mediaId->isEmpty();
        const QString stableID = hasMediaId ? QStringLiteral("media:") + *r.media->mediaId : url->toString();
        const std::optional<Url> thumbnail =
            r.media->thumbnailUrl ? Url::parse(*r.media->thumbnailUrl) : std::nullopt;
        out.append(ImageReference{*url, stableID, thumbnail});
    }
    return out;
}

QList<Url> mediaURLs(const RemmetItem& item, bool includeSourceImageURL) {
    QList<Url> out;
    for (const ImageReference& r : mediaImageReferences(item, includeSourceImageURL))
        out.append(r.url);
    return out;
}

std::optional<Url> primary(const RemmetItem& item, bool includeSourceImageURL) {
    const QList<Url> urls = mediaURLs(item, includeSourceImageURL);
    return urls.isEmpty() ? std::nullopt : std::optional(urls.first());
}

std::optional<ImageReference> fallbackReference(const RemmetItem& item) {
    if (!item.contentType || !text::lowercased(*item.contentType).startsWith(u"image/"))
        return std::nullopt;
    return ImageReference{item.publicUrl, item.publicUrl.toString(), std::nullopt};
}

std::optional<Url> fallback(const RemmetItem& item) {
    const auto r = fallbackReference(item);
    return r ? std::optional(r->url) : std::nullopt;
}

References remoteImageReferences(const RemmetItem& item, bool includeSourceImageURL) {
    const QList<ImageReference> media = mediaImageReferences(item, includeSourceImageURL);
    // With two or more media the second is the fallback and later ones go unused. With one, the
    // public URL backs it up. With none, the public URL moves up to primary and the fallback stays
    // empty; for an item that isn't an image both are then empty.
    const std::optional<ImageReference> candidate =
        media.size() >= 2 ? std::optional(media[1]) : fallbackReference(item);
    if (media.isEmpty())
        return References{candidate, std::nullopt};
    return References{media.first(), candidate};
}

URLs remoteImageURLs(const RemmetItem& item, bool includeSourceImageURL) {
    const References r = remoteImageReferences(item, includeSourceImageURL);
    return URLs{r.primary ? std::optional(r.primary->url) : std::nullopt,
                r.fallback ? std::optional(r.fallback->url) : std::nullopt};
}

std::optional<ImageReference> listPreviewReference(const std::optional<QString>& primaryImageURL,
                                                   const std::optional<QString>& primaryImageThumbnailURL,
                                                   const std::optional<QString>& mediaID) {
    const auto image = webURL(primaryImageURL);
    // A good thumbnail can't rescue a bad image URL, whereas a bad thumbnail only leaves that
    // field empty.
    if (!image)
        return std::nullopt;
    const bool hasMediaId = mediaID && !mediaID->isEmpty();
    return ImageReference{*image, hasMediaId ? QStringLiteral("media:") + *mediaID : image->toString(),
                          webURL(primaryImageThumbnailURL)};
}

} // namespace vesk::VeskImageSource
