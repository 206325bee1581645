/*
 * Exercises ConvexRemmetClient::performRequest from end to end: binding cached auth, the attempt,
 * one forced refresh and retry after a 401, decoding, and the closing log line. Each test scripts
 * answers on the fakes in the order they will be consumed, runs the request, then checks the
 * result along with log lines, breadcrumbs, captures, analytics and call counts. The last two
 * tests cover the free helpers for truncation, arguments and error classification. Log texts are
 * compared exactly, so changing their wording breaks tests here.
 */
#include "PipelineFixture.h"

#include "VeskAPI/models/RemmetClientError.h"

#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryFile>

namespace vesk::test {
namespace {

using Kind = FakeRealtimeClient::CallKind;
using Event = FakeRealtimeClient::Event;

const QString mutationPath = QStringLiteral("mutations/x:x");
const QString queryPath = QStringLiteral("queries/a:a");
const QJsonObject okAnswer{{QStringLiteral("ok"), true}};

// Builds the common head of a request's log lines, for example "Convex request kind=mutation
// function=mutations/x:x".
QString prefix(const char* kind, const QString& function) {
    return QStringLiteral("Convex request kind=%1 function=%2").arg(QString::fromLatin1(kind), function);
}

// Returns the case of the RemmetClientError that the call throws. Exceptions of other types pass
// through and fail the test by themselves.
RemmetClientError::Case thrownCase(const std::function<void()>& call) {
    try {
        call();
    } catch (const RemmetClientError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no RemmetClientError thrown";
    // Only satisfies the return type; the failure recorded above already marks the test as failed,
    // even when the caller expects httpError.
    return RemmetClientError::Case::httpError;
}

TEST_F(PipelineTest, SuccessWritesOneLineAndNoBreadcrumb) {
    realtime->scriptMutation(mutationPath, okAnswer);
    const bool ok =
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath,
                                      ConvexArguments{{QStringLiteral("n"), QJsonValue(3.0)}}, &decodeOk));
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines(LogLevel::info), QStringList{prefix("mutation", mutationPath) + u" succeeded=true"});
    // Counts all levels, so an extra debug or warning line would also fail the test.
    EXPECT_EQ(lines().size(), 1);
    EXPECT_TRUE(reporter.breadcrumbs().isEmpty());
    ASSERT_EQ(realtime->calls().size(), 1);
    // Checks that the arguments reach the realtime client unchanged.
    EXPECT_EQ(realtime->calls().at(0).args->at(QStringLiteral("n")), QJsonValue(3.0));
}

// What the terminal shows of backend calls that succeed: nothing under the default logging
// rules, the success lines once the rules ask for the category's info entries.
TEST_F(PipelineTest, SucceedingCallsAreQuietUnlessTheLoggingRulesAsk) {
    // Each request writes one success line, so three requests give three lines or none. The debug
    // rule and the rule for another category show that only the matching category's info setting
    // turns them on.
    const struct {
        const char* rules;
        int lines;
    } cases[] = {
        {"", 0},
        {"vesk.ConvexRemmetClient.info=true", 3},
        {"vesk.*.info=true", 3},
        {"vesk.ConvexRemmetClient.debug=true", 0},
        {"vesk.Auth.info=true", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        // The temporary file stands in for the terminal: the backend writes to its descriptor and
        // the text can be read back.
        QTemporaryFile terminal;
        ASSERT_TRUE(terminal.open());
        // Keeps the backend that was installed, the fixture's recorder, so that it can be put back
        // before the next round.
        const auto recording = setLogBackend(
            std::make_shared<SystemLogBackend>(SystemLogBackend::Destination::stream, terminal.handle()));
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        const QString actionPath = QStringLiteral("action/y:y");
        // Scripted answers are used up one per call, so the mutation path needs two of them for
        // its two requests.
        realtime->scriptMutation(mutationPath, okAnswer);
        realtime->scriptMutation(mutationPath, okAnswer);
        realtime->scriptAction(actionPath, okAnswer);
        for (const auto& [kind, path] : {std::pair{ConvexRequestKind::mutation, mutationPath},
                                         std::pair{ConvexRequestKind::mutation, mutationPath},
                                         std::pair{ConvexRequestKind::action, actionPath}}) {
            EXPECT_TRUE(runTask(client.performRequest(kind, path, std::nullopt, &decodeOk)));
        }
        // Filter rules apply to the whole process; without this reset they would leak into later
        // tests.
        QLoggingCategory::setFilterRules(QString());
        setLogBackend(recording);
        // Opens the file a second time by name, so reading starts at the beginning and does not
        // depend on the position of the writing descriptor.
        QFile written(terminal.fileName());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // Counting newlines catches any output, while the next check shows that the lines are the
        // success lines.
        EXPECT_EQ(text.count(u'\n'), c.lines) << text.toStdString();
        EXPECT_EQ(text.count(u"succeeded=true"), c.lines);
    }
}

TEST_F(PipelineTest, AnswerThatDoesNotDecodeFailsLikeAnyFailure) {
    // The number 1 is not accepted as a boolean, so the call succeeds at the backend and fails in
    // decoding.
    realtime->scriptMutation(mutationPath, QJsonObject{{QStringLiteral("ok"), 1}});
    EXPECT_THROW(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)),
        DecodingError);
    // The decoding error is logged once at error level, in the same form as a failed call.
    ASSERT_EQ(lines(LogLevel::error).size(), 1);
    EXPECT_TRUE(lines(LogLevel::error)
                    .at(0)
                    .startsWith(prefix("mutation", mutationPath) + u" succeeded=false error=typeMismatch("));
}

TEST_F(PipelineTest, SlowBreadcrumbStartsAtFiveHundredMilliseconds) {
    struct Case {
        int ms;
        bool fails;
        std::optional<QString> message;
    };
    // Tries both sides of the threshold for success and failure: 499 ms leaves no breadcrumb, 500
    // ms leaves one, so the limit is inclusive.
    for (const Case& c : {Case{499, false, std::nullopt}, Case{500, false, QStringLiteral("slow_success")},
                          Case{499, true, std::nullopt}, Case{500, true, QStringLiteral("slow_failure")}}) {
        // The recorder lives for the whole test, so breadcrumbs from earlier rounds must go before
        // this round is counted.
        reporter.clear();
        if (c.fails) {
            realtime->scriptMutationError(mutationPath, ConvexClientError::server(QStringLiteral("boom")));
        } else {
            realtime->scriptMutation(mutationPath, okAnswer);
        }
        // The hold must be set before the request starts, or the call could finish before the
        // clock is moved.
        auto held = realtime->holdNext(Kind::mutation);
        auto task = client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk);
        // Waits until the request is parked inside the backend call, so that the clock advance
        // falls within the measured duration.
        ASSERT_TRUE(spinUntil([&] { return held->reached(); }));
        clock->advance(std::chrono::milliseconds(c.ms));
        held->release();
        if (c.fails) {
            EXPECT_THROW(runTask(std::move(task)), ConvexClientError);
        } else {
            runTask(std::move(task));
        }
        const auto crumbs = reporter.breadcrumbs(QStringLiteral("convex.request"));
        if (!c.message) {
            EXPECT_TRUE(crumbs.isEmpty()) << c.ms;
            continue;
        }
        ASSERT_EQ(crumbs.size(), 1) << c.ms;
        EXPECT_EQ(crumbs.at(0).message, *c.message);
        EXPECT_EQ(crumbs.at(0).level, SentryLevel::info);
        // Only the 500 ms cases get this far, which is why the duration is a constant. It is
        // compared as a 64-bit integer.
        const QVariantMap expected{{QStringLiteral("kind"), QStringLiteral("mutation")},
                                   {QStringLiteral("function"), mutationPath},
                                   {QStringLiteral("duration_ms"), qint64(500)},
                                   {QStringLiteral("succeeded"), !c.fails}};
        EXPECT_EQ(crumbs.at(0).data.value_or(QVariantMap()), expected);
    }
}

TEST_F(PipelineTest, UnauthorizedThenSuccessfulRetry) {
    // The first subscription fails with a 401 and the second answers the retry.
    realtime->scriptSubscription(queryPath, {Event::errorOf(backendError(401))});
    realtime->scriptSubscription(queryPath, {Event::valueOf(okAnswer)});
    // One refresh result is enough, because a request forces at most one refresh.
    store->scriptRefreshes({QStringLiteral("SECRET-new-access-token")});

    EXPECT_TRUE(
        runTask(client.performRequest(ConvexRequestKind::query, queryPath, ConvexArguments{}, &decodeOk)));

    const QStringList written{prefix("query", queryPath) + u" received 401; attempting forced refresh.",
                              prefix("query", queryPath) + u" retrying after refresh.",
                              prefix("query", queryPath) + u" succeeded=true"};
    EXPECT_EQ(lines(), written);
    // All three lines are info entries: a 401 that the refresh cures is not reported as an error.
    EXPECT_EQ(lines(LogLevel::info), written);
    EXPECT_EQ(store->accessTokenCount(true), 1);
    // Auth was already bound at the start, so this one cached login is the rebinding after the
    // refresh, needed for the retry to use the new token.
    EXPECT_EQ(realtime->callCount(Kind::loginFromCache), 1);
    EXPECT_EQ(realtime->callCount(Kind::subscribe, queryPath), 2);
    EXPECT_TRUE(reporter.breadcrumbs().isEmpty());
    EXPECT_TRUE(reporter.captures().isEmpty());
}

TEST_F(PipelineTest, UnauthorizedOnTheRetrySignsOut) {
    // Two 401 answers: one for the first attempt and one for the retry, which makes the client
    // give up on the session.
    realtime->scriptMutationError(mutationPath, backendError(401));
    realtime->scriptMutationError(mutationPath, backendError(401));
    store->scriptRefreshes({QStringLiteral("SECRET-new-access-token")});

    EXPECT_EQ(thrownCase([&] {
                  runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt,
                                                &decodeOk));
              }),
              RemmetClientError::Case::unauthorized);

    const QString head = prefix("mutation", mutationPath);
    // The sequence is fixed: refresh, retry, clearing, then the closing failure line, which names
    // the error the caller receives and not the backend's payload.
    EXPECT_EQ(lines(), (QStringList{head + u" received 401; attempting forced refresh.",
                                    head + u" retrying after refresh.",
                                    head + u" received 401 after refresh; clearing session.",
                                    head + u" succeeded=false error=unauthorized"}));
    // The sign-out is reported through the capture below, so the log has no error entry for it.
    EXPECT_TRUE(lines(LogLevel::error).isEmpty());
    // The second 401 does not trigger another forced refresh, which keeps a rejected session from
    // looping.
    EXPECT_EQ(store->accessTokenCount(true), 1);

    ASSERT_EQ(reporter.captures().size(), 1);
    const RecordedCapture capture = reporter.captures().at(0);
    EXPECT_EQ(capture.message, QStringLiteral("Unexpected auth forced sign-out"));
    EXPECT_EQ(capture.scope.level(), SentryLevel::error);
    EXPECT_EQ(capture.scope.fingerprint(),
              (QStringList{QStringLiteral("vesk"), QStringLiteral("auth_forced_sign_out")}));
    // Compared as a complete map, so an added or missing tag fails the test. The validity bucket
    // follows from the fixture's three days, which is less than seven.
    const QMap<QString, QString> expectedTags{
        {QStringLiteral("issue_kind"), QStringLiteral("auth_forced_sign_out")},
        {QStringLiteral("area"), QStringLiteral("auth")},
        {QStringLiteral("reason"), QStringLiteral("convex_request_post_refresh_401")},
        {QStringLiteral("failure_stage"), QStringLiteral("post_refresh_401")},
        {QStringLiteral("surface"), QStringLiteral("convex_request")},
        {QStringLiteral("refresh_token_validity_bucket"), QStringLiteral("under_7d")},
        {QStringLiteral("status_code"), QStringLiteral("401")}};
    EXPECT_EQ(capture.scope.tags(), expectedTags);
    const QVariantMap context = capture.scope.contexts().value(QStringLiteral("auth_forced_sign_out"));
    // The stored id is " rs-42 "; the report carries it trimmed. It also shows that the session
    // was read before it was cleared.
    EXPECT_EQ(context.value(QStringLiteral("refresh_session_id")).toString(), QStringLiteral("rs-42"));
    EXPECT_EQ(context.value(QStringLiteral("had_session")).toBool(), true);

    ASSERT_EQ(analytics.events().size(), 1);
    const auto event = analytics.events().at(0);
    EXPECT_EQ(event.name, QStringLiteral("auth forced_sign_out"));
    EXPECT_EQ(event.properties.value(QStringLiteral("reason")).toString(),
              QStringLiteral("convex_request_post_refresh_401"));
    EXPECT_EQ(event.properties.value(QStringLiteral("status_code")).toLongLong(), 401);
    // The session id goes into the error report's context but must stay out of analytics.
    EXPECT_FALSE(event.properties.contains(QStringLiteral("refresh_session_id")));

    // Signing out has two halves, clearing the stored session and logging out the realtime client,
    // and each happens once.
    EXPECT_EQ(store->clearCount(), 1);
    EXPECT_FALSE(store->session().has_value());
    EXPECT_EQ(realtime->callCount(Kind::logout), 1);
}

TEST_F(PipelineTest, UnauthorizedWithNoStoredSession) {
    // Without a session there is nothing to refresh, so the 401 becomes missingSession straight
    // away.
    store->setSession(std::nullopt);
    realtime->scriptMutationError(mutationPath, backendError(401));
    EXPECT_EQ(thrownCase([&] {
                  runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt,
                                                &decodeOk));
              }),
              RemmetClientError::Case::missingSession);
    const QString head = prefix("mutation", mutationPath);
    EXPECT_EQ(lines(LogLevel::info), (QStringList{head + u" received 401 with no stored session.",
                                                  head + u" succeeded=false error=missingSession"}));
    EXPECT_TRUE(lines(LogLevel::error).isEmpty());
    // Neither a refresh nor a sign-out follows: the store is not asked for a token, nothing is
    // cleared, and no forced sign-out is reported.
    EXPECT_EQ(store->accessTokenCount(true), 0);
    EXPECT_EQ(store->clearCount(), 0);
    EXPECT_EQ(realtime->callCount(Kind::logout), 0);
    EXPECT_TRUE(reporter.captures().isEmpty());
    EXPECT_TRUE(analytics.events().isEmpty());
}

TEST_F(PipelineTest, RefreshThatGivesNothingWhileASessionStaysFailsWithTheOriginalError) {
    realtime->scriptMutationError(mutationPath, backendError(401));
    // The refresh yields no token but leaves the session in the store, which may be a passing
    // failure, so the user stays signed in and the caller gets the original backend error.
    store->scriptRefreshes({std::nullopt});
    EXPECT_THROW(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)),
        ConvexClientError);
    const QString head = prefix("mutation", mutationPath);
    // The failed refresh is the error entry; the closing line for the same request is written at
    // info level, so one failure gives a single error entry.
    EXPECT_EQ(lines(LogLevel::error), QStringList{head + u" could not refresh after 401."});
    // The first info line announces the 401 and the second closes the request.
    ASSERT_EQ(lines(LogLevel::info).size(), 2);
    EXPECT_TRUE(lines(LogLevel::info).at(1).startsWith(head + u" succeeded=false error=ConvexError(data: "));
}

TEST_F(PipelineTest, NonUnauthorizedFailuresAreOrdinary) {
    // A 403 payload and an httpError with status 401 both count as ordinary failures: the second
    // carries no backend payload, and its number alone does not start a refresh.
    realtime->scriptMutationError(mutationPath, backendError(403));
    realtime->scriptMutationError(mutationPath, RemmetClientError::httpError(401, QStringLiteral("x")));
    EXPECT_THROW(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)),
        ConvexClientError);
    EXPECT_EQ(thrownCase([&] {
                  runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt,
                                                &decodeOk));
              }),
              RemmetClientError::Case::httpError);
    const QStringList errors = lines(LogLevel::error);
    // Unlike failures that went through the 401 path, these closing lines are written at error
    // level.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.at(0).startsWith(prefix("mutation", mutationPath) +
                                        u" succeeded=false error=ConvexError(data: "));
    EXPECT_EQ(errors.at(1),
              prefix("mutation", mutationPath) +
                  u" succeeded=false error=httpError(statusCode: 401, message: Optional(\"x\"))");
    EXPECT_TRUE(lines(LogLevel::info).isEmpty());
    EXPECT_EQ(store->accessTokenCount(true), 0);
}

TEST_F(PipelineTest, CancellationIsCheckedBeforeTheAttemptUnlessIgnored) {
    CancellationSource source;
    source.cancel();
    // The flag before the token is false here, so the cancelled token is honoured before the
    // attempt.
    EXPECT_THROW(runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt,
                                               &decodeOk, false, source.token())),
                 CancellationError);
    EXPECT_EQ(realtime->callCount(Kind::mutation), 0);
    // A request cancelled this early leaves no closing line either.
    EXPECT_TRUE(lines().isEmpty());

    realtime->scriptAction(QStringLiteral("action/a:a"), okAnswer);
    // The same cancelled token is passed, but with the flag set to true the request runs and
    // completes.
    EXPECT_TRUE(runTask(client.performRequest(ConvexRequestKind::action, QStringLiteral("action/a:a"),
                                              std::nullopt, &decodeOk, true, source.token())));
    EXPECT_EQ(realtime->callCount(Kind::action), 1);
}

TEST_F(PipelineTest, TenConcurrentCallsBindOnce) {
    // Unbound auth together with the fixture's stored session is what makes a request bind before
    // its attempt.
    realtime->setAuthState(AuthState::unauthenticated());
    // Holding the login keeps the binding unfinished while all ten requests arrive, so they have
    // to share it.
    auto held = realtime->holdNextLoginFromCache();
    std::vector<QCoro::Task<bool>> calls;
    for (int i = 0; i < 10; ++i) {
        // No answers are scripted for these mutations, so the decoder ignores whatever comes back.
        calls.push_back(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt,
                                              [](const JsonValueReader&) { return true; }));
    }
    ASSERT_TRUE(spinUntil([&] { return held->reached(); }));
    // While the login is held there is one binding and no mutation: the other nine requests wait
    // for it and do not go ahead unbound.
    EXPECT_EQ(realtime->callCount(Kind::loginFromCache), 1);
    EXPECT_EQ(realtime->callCount(Kind::mutation), 0);
    held->release();
    for (auto& call : calls) {
        EXPECT_TRUE(runTask(std::move(call)));
    }
    // Still one login after all ten have finished, so none of the waiting requests started a
    // binding of its own.
    EXPECT_EQ(realtime->callCount(Kind::loginFromCache), 1);
    EXPECT_EQ(realtime->callCount(Kind::mutation), 10);
    // The announcement is also written once, by the request that starts the binding.
    EXPECT_EQ(lines().count(QStringLiteral(
                  "Convex client has a cached session but no bound auth; binding before request.")),
              1);
}

TEST_F(PipelineTest, FailedBindingIsLoggedAndTheCallGoesOn) {
    realtime->setAuthState(AuthState::unauthenticated());
    // Binding is best effort: its failure is logged, and the mutation is still sent and can
    // succeed.
    realtime->scriptLoginFromCacheError(ConvexClientError::internal(QStringLiteral("no cache")));
    realtime->scriptMutation(mutationPath, okAnswer);
    EXPECT_TRUE(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)));
    EXPECT_TRUE(
        lines().contains(QStringLiteral("Convex cached auth binding failed: ") +
                         ConvexClientError::internal(QStringLiteral("no cache")).localizedDescription()));
}

TEST_F(PipelineTest, NoTokenTextReachesLogsReportsOrEvents) {
    // Every path that reads the session store: binding, refresh, re-sign-in failure,
    // forced sign-out.
    realtime->setAuthState(AuthState::unauthenticated());
    // The first request binds, gets a 401, refreshes, gets a second 401 and is signed out, which
    // empties the store.
    realtime->scriptMutationError(mutationPath, backendError(401));
    realtime->scriptMutationError(mutationPath, backendError(401));
    store->scriptRefreshes({QStringLiteral("SECRET-new-access-token")});
    EXPECT_THROW(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)),
        RemmetClientError);
    // The sign-out removed the session, so a new one is needed for the second request to reach the
    // refresh path.
    store->setSession(secretSession(clock->now()));
    // Being authenticated again skips the binding before the attempt, so the login error scripted
    // below is used by the rebinding after the refresh.
    realtime->setAuthState(AuthState::authenticated(std::make_shared<int>(2)));
    realtime->scriptMutationError(mutationPath, backendError(401));
    store->scriptRefreshes({QStringLiteral("SECRET-newer-access-token")});
    realtime->scriptLoginFromCacheError(ConvexClientError::internal(QStringLiteral("rebind refused")));
    // When the rebinding fails, a ConvexClientError comes out and not a RemmetClientError, so this
    // is not a forced sign-out.
    EXPECT_THROW(
        runTask(client.performRequest(ConvexRequestKind::mutation, mutationPath, std::nullopt, &decodeOk)),
        ConvexClientError);

    // Gathers messages from every log category, not just the request client's, and then the text
    // of breadcrumbs, captures and events.
    QStringList seen = log->messages();
    for (const auto& crumb : reporter.breadcrumbs()) {
        seen << crumb.message
             << QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(crumb.data.value_or(QVariantMap()))).toJson());
    }
    for (const auto& capture : reporter.captures()) {
        seen << capture.message << QStringList(capture.scope.tags().values()).join(u' ');
        for (const auto& context : capture.scope.contexts()) {
            seen << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(context)).toJson());
        }
    }
    for (const auto& event : analytics.events()) {
        seen << event.name
             << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event.properties)).toJson());
    }
    // Guards against an empty pass: with no collected text the loop below would succeed without
    // checking anything.
    ASSERT_GT(seen.size(), 8);
    // Only the first request signs out, so there is one capture although both requests failed.
    ASSERT_EQ(reporter.captures().size(), 1);
    for (const QString& text : seen) {
        // All the fixture's tokens, the refreshed ones included, contain this word, so a single
        // search covers them.
        EXPECT_FALSE(text.contains(QLatin1StringView("SECRET"))) << text.toStdString();
    }
}

TEST(ConvexRequestSupport, TruncationAndArguments) {
    // A text of exactly 2000 characters is left alone; with 2001 the first 2000 are kept and the
    // marker is added on top, so the result may exceed the limit.
    const QString exact(2000, u'a');
    EXPECT_EQ(truncatedForLog(exact, 2000), exact);
    EXPECT_EQ(truncatedForLog(exact + u'b', 2000), exact + QStringLiteral("...(truncated)"));
    // User-perceived characters: a flag is one character of four code units.
    const QString flags = QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(3);
    // Three flags are twelve code units but three characters. A limit of 2 keeps two whole flags,
    // eight code units; cutting by code units would split a surrogate pair.
    EXPECT_EQ(truncatedForLog(flags, 2),
              QString(QStringLiteral("\U0001F1E9\U0001F1EA")).repeated(2) + QStringLiteral("...(truncated)"));
    EXPECT_EQ(truncatedForLog(flags, 3), flags);

    // Without a cursor the key is left out entirely and not sent as null. The integer count is
    // passed as a floating-point number.
    EXPECT_EQ(paginationArguments(50, std::nullopt),
              (ConvexArguments{{QStringLiteral("numItems"), QJsonValue(50.0)}}));
    EXPECT_EQ(paginationArguments(5, QStringLiteral("c1")),
              (ConvexArguments{{QStringLiteral("numItems"), QJsonValue(5.0)},
                               {QStringLiteral("cursor"), QJsonValue(QStringLiteral("c1"))}}));
    EXPECT_EQ(numberMapArgument({{QStringLiteral("a"), 0.5}}),
              (ConvexArguments{{QStringLiteral("a"), QJsonValue(0.5)}}));
}

TEST(ConvexRequestSupport, ExtraFieldValidation) {
    const QString field = QStringLiteral("pushCatalogVersion");
    struct Case {
        QString text;
        bool expected;
    };
    // A match needs both the ArgumentValidationError name and the field's own name in backticks
    // after "extra field"; the three false cases drop or change one of these at a time.
    for (const Case& c :
         {Case{QStringLiteral("ArgumentValidationError: Object contains extra field `pushCatalogVersion`"),
               true},
          Case{QStringLiteral("Object contains extra field `pushCatalogVersion`"), false},
          Case{QStringLiteral("ArgumentValidationError: extra field `other`"), false},
          Case{QStringLiteral("ArgumentValidationError: extra field pushCatalogVersion"), false}}) {
        EXPECT_EQ(isExtraFieldValidationError(ConvexClientError::server(c.text), field), c.expected)
            << c.text.toStdString();
    }
    // Without a payload the error's case decides: unauthorized and missingSession count, while
    // httpError with status 401 does not.
    EXPECT_TRUE(isConvexUnauthorizedError(RemmetClientError::unauthorized()));
    EXPECT_TRUE(isConvexUnauthorizedError(RemmetClientError::missingSession()));
    EXPECT_FALSE(isConvexUnauthorizedError(RemmetClientError::httpError(401, std::nullopt)));
    // A payload decides alone, whatever the error's type.
    EXPECT_FALSE(isConvexUnauthorizedError(RemmetClientError::rejectedUpload(payloadText(403))));
    // The payload is found even when other text precedes it in the message, here "failed: ".
    EXPECT_TRUE(
        isConvexUnauthorizedError(ConvexClientError::server(QStringLiteral("failed: ") + payloadText(401))));
}

} // namespace
} // namespace vesk::test
