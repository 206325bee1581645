#pragma once
// Loads a remote picture for a view: http and https only, at most a few MiB, redirects only
// to http or https (never from https down to http), decoded off the main thread. Pictures
// loaded once are kept in a small disk cache under $XDG_CACHE_HOME/Vesk/Images and read from
// there the next time. Addresses of any other scheme (file:, data:, custom) fail at once:
// what they name comes from outside (the backend, a drop) and must not reach local files.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesk {

enum class ImageLoadFailure {
    // Not http or https, or no host.
    unsupportedScheme,
    // Larger than the cap, by its announced length or by what arrived.
    tooLarge,
    // A redirect to another scheme, to nowhere, or one too many.
    redirectRefused,
    // An answer other than 2xx.
    httpStatus,
    // No answer: refused, reset, timed out.
    network,
    // The bytes are no picture Qt can read.
    undecodable,
};

struct ImageLoadResult {
    // Null when failure is set.
    QImage image;
    std::optional<ImageLoadFailure> failure;
    bool fromCache = false;
};

struct ImageLoaderOptions {
    qint64 maximumBytes = 10 * 1024 * 1024;
    int maximumRedirects = 5;
    std::chrono::milliseconds timeout{30000};
    // None: $XDG_CACHE_HOME/Vesk/Images.
    std::optional<QString> cacheDirectory;
    // When a write takes the cache above this, the oldest pictures go.
    qint64 maximumCacheBytes = 50 * 1024 * 1024;
};

class ImageLoader final : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const ImageLoadResult&)>;

    explicit ImageLoader(ImageLoaderOptions options = {}, QObject* parent = nullptr);
    ~ImageLoader() override;

    // Calls done exactly once, later, on this thread; never when context is gone by then (a
    // load whose context goes stops its download). With a cover size the picture is decoded no
    // larger than it takes to cover it, aspect ratio kept and never enlarged: a view that draws
    // a 2048-pixel thumbnail in a small frame holds a fraction of its 12 MiB.
    void load(const QUrl& url, QObject* context, Completion done, QSize cover = {});
    // A picture the program already holds (a drop's own bytes), decoded off the main thread as
    // load() decodes what it downloads, with the same cover size; never cached. done as load()'s.
    void decodeLocal(QByteArray bytes, QObject* context, Completion done, QSize cover = {});

    // http or https with a host.
    static bool isLoadableUrl(const QUrl& url);
    // The cache folder; empty when it cannot be made (then nothing is cached).
    const QString& cacheDirectory() const { return m_cacheDirectory; }
    // The cache file a loaded URL is kept in.
    QString cachePath(const QUrl& url) const;

private:
    struct Request;
    void start(std::shared_ptr<Request> request);
    void finished(std::shared_ptr<Request> request, QNetworkReply* reply);
    // Writes the bytes to cachePath once they decode, unless it is empty.
    void decode(std::shared_ptr<Request> request, QByteArray bytes, QString cachePath, bool fromCache);
    void complete(const std::shared_ptr<Request>& request, ImageLoadResult result);

    ImageLoaderOptions m_options;
    QString m_cacheDirectory;
    QNetworkAccessManager* m_network;
};

} // namespace vesk
