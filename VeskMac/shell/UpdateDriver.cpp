#include "VeskMac/shell/UpdateDriver.h"

#include "platform/foundation/BundleInfo.h"

#include <QStandardPaths>

namespace vesk {

UpdateDriving::~UpdateDriving() = default;

FeedUpdateDriver::FeedUpdateDriver(UpdaterConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

FeedUpdateDriver::~FeedUpdateDriver() = default;

void FeedUpdateDriver::start(ReadyHandler onReady, FailureHandler onFailure) {
    m_onReady = std::move(onReady);
    m_onFailure = std::move(onFailure);
    auto updater = std::make_unique<Updater>(m_configuration);
    updater->willInstallOnQuit = [this](const UpdateItem& item, std::function<void()> installNow) {
        if (m_onReady) {
            m_onReady(AppVersion{item.displayVersion, item.version}, std::move(installNow));
        }
        // The program offers the installation itself.
        return true;
    };
    updater->didAbort = [this](std::exception_ptr error) {
        if (m_onFailure) {
            m_onFailure(error);
        }
    };
    updater->start();
    m_updater = std::move(updater);
}

void FeedUpdateDriver::checkForUpdates() {
    if (m_updater) {
        m_updater->checkForUpdates();
    }
}

std::unique_ptr<UpdateDriving> FeedUpdateDriver::makeForBuild(const AppVersion& running) {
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
    return std::make_unique<FeedUpdateDriver>(std::move(configuration));
}

} // namespace vesk
