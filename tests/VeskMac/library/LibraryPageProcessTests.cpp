// The program's side of the library page over the real library page host: routes and bridge
// messages through the channel, the host ending with the last page and after sign-out, a host
// that dies, and the caches dropped. Pages come from 127.0.0.1; every wait is on an event with a
// hard time-out, and every test leaves no host behind.
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "tests/VeskMac/library/PageHostWatch.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <xcb/xcb.h>

using namespace vesk;
using vesk::test::FakeHttpReply;
using vesk::test::FakeHttpServer;
using namespace std::chrono_literals;

namespace {

constexpr auto pageTimeout = 20s;

// Asks for the token and for the settings, and shows what came back in its text.
const char askingPage[] = R"HTML(<!doctype html><html><head><title>asking</title></head><body>
<p id="out">waiting</p><script>
document.cookie = 'pageCookie=set; max-age=3600; path=/';
if (!localStorage.getItem('kept')) localStorage.setItem('kept', 'first');
window.webkit.messageHandlers.veskShell.postMessage({ type: 'showSettings', tab: 'account' });
window.webkit.messageHandlers.veskAuth.postMessage({ type: 'accessToken' }).then(
  function (reply) { document.getElementById('out').textContent = 'token:' + reply.accessToken + ' kept:' + localStorage.getItem('kept'); },
  function (error) { document.getElementById('out').textContent = 'error:' + error.message; });
</script></body></html>)HTML";

// A script the engine may keep for an hour, and the page's own cache (Cache Storage) beside its
// local storage: it says what it found of both, then stores into both.
const char cachingPage[] = R"HTML(<!doctype html><html><head><title>loading</title>
<script src="/cached.js"></script></head><body>cached <span id="found"></span><script>
caches.has('vesk').then(function (stored) {
  document.getElementById('found').textContent =
      'stored:' + stored + ' kept:' + (localStorage.getItem('kept') || 'none');
  localStorage.setItem('kept', 'yes');
  return caches.open('vesk').then(function (cache) { return cache.put('/probe', new Response('x')); });
}).then(function () { document.title = 'put'; });
</script></body></html>)HTML";

AuthSession storedSession() {
    AuthSession s;
    s.accessToken = QStringLiteral("SECRET-ACCESS-1");
    s.refreshToken = QStringLiteral("SECRET-REFRESH-1");
    s.expiresAt = Instant::now() + 3600;
    s.userId = QStringLiteral("user-1");
    return s;
}

bool processExists(qint64 pid) {
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool mapsWebEngine(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore.so");
}

class LibraryPageProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        process.setHostProgram(QStringLiteral(VESK_LIBRARY_PAGE_EXECUTABLE));
        ASSERT_TRUE(server.isListening());
        serve("/my", askingPage);
        serve("/my/map", "<!doctype html><body>map</body>");
    }

    void TearDown() override {
        content.reset();
        const qint64 host = process.processId();
        vesk::test::runTask(process.websiteData().removeAll(), 20s);
        EXPECT_EQ(process.processId(), 0);
        EXPECT_FALSE(processExists(host)) << "no host is left behind";
        EXPECT_TRUE(watch.failures().isEmpty()) << watch.failures().toStdString();
    }

    void serve(const char* path, const QByteArray& body,
               const QList<std::pair<QByteArray, QByteArray>>& extra = {}) {
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "text/html; charset=utf-8"}};
        headers += extra;
        server.on("GET", QString::fromUtf8(path), FakeHttpReply::with(200, body, headers));
    }

    Url origin() const { return *Url::parse(QStringLiteral("http://127.0.0.1:%1").arg(server.port())); }

    std::unique_ptr<LibraryWebContent> makeContent() {
        auto bridge =
            std::make_shared<WebAuthBridge>(origin(), [this]() -> QCoro::Task<std::optional<AuthSession>> {
                const int lookup = ++lookups;
                if (holdAnswers)
                    co_await qCoro(&releaseAnswers, &QAction::triggered);
                std::optional<AuthSession> copy = session;
                if (copy && lookup <= tokensByLookup.size())
                    copy->accessToken = tokensByLookup[lookup - 1];
                ++answered;
                co_return copy;
            });
        auto made = std::make_unique<LibraryWebContent>(process, origin(), QStringLiteral("alice"),
                                                        std::move(bridge), QStringLiteral("4.5"));
        made->onRouteChange = [this](const std::optional<LibraryRoute>& route) { routes.append(route); };
        made->shellHandler().onMessage = [this](const ShellMessage& message) {
            settingsTabs.append(message.tab());
        };
        return made;
    }

    // The page's text once it holds what is looked for.
    bool textBecomes(LibraryWebContent& page, const QString& wanted) {
        return vesk::test::spinUntil(
            [&] {
                const auto text = vesk::test::runTask(page.pageText(), 10s);
                lastText = text.value_or(QString());
                return lastText.contains(wanted);
            },
            pageTimeout);
    }

    // The last request for the path (the engine asks for the icon after a page, with its cookies).
    auto lastRequestOf(const char* path) const {
        auto found =
            std::find_if(server.requests().crbegin(), server.requests().crend(),
                         [path](const auto& request) { return request.path == QLatin1String(path); });
        return found != server.requests().crend() ? *found : server.requests().last();
    }

    qsizetype requestsOf(const char* path) const {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [path](const auto& request) { return request.path == QLatin1String(path); });
    }

    vesk::test::TemporaryXdgHome home;
    LibraryPageProcess process;
    vesk::test::PageHostWatch watch{process};
    FakeHttpServer server{60s};
    std::optional<AuthSession> session = storedSession();
    std::unique_ptr<LibraryWebContent> content;
    QList<std::optional<LibraryRoute>> routes;
    QStringList settingsTabs;
    QString lastText;
    int lookups = 0;
    // Answers held until the timer fires.
    bool holdAnswers = false;
    // Held answers go once it is triggered. (QCoro's wait on a signal with Qt's private tag, as
    // QTimer::timeout has, binds a null reference.)
    QAction releaseAnswers;
    int answered = 0;
    // The token each lookup hands out, in turn (the stored session's once they run out).
    QStringList tokensByLookup;
};

} // namespace

TEST_F(LibraryPageProcessTest, ARouteLoadsInTheHostAndItsBridgeIsAnsweredHere) {
    content = makeContent();
    EXPECT_EQ(process.processId(), 0) << "no host before the first page";
    content->open(LibraryRoute::recents());
    EXPECT_TRUE(content->hasPage());
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !routes.isEmpty(); }, pageTimeout));
    EXPECT_EQ(routes.first(), LibraryRoute::recents());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:SECRET-ACCESS-1"))) << lastText.toStdString();
    EXPECT_EQ(lookups, 1) << "the session is looked up in this process";
    EXPECT_EQ(settingsTabs, QStringList{QStringLiteral("account")});
    EXPECT_EQ(content->pageUrl(), server.url(QStringLiteral("/my")));
    EXPECT_TRUE(server.requests().first().header("User-Agent").value_or("").endsWith(" VeskMacShell/4.5"));

    // The engine runs in the host, which is this process's child.
    const qint64 host = process.processId();
    ASSERT_TRUE(processExists(host));
    EXPECT_TRUE(mapsWebEngine(host));

    // Opening what is shown loads nothing; another route loads in the same host.
    const qsizetype loads = requestsOf("/my");
    content->open(LibraryRoute::recents());
    content->open(LibraryRoute::map());
    ASSERT_TRUE(vesk::test::spinUntil([&] { return routes.last() == LibraryRoute::map(); }, pageTimeout));
    EXPECT_EQ(requestsOf("/my"), loads);
    EXPECT_EQ(process.processId(), host);
}

// The host lives while a page does: given back, the host ends (its profile writes cookies and
// storage out); the next open starts another that finds them.
TEST_F(LibraryPageProcessTest, TheLastPageGivenBackEndsTheHostAndTheNextOpenFindsTheSession) {
    content = makeContent();
    auto second = makeContent();
    content->open(LibraryRoute::recents());
    second->open(LibraryRoute::map());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("kept:first")));
    const qint64 host = process.processId();

    second->releasePage();
    EXPECT_FALSE(second->hasPage());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:"))) << "one host serves every page";
    EXPECT_EQ(process.processId(), host);

    content->releasePage();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !processExists(host); }, pageTimeout)) << "the host ends";
    EXPECT_EQ(process.processId(), 0);
    EXPECT_EQ(content->shownUrl(), QUrl());

    content->open(LibraryRoute::recents());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("kept:first")));
    EXPECT_NE(process.processId(), host);
    const auto cookie = lastRequestOf("/my").header("Cookie");
    EXPECT_TRUE(cookie && cookie->contains("pageCookie=set")) << "the cookie outlived its host";
}

// A host that dies, or cannot start, leaves the window saying so; its Reload starts another on
// what the page showed, and a host that cannot start again is said again, once.
TEST_F(LibraryPageProcessTest, AHostThatDiesIsSaidAndReloadStartsAnotherOnWhatThePageShowed) {
    content = makeContent();
    QSignalSpy lost(content.get(), &LibraryWebContent::pageLost);
    content->open(LibraryRoute::map());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));
    const qint64 host = process.processId();
    watch.expectAbnormalEnd();
    ASSERT_EQ(::kill(pid_t(host), SIGKILL), 0);

    ASSERT_TRUE(vesk::test::spinUntil([&] { return !lost.isEmpty(); }, pageTimeout));
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(content->hasPage());
    EXPECT_EQ(process.processId(), 0);
    EXPECT_EQ(content->frame()->container(), nullptr);
    EXPECT_EQ(content->frame()->stopped(), LibraryPageFrame::Stop::ended)
        << "the window says the page stopped";
    auto* reload = content->frame()->findChild<QPushButton*>(QStringLiteral("library.page.reload"));
    ASSERT_NE(reload, nullptr);

    // The host's program is gone meanwhile: the reload is said to fail, once.
    process.setHostProgram(home.data() + QStringLiteral("/no-such-host"));
    watch.expectAbnormalEnd();
    reload->click();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return lost.size() == 2; }, pageTimeout));
    EXPECT_EQ(content->frame()->stopped(), LibraryPageFrame::Stop::couldNotStart);
    EXPECT_FALSE(content->hasPage());
    EXPECT_FALSE(process.isRunning()) << "not tried again by itself";

    process.setHostProgram(QStringLiteral(VESK_LIBRARY_PAGE_EXECUTABLE));
    content->reload();
    EXPECT_TRUE(content->hasPage());
    EXPECT_EQ(content->frame()->stopped(), LibraryPageFrame::Stop::none);
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("map"))) << "the route the page showed";
    EXPECT_EQ(content->pageUrl(), server.url(QStringLiteral("/my/map")));
    EXPECT_NE(process.processId(), host);
    EXPECT_EQ(lost.size(), 2);
}

// A host that does not come up leaves no descriptor of its channel behind, however often it is
// tried: one whose program is missing, one whose start fails at once, and one that ends at once.
TEST_F(LibraryPageProcessTest, AHostThatDoesNotComeUpLeavesNoChannelOpen) {
    const QString endsAtOnce = home.root() + QStringLiteral("/ends-at-once");
    {
        QFile script(endsAtOnce);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
    }
    QFile::setPermissions(endsAtOnce, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Once what ended has been deleted.
    const auto openDescriptors = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    struct Case {
        QString program;
        LibraryPageFrame::Stop said;
    };
    const Case cases[] = {
        {home.root() + QStringLiteral("/no-such-host"), LibraryPageFrame::Stop::couldNotStart},
        {endsAtOnce, LibraryPageFrame::Stop::ended}};
    for (const Case& c : cases) {
        process.setHostProgram(c.program);
        content = makeContent();
        QSignalSpy lost(content.get(), &LibraryWebContent::pageLost);
        watch.expectAbnormalEnd();
        content->open(LibraryRoute::recents());
        ASSERT_TRUE(vesk::test::spinUntil([&] { return lost.size() == 1; }, pageTimeout))
            << c.program.toStdString();
        const qsizetype before = openDescriptors();
        for (int attempt = 2; attempt <= 4; ++attempt) {
            watch.expectAbnormalEnd();
            content->reload();
            ASSERT_TRUE(vesk::test::spinUntil([&] { return lost.size() == attempt; }, pageTimeout));
        }
        EXPECT_EQ(openDescriptors(), before) << c.program.toStdString();
        EXPECT_EQ(content->frame()->stopped(), c.said) << c.program.toStdString();
        EXPECT_FALSE(process.isRunning());
        content.reset();
    }

    // A start that fails at once for want of descriptors (for the channel, for the host's
    // pipes): tried with ever more to spare, until the host starts.
    // The limit under which exactly that many descriptors are free (new ones take the lowest).
    const auto limitSparing = [](int spare) {
        QSet<int> open;
        for (const QString& entry :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            open.insert(entry.toInt());
        int limit = 0;
        for (int free = 0; free < spare || open.contains(limit); ++limit) {
            if (!open.contains(limit))
                ++free;
        }
        return rlim_t(limit);
    };
    process.setHostProgram(endsAtOnce);
    content = makeContent();
    QSignalSpy lost(content.get(), &LibraryWebContent::pageLost);
    int failedAtOnce = 0;
    for (int spare = 0; spare < 16; ++spare) {
        const qsizetype before = openDescriptors();
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = limitSparing(spare);
        watch.expectAbnormalEnd();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        if (spare == 0)
            content->open(LibraryRoute::recents());
        else
            content->reload();
        const bool started = process.isRunning();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        ASSERT_TRUE(vesk::test::spinUntil([&] { return lost.size() == spare + 1; }, pageTimeout)) << spare;
        EXPECT_EQ(openDescriptors(), before) << spare << " to spare";
        if (started)
            break;
        ++failedAtOnce;
    }
    EXPECT_GT(failedAtOnce, 1) << "the channel was made before a start failed";
    EXPECT_EQ(content->frame()->stopped(), LibraryPageFrame::Stop::ended) << "the host started in the end";
}

// A host told to end that does not (stopped here) is killed at its deadline: the next page does
// not wait on it for long.
TEST_F(LibraryPageProcessTest, AHostThatDoesNotEndWhenToldIsKilledAndTheNextPageOpens) {
    process.setEndingDeadline(300ms);
    content = makeContent();
    content->open(LibraryRoute::map());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));
    const qint64 host = process.processId();
    ASSERT_EQ(::kill(pid_t(host), SIGSTOP), 0);
    watch.expectAbnormalEnd();
    content->releasePage();
    content->open(LibraryRoute::recents());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:")));
    EXPECT_FALSE(processExists(host));
    EXPECT_NE(process.processId(), host);
    // This one ends as asked, in its own time.
    process.setEndingDeadline(LibraryPageProcess::defaultEndingDeadline);
}

// A log-out sends SIGTERM to every process of the session, the host with its program, and Ctrl+C
// SIGINT to every process of the terminal: the host leaves its end to the program, which asks it
// to quit as it quits itself, and then it ends as asked (status 0, its profile written out).
TEST_F(LibraryPageProcessTest, AHostSentTheSignalsThatEndAProgramEndsWhenItsProgramAsks) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        content = makeContent();
        content->open(LibraryRoute::map());
        ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));
        const qint64 host = process.processId();
        QSignalSpy exits(&process, &LibraryPageProcess::hostExited);
        ASSERT_EQ(::kill(pid_t(host), signal), 0);
        // A round trip through the host: it has run since, and so has had the signal.
        ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));
        EXPECT_EQ(process.processId(), host);
        EXPECT_TRUE(exits.isEmpty());
        vesk::test::runTask(process.end(), 20s);
        ASSERT_EQ(exits.size(), 1);
        EXPECT_EQ(exits[0][0].toInt(), 0) << "status";
        EXPECT_TRUE(exits[0][1].toBool()) << "not killed";
        EXPECT_TRUE(exits[0][2].toBool()) << "asked";
        content.reset();
    }
}

namespace {

// The state letter /proc gives a process ('T' stopped, 'Z' ended and not yet reaped); 0 once gone.
char stateOf(qint64 pid) {
    const auto process = vesk::test::processEntryOf(pid);
    return process ? process->state : 0;
}

qint64 parentOf(qint64 pid) {
    const auto process = vesk::test::processEntryOf(pid);
    return process ? process->parent : 0;
}

// While it lives, what is orphaned below this process comes to it (a killed program's host, then
// the host's own children); as it goes, it ends and reaps those of `watched` still there.
class OrphansComeHere {
public:
    OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphansComeHere() {
        const auto cameHere = [this] {
            return std::any_of(watched.begin(), watched.end(),
                               [](qint64 pid) { return parentOf(pid) == ::getpid(); });
        };
        const auto allEnded = [this] {
            return std::all_of(watched.begin(), watched.end(), [this](qint64 pid) { return ended(pid); });
        };
        // A generation at a time: one ended here hands its children to this process.
        for (int generation = 0; generation < 8 && !allEnded(); ++generation) {
            for (const qint64 pid : std::as_const(watched)) {
                if (parentOf(pid) == ::getpid()) {
                    ::kill(pid_t(pid), SIGKILL);
                    ::waitpid(pid_t(pid), nullptr, 0);
                }
            }
            vesk::test::spinUntil([&] { return allEnded() || cameHere(); }, 5s);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // Ended (gone, or waiting to be reaped, which is done here).
    bool ended(qint64 pid) const {
        if (parentOf(pid) == ::getpid() && stateOf(pid) == 'Z')
            ::waitpid(pid_t(pid), nullptr, WNOHANG);
        const char state = stateOf(pid);
        return state == 0 || state == 'Z';
    }
    QList<qint64> watched;
};

} // namespace

// A host never outlives the program, not even stopped, when it would keep a SIGTERM pending for
// good: the program killed (here a copy of this test), the host goes, and the web engine's
// processes below it with it.
TEST_F(LibraryPageProcessTest, AStoppedHostEndsWithAKilledProgram) {
    constexpr char programMarker[] = "VESK_TEST_PAGE_HOST_PROGRAM";
    if (qEnvironmentVariableIsSet(programMarker)) {
        // The program: a page open in its host, whose id it says; then it waits to be killed.
        content = makeContent();
        content->open(LibraryRoute::map());
        ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));
        std::printf("page host %lld\n", static_cast<long long>(process.processId()));
        std::fflush(stdout);
        vesk::test::spinUntil([] { return false; }, 120s);
        FAIL() << "not killed";
    }
    OrphansComeHere orphans;
    // The program's own home and the host's profile go with this folder.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess program;
    vesk::test::startFreshProcess(program, programMarker, environment);
    QByteArray said;
    qint64 host = 0;
    const bool started = vesk::test::spinUntil(
        [&] {
            said += program.readAll();
            const qsizetype at = said.indexOf("page host ");
            const qsizetype end = at >= 0 ? said.indexOf('\n', at) : -1;
            if (end > at)
                host = said.mid(at + 10, end - at - 10).toLongLong();
            return host > 0 || program.state() == QProcess::NotRunning;
        },
        60s);
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(10000);
    });
    ASSERT_TRUE(started && host > 0) << said.toStdString();
    orphans.watched = vesk::test::processTreeOf(host);
    EXPECT_GT(orphans.watched.size(), 1) << "the engine's processes";

    ASSERT_EQ(::kill(pid_t(host), SIGSTOP), 0);
    ASSERT_TRUE(vesk::test::spinUntil([&] { return stateOf(host) == 'T'; }, 10s));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    const bool allEnded = vesk::test::spinUntil(
        [&] {
            return std::all_of(orphans.watched.begin(), orphans.watched.end(),
                               [&](qint64 pid) { return orphans.ended(pid); });
        },
        20s);
    QStringList left;
    for (const qint64 pid : std::as_const(orphans.watched)) {
        if (!orphans.ended(pid))
            left << QString::fromUtf8(vesk::test::commandLineOf(pid).replace('\0', ' ').left(120));
    }
    EXPECT_TRUE(allEnded) << "left running: " << left.join(QStringLiteral("; ")).toStdString();
}

// An answer for a page that is gone (given back, its host dead, the user signed out) is dropped:
// it neither starts a host nor reaches another.
TEST_F(LibraryPageProcessTest, AnAnswerForAPageThatIsGoneIsDropped) {
    serve("/my/lists/asking", "<!doctype html><body><script>"
                              "window.webkit.messageHandlers.veskAuth.postMessage({ type: 'accessToken' })"
                              "</script>asking</body>");
    struct Case {
        const char* name;
        std::function<void()> away;
    };
    const Case cases[] = {
        {"the page given back", [&] { content->releasePage(); }},
        {"the host killed",
         [&] {
             watch.expectAbnormalEnd();
             ::kill(pid_t(process.processId()), SIGKILL);
             ASSERT_TRUE(vesk::test::spinUntil([&] { return !process.isRunning(); }, pageTimeout));
         }},
        {"signed out", [&] { vesk::test::runTask(process.websiteData().removeAll(), 20s); }},
    };
    for (const Case& c : cases) {
        holdAnswers = true;
        content = makeContent();
        content->open(LibraryRoute::list(QStringLiteral("asking")));
        ASSERT_TRUE(vesk::test::spinUntil([&] { return lookups > 0; }, pageTimeout)) << c.name;
        const qint64 host = process.processId();
        c.away();
        ASSERT_TRUE(vesk::test::spinUntil([&] { return !processExists(host); }, pageTimeout)) << c.name;
        const quint64 started = process.startedHosts();
        releaseAnswers.trigger();
        ASSERT_TRUE(vesk::test::spinUntil([&] { return answered > 0; }, pageTimeout)) << c.name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(process.isRunning()) << c.name << ": no host started for the answer";
        EXPECT_EQ(process.startedHosts(), started) << c.name;
        content.reset();
        lookups = 0;
        answered = 0;
    }
}

// An answer goes to the host that asked only: the next host numbers its requests afresh, and
// must not take the former host's answer for its own.
TEST_F(LibraryPageProcessTest, AnAnswerForAHostThatIsGoneDoesNotReachTheNextOne) {
    holdAnswers = true;
    tokensByLookup = {QStringLiteral("SECRET-FOR-THE-GONE-HOST"), QStringLiteral("SECRET-FOR-THIS-HOST")};
    content = makeContent();
    QSignalSpy lost(content.get(), &LibraryWebContent::pageLost);
    content->open(LibraryRoute::recents());
    ASSERT_TRUE(vesk::test::spinUntil([&] { return lookups == 1; }, pageTimeout));
    const qint64 host = process.processId();
    watch.expectAbnormalEnd();
    ASSERT_EQ(::kill(pid_t(host), SIGKILL), 0);
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !lost.isEmpty(); }, pageTimeout));

    // The page again, in a new host, asks again: both answers are held, then go in turn.
    content->reload();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return lookups == 2; }, pageTimeout));
    releaseAnswers.trigger();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return answered == 2; }, pageTimeout));
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:"))) << lastText.toStdString();
    EXPECT_TRUE(lastText.contains(QStringLiteral("token:SECRET-FOR-THIS-HOST"))) << lastText.toStdString();
}

// What waits for the next host while one ends: what follows a page's open goes after it, and
// nothing of a page that went meanwhile is opened.
TEST_F(LibraryPageProcessTest, WhatWaitsForTheNextHostIsWhatThePagesStillAskFor) {
    content = makeContent();
    content->open(LibraryRoute::map());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("map")));

    // Given back, the host ends; the page opened again waits with its text request.
    content->releasePage();
    content->open(LibraryRoute::recents());
    const auto text = vesk::test::runTask(content->pageText(), 20s);
    EXPECT_TRUE(text.has_value()) << "the request after the open reaches the next host";
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:")));

    // Given back again, and another page that asks while the host ends goes before it starts.
    QSignalSpy ended(&process, &LibraryPageProcess::hostEnded);
    content->releasePage();
    auto other = makeContent();
    other->open(LibraryRoute::map());
    other.reset();
    const quint64 started = process.startedHosts();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !ended.isEmpty(); }, pageTimeout));
    EXPECT_FALSE(process.isRunning()) << "no host for a page that is gone";
    EXPECT_EQ(process.startedHosts(), started);
}

// A page of the program that takes only its window's id, and never puts the window anywhere.
class WindowOnlyPage final : public LibraryPageProcess::Page {
public:
    void received(const LibraryPageMessage& message) override {
        if (message.type() == LibraryPageMessageType::window)
            windowId = quint32(message.value(LibraryPageFields::windowId));
    }
    void hostEnded(End) override { open = false; }
    bool isOpen() const override { return open; }
    void holdForRenewal() override {}
    void resumeAfterRenewal() override {}

    bool open = true;
    quint32 windowId = 0;
};

// Until the program embeds it, a new page's window is nowhere on the screen and past the window
// manager, which would otherwise frame it and show it to the user.
TEST_F(LibraryPageProcessTest, ANewPagesWindowStaysOffTheScreenUntilItIsEmbeddedX11) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "pages are embedded on X11 only";
    // On X the host unwinds fast and keeps no leak check under the sanitizer (PageHostWatch.h).
    process.setHostEnvironment(vesk::test::pageHostEnvironment());
    WindowOnlyPage page;
    const int number = process.attach(&page);
    // The page goes out of the process whatever the checks find: the process outlives it.
    const auto detach = qScopeGuard([&] {
        process.send(LibraryPageMessage(LibraryPageMessageType::close, number));
        page.open = false;
        process.detach(number);
    });
    process.send(LibraryPageMessage(LibraryPageMessageType::open, number)
                     .set(LibraryPageFields::url, server.url(QStringLiteral("/my/map")).toString())
                     .set(LibraryPageFields::width, 400)
                     .set(LibraryPageFields::height, 300)
                     .set(LibraryPageFields::origin, origin().toString())
                     .set(LibraryPageFields::appVersion, QStringLiteral("1"))
                     .set(LibraryPageFields::deadline, 60000)
                     .set(LibraryPageFields::shortcuts, QString()));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return page.windowId != 0; }, pageTimeout));

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([x] { xcb_disconnect(x); });
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    // Once the server has it shown.
    bool overrideRedirect = false;
    ASSERT_TRUE(vesk::test::spinUntil(
        [&] {
            auto* attributes =
                xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, page.windowId), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            overrideRedirect = attributes && attributes->override_redirect;
            free(attributes);
            return viewable;
        },
        pageTimeout));
    EXPECT_TRUE(overrideRedirect) << "the window manager leaves it alone";
    auto* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, page.windowId), nullptr);
    auto* at = xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, page.windowId, screen->root, 0, 0), nullptr);
    ASSERT_TRUE(geometry && at);
    const QRect onRoot(at->dst_x, at->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(at);
    EXPECT_FALSE(onRoot.intersects(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)))
        << "at " << onRoot.x() << "," << onRoot.y();
}

TEST_F(LibraryPageProcessTest, SignOutEndsTheHostAndRemovesTheProfileAndFormerOnes) {
    const QString root = LibraryWebsiteData::profilesRoot();
    // What an older version left: a profile folder per launch, and the engine's folder of each.
    const QString stale = root + QStringLiteral("/stale-generation");
    ASSERT_TRUE(QDir().mkpath(stale + QStringLiteral("/storage")));
    const QString engineRoot =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
    const QString staleEngine = engineRoot + QStringLiteral("/library-stale-generation");
    ASSERT_TRUE(QDir().mkpath(staleEngine));

    content = makeContent();
    const QString folder = LibraryWebsiteData::storePath();
    content->open(LibraryRoute::recents());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("token:")));
    EXPECT_EQ(QFileInfo(root).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "the host's start makes the root private";
    vesk::test::runTask(process.websiteData().waitForRemoval(), 10s);
    EXPECT_FALSE(QFileInfo::exists(stale)) << "a former version's folder is pruned";
    EXPECT_FALSE(QFileInfo::exists(staleEngine));
    EXPECT_TRUE(QFileInfo::exists(folder));
    const QString engineFolder = engineRoot + QStringLiteral("/library");
    EXPECT_TRUE(QFileInfo::exists(engineFolder)) << "the host runs under this program's names";

    // Sign-out as the program does it, while the window still holds its page.
    const qint64 host = process.processId();
    vesk::test::runTask(process.websiteData().removeAll(), 20s);
    EXPECT_FALSE(processExists(host));
    EXPECT_FALSE(content->hasPage());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(engineFolder));

    // The next user starts without the former user's storage or cookies.
    content->open(LibraryRoute::recents());
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("kept:first")));
    EXPECT_FALSE(lastRequestOf("/my").header("Cookie").has_value())
        << "the page sets its cookie only once loaded";
}

TEST_F(LibraryPageProcessTest, DroppingTheCachesStartsAHostThatLoadsWhatThePageShowed) {
    serve("/my/lists/cached", cachingPage, {{"Set-Cookie", "session=kept; Max-Age=3600; Path=/"}});
    server.on("GET", QStringLiteral("/cached.js"),
              FakeHttpReply::with(200, "window.fromScript = true;",
                                  {{"Content-Type", "text/javascript"}, {"Cache-Control", "max-age=3600"}}));
    content = makeContent();
    QSignalSpy finished(content.get(), &LibraryWebContent::loadFinished);
    content->open(LibraryRoute::list(QStringLiteral("cached")));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !finished.isEmpty(); }, pageTimeout));
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("stored:false kept:none")));
    content->reload();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return finished.size() >= 2; }, pageTimeout));
    ASSERT_EQ(requestsOf("/cached.js"), 1) << "a plain reload takes the script from the cache";
    ASSERT_TRUE(textBecomes(*content, QStringLiteral("stored:true kept:yes")));
    const qint64 host = process.processId();
    // Website data of other kinds that sits beside the caches.
    QStringList kept;
    for (const char* folder :
         {"storage/Service Worker/ScriptCache", "storage/Code Cache", "storage/GPUCache"}) {
        const QString marker =
            LibraryWebsiteData::storePath() + u'/' + QLatin1String(folder) + QStringLiteral("/vesk-kept");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).absolutePath()));
        QFile file(marker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        kept << marker;
    }

    finished.clear();
    vesk::test::runTask(process.websiteData().removeCached(), 20s);
    for (const QString& marker : kept)
        EXPECT_TRUE(QFileInfo::exists(marker)) << "stays: " << marker.toStdString();
    EXPECT_FALSE(processExists(host));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !finished.isEmpty(); }, pageTimeout))
        << "the new host loads what the page showed";
    EXPECT_EQ(requestsOf("/cached.js"), 2);
    EXPECT_EQ(requestsOf("/my/lists/cached"), 3);
    EXPECT_EQ(content->pageUrl(), server.url(QStringLiteral("/my/lists/cached")));
    const auto cookie = lastRequestOf("/my/lists/cached").header("Cookie");
    EXPECT_TRUE(cookie && cookie->contains("session=kept")) << "cookies stay";
    EXPECT_TRUE(textBecomes(*content, QStringLiteral("stored:false kept:yes")))
        << "the page's own cache goes with the others, its local storage stays: " << lastText.toStdString();
}
