/*
 * Wires the services from the bottom up. make() builds the keychain store, the session store over
 * it, the auth provider, the realtime client and the function client, then passes them to over(),
 * which adds the saver and the save coordinator. One session store and one realtime client are
 * shared throughout, so the parts work on the same session and connection. sessionDependencies()
 * later hands those same objects to the session model.
 */
#include "VeskMac/app/MacDependencies.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthSessionStoreService.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskMac/signin/MacConvexAuthProvider.h"
#include "platform/convex/ConvexClient.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Clock.h"

namespace vesk {

// A missing setting and an empty one both give the fallback name. Sessions are looked up under
// this name, so changing it leaves those already stored out of reach.
QString MacDependencies::keychainService() {
    const auto value = BundleInfo::main().string(QStringLiteral("VeskKeychainService"));
    return value && !value->isEmpty() ? *value : QStringLiteral("example.vesk.auth");
}

std::shared_ptr<MacDependencies> MacDependencies::make(const ConvexEnvironmentOption& environment,
                                                       const MacErrorReporter& reporter) {
    // Copied so that the two lambdas below own the id and do not refer to the caller's
    // environment.
    const QString environmentID = environment.id;
    auto keychain = std::make_shared<KeychainSessionStore>(
        keychainService(), QLatin1String(keychainAccountPrefix), [environmentID] { return environmentID; });
    auto sessionStore = std::make_shared<AuthSessionStoreService>(
        std::make_shared<AuthAPIClientLive>(), keychain, [environmentID] { return environmentID; });
    auto provider =
        std::make_shared<MacConvexAuthProvider>(sessionStore, std::make_shared<AuthAPIClientLive>());
    auto convexClient = std::make_shared<ConvexClient>(environment.deploymentURL.toString(), provider);
    ConvexRemmetClient remmetClient(convexClient, sessionStore);
    // Must come before over(), which copies the client into the saver; that copy then carries the
    // policy too.
    remmetClient.setR2UploadURLPolicy(uploadURLPolicy(environment));
    return over(environment, std::make_shared<AuthAPIClientLive>(), sessionStore, convexClient,
                std::move(remmetClient), reporter);
}

ConvexRemmetClient::R2UploadURLPolicy
MacDependencies::uploadURLPolicy(const ConvexEnvironmentOption& environment) {
    // Decided once, when the policy is made, by an exact match: an id of "Local" would get the
    // https rule alone. Under "local", http to a loopback host passes, but http to any other host
    // is still refused.
    if (environment.id != u"local") {
        return [](const Url& url) { return ConvexRemmetClient::isHttpsUploadURL(url); };
    }
    return [](const Url& url) {
        return ConvexRemmetClient::isHttpsUploadURL(url) ||
               (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && url.isLoopback());
    };
}

std::shared_ptr<MacDependencies> MacDependencies::over(ConvexEnvironmentOption environment,
                                                       std::shared_ptr<AuthAPIClient> authAPI,
                                                       std::shared_ptr<AuthSessionStoring> sessionStore,
                                                       std::shared_ptr<RealtimeClient> convexClient,
                                                       ConvexRemmetClient remmetClient,
                                                       const MacErrorReporter& reporter, RetrySleep sleep) {
    auto captureReporter = reporter.forCapture();
    // Copies the client, which is moved into the graph only at the end. The coordinator then
    // shares this saver, so the graph's saver and the one that the coordinator uses are the same
    // object.
    auto saver = std::make_shared<ConvexVeskSaver>(remmetClient, captureReporter, Clock::shared());
    auto coordinator = std::make_shared<SaveCoordinator>(
        saver, ImagePreparer(2048), PDFPageRenderer(30, 2048, 0.8), SaveRetryPolicy::doublingFromOneSecond(),
        captureReporter, std::move(sleep));
    // The values are matched to the struct's fields by position, so a change in the field order
    // must be repeated here.
    return std::make_shared<MacDependencies>(MacDependencies{
        std::move(environment), std::move(authAPI), std::move(sessionStore), std::move(convexClient),
        std::move(remmetClient), std::move(coordinator), std::move(saver)});
}

SessionDependencies MacDependencies::sessionDependencies(const MacErrorReporter& reporter) const {
    SessionDependencies dependencies;
    dependencies.sessionStore = sessionStore;
    dependencies.authAPI = authAPI;
    dependencies.convexClient = convexClient;
    // The stream gets its own copy of the client, so it does not depend on this object's life.
    dependencies.streamCurrentUser =
        SessionDependencies::currentUserOf(std::make_shared<ConvexRemmetClient>(remmetClient));
    // The reporter is passed in again because the graph does not keep it; saving uses the
    // forCapture() form, the session this one.
    dependencies.reportError = reporter.forSession();
    return dependencies;
}

} // namespace vesk
