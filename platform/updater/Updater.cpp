#include "platform/updater/Updater.h"

#include "platform/updater/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QVersionNumber>

#include <utility>

namespace vesk {

namespace {

constexpr qint64 maximumFeedBytes = 1024 * 1024;
constexpr std::chrono::milliseconds requestTimeout{120'000};

constexpr qint64 maximumSignatureBytes = 4096;

QString tooLarge(qint64 limit) {
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

QString stagedArchivePath(const QString& folder) {
    return folder + QStringLiteral("/staged-update.archive");
}

QUrl signatureUrl(const QUrl& feed) {
    QUrl url = feed;
    url.setPath(feed.path() + QStringLiteral(".sig"));
    return url;
}

bool isNewer(const QString& offered, const QString& running) {
    const QVersionNumber a = QVersionNumber::fromString(offered);
    const QVersionNumber b = QVersionNumber::fromString(running);
    if (a.isNull() || b.isNull()) {
        return false;
    }
    return QVersionNumber::compare(a, b) > 0;
}

QString requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty()) {
        throw UpdaterError(UpdaterError::feedUnreadable,
                           QStringLiteral("missing %1").arg(QLatin1String(key)));
    }
    return value.toString();
}

// What the worker found of a staged archive.
enum class StagedCheck { valid, invalid, tooLarge };

// Checks the staged file again: it may have changed since it was verified. The signature is
// plain Ed25519 over the whole archive (the feed's format and the signing tools' output), which
// libsodium checks in one call over all of its bytes; its streaming form (Ed25519ph) would be
// another signature. So the file is mapped rather than read onto the heap, once its size is
// known to be within the limit. Runs on the worker.
StagedCheck checkStagedFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey,
                            qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UpdaterError(UpdaterError::installFailed, file.errorString());
    }
    const qint64 size = file.size();
    if (size > limit) {
        return StagedCheck::tooLarge;
    }
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && mapped == nullptr) {
        throw UpdaterError(UpdaterError::installFailed, file.errorString());
    }
    const bool valid = isValidUpdateSignature(
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size), signature, publicKey);
    if (mapped != nullptr) {
        file.unmap(mapped);
    }
    return valid ? StagedCheck::valid : StagedCheck::invalid;
}

// Checks the downloaded archive and writes it to path, user-only. Runs on the worker: both
// take a while for an archive of a few hundred megabytes.
void verifyAndStage(const QByteArray& archive, const QByteArray& signature, const QByteArray& publicKey,
                    const QString& folder) {
    if (!isValidUpdateSignature(archive, signature, publicKey)) {
        throw UpdaterError(UpdaterError::archiveSignatureInvalid);
    }
    // The file name is ours: nothing from the feed reaches a path.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        throw UpdaterError(UpdaterError::stagingFailed, QStringLiteral("folder"));
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = stagedArchivePath(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.commit()) {
        throw UpdaterError(UpdaterError::stagingFailed, file.errorString());
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

UpdateItem parseFeed(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw UpdaterError(UpdaterError::feedUnreadable, QStringLiteral("not a JSON object"));
    }
    const QJsonObject object = document.object();
    UpdateItem item;
    item.displayVersion = requiredText(object, "version");
    item.version = requiredText(object, "build");
    item.archiveUrl = QUrl(requiredText(object, "archive"), QUrl::StrictMode);
    const auto signature = decodeUpdateSignature(requiredText(object, "signature").toLatin1());
    if (!item.archiveUrl.isValid() || !signature) {
        throw UpdaterError(UpdaterError::feedUnreadable, QStringLiteral("bad archive or signature"));
    }
    item.archiveSignature = *signature;
    return item;
}

} // namespace

bool httpsOnly(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

Updater::Updater(UpdaterConfiguration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)) {
    m_timer.setInterval(m_configuration.checkInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { backgroundCycle(); });
}

Updater::~Updater() {
    *m_alive = false;
}

HttpTransport& Updater::transport() {
    return m_configuration.transport ? *m_configuration.transport : defaultHttpTransport();
}

void Updater::start() {
    const auto key = decodeUpdatePublicKey(m_configuration.publicKey);
    if (!key) {
        throw UpdaterError(UpdaterError::invalidPublicKey);
    }
    if (!m_configuration.urlPolicy(m_configuration.feedUrl)) {
        throw UpdaterError(UpdaterError::insecureUrl, QStringLiteral("feed"));
    }
    m_publicKey = *key;
    m_started = true;
    if (m_configuration.automaticallyChecks) {
        m_timer.start();
        backgroundCycle();
    }
}

void Updater::checkForUpdates() {
    if (m_started) {
        m_userCheckPending = true;
        backgroundCycle();
    }
}

QCoro::Task<void> Updater::backgroundCycle() {
    // Not while an install reads the staged archive: a new download would replace it.
    if (m_cycleRunning || m_installing) {
        co_return;
    }
    const auto alive = m_alive;
    m_cycleRunning = true;
    std::exception_ptr failure;
    std::optional<StagedUpdate> staged;
    try {
        staged = co_await runCycle();
    } catch (const UpdaterError& error) {
        if (error.updaterCode() != UpdaterError::noUpdateFound) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    m_cycleRunning = false;
    const bool userAsked = std::exchange(m_userCheckPending, false);
    if (userAsked && didFinishUserCheck) {
        UserCheckOutcome outcome{UserCheckOutcome::Kind::upToDate, std::nullopt, failure};
        if (failure) {
            outcome.kind = UserCheckOutcome::Kind::failed;
        } else if (staged) {
            outcome.kind = UserCheckOutcome::Kind::ready;
            outcome.item = staged->item;
        }
        didFinishUserCheck(outcome);
        if (!*alive) {
            co_return;
        }
    }
    if (failure) {
        if (didAbort) {
            didAbort(failure);
        }
        co_return;
    }
    // Offered once per download: the hourly check that finds it still waiting stays quiet.
    const bool offeredBefore = staged && m_offered && m_offered->version == staged->item.version &&
                               m_offered->archiveSignature == staged->item.archiveSignature;
    if (staged && !offeredBefore && willInstallOnQuit) {
        m_offered = staged->item;
        const auto item = staged->item;
        // Not a coroutine lambda: its captures would live only as long as whoever holds it.
        willInstallOnQuit(item, [this, alive] { return installReporting(this, alive); });
    }
}

QCoro::Task<QByteArray> Updater::fetch(const QUrl& url, UpdaterError::Code failure, qint64 limit) {
    if (!m_configuration.urlPolicy(url)) {
        throw UpdaterError(UpdaterError::insecureUrl, url.host());
    }
    HttpRequest request(QByteArrayLiteral("GET"), url);
    request.timeout = requestTimeout;
    // The transport stops reading past the limit, so a host cannot make us hold more.
    request.maximumBodyBytes = limit;
    HttpResponse response;
    try {
        response = co_await transport().send(std::move(request));
    } catch (const UrlError& error) {
        if (error.urlCode() == UrlError::DataLengthExceedsMaximum) {
            throw UpdaterError(failure, tooLarge(limit));
        }
        throw UpdaterError(failure, UrlError::message(error.urlCode()));
    }
    if (!response.isSuccess()) {
        throw UpdaterError(failure, QStringLiteral("status %1").arg(response.statusCode));
    }
    // Also for a transport that does not take the limit.
    if (response.body.size() > limit) {
        throw UpdaterError(failure, tooLarge(limit));
    }
    co_return std::move(response.body);
}

QCoro::Task<std::optional<StagedUpdate>> Updater::runCycle() {
    if (!m_started) {
        throw UpdaterError(UpdaterError::invalidPublicKey);
    }
    const auto alive = m_alive;
    const QByteArray publicKey = m_publicKey;
    const QUrl feedUrl = m_configuration.feedUrl;

    const QByteArray feed = co_await fetch(feedUrl, UpdaterError::feedDownloadFailed, maximumFeedBytes);
    const QByteArray feedSignatureText =
        co_await fetch(signatureUrl(feedUrl), UpdaterError::feedSignatureInvalid, maximumSignatureBytes);
    if (!*alive) {
        throw CancellationError();
    }
    const auto feedSignature = decodeUpdateSignature(feedSignatureText);
    if (!feedSignature || !isValidUpdateSignature(feed, *feedSignature, publicKey)) {
        throw UpdaterError(UpdaterError::feedSignatureInvalid);
    }
    UpdateItem item = parseFeed(feed);
    if (!isNewer(item.version, m_configuration.runningVersion)) {
        throw UpdaterError(UpdaterError::noUpdateFound);
    }
    // Already downloaded and waiting: the hourly check does not fetch it again.
    if (m_staged && m_staged->item.version == item.version &&
        m_staged->item.displayVersion == item.displayVersion &&
        m_staged->item.archiveSignature == item.archiveSignature && QFile::exists(m_staged->archivePath)) {
        std::optional<StagedUpdate> same = m_staged;
        co_return same;
    }

    const QByteArray archive = co_await fetch(item.archiveUrl, UpdaterError::archiveDownloadFailed,
                                              m_configuration.maximumArchiveBytes);
    if (!*alive) {
        throw CancellationError();
    }
    // The transport hands the body over whole (it has no way to write it elsewhere), so the
    // archive is checked from memory, bounded by the limit above.
    const QString folder = m_configuration.stagingDirectory;
    const QByteArray signature = item.archiveSignature;
    // A named future: GCC 12 destroys a closure made inside a co_await twice.
    QFuture<void> staging = m_worker.run(
        [archive, signature, publicKey, folder] { verifyAndStage(archive, signature, publicKey, folder); });
    co_await staging;
    if (!*alive) {
        throw CancellationError();
    }
    const QString path = stagedArchivePath(folder);
    m_staged = StagedUpdate{std::move(item), path};
    // A copy: co_return moves from the object it is given.
    std::optional<StagedUpdate> result = m_staged;
    co_return result;
}

QCoro::Task<void> Updater::installStaged(InstallMode mode) {
    if (!m_staged) {
        throw UpdaterError(UpdaterError::installFailed, QStringLiteral("nothing staged"));
    }
    if (m_installing) {
        throw UpdaterError(UpdaterError::installFailed, QStringLiteral("an install is running"));
    }
    const auto alive = m_alive;
    const StagedUpdate staged = *m_staged;
    const QByteArray publicKey = m_publicKey;
    const qint64 limit = m_configuration.maximumArchiveBytes;
    const auto installer = m_configuration.installer;
    m_installing = true;
    std::exception_ptr failure;
    std::optional<StagedCheck> check;
    try {
        // Named futures: GCC 12 destroys a closure made inside a co_await twice.
        QFuture<StagedCheck> checking = m_worker.run([staged, publicKey, limit] {
            return checkStagedFile(staged.archivePath, staged.item.archiveSignature, publicKey, limit);
        });
        check = co_await checking;
        if (*alive && check == StagedCheck::valid) {
            if (!installer) {
                throw UpdaterError(UpdaterError::installFailed, QStringLiteral("no installer"));
            }
            QFuture<void> installing = m_worker.run([staged, installer, mode] { installer(staged, mode); });
            co_await installing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        throw CancellationError();
    }
    m_installing = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (check != StagedCheck::valid) {
        m_staged.reset();
        m_offered.reset();
        throw UpdaterError(UpdaterError::archiveSignatureInvalid,
                           check == StagedCheck::tooLarge
                               ? QStringLiteral("staged, ") + tooLarge(m_configuration.maximumArchiveBytes)
                               : QStringLiteral("staged"));
    }
    QFile::remove(staged.archivePath);
    m_staged.reset();
    m_offered.reset();
    if (mode == InstallMode::atOnce && m_configuration.quit) {
        m_configuration.quit();
    }
}

QCoro::Task<void> Updater::installReporting(Updater* self, std::shared_ptr<bool> alive) {
    if (!*alive) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await self->installStaged();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive && self->didAbort) {
        self->didAbort(failure);
    }
}

QCoro::Task<void> Updater::installOnQuit() {
    // An install at once that is running finishes on the worker before the updater goes.
    if (!m_staged || m_installing) {
        co_return;
    }
    const auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await installStaged(InstallMode::atQuit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive && didAbort) {
        didAbort(failure);
    }
}

} // namespace vesk
