// The program's launch records the install's first open once per backend environment, and a
// sign-in after it carries the first-open id.

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/telemetry/FirstPartyAttributionService.h"
#include "VeskMac/app/CompositionRoot.h"
#include "platform/foundation/http/HttpTransport.h"
#include "tests/support/FakeAuthServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Answers the app-open call with a first-open id and anything else as a sign-in.
class BackendTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken) override {
        requests.append(request);
        if (request.url.path().endsWith(QStringLiteral("/attribution/app-open"))) {
            co_return HttpResponse{200, {}, QByteArrayLiteral("{\"first_open_id\":\"fo-launch\"}")};
        }
        co_return HttpResponse{
            200, {}, test::FakeAuthServer::tokenReply(QStringLiteral("access"), QStringLiteral("refresh"))};
    }
    int appOpenCalls() const {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const HttpRequest& r) {
            return r.url.path().endsWith(QStringLiteral("/attribution/app-open"));
        }));
    }
    QList<HttpRequest> requests;
};

class LaunchAttributionTest : public ::testing::Test {
protected:
    void SetUp() override { setDefaultHttpTransport(transport); }
    void TearDown() override { setDefaultHttpTransport(nullptr); }

    // What the application model runs once its launch work is done.
    static void launch() {
        CompositionRoot root(nullptr);
        root.services().setupAnalytics();
    }

    test::TemporaryXdgHome home;
    std::shared_ptr<BackendTransport> transport = std::make_shared<BackendTransport>();
};

TEST_F(LaunchAttributionTest, TheFirstLaunchRecordsTheFirstOpenAndASignInCarriesIt) {
    launch();
    ASSERT_TRUE(test::spinUntil([] { return FirstPartyAttributionService::currentFirstOpenId().has_value(); },
                                std::chrono::seconds(10)));
    EXPECT_EQ(transport->appOpenCalls(), 1);
    EXPECT_EQ(FirstPartyAttributionService::currentFirstOpenId(), QStringLiteral("fo-launch"));

    // A later launch finds the environment recorded and asks nothing (the check runs before
    // the call would be made, within the launch step).
    launch();
    EXPECT_EQ(transport->appOpenCalls(), 1);

    test::runTask(AuthAPI::signInWithGoogle(QStringLiteral("google-id-token"), std::nullopt, std::nullopt));
    ASSERT_EQ(transport->requests.size(), 2);
    const QJsonObject body = QJsonDocument::fromJson(transport->requests.last().body).object();
    EXPECT_EQ(body.value(QStringLiteral("attribution_first_open_id")).toString(),
              QStringLiteral("fo-launch"));
}

} // namespace
} // namespace vesk
