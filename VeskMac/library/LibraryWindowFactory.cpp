/*
 * Assembles a library window from its setup. It waits for a running removal of website data, then
 * makes the token bridge, the web content that takes the bridge, and the controller that owns the
 * content.
 */
#include "VeskMac/library/LibraryWindowFactory.h"

#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/pagechannel/LibraryWebOrigin.h"
#include "VeskMac/shell/AppVersion.h"

namespace vesk {

WebAuthBridge::SessionProvider librarySessionProvider(std::shared_ptr<AuthSessionStoring> sessions) {
    // The lambda is itself a coroutine, and its captures live in the function object, not in the
    // coroutine's frame: the provider must stay alive until the task it returned has finished.
    return [sessions]() -> QCoro::Task<std::optional<AuthSession>> {
        const std::optional<QString> token = co_await sessions->accessToken(AccessTokenPolicy::allowCached);
        if (!token)
            co_return std::nullopt;
        std::optional<AuthSession> session = co_await sessions->load();
        co_return session;
    };
}

QString libraryAppVersion() {
    const QString version = AppVersion::current().shortVersion;
    return version.isEmpty() ? QStringLiteral("1") : version;
}

QCoro::Task<std::unique_ptr<LibraryWindowController>> makeLibraryWindowController(LibraryWindowSetup setup) {
    // The setup is taken by value so that it survives the wait below. Its process defaults to null
    // and must be set by the caller.
    LibraryPageProcess& process = *setup.process;
    co_await process.websiteData().waitForRemoval();
    const Url origin = libraryWebOrigin(setup.environment);
    auto bridge = std::make_shared<WebAuthBridge>(origin, librarySessionProvider(setup.sessions));
    auto content =
        std::make_unique<LibraryWebContent>(process, origin, webEnvironmentKey(setup.environment),
                                            std::move(bridge), setup.appVersion, setup.openExternally);
    auto controller = std::make_unique<LibraryWindowController>(std::move(content), std::move(setup.frames),
                                                                std::move(setup.trackOpened));
    co_return controller;
}

} // namespace vesk
