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
    if (m_cycleRunning) {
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
        willInstallOnQuit(item, [this, alive] {
            if (!*alive) {
                return;
            }
            try {
                installStaged();
            } catch (...) {
                if (didAbort) {
                    didAbort(std::current_exception());
                }
            }
        });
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
    if (!isValidUpdateSignature(archive, item.archiveSignature, publicKey)) {
        throw UpdaterError(UpdaterError::archiveSignatureInvalid);
    }

    // The file name is ours: nothing from the feed reaches a path.
    const QString folder = m_configuration.stagingDirectory;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        throw UpdaterError(UpdaterError::stagingFailed, QStringLiteral("folder"));
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder + QStringLiteral("/staged-update.archive");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.commit()) {
        throw UpdaterError(UpdaterError::stagingFailed, file.errorString());
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_staged = StagedUpdate{std::move(item), path};
    // A copy: co_return moves from the object it is given.
    std::optional<StagedUpdate> result = m_staged;
    co_return result;
}

void Updater::installStaged(InstallMode mode) {
    if (!m_staged) {
        throw UpdaterError(UpdaterError::installFailed, QStringLiteral("nothing staged"));
    }
    // Checked again: the staged file may have changed since it was verified. The signature is
    // plain Ed25519 over the whole archive, which libsodium checks in one call over all of its
    // bytes, so the file is mapped rather than read onto the heap, once its size is known to
    // be within the limit.
    QFile file(m_staged->archivePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UpdaterError(UpdaterError::installFailed, file.errorString());
    }
    const qint64 size = file.size();
    if (size > m_configuration.maximumArchiveBytes) {
        m_staged.reset();
        m_offered.reset();
        throw UpdaterError(UpdaterError::archiveSignatureInvalid,
                           QStringLiteral("staged, ") + tooLarge(m_configuration.maximumArchiveBytes));
    }
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && mapped == nullptr) {
        throw UpdaterError(UpdaterError::installFailed, file.errorString());
    }
    const bool valid =
        isValidUpdateSignature(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size),
                               m_staged->item.archiveSignature, m_publicKey);
    if (mapped != nullptr) {
        file.unmap(mapped);
    }
    file.close();
    if (!valid) {
        m_staged.reset();
        m_offered.reset();
        throw UpdaterError(UpdaterError::archiveSignatureInvalid, QStringLiteral("staged"));
    }
    if (!m_configuration.installer) {
        throw UpdaterError(UpdaterError::installFailed, QStringLiteral("no installer"));
    }
    m_configuration.installer(*m_staged, mode);
    QFile::remove(m_staged->archivePath);
    m_staged.reset();
    m_offered.reset();
    if (mode == InstallMode::atOnce && m_configuration.quit) {
        m_configuration.quit();
    }
}

void Updater::installOnQuit() {
    if (!m_staged) {
        return;
    }
    try {
        installStaged(InstallMode::atQuit);
    } catch (...) {
        if (didAbort) {
            didAbort(std::current_exception());
        }
    }
}

} // namespace vesk
