#pragma once
// The service graph for one backend environment: the session store over the keychain, the
// authenticated realtime client, the backend function client, and the save coordinator with
// its backend saver. Built once, while the application model is created, and kept for the
// life of the process in a CurrentDependencies box, which code that runs later reads.
// make() is the only place the program constructs the realtime client.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/MacErrorReporter.h"
#include "VeskMac/capture/ConvexVeskSaver.h"
#include "VeskMac/capture/SaveCoordinator.h"
#include "VeskMac/signin/SessionModel.h"

#include <memory>

namespace vesk {

class AuthAPIClient;
class AuthSessionStoring;
class RealtimeClient;

struct MacDependencies {
    ConvexEnvironmentOption environment;
    std::shared_ptr<AuthAPIClient> authAPI;
    std::shared_ptr<AuthSessionStoring> sessionStore;
    std::shared_ptr<RealtimeClient> convexClient;
    ConvexRemmetClient remmetClient;
    std::shared_ptr<SaveCoordinator> saveCoordinator;
    std::shared_ptr<ConvexVeskSaver> saver;

    // The keychain service of every stored session (a setting of the build, the same for all
    // environments); each session's account is "session." and the environment's id.
    static QString keychainService();
    // Where uploads may go: https with a host, and for the "local" development backend also
    // plain http to a loopback host (the backend stores the files itself).
    static ConvexRemmetClient::R2UploadURLPolicy uploadURLPolicy(const ConvexEnvironmentOption& environment);
    static constexpr const char* keychainAccountPrefix = "session.";

    static std::shared_ptr<MacDependencies> make(const ConvexEnvironmentOption& environment,
                                                 const MacErrorReporter& reporter = MacErrorReporter());
    // Over given parts (tests, the local development backend): the saver and the coordinator
    // are built over the client as make() builds them.
    static std::shared_ptr<MacDependencies>
    over(ConvexEnvironmentOption environment, std::shared_ptr<AuthAPIClient> authAPI,
         std::shared_ptr<AuthSessionStoring> sessionStore, std::shared_ptr<RealtimeClient> convexClient,
         ConvexRemmetClient remmetClient, const MacErrorReporter& reporter = MacErrorReporter(),
         RetrySleep sleep = {});

    // What the session model takes of this graph.
    SessionDependencies sessionDependencies(const MacErrorReporter& reporter) const;
};

class CurrentDependencies {
public:
    explicit CurrentDependencies(std::shared_ptr<MacDependencies> value) : m_value(std::move(value)) {}
    MacDependencies& value() const { return *m_value; }
    const std::shared_ptr<MacDependencies>& shared() const { return m_value; }

private:
    std::shared_ptr<MacDependencies> m_value;
};

} // namespace vesk
