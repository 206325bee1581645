/*
 * Checks the browser sign-in from the page's URL to the redeemed code, without a window or a
 * browser. The request tests cover the random verifier and state, the challenge derived from the
 * verifier, and the exact text of the URL. The callback tests feed reply URLs to the parser and
 * sort the results into a code, a cancellation or a server code. The last tests run the whole path
 * through a ScriptedSession, which echoes the state it was sent, and a redeem function that
 * records or throws.
 */
#include "VeskMac/signin/WebSignIn.h"

#include "VeskMac/signin/MacAuthError.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

// Accepts unpadded base64url only: "+", "/" and "=" do not match, and neither does an empty
// string.
const QRegularExpression kBase64URL(QStringLiteral("^[A-Za-z0-9_-]+$"));

// Dereferences the parse result unchecked, so the text has to be a valid URL.
Url origin(const char* text = "https://site.example") {
    return *Url::parse(QString::fromLatin1(text));
}

TEST(WebSignInRequestTest, VerifierStateAndChallengeAreBase64URLOfTheRightLengths) {
    QSet<QString> verifiers;
    for (int i = 0; i < 50; ++i) {
        const auto request =
            WebSignIn::makeRequest(WebSignInProvider::apple, origin(), std::nullopt, std::nullopt);
        const QString challenge = WebSignIn::codeChallenge(request.codeVerifier);
        // Unpadded base64 carries 6 bits per character: 32 bytes are 256 bits and need 43
        // characters, while the state's 32 characters hold exactly 24 bytes. The challenge is a
        // SHA-256 digest of 32 bytes, hence 43 again.
        EXPECT_EQ(request.codeVerifier.size(), 43);
        EXPECT_EQ(request.state.size(), 32);
        EXPECT_EQ(challenge.size(), 43);
        for (const auto& text : {request.codeVerifier, request.state, challenge}) {
            EXPECT_TRUE(kBase64URL.match(text).hasMatch()) << text.toStdString();
        }
        verifiers.insert(request.codeVerifier);
    }
    // A set drops duplicates, so 50 entries mean that no verifier came up twice.
    EXPECT_EQ(verifiers.size(), 50);
}

TEST(WebSignInRequestTest, ChallengeIsTheS256TransformOfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(WebSignIn::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The bytes fb ff fe split into the 6-bit values 62, 63, 63, 62, the two places where the
    // alphabets differ. Plain base64 would give "+//+".
    EXPECT_EQ(WebSignIn::base64URL(QByteArray("\xfb\xff\xfe", 3)), QStringLiteral("-__-"));
}

TEST(WebSignInRequestTest, SignInURLs) {
    struct Case {
        WebSignInProvider provider;
        const char* origin;
        std::optional<QString> environmentKey;
        std::optional<qint64> appBuild;
        QString expectedTail; // after "...&state=<state>"
        QString expectedStart;
    };
    // The rows cover an origin with a trailing slash, which must not double the slash before
    // "mac", and one with a port. An absent build or environment key leaves its item out, but a
    // present, empty key still gives "&env=". In the last row "a b&c=d" has to arrive as
    // a%20b%26c%3Dd, or it would split into further query items.
    const QList<Case> cases{
        {WebSignInProvider::apple, "https://site.example", std::nullopt, std::nullopt, QString(),
         QStringLiteral("https://site.example/mac/sign-in?provider=apple&code_challenge=")},
        {WebSignInProvider::google, "https://site.example/", QStringLiteral("alpha"), 42,
         QStringLiteral("&app_build=42&env=alpha"),
         QStringLiteral("https://site.example/mac/sign-in?provider=google&code_challenge=")},
        {WebSignInProvider::google, "http://localhost:3000", QString(), std::nullopt, QStringLiteral("&env="),
         QStringLiteral("http://localhost:3000/mac/sign-in?provider=google&code_challenge=")},
        {WebSignInProvider::apple, "https://site.example", QStringLiteral("a b&c=d"), -3,
         QStringLiteral("&app_build=-3&env=a%20b%26c%3Dd"),
         QStringLiteral("https://site.example/mac/sign-in?provider=apple&code_challenge=")},
    };
    for (const auto& c : cases) {
        const auto request =
            WebSignIn::makeRequest(c.provider, origin(c.origin), c.environmentKey, c.appBuild);
        const QString url = request.url.toString();
        SCOPED_TRACE(url.toStdString());
        // Verifier and state are random, so the expected URL is put together from the request's
        // own values. Comparing the full text also fixes the order of the items.
        EXPECT_EQ(url, c.expectedStart + WebSignIn::codeChallenge(request.codeVerifier) +
                           QStringLiteral("&state=") + request.state + c.expectedTail);
        QStringList names;
        const QList<UrlQueryItem> items = request.url.queryItems().value_or(QList<UrlQueryItem>{});
        for (const auto& item : items) {
            names.append(item.name);
        }
        EXPECT_FALSE(names.contains(QStringLiteral("code_challenge_method")));
        EXPECT_EQ(request.provider, c.provider);
    }
}

TEST(WebSignInRequestTest, ProviderRawValuesAreExact) {
    EXPECT_EQ(rawValue(WebSignInProvider::apple), QStringLiteral("apple"));
    EXPECT_EQ(fromRawValue<WebSignInProvider>(QStringLiteral("google")), WebSignInProvider::google);
    // Matching is case-sensitive, so a differently written name gives no provider instead of a
    // near match.
    EXPECT_EQ(fromRawValue<WebSignInProvider>(QStringLiteral("Google")), std::nullopt);
}

// What a callback ends in: the code, a cancellation, or a server code.
struct Outcome {
    std::optional<QString> code;
    bool cancelled = false;
    std::optional<PublicErrorPlainCode> server;
};

// Turns the parser's return value or exception into an Outcome with one of its three fields set.
// Other exception types are not caught and fail the test.
Outcome outcomeOf(const QString& callback, const WebSignInRequest& request) {
    try {
        return {WebSignIn::authorizationCode(callback, request), false, std::nullopt};
    } catch (const MacAuthError& error) {
        EXPECT_EQ(error.kind(), MacAuthError::Case::cancelled);
        return {std::nullopt, true, std::nullopt};
    } catch (const WebSignInError& error) {
        return {std::nullopt, false, error.serverCode()};
    }
}

TEST(WebSignInCallbackTest, Grammar) {
    const WebSignInRequest request{WebSignInProvider::apple, QStringLiteral("verifier"), QStringLiteral("S1"),
                                   origin()};
    // Expected codes are written decoded: %20a%2Bb becomes a space followed by "a+b", and the
    // space is not trimmed.
    const auto code = [](const char* c) { return Outcome{QString::fromUtf8(c), false, std::nullopt}; };
    const Outcome cancelled{std::nullopt, true, std::nullopt};
    const Outcome failed{std::nullopt, false, PublicErrorPlainCode::authSignInFailed};
    const Outcome unavailable{std::nullopt, false, PublicErrorPlainCode::authSignInUnavailable};
    // The rows also fix the order of the checks. The state comes first, so a cancellation with
    // state S2 is a failure. An error wins over a code in the same reply, but a bare "error"
    // without "=" counts as absent. Of repeated items the first one decides: S1 then S2 passes, S2
    // then S1 fails, and an empty code is not rescued by a second one.
    const QList<std::pair<const char*, Outcome>> cases{
        {"vesk-mac-auth://callback?state=S1&code=abc", code("abc")},
        {"vesk-mac-auth://callback?code=abc&state=S1", code("abc")},
        {"vesk-mac-auth://callback?state=S1&code=%20a%2Bb", code(" a+b")},
        // scheme and host, exactly
        {"VESK-MAC-AUTH://callback?state=S1&code=abc", failed},
        {"vesk-mac-auths://callback?state=S1&code=abc", failed},
        {"https://callback?state=S1&code=abc", failed},
        {"vesk-mac-auth://Callback?state=S1&code=abc", failed},
        {"vesk-mac-auth://other?state=S1&code=abc", failed},
        {"vesk-mac-auth:callback?state=S1&code=abc", failed},
        {"vesk-mac-auth:///callback?state=S1&code=abc", failed},
        {"vesk-mac-auth://call%62ack?state=S1&code=abc", failed},
        // state
        {"vesk-mac-auth://callback?code=abc", failed},
        {"vesk-mac-auth://callback?state=S2&code=abc", failed},
        {"vesk-mac-auth://callback?state=s1&code=abc", failed},
        {"vesk-mac-auth://callback?state&code=abc", failed},
        {"vesk-mac-auth://callback?state=S1&state=S2&code=abc", code("abc")},
        {"vesk-mac-auth://callback?state=S2&state=S1&code=abc", failed},
        // error replies
        {"vesk-mac-auth://callback?state=S1&error=cancelled", cancelled},
        {"vesk-mac-auth://callback?state=S1&error=auth.sign_in_unavailable", unavailable},
        {"vesk-mac-auth://callback?state=S1&error=auth.sign_in_failed&code=abc", failed},
        {"vesk-mac-auth://callback?state=S1&error=cancelled&code=abc", cancelled},
        {"vesk-mac-auth://callback?state=S1&error=something.else", failed},
        {"vesk-mac-auth://callback?state=S1&error=Cancelled", failed},
        {"vesk-mac-auth://callback?state=S1&error=", failed},
        {"vesk-mac-auth://callback?state=S1&error&code=abc", code("abc")},
        {"vesk-mac-auth://callback?state=S2&error=cancelled", failed},
        // code
        {"vesk-mac-auth://callback?state=S1", failed},
        {"vesk-mac-auth://callback?state=S1&code=", failed},
        {"vesk-mac-auth://callback?state=S1&code", failed},
        {"vesk-mac-auth://callback?state=S1&code=&code=abc", failed},
        // not a URL, no query
        {"vesk-mac-auth://callback", failed},
        {"vesk-mac-auth://callback?state=S1&code=a b", failed},
        {"", failed},
    };
    for (const auto& [callback, expected] : cases) {
        SCOPED_TRACE(callback);
        const Outcome outcome = outcomeOf(QString::fromUtf8(callback), request);
        EXPECT_EQ(outcome.code, expected.code);
        EXPECT_EQ(outcome.cancelled, expected.cancelled);
        EXPECT_EQ(outcome.server, expected.server);
    }
}

// Answers like the site would: a callback for the state of the page it was sent to.
class ScriptedSession final : public WebAuthenticationSessionRunning {
public:
    QCoro::Task<QString> authenticate(Url url, QString callbackScheme, QWidget*) override {
        // Recorded before the error is thrown, so a failed attempt leaves its URL and scheme
        // behind too.
        urls.append(url);
        schemes.append(callbackScheme);
        if (error) {
            std::rethrow_exception(error);
        }
        // The state is taken from the page's URL because the parser rejects a reply with another
        // one.
        const auto state =
            WebSignIn::queryValue(QStringLiteral("state"), url.queryItems().value_or(QList<UrlQueryItem>{}));
        co_return QStringLiteral("vesk-mac-auth://callback?state=") + state.value_or(QString()) +
            QStringLiteral("&code=SECRET-code");
    }
    QList<Url> urls;
    QStringList schemes;
    // When set, authenticate() throws it instead of answering.
    std::exception_ptr error;
};

TEST(WebSignInTest, SignInRedeemsTheCodeWithTheVerifierOfItsChallenge) {
    auto session = std::make_shared<ScriptedSession>();
    QStringList redeemed;
    WebSignIn signIn{origin(), QStringLiteral("beta"), 7, session,
                     [&](QString code, QString verifier) -> QCoro::Task<AuthResponse> {
                         // Each attempt adds two entries, so the first leaves its code and
                         // verifier at 0 and 1 and the second at 2 and 3.
                         redeemed << code << verifier;
                         co_return test::makeResponse();
                     }};
    const AuthResponse response = runTask(signIn.signIn(WebSignInProvider::google, nullptr));
    EXPECT_EQ(response, test::makeResponse());
    ASSERT_EQ(session->urls.size(), 1);
    EXPECT_EQ(session->schemes, QStringList{QStringLiteral("vesk-mac-auth")});
    ASSERT_EQ(redeemed.size(), 2);
    EXPECT_EQ(redeemed.at(0), QStringLiteral("SECRET-code"));
    const auto items = *session->urls.at(0).queryItems();
    // Recomputing the challenge from the redeemed verifier shows that both belong to the same
    // request.
    EXPECT_EQ(WebSignIn::queryValue(QStringLiteral("code_challenge"), items),
              WebSignIn::codeChallenge(redeemed.at(1)));
    EXPECT_EQ(WebSignIn::queryValue(QStringLiteral("provider"), items), QStringLiteral("google"));
    // The verifier never travels through the browser.
    EXPECT_FALSE(session->urls.at(0).toString().contains(redeemed.at(1)));

    // A new attempt has a new verifier and state.
    runTask(signIn.signIn(WebSignInProvider::google, nullptr));
    EXPECT_NE(redeemed.at(3), redeemed.at(1));
    EXPECT_NE(session->urls.at(0), session->urls.at(1));
}

TEST(WebSignInTest, SessionAndRedeemErrorsPassThroughUnchanged) {
    auto session = std::make_shared<ScriptedSession>();
    int redeems = 0;
    WebSignIn signIn{origin(), std::nullopt, std::nullopt, session,
                     [&](QString, QString) -> QCoro::Task<AuthResponse> {
                         ++redeems;
                         throw UrlError(UrlError::TimedOut);
                         // Never reached, but the co_return makes the lambda a coroutine; without
                         // it the exception would leave the call itself and not the awaited task.
                         co_return test::makeResponse();
                     }};
    // The session has no error set yet, so it delivers a code and the exception comes from
    // redeeming it.
    EXPECT_THROW(runTask(signIn.signIn(WebSignInProvider::apple, nullptr)), UrlError);
    session->error = std::make_exception_ptr(MacAuthError::cancelled());
    EXPECT_THROW(runTask(signIn.signIn(WebSignInProvider::apple, nullptr)), MacAuthError);
    // Only the first attempt got as far as redeeming; the second ended in the session.
    EXPECT_EQ(redeems, 1);
}

} // namespace
} // namespace vesk
