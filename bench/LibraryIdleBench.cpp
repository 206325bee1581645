// The library window's cost once it is closed. Launched as the desktop launches it (its own
// executable, a fresh XDG home) against the local development backend in this process: the
// program signed out, and the program signed in (a returning user, so the launch opens the
// library window) whose window was then closed for longer than the while after which it gives
// its page back. Figures are for the whole process tree: the program and every process below it
// (the web engine's zygote, GPU and render processes). Goal: signed in and closed within 1.5
// times the signed-out figure of the same run.
//
// Then, in this process, the time from showing a library window whose page was given back
// until its page has loaded again from the development backend (goal: under 1.5 s).
//
//   bash tools/with-test-services.sh build/bench/bin/LibraryIdleBench
//   (VESK_IDLE_SECONDS, default 10: the settling before a figure; VESK_RELEASE_SECONDS,
//    default 60: the program's while before it gives the page back)
#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/LibraryWindowFactory.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "bench/LaunchedProgram.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Url.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"
#include "tools/devbackend/lib/DevBackend.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace vesk;
using namespace vesk::bench;
using namespace std::chrono_literals;

namespace {

// The development backend, made, run and destroyed on a thread of its own: the measures below
// block this thread while the launched program talks to it.
class BackendThread {
public:
    explicit BackendThread(devbackend::DevBackendOptions options) {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onThread([this, options] {
            m_backend = std::make_unique<devbackend::DevBackend>(options);
            m_started = m_backend->start();
            m_url = m_backend->url();
        });
    }
    ~BackendThread() {
        onThread([this] { m_backend.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    BackendThread(const BackendThread&) = delete;
    BackendThread& operator=(const BackendThread&) = delete;

    bool isStarted() const { return m_started; }
    QString url() const { return m_url; }

private:
    void onThread(const std::function<void()>& job) {
        QMetaObject::invokeMethod(&m_anchor, job, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<devbackend::DevBackend> m_backend;
    bool m_started = false;
    QString m_url;
};

struct Reply {
    int status = 0;
    QByteArray location;
};

Reply fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
            const QByteArray& contentType = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    if (!test::spinUntil([&reply] { return reply->isFinished(); }, 10s))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location")};
}

QString randomToken() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The backend's sign-in page and its "Continue", as the browser does; then the code redeemed as
// the program does.
std::optional<AuthSession> signIn(const QString& base) {
    const QString verifier = randomToken();
    const QString challenge =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString state = randomToken().left(16);
    QUrl page(base + QStringLiteral("/mac/sign-in"));
    QUrlQuery pageQuery;
    pageQuery.addQueryItem(QStringLiteral("provider"), QStringLiteral("apple"));
    pageQuery.addQueryItem(QStringLiteral("code_challenge"), challenge);
    pageQuery.addQueryItem(QStringLiteral("state"), state);
    pageQuery.addQueryItem(QStringLiteral("app_build"), QStringLiteral("1"));
    page.setQuery(pageQuery);
    if (fetch("GET", page).status != 200)
        return std::nullopt;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("code_challenge"), challenge);
    const Reply continued =
        fetch("POST", QUrl(base + QStringLiteral("/mac/sign-in")), form.toString(QUrl::FullyEncoded).toUtf8(),
              "application/x-www-form-urlencoded");
    const QUrlQuery callback(QUrl(QString::fromUtf8(continued.location)));
    if (continued.status != 302 || callback.queryItemValue(QStringLiteral("state")) != state)
        return std::nullopt;
    const Url backendURL = *Url::parse(base);
    const AuthResponse response =
        test::runTask(AuthAPI::redeemMacSignIn(callback.queryItemValue(QStringLiteral("code")), verifier,
                                               AuthServerEndpoint{[backendURL] { return backendURL; }}),
                      10s);
    return response.toSession(Instant::now(), std::nullopt, std::nullopt);
}

// The program's keyring item for the local backend.
KeychainSessionStore programSessionStore() {
    return KeychainSessionStore(MacDependencies::keychainService(),
                                QLatin1String(MacDependencies::keychainAccountPrefix),
                                [] { return QStringLiteral("local"); });
}

struct Run {
    std::unique_ptr<BackendThread> backend;
    std::optional<AuthSession> session;
};
Run* run = nullptr;

std::chrono::seconds idleTime() {
    return std::chrono::seconds(secondsFromEnvironment("VESK_IDLE_SECONDS", 10));
}

void report(benchmark::State& state, const ProcessFigures& figures) {
    state.counters["tree_rss_MiB"] = figures.treeRssMiB;
    state.counters["tree_pss_MiB"] = figures.treePssMiB;
    state.counters["tree_threads"] = figures.treeThreads;
    state.counters["processes"] = figures.treeProcesses;
    state.counters["program_rss_MiB"] = figures.rssMiB;
    state.counters["program_threads"] = figures.threads;
    state.counters["renderer"] = figures.hasRenderer ? 1 : 0;
}

void BM_SignedOutIdle(benchmark::State& state) {
    for (auto _ : state) {
        LaunchedProgram launched(QStringLiteral(VESK_BENCH_PROGRAM));
        launched.setBackendUrl(run->backend->url());
        if (!launched.start() || !launched.waitForFirstWindow(60s) || !launched.idleFor(idleTime())) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        const auto figures = launched.figures();
        if (!figures) {
            state.SkipWithError("no figures in /proc");
            return;
        }
        report(state, *figures);
    }
}

void BM_SignedInLibraryClosed(benchmark::State& state) {
    for (auto _ : state) {
        LaunchedProgram launched(QStringLiteral(VESK_BENCH_PROGRAM));
        launched.setBackendUrl(run->backend->url());
        // A returning user: onboarding done, so the launch opens the library window.
        OnboardingStore(
            Preferences::atPath(launched.home() + QStringLiteral("/config/Vesk/preferences.json")))
            .markComplete(run->session->userId);
        if (!launched.start() || !launched.waitForFirstWindow(60s)) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        const auto hasRenderer = [&] {
            const auto figures = launched.figures();
            return figures && figures->hasRenderer;
        };
        if (!launched.idleUntil(hasRenderer, 60s) || !launched.idleFor(idleTime())) {
            state.SkipWithError("the library page did not start");
            return;
        }
        const auto open = launched.figures();
        const auto release = std::chrono::seconds(secondsFromEnvironment("VESK_RELEASE_SECONDS", 60));
        if (!open || !launched.closeFirstWindow() || !launched.idleFor(release + idleTime())) {
            state.SkipWithError("the window could not be closed");
            return;
        }
        const auto closed = launched.figures();
        if (!closed) {
            state.SkipWithError("no figures in /proc");
            return;
        }
        report(state, *closed);
        state.counters["open_tree_rss_MiB"] = open->treeRssMiB;
        state.counters["open_tree_pss_MiB"] = open->treePssMiB;
        state.counters["open_processes"] = open->treeProcesses;
    }
}

// A library window whose page was given back, shown again: until the page has loaded.
void BM_ReopenAfterRelease(benchmark::State& state) {
    test::TemporaryXdgHome home;
    const ConvexEnvironmentOption local{QStringLiteral("local"), QStringLiteral("Local"),
                                        *Url::parse(run->backend->url()), ConvexEnvironmentKind::development,
                                        std::nullopt};
    // The page asks the bridge for the session the program would hand it.
    auto sessions = std::make_shared<test::FakeSessionStore>();
    sessions->setSession(*run->session);
    sessions->setAccessToken(run->session->accessToken);
    auto controller = test::runTask(
        makeLibraryWindowController({local,
                                     sessions,
                                     QStringLiteral("1"),
                                     {},
                                     Preferences::atPath(home.config() + QStringLiteral("/prefs.json")),
                                     {}}),
        20s);
    if (!controller) {
        state.SkipWithError("no library window");
        return;
    }
    controller->setPageReleaseDelay(0ms);
    for (auto _ : state) {
        state.PauseTiming();
        controller->window()->close();
        test::spinUntil([&] { return !controller->content()->hasPage(); }, 10s);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        controller->show();
        bool finished = false;
        QObject::connect(controller->content()->page(), &QWebEnginePage::loadFinished,
                         [&finished](bool) { finished = true; });
        if (!test::spinUntil([&] { return finished; }, 20s)) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    controller.reset();
    test::runTask(LibraryWebContent::removeAllWebsiteData(), 20s);
}

BENCHMARK(BM_SignedOutIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SignedInLibraryClosed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReopenAfterRelease)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This process hosts a library window of its own for the last measure.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") && ::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.*.info=false\nvesk.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (const auto reason = LaunchedProgram::cannotLaunch()) {
        std::fprintf(stderr, "%s\n", qPrintable(*reason));
        return 1;
    }

    Run state;
    run = &state;
    QTemporaryDir work;
    devbackend::DevBackendOptions options;
    options.dataFolder = work.filePath(QStringLiteral("backend"));
    state.backend = std::make_unique<BackendThread>(options);
    if (!work.isValid() || !state.backend->isStarted()) {
        std::fprintf(stderr, "the backend did not start\n");
        return 1;
    }
    state.session = signIn(state.backend->url());
    if (!state.session) {
        std::fprintf(stderr, "signing in on the backend's page failed\n");
        return 1;
    }
    KeychainSessionStore store = programSessionStore();
    test::runTask(store.save(*state.session), 10s);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::runTask(store.clear(), 10s);
    return 0;
}
