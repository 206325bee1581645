/*
 * Turns a web address or raw bytes into a decoded picture and hands it to a callback. load()
 * answers from the disk cache when it can; otherwise start() sends a request, and finished()
 * either goes back to start() for a redirect or passes the body to decode(). That decodes on a
 * pool thread, where the cache is also written and trimmed, and complete() delivers the outcome.
 * One shared Request goes through these steps and is touched only on the loader's thread; the
 * workers get copies of what they need.
 */
#include "platform/imageloader/ImageLoader.h"

#include "platform/foundation/Files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk {

namespace {

// Cache writes and their clean-up run on worker threads; one at a time keeps the sizes
// they add up right.
QMutex& cacheMutex() {
    static QMutex mutex;
    return mutex;
}

QImage decodeImage(const QByteArray& bytes, QSize cover) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Comes from the header, before any pixels are decoded. A format that cannot tell its size
    // leaves it invalid, and the picture is then decoded whole.
    const QSize stored = reader.size();
    if (!cover.isEmpty() && stored.isValid()) {
        // The scaled size applies to the stored pixels, before a quarter turn of the picture.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            cover.transpose();
        // For a stored 4000x3000 picture shown upright as 3000x4000, a 300x100 cover becomes
        // 100x300 and gives 400x300, shown as 300x400. Without the swap it would give 300x225,
        // shown only 225 wide, too narrow for the cover.
        const QSize covering = stored.scaled(cover, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < stored.width() && covering.height() < stored.height())
            reader.setScaledSize(covering);
    }
    return reader.read();
}

// 300 and 304 are left out, so finished() reports them as httpStatus.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct ImageLoader::Request {
    QUrl url;
    // The hop being fetched. url keeps the address first asked for, which names the cache file.
    QUrl current;
    QPointer<QObject> context;
    Completion done;
    QSize cover;
    int redirects = 0;
    bool completed = false;
    // Set before an abort(), so that finished() knows why the reply ended.
    std::optional<ImageLoadFailure> failure;
};

ImageLoader::ImageLoader(ImageLoaderOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {
    // The loader works without a folder too: cachePath() then returns an empty path, so load()
    // looks for no file and decode() writes none.
    try {
        m_cacheDirectory = m_options.cacheDirectory
                               ? *m_options.cacheDirectory
                               : FileManager::defaultManager().cachesDirectory() + QStringLiteral("/Images");
        files::createDirectories(m_cacheDirectory);
    } catch (const Error&) {
        m_cacheDirectory.clear();
    }
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::isLoadableUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString ImageLoader::cachePath(const QUrl& url) const {
    if (m_cacheDirectory.isEmpty())
        return {};
    // A hash gives a file name of fixed length (64 hex digits) with no characters from the
    // address, however long that is.
    const QByteArray key =
        QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return m_cacheDirectory + QLatin1Char('/') + QString::fromLatin1(key);
}

void ImageLoader::load(const QUrl& url, QObject* context, Completion done, QSize cover) {
    auto request = std::make_shared<Request>();
    request->cover = cover;
    request->url = url;
    request->current = url;
    request->context = context;
    request->done = std::move(done);
    if (!isLoadableUrl(url)) {
        complete(request, {{}, ImageLoadFailure::unsupportedScheme, false});
        return;
    }
    const QString cached = cachePath(url);
    if (!cached.isEmpty() && QFileInfo::exists(cached)) {
        QFile file(cached);
        // A cached file above the cap is passed over and the picture downloaded again. The empty
        // path given to decode() keeps a cache hit from being rewritten.
        if (file.open(QIODevice::ReadOnly) && file.size() <= m_options.maximumBytes) {
            decode(request, file.readAll(), {}, true);
            return;
        }
    }
    start(request);
}

void ImageLoader::start(std::shared_ptr<Request> request) {
    QNetworkRequest networkRequest(request->current);
    // Each 3xx must come back unfollowed, because finished() checks its target and counts the hop.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(networkRequest);

    // Owned by the reply and gone with it. Every hop has a reply of its own, so a redirect starts
    // the time-out afresh.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [request, reply] {
        // Must come before abort(), which emits finished before it returns.
        request->failure = ImageLoadFailure::network;
        reply->abort();
    });
    deadline->start(m_options.timeout);

    const qint64 cap = m_options.maximumBytes;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [request, reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            request->failure = ImageLoadFailure::tooLarge;
            reply->abort();
        }
    });
    // Catches answers that announce no length or send more than they announced.
    connect(reply, &QNetworkReply::downloadProgress, reply, [request, reply, cap](qint64 received, qint64) {
        if (received > cap && !request->failure) {
            request->failure = ImageLoadFailure::tooLarge;
            reply->abort();
        }
    });
    // A view that goes away stops its download.
    if (request->context)
        connect(request->context, &QObject::destroyed, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, this, [this, request, reply] { finished(request, reply); });
}

void ImageLoader::finished(std::shared_ptr<Request> request, QNetworkReply* reply) {
    reply->deleteLater();
    // Checked before the status: a reply aborted for its size may already carry a 200 and part of
    // a body.
    if (request->failure) {
        complete(request, {{}, request->failure, false});
        return;
    }
    if (!request->context) {
        request->completed = true;
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        const QByteArray location = reply->rawHeader("Location");
        // A relative Location is resolved against the current hop, not the first address. A
        // missing one gives an invalid URL, which is refused below.
        const QUrl target = location.isEmpty()
                                ? QUrl()
                                : request->current.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        const bool downgrade = request->current.scheme().toLower() == QLatin1String("https") &&
                               target.scheme().toLower() != QLatin1String("https");
        // The hop is counted last, only for an acceptable target. With a maximum of 5, the fifth
        // redirect is followed and the sixth refused (6 > 5).
        if (!isLoadableUrl(target) || downgrade || ++request->redirects > m_options.maximumRedirects) {
            complete(request, {{}, ImageLoadFailure::redirectRefused, false});
            return;
        }
        request->current = target;
        start(request);
        return;
    }
    // Status 0 means that no HTTP answer came. A 404 also sets error(), but has a status and so
    // ends as httpStatus below.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        complete(request, {{}, ImageLoadFailure::network, false});
        return;
    }
    if (status < 200 || status >= 300) {
        complete(request, {{}, ImageLoadFailure::httpStatus, false});
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > m_options.maximumBytes) {
        complete(request, {{}, ImageLoadFailure::tooLarge, false});
        return;
    }
    // Filed under the first address, so the next load() of it skips the redirects as well.
    decode(request, bytes, cachePath(request->url), false);
}

void ImageLoader::decodeLocal(QByteArray bytes, QObject* context, Completion done, QSize cover) {
    auto request = std::make_shared<Request>();
    request->cover = cover;
    request->context = context;
    request->done = std::move(done);
    decode(request, std::move(bytes), {}, false);
}

void ImageLoader::decode(std::shared_ptr<Request> request, QByteArray bytes, QString path, bool fromCache) {
    const qint64 cacheCap = m_options.maximumCacheBytes;
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture(), so that a fast worker's finish is not missed. The watcher
    // belongs to the loader; the worker captures no pointer to either and may outlive both.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, request, fromCache] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        if (image.isNull())
            complete(request, {{}, ImageLoadFailure::undecodable, fromCache});
        else
            complete(request, {image, std::nullopt, fromCache});
    });
    watcher->setFuture(QtConcurrent::run([bytes = std::move(bytes), path, cacheCap, cover = request->cover] {
        QImage image = decodeImage(bytes, cover);
        if (image.isNull() || path.isEmpty())
            return image;
        // Taken only after decoding, so pictures decode side by side and just the cache work
        // waits.
        const QMutexLocker lock(&cacheMutex());
        try {
            // Stores the bytes as received, not the scaled image, so one file serves every cover
            // size.
            files::writeAtomically(path, bytes);
        } catch (const Error&) {
            return image; // not cached; the picture is still good
        }
        // Oldest first out, until the folder fits again.
        QFileInfoList entries = QDir(QFileInfo(path).absolutePath()).entryInfoList(QDir::Files);
        qint64 total = 0;
        for (const QFileInfo& entry : entries)
            total += entry.size();
        std::sort(entries.begin(), entries.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
        // With a cap of 50 MiB, old files of 30 and 15 and a new one of 10 make 55: the oldest
        // goes, 25 remain and the loop stops. The file just written is spared, even if it alone
        // exceeds the cap.
        for (const QFileInfo& entry : entries) {
            if (total <= cacheCap)
                break;
            if (entry.absoluteFilePath() == QFileInfo(path).absoluteFilePath())
                continue;
            total -= entry.size();
            QFile::remove(entry.absoluteFilePath());
        }
        return image;
    }));
}

void ImageLoader::complete(const std::shared_ptr<Request>& request, ImageLoadResult result) {
    if (request->completed)
        return;
    request->completed = true;
    // Always later, so callers never see their completion run inside load().
    QMetaObject::invokeMethod(
        this,
        [request, result = std::move(result)] {
            // Checked again here, as the context may have gone while the call was queued.
            if (request->context && request->done)
                request->done(result);
        },
        Qt::QueuedConnection);
}

} // namespace vesk
