#include "VeskMac/shell/UpdateModel.h"

#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/async/SleepFor.h"
#include "platform/updater/UpdaterError.h"

#include <QPointer>

#include <utility>

namespace vesk {

namespace {

const QString updatesCategory = QStringLiteral("MacUpdates");
const QString direct = QStringLiteral("direct");

struct Identity {
    QString domain;
    qint64 code = 0;
};

Identity identityOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return {e.domain(), e.code()};
    } catch (...) {
        return {QStringLiteral("Unknown"), 0};
    }
}

bool isOrdinaryUpdateOutcome(const Identity& identity) {
    return identity.domain == UpdaterError::errorDomain() &&
           (identity.code == UpdaterError::noUpdateFound ||
            identity.code == UpdaterError::installationCancelled ||
            identity.code == UpdaterError::installationPutOff);
}

} // namespace

const QString& UpdateModel::pendingFromVersionKey() {
    static const QString key = QStringLiteral("macos.update.pendingFromVersion");
    return key;
}
const QString& UpdateModel::pendingFromBuildKey() {
    static const QString key = QStringLiteral("macos.update.pendingFromBuild");
    return key;
}
const QString& UpdateModel::pendingToVersionKey() {
    static const QString key = QStringLiteral("macos.update.pendingToVersion");
    return key;
}
const QString& UpdateModel::pendingToBuildKey() {
    static const QString key = QStringLiteral("macos.update.pendingToBuild");
    return key;
}

UpdateModel::UpdateModel(AppVersion runningVersion, std::unique_ptr<UpdateDriving> driver,
                         Preferences defaults,
                         std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> track, QObject* parent)
    : QObject(parent), m_runningVersion(std::move(runningVersion)), m_driver(std::move(driver)),
      m_defaults(std::move(defaults)), m_track(std::move(track)) {
    reporter.report = [](const std::exception_ptr& error, const QString& area, ReportLevel,
                         const QVariantMap&) {
        RemmetLog::error(QStringLiteral("%1 failed: %2").arg(area, localizedDescribe(error)),
                         QStringLiteral("MacErrors"));
    };
    wait = [](std::chrono::milliseconds duration, CancellationToken) -> QCoro::Task<void> {
        // The token is left out on purpose: the wait is never cut short.
        co_await sleepFor(duration);
    };
}

void UpdateModel::setStatus(UpdateStatus status) {
    if (m_status != status) {
        m_status = std::move(status);
        Q_EMIT statusChanged();
    }
}

void UpdateModel::setInstalledFrom(std::optional<AppVersion> version) {
    if (m_installedFrom != version) {
        m_installedFrom = std::move(version);
        Q_EMIT installedFromChanged();
    }
}

void UpdateModel::setInstalling(bool installing) {
    if (m_installing != installing) {
        m_installing = installing;
        Q_EMIT isInstallingChanged();
    }
}

void UpdateModel::start() {
    checkInstalledUpdate();
    if (!m_driver) {
        return;
    }
    QPointer<UpdateModel> self(this);
    try {
        m_driver->start(
            [self](const AppVersion& version, UpdateInstallAction install) {
                if (self) {
                    self->handleReady(version, std::move(install));
                }
            },
            [self](std::exception_ptr error) {
                if (self) {
                    self->handleFailure(error, QStringLiteral("update_cycle"));
                }
            });
    } catch (...) {
        handleFailure(std::current_exception(), QStringLiteral("start"));
        return;
    }
    setStatus(UpdateStatus::current());
    onStatusChange(m_status);
}

void UpdateModel::checkInstalledUpdate() {
    const auto toBuild = m_defaults.string(pendingToBuildKey());
    if (!toBuild) {
        return;
    }
    const QString fromVersion = m_defaults.string(pendingFromVersionKey()).value_or(QString());
    const QString fromBuild = m_defaults.string(pendingFromBuildKey()).value_or(QString());
    const QString toVersion = m_defaults.string(pendingToVersionKey()).value_or(QString());
    const auto removeRecord = [this] {
        for (const QString* key : {&pendingFromVersionKey(), &pendingFromBuildKey(), &pendingToVersionKey(),
                                   &pendingToBuildKey()}) {
            m_defaults.remove(*key);
        }
    };
    if (*toBuild == m_runningVersion.build) {
        setInstalledFrom(AppVersion{fromVersion, fromBuild});
        m_track(MacAppAnalyticsEvent::updateInstalled, {{QStringLiteral("from_version"), fromVersion},
                                                        {QStringLiteral("from_build"), fromBuild},
                                                        {QStringLiteral("to_version"), toVersion},
                                                        {QStringLiteral("to_build"), *toBuild},
                                                        {QStringLiteral("distribution"), direct}});
        RemmetLog::info(QStringLiteral("Installed update %1 (%2) to %3 (%4)")
                            .arg(fromVersion, fromBuild, toVersion, *toBuild),
                        updatesCategory);
        removeRecord();
    } else if (fromBuild != m_runningVersion.build) {
        removeRecord();
    }
}

void UpdateModel::handleReady(const AppVersion& version, UpdateInstallAction install) {
    m_installNow = std::move(install);
    setStatus(UpdateStatus::ready(version));
    onStatusChange(m_status);
    m_defaults.setString(pendingFromVersionKey(), m_runningVersion.shortVersion);
    m_defaults.setString(pendingFromBuildKey(), m_runningVersion.build);
    m_defaults.setString(pendingToVersionKey(), version.shortVersion);
    m_defaults.setString(pendingToBuildKey(), version.build);
    m_track(MacAppAnalyticsEvent::updateDownloaded,
            {{QStringLiteral("from_version"), m_runningVersion.shortVersion},
             {QStringLiteral("from_build"), m_runningVersion.build},
             {QStringLiteral("to_version"), version.shortVersion},
             {QStringLiteral("to_build"), version.build},
             {QStringLiteral("distribution"), direct}});
    RemmetLog::info(
        QStringLiteral("Update %1 (%2) is ready to install").arg(version.shortVersion, version.build),
        updatesCategory);
}

void UpdateModel::handleFailure(const std::exception_ptr& error, const QString& stage) {
    if (m_installing) {
        m_installFailure = error;
    }
    const Identity identity = identityOf(error);
    if (isOrdinaryUpdateOutcome(identity) || reporter.isIgnoredOrExpected(error)) {
        return;
    }
    QVariantMap properties{{QStringLiteral("error_domain"), identity.domain},
                           {QStringLiteral("error_domain_code"), identity.code},
                           {QStringLiteral("stage"), stage},
                           {QStringLiteral("from_version"), m_runningVersion.shortVersion},
                           {QStringLiteral("from_build"), m_runningVersion.build},
                           {QStringLiteral("distribution"), direct}};
    m_track(MacAppAnalyticsEvent::updateFailed, properties);
    QVariantMap context = properties;
    // Where inside the cycle it stopped (a bad signature, a failed download, ...).
    try {
        std::rethrow_exception(error);
    } catch (const UpdaterError& e) {
        context.insert(QStringLiteral("failure_stage"), e.stage());
    } catch (...) {
    }
    if (reporter.report) {
        reporter.report(error, QStringLiteral("updates"),
                        stage == QLatin1String("start") ? ReportLevel::error : ReportLevel::warning, context);
    }
}

QCoro::Task<void> UpdateModel::restartToInstall(CancellationToken token) {
    if (m_status.kind() != UpdateStatus::Kind::ready || !m_installNow) {
        co_return;
    }
    const AppVersion version = *m_status.version();
    setStatus(UpdateStatus::restarting(version));
    onStatusChange(m_status);
    QPointer<UpdateModel> self(this);
    const auto saving = isSaving;
    const auto pause = wait;
    while (true) {
        const bool busy = co_await saving();
        if (!busy) {
            break;
        }
        try {
            co_await pause(std::chrono::milliseconds(300), token);
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
    }
    if (!self || !self->m_installNow) {
        co_return;
    }
    // A copy: a ready callback during the install may replace the model's.
    const UpdateInstallAction install = self->m_installNow;
    self->m_installFailure = nullptr;
    self->setInstalling(true);
    co_await install();
    if (!self) {
        co_return;
    }
    self->setInstalling(false);
    if (const auto failure = std::exchange(self->m_installFailure, nullptr)) {
        // Back to where it was before the restart: the update waits again, unless its staged
        // copy failed its check and was thrown away (the next check downloads it again).
        const Identity identity = identityOf(failure);
        const bool discarded = identity.domain == UpdaterError::errorDomain() &&
                               identity.code == UpdaterError::archiveSignatureInvalid;
        if (discarded) {
            self->m_installNow = nullptr;
        }
        self->setStatus(discarded ? UpdateStatus::current() : UpdateStatus::ready(version));
        self->onStatusChange(self->m_status);
    }
}

QCoro::Task<void> UpdateModel::installOnQuit() {
    const auto kind = m_status.kind();
    if (!m_driver || m_installing ||
        (kind != UpdateStatus::Kind::ready && kind != UpdateStatus::Kind::restarting)) {
        co_return;
    }
    QPointer<UpdateModel> self(this);
    setInstalling(true);
    co_await m_driver->installOnQuit();
    if (self) {
        self->setInstalling(false);
    }
}

} // namespace vesk
