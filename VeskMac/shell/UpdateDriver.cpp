#include "VeskMac/shell/UpdateDriver.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Error.h"
#include "platform/updater/VersionedInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vesk {

namespace {

QString reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.localizedDescription();
    } catch (...) {
        return UpdaterError(UpdaterError::installFailed).localizedDescription();
    }
}

} // namespace

QCoro::Task<void> UpdateInstallAction::finished() {
    co_return;
}

UpdateDriving::~UpdateDriving() = default;

QCoro::Task<void> UpdateDriving::installOnQuit() {
    co_return;
}

FeedUpdateDriver::FeedUpdateDriver(UpdaterConfiguration configuration,
                                   std::unique_ptr<UpdateUserDriving> userDriver)
    : m_configuration(std::move(configuration)), m_userDriver(std::move(userDriver)) {}

FeedUpdateDriver::~FeedUpdateDriver() {
    *m_alive = false;
}

void FeedUpdateDriver::start(ReadyHandler onReady, FailureHandler onFailure) {
    m_onReady = std::move(onReady);
    m_onFailure = std::move(onFailure);
    if (!m_configuration.installer) {
        try {
            throw UpdaterError(UpdaterError::installUnavailable, QStringLiteral("not a versioned install"));
        } catch (...) {
            m_startFailure = std::current_exception();
            throw;
        }
    }
    auto updater = std::make_unique<Updater>(m_configuration);
    updater->willInstallOnQuit = [this](const UpdateItem& item, std::function<QCoro::Task<void>()> install) {
        if (m_onReady) {
            const AppVersion version{item.displayVersion, item.version};
            m_onReady(version,
                      [this, version, install = std::move(install)] { return installNow(version, install); });
        }
        // The program offers the installation itself.
        return true;
    };
    updater->didAbort = [this](std::exception_ptr error) {
        if (m_installingNow && m_userDriver) {
            m_userDriver->showFailure(reasonOf(error));
        }
        if (m_onFailure) {
            m_onFailure(error);
        }
    };
    updater->didFinishUserCheck = [this](const UserCheckOutcome& outcome) { userCheckFinished(outcome); };
    try {
        updater->start();
    } catch (...) {
        m_startFailure = std::current_exception();
        throw;
    }
    m_startFailure = nullptr;
    m_updater = std::move(updater);
}

void FeedUpdateDriver::checkForUpdates() {
    if (m_updater) {
        if (m_userDriver) {
            m_userDriver->showChecking();
        }
        m_updater->checkForUpdates();
    } else if (m_userDriver && m_startFailure) {
        // Said rather than doing nothing: the user asked.
        m_userDriver->showFailure(reasonOf(m_startFailure));
    }
}

QCoro::Task<void> FeedUpdateDriver::installNow(AppVersion version,
                                               std::function<QCoro::Task<void>()> install) {
    const auto alive = m_alive;
    m_installingNow = true;
    if (m_userDriver) {
        m_userDriver->showInstalling(version);
    }
    // The install runs on the updater's worker; its failure reaches didAbort meanwhile.
    co_await install();
    if (*alive) {
        m_installingNow = false;
    }
}

QCoro::Task<void> FeedUpdateDriver::installOnQuit() {
    if (m_updater) {
        co_await m_updater->installOnQuit();
    }
}

void FeedUpdateDriver::userCheckFinished(const UserCheckOutcome& outcome) {
    if (!m_userDriver) {
        return;
    }
    switch (outcome.kind) {
    case UserCheckOutcome::Kind::upToDate:
        m_userDriver->showUpToDate(AppVersion{m_runningShortVersion, m_configuration.runningVersion});
        return;
    case UserCheckOutcome::Kind::ready:
        m_userDriver->showReady(AppVersion{outcome.item->displayVersion, outcome.item->version});
        return;
    case UserCheckOutcome::Kind::failed:
        m_userDriver->showFailure(reasonOf(outcome.error));
        return;
    }
}

std::unique_ptr<UpdateDriving> FeedUpdateDriver::makeForBuild(const AppVersion& running,
                                                              std::function<void()> quit) {
    const BundleInfo bundle = BundleInfo::main();
    const auto key = bundle.string(QStringLiteral("VeskUpdateFeedPublicKey"));
    if (!key || key->isEmpty()) {
        return nullptr;
    }
    UpdaterConfiguration configuration;
    configuration.publicKey = *key;
    configuration.feedUrl = QUrl(bundle.string(QStringLiteral("VeskUpdateFeedURL")).value_or(QString()));
    configuration.runningVersion = running.build;
    configuration.stagingDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                     QStringLiteral("/Vesk/Updates");
    // Only a program run from a versioned install can put a new version beside itself.
    if (auto layout = VersionedInstall::containing(QCoreApplication::applicationFilePath())) {
        configuration.installer = versionedInstaller(std::move(*layout), QCoreApplication::applicationPid());
        configuration.quit = std::move(quit);
    }
    auto driver =
        std::make_unique<FeedUpdateDriver>(std::move(configuration), std::make_unique<UpdateDialogs>());
    driver->setRunningShortVersion(running.shortVersion);
    return driver;
}

} // namespace vesk
