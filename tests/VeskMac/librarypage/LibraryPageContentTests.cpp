// The page host's side of the library page against a real engine in this process and pages
// served from 127.0.0.1: the bridge's checks, the navigation table, the environment key, the
// deadline and the profile. Each test starts a Chromium, so they are few and wait on page events
// with hard time-outs. The program's side over the real host is LibraryPageProcessTests'.
#include "VeskMac/librarypage/LibraryPageContent.h"

#include "VeskMac/library/LibraryPageProcess.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/WebAuthBridge.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include "platform/foundation/async/OneShot.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace vesk;
using vesk::test::FakeHttpReply;
using vesk::test::FakeHttpServer;
using namespace std::chrono_literals;

namespace {

constexpr auto pageTimeout = 20s;

// Asks for the token on load and shows the outcome in the title; counts every reply event
// the page's own world can see.
const char appPage[] = R"HTML(<!doctype html><html><head><title>loading</title><script>
window.replyEvents = 0;
document.addEventListener('vesk-bridge-reply', function () { window.replyEvents++; });
window.envKey = localStorage.getItem('vesk_web_env_key');
function ask() {
  if (!window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.veskAuth) {
    document.title = 'nohandler';
    return;
  }
  window.webkit.messageHandlers.veskAuth.postMessage({ type: 'accessToken' }).then(
    function (reply) { window.lastReply = reply; document.title = 'token:' + reply.accessToken; },
    function (error) { document.title = 'error:' + error.message; });
}
</script></head><body><a id="out" href="OUTSIDE">out</a><a id="mail" href="mailto:a@b.example">mail</a>
<a id="file" href="file:///etc/passwd">file</a><a id="pop" href="OUTSIDE" target="_blank">pop</a>
<a id="popin" href="/my/map" target="_blank">popin</a>
<script>if (location.search.indexOf('ask') >= 0) ask();</script></body></html>)HTML";

// A same-origin frame that looks for the handlers of its own window.
const char framePage[] = R"HTML(<!doctype html><html><head><title>frame</title></head><body>
<iframe src="/inner"></iframe></body></html>)HTML";
const char innerPage[] = R"HTML(<!doctype html><html><body><script>
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskAuth;
if (!h) { parent.document.title = 'inner:nohandler'; }
else h.postMessage({ type: 'accessToken' }).then(
  function (r) { parent.document.title = 'inner:token:' + r.accessToken; },
  function (e) { parent.document.title = 'inner:error:' + e.message; });
</script></body></html>)HTML";

AuthSession storedSession() {
    AuthSession s;
    s.accessToken = QStringLiteral("SECRET-ACCESS-1");
    s.refreshToken = QStringLiteral("SECRET-REFRESH-1");
    s.expiresAt = Instant::now() + 3600;
    s.userId = QStringLiteral("user-1");
    return s;
}

class LibraryPageContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(otherServer.isListening());
        QByteArray page(appPage);
        page.replace("OUTSIDE", otherServer.url(QStringLiteral("/elsewhere")).toString().toUtf8());
        for (const char* path : {"/my", "/my/map", "/my/lists/a/b", "/login", "/loginx"})
            serve(server, path, page);
        serve(server, "/frame", framePage);
        serve(server, "/inner", innerPage);
        serve(otherServer, "/my", page);
    }

    // The engine writes a released profile's folder for a moment longer; the home folder
    // can only go once that has settled.
    void TearDown() override { vesk::test::runTask(process.websiteData().removeAll(), 10s); }

    // The bridge's messages answered as the program answers them.
    static LibraryPageContent::BridgeHandler answeredBy(std::shared_ptr<WebAuthBridge> bridge) {
        return [bridge](const QString& name, const ScriptMessage& message, LibraryPageContent::Reply reply) {
            if (name == QLatin1String("veskAuth"))
                bridge->didReceive(message, std::move(reply));
        };
    }

    static void serve(FakeHttpServer& on, const char* path, const QByteArray& body) {
        on.on("GET", QString::fromUtf8(path),
              FakeHttpReply::with(200, body, {{"Content-Type", "text/html; charset=utf-8"}}));
    }

    Url originOf(const FakeHttpServer& s) const {
        return *Url::parse(QStringLiteral("http://127.0.0.1:%1").arg(s.port()));
    }

    std::unique_ptr<LibraryPageContent> makeContent(std::optional<QString> key = std::nullopt,
                                                    std::optional<Url> bridgeOrigin = std::nullopt) {
        auto bridge = std::make_shared<WebAuthBridge>(bridgeOrigin.value_or(originOf(server)),
                                                      [this]() -> QCoro::Task<std::optional<AuthSession>> {
                                                          ++lookups;
                                                          if (lookups == 1 && holdFirstLookup)
                                                              co_await gate;
                                                          // co_return moves from an lvalue: hand over a copy.
                                                          std::optional<AuthSession> copy = session;
                                                          co_return copy;
                                                      });
        auto content = std::make_unique<LibraryPageContent>(
            originOf(server), std::move(key), QStringLiteral("4.5"), LibraryWebsiteData::storePath(),
            answeredBy(std::move(bridge)), [this](const QUrl& url) { openedOutside.append(url); });
        content->webView()->resize(800, 600);
        return content;
    }

    bool load(LibraryPageContent& content, const QUrl& url) {
        bool finished = false;
        auto connection = QObject::connect(content.page(), &QWebEnginePage::loadFinished,
                                           [&finished](bool) { finished = true; });
        content.page()->load(url);
        // A load still running from before may finish first: wait for this one's.
        const bool ok = vesk::test::spinUntil(
            [&] { return finished && content.page()->url() == url && !content.page()->isLoading(); },
            pageTimeout);
        QObject::disconnect(connection);
        return ok;
    }

    static bool titleBecomes(LibraryPageContent& content, const std::function<bool(const QString&)>& test) {
        return vesk::test::spinUntil([&] { return test(content.page()->title()); }, pageTimeout);
    }

    static QVariant evaluate(LibraryPageContent& content, const QString& script) {
        std::optional<QVariant> result;
        content.page()->runJavaScript(script, [&result](const QVariant& value) { result = value; });
        vesk::test::spinUntil([&] { return result.has_value(); }, pageTimeout);
        return result.value_or(QVariant());
    }

    vesk::test::TemporaryXdgHome home;
    // Only for its removal of the website data: these pages live in this process.
    LibraryPageProcess process;
    FakeHttpServer server{60s};
    FakeHttpServer otherServer{60s};
    std::optional<AuthSession> session = storedSession();
    int lookups = 0;
    bool holdFirstLookup = false;
    OneShot<void> gate;
    QList<QUrl> openedOutside;
};

} // namespace

TEST_F(LibraryPageContentTest, TrustedMainFrameGetsTheTokenAndNothingElseLeaks) {
    auto content = makeContent(QStringLiteral("alice"));
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/my?ask"))));
    ASSERT_TRUE(titleBecomes(*content, [](const QString& t) { return t != QLatin1String("loading"); }));
    EXPECT_EQ(content->page()->title(), QStringLiteral("token:SECRET-ACCESS-1"));
    EXPECT_EQ(evaluate(*content, QStringLiteral("window.lastReply.user.id")).toString(),
              QStringLiteral("user-1"));
    EXPECT_EQ(evaluate(*content, QStringLiteral("window.envKey")).toString(), QStringLiteral("alice"));

    // The refresh token is nowhere the page can look, and the channel is not in its world.
    const QString everything =
        evaluate(*content, QStringLiteral("document.documentElement.outerHTML + "
                                          "JSON.stringify(window.lastReply) + JSON.stringify(localStorage) "
                                          "+ document.cookie + typeof qt + typeof QWebChannel"))
            .toString();
    EXPECT_FALSE(everything.contains(QStringLiteral("SECRET-REFRESH")));
    EXPECT_TRUE(everything.endsWith(QStringLiteral("undefinedundefined")))
        << everything.right(40).toStdString();

    // The shell's user agent went with the request.
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().first().header("User-Agent").value_or("").endsWith(" VeskMacShell/4.5"));

    // The view and whatever the engine put into it never take drops.
    EXPECT_FALSE(content->webView()->acceptDrops());
    for (QWidget* child : content->webView()->findChildren<QWidget*>())
        EXPECT_FALSE(child->acceptDrops()) << child->metaObject()->className();
}

TEST_F(LibraryPageContentTest, SignedOutFramesAndOtherOriginsGetNoToken) {
    auto content = makeContent();
    // A frame of the same origin finds no handler of its own.
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/frame"))));
    ASSERT_TRUE(
        titleBecomes(*content, [](const QString& t) { return t.startsWith(QLatin1String("inner:")); }));
    EXPECT_EQ(content->page()->title(), QStringLiteral("inner:nohandler"));

    session.reset();
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/my?ask"))));
    ASSERT_TRUE(titleBecomes(*content, [](const QString& t) { return t != QLatin1String("loading"); }));
    EXPECT_EQ(content->page()->title(), QStringLiteral("error:signed_out"));

    // A bridge that trusts another origin than the page's refuses it.
    session = storedSession();
    lookups = 0;
    auto strange = makeContent(std::nullopt, originOf(otherServer));
    ASSERT_TRUE(load(*strange, server.url(QStringLiteral("/my?ask"))));
    ASSERT_TRUE(titleBecomes(*strange, [](const QString& t) { return t != QLatin1String("loading"); }));
    EXPECT_EQ(strange->page()->title(), QStringLiteral("error:forbidden"));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(evaluate(*strange, QStringLiteral("window.envKey === null")).toBool(), true)
        << "no key without one";
}

TEST_F(LibraryPageContentTest, AnswerForADocumentThatIsGoneIsDropped) {
    holdFirstLookup = true;
    auto content = makeContent();
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/my?ask"))));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return lookups == 1; }, pageTimeout));

    // The page moves on while the lookup waits; the new document must not see that answer.
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/my/map"))));
    gate.resume();
    evaluate(*content, QStringLiteral("ask()"));
    ASSERT_TRUE(titleBecomes(*content, [](const QString& t) { return t != QLatin1String("loading"); }));
    EXPECT_EQ(content->page()->title(), QStringLiteral("token:SECRET-ACCESS-1"));
    EXPECT_EQ(evaluate(*content, QStringLiteral("window.replyEvents")).toInt(), 1);
    EXPECT_EQ(lookups, 2);
}

TEST_F(LibraryPageContentTest, NavigationRoutesAndSignInPageInARealPage) {
    auto content = makeContent();
    QList<std::optional<LibraryRoute>> routes;
    int signInPages = 0;
    content->onRouteChange = [&](const std::optional<LibraryRoute>& r) { routes.append(r); };
    content->onSignInPageShown = [&] { ++signInPages; };

    content->open(LibraryRoute::list(QStringLiteral("a/b")));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return !routes.isEmpty(); }, pageTimeout));
    EXPECT_EQ(routes.last(), LibraryRoute::list(QStringLiteral("a/b")));
    ASSERT_TRUE(titleBecomes(*content, [](const QString& t) { return t == QLatin1String("loading"); }));
    EXPECT_TRUE(std::any_of(server.requests().begin(), server.requests().end(), [](const auto& r) {
        return r.path == QLatin1String("/my/lists/a/b");
    })) << "the server decodes the id's escape once";

    // Opening what is shown loads nothing.
    const qsizetype requests = server.requests().size();
    content->open(LibraryRoute::list(QStringLiteral("a/b")));
    QCoreApplication::processEvents();

    // Links to another site and mailto go to the desktop; file links nowhere; the page stays.
    evaluate(*content, QStringLiteral("document.getElementById('out').click()"));
    evaluate(*content, QStringLiteral("document.getElementById('mail').click()"));
    evaluate(*content, QStringLiteral("document.getElementById('file').click()"));
    evaluate(*content, QStringLiteral("document.getElementById('pop').click()"));
    vesk::test::spinUntil([&] { return openedOutside.size() >= 3; }, pageTimeout);
    ASSERT_GE(openedOutside.size(), 3);
    EXPECT_EQ(openedOutside.value(0), otherServer.url(QStringLiteral("/elsewhere")));
    EXPECT_EQ(openedOutside.value(1), QUrl(QStringLiteral("mailto:a@b.example")));
    EXPECT_EQ(openedOutside.value(2), otherServer.url(QStringLiteral("/elsewhere")));
    // Nothing was loaded in the page meanwhile (the engine may still ask for the icon).
    for (qsizetype i = requests; i < server.requests().size(); ++i)
        EXPECT_EQ(server.requests()[i].path, QStringLiteral("/favicon.ico"));
    EXPECT_TRUE(otherServer.requests().isEmpty());

    // A same-origin link that asks for a window loads in place.
    evaluate(*content, QStringLiteral("document.getElementById('popin').click()"));
    ASSERT_TRUE(vesk::test::spinUntil([&] { return routes.last() == LibraryRoute::map(); }, pageTimeout));

    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/loginx"))));
    EXPECT_EQ(routes.last(), std::nullopt);
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/login"))));
    EXPECT_EQ(signInPages, 1);
    EXPECT_EQ(openedOutside.size(), 3);
}

// The deadline stands in for the engine's missing per-request time-out: a page that never
// answers is stopped, as a load that timed out.
TEST_F(LibraryPageContentTest, ALoadThatOutlivesItsDeadlineIsStopped) {
    server.on("GET", QStringLiteral("/my/upcoming"), FakeHttpReply::held());
    auto content = makeContent();
    EXPECT_EQ(content->loadDeadline(), std::chrono::milliseconds(60000));
    // Long enough for the page's request to reach the server first, even in the sanitizer build.
    content->setLoadDeadline(2s);
    int timedOut = 0;
    std::optional<bool> finished;
    QObject::connect(content.get(), &LibraryPageContent::loadTimedOut, [&] { ++timedOut; });
    QObject::connect(content->page(), &QWebEnginePage::loadFinished, [&](bool ok) { finished = ok; });

    content->open(LibraryRoute::upcoming());
    ASSERT_TRUE(vesk::test::spinUntil([&] { return timedOut > 0 && finished.has_value(); }, pageTimeout));
    EXPECT_EQ(timedOut, 1);
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(content->page()->isLoading());
    EXPECT_EQ(server.heldCount(), 1) << "the page asked and got nothing";

    // A page that answers in time is not stopped.
    finished.reset();
    content->setLoadDeadline(pageTimeout);
    content->open(LibraryRoute::recents());
    ASSERT_TRUE(vesk::test::spinUntil([&] { return finished.has_value(); }, pageTimeout));
    EXPECT_TRUE(*finished);
    EXPECT_EQ(timedOut, 1);
}

// The page keeps a value in local storage, the server and the page each a cookie.
const char keepingPage[] = R"HTML(<!doctype html><html><head><title>loading</title></head><body><script>
window.keptBefore = localStorage.getItem('kept');
if (!window.keptBefore) localStorage.setItem('kept', 'from-the-page');
document.cookie = 'pageCookie=set; max-age=3600; path=/';
document.title = 'ready';
</script></body></html>)HTML";

// One launch in a child process (this test program again, in the parent's home): the page of
// VESK_RELAUNCH_PAGE loaded, what it found in its storage written out, and the end as the
// program's own.
TEST(LibraryPageContentRelaunch, OneLaunch) {
    const QUrl page(qEnvironmentVariable("VESK_RELAUNCH_PAGE"));
    if (page.isEmpty())
        GTEST_SKIP() << "run by LibraryPageContentTest.CookiesAndStorageOutliveARelaunch";
    const Url origin = *Url::parse(page.adjusted(QUrl::RemovePath).toString());
    LibraryPageContent content(origin, std::nullopt, QStringLiteral("4.5"), LibraryWebsiteData::storePath(),
                               [](const QString&, const ScriptMessage&, LibraryPageContent::Reply) {});
    content.page()->load(page);
    ASSERT_TRUE(vesk::test::spinUntil(
        [&] { return content.page()->title() == QLatin1String("ready") && !content.page()->isLoading(); },
        pageTimeout));
    std::optional<QVariant> kept;
    content.page()->runJavaScript(QStringLiteral("String(window.keptBefore)"),
                                  [&kept](const QVariant& value) { kept = value; });
    ASSERT_TRUE(vesk::test::spinUntil([&] { return kept.has_value(); }, pageTimeout));
    std::printf("kept-before=%s\n", qPrintable(kept->toString()));
    std::fflush(stdout);
}

TEST_F(LibraryPageContentTest, CookiesAndStorageOutliveARelaunch) {
    server.on("GET", QStringLiteral("/keep"),
              FakeHttpReply::with(200, keepingPage,
                                  {{"Content-Type", "text/html; charset=utf-8"},
                                   {"Set-Cookie", "serverCookie=set; Max-Age=3600; Path=/"}}));
    const auto launch = [&] {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QString said;
        QObject::connect(&child, &QProcess::readyRead, &child,
                         [&] { said += QString::fromUtf8(child.readAll()); });
        vesk::test::startTestChild(
            child, QStringLiteral("LibraryPageContentRelaunch.OneLaunch"),
            vesk::test::environmentWith(QStringLiteral("VESK_RELAUNCH_PAGE"),
                                        server.url(QStringLiteral("/keep")).toString()));
        // The server answers on this loop meanwhile.
        const bool ended = child.waitForStarted(10000) &&
                           vesk::test::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 60s);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
        }
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << said.toStdString();
        return said;
    };
    const auto lastCookieOfThePage = [&]() -> QByteArray {
        for (auto r = server.requests().crbegin(); r != server.requests().crend(); ++r) {
            if (r->path == QLatin1String("/keep"))
                return r->header("Cookie").value_or(QByteArray());
        }
        return {};
    };

    EXPECT_TRUE(launch().contains(QStringLiteral("kept-before=null")));
    EXPECT_EQ(lastCookieOfThePage(), QByteArray());
    EXPECT_TRUE(launch().contains(QStringLiteral("kept-before=from-the-page")));
    const QByteArray cookie = lastCookieOfThePage();
    EXPECT_TRUE(cookie.contains("serverCookie=set")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("pageCookie=set")) << cookie.toStdString();
}

TEST_F(LibraryPageContentTest, TwoPagesShareOneProfile) {
    auto one = makeContent();
    auto two = makeContent();
    EXPECT_EQ(one->page()->profile(), two->page()->profile());
    ASSERT_TRUE(load(*one, server.url(QStringLiteral("/my"))));
    ASSERT_TRUE(load(*two, server.url(QStringLiteral("/my/map"))));
}

// A paste goes into what the page edits; anywhere else, a field that takes no typing included,
// it is the window's.
TEST_F(LibraryPageContentTest, APasteWhereThePageDoesNotEditIsTheWindows) {
    serve(server, "/my/fields",
          "<!doctype html><body><input id=\"text\"><input id=\"readonly\" readonly>"
          "<input id=\"disabled\"><textarea id=\"area\"></textarea>"
          "<textarea id=\"readonlyArea\" readonly></textarea><div id=\"editable\" contenteditable>x</div>"
          "<input id=\"box\" type=\"checkbox\"><button id=\"button\">b</button></body>");
    auto content = makeContent();
    int outside = 0;
    content->onPasteOutsideEditing = [&outside] { ++outside; };
    ASSERT_TRUE(load(*content, server.url(QStringLiteral("/my/fields"))));
    struct Case {
        const char* focus;
        bool windows;
    };
    const Case cases[] = {
        {"document.getElementById('text').focus()", false},
        {"document.getElementById('area').focus()", false},
        {"document.getElementById('editable').focus()", false},
        {"document.getElementById('readonly').focus()", true},
        {"document.getElementById('readonlyArea').focus()", true},
        {"var d = document.getElementById('disabled'); d.focus(); d.disabled = true", true},
        {"document.getElementById('box').focus()", true},
        {"document.getElementById('button').focus()", true},
        {"document.activeElement.blur()", true},
    };
    for (const Case& c : cases) {
        evaluate(*content, QString::fromLatin1(c.focus));
        outside = 0;
        content->edit(EditCommand::paste);
        // Its answer comes before that of a script run after it.
        evaluate(*content, QStringLiteral("1"));
        if (c.windows)
            vesk::test::spinUntil([&] { return outside > 0; }, pageTimeout);
        EXPECT_EQ(outside, c.windows ? 1 : 0) << c.focus;
    }
}

TEST(LibraryPageContentRules, NavigationTable) {
    const Url origin = *Url::parse(QStringLiteral("https://vesk.example"));
    struct Case {
        const char* target; // null: no URL
        bool mainFrame;
        LibraryNavigationDecision decision;
    };
    using D = LibraryNavigationDecision;
    const Case cases[] = {
        {nullptr, true, D::cancel},
        {"https://vesk.example/my/map", true, D::allow},
        {"https://VESK.example:443/x", false, D::allow},
        {"/relative", true, D::cancel},
        {"about:blank", true, D::allow},
        {"blob:https://vesk.example/1", true, D::allow},
        {"data:text/html,hi", false, D::allow},
        {"https://other.example/", true, D::openExternally},
        {"https://other.example/", false, D::allow},
        {"http://vesk.example/", true, D::openExternally},
        {"MAILTO:a@b.example", true, D::openExternally},
        {"tel:123", true, D::openExternally},
        {"maps:q=x", false, D::allow},
        {"file:///etc/passwd", true, D::cancel},
        {"javascript:alert(1)", true, D::cancel},
        {"vesk://item/1", false, D::cancel},
    };
    for (const Case& c : cases) {
        const std::optional<Url> target =
            c.target ? Url::parse(QString::fromUtf8(c.target)) : std::optional<Url>();
        if (c.target) {
            ASSERT_TRUE(target.has_value()) << c.target;
        }
        EXPECT_EQ(LibraryPageContent::navigationDecision(origin, target, c.mainFrame), c.decision)
            << (c.target ? c.target : "none") << " main " << c.mainFrame;
    }
}

TEST(LibraryPageContentRules, ScriptsAndUserAgent) {
    EXPECT_EQ(
        LibraryPageContent::environmentKeyScript(QStringLiteral("alice")),
        QStringLiteral("try { localStorage.setItem(\"vesk_web_env_key\", \"alice\") } catch (error) {}"));
    EXPECT_EQ(LibraryPageContent::jsonStringLiteral(QStringLiteral("a\"b\\c\n</script>")),
              QStringLiteral("\"a\\\"b\\\\c\\n</script>\""));
    EXPECT_EQ(LibraryPageContent::jsonStringLiteral(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(LibraryPageContent::userAgent(QStringLiteral("Mozilla/5.0 X"), QStringLiteral("1")),
              QStringLiteral("Mozilla/5.0 X VeskMacShell/1"));
}
