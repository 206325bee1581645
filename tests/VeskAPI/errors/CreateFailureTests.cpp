/*
 * Checks the path from a caught exception to what the user sees when creating an item fails. An
 * exception is classified into a reason, the reason decides whether to report it and, together
 * with the surface, which text and action to present, and the in-app presenter turns it into a
 * dialog. Classification may give no reason at all, so callers have to handle nullopt. The
 * expected strings are exact, so a change of wording has to be made here too.
 */
#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/ConvexConnectionInterruption.h"
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Reason = VeskCreateFailureReason;

// Builds the JSON text carried by application errors and rejected uploads. Without a blocked
// reason the key is left out entirely, not written as null, so such a payload has only its status
// code to be classified by.
QString payload(int status, std::optional<QString> blocked = std::nullopt) {
    QJsonObject object{{QStringLiteral("statusCode"), status},
                       {QStringLiteral("internalMessage"), QStringLiteral("i")},
                       {QStringLiteral("userDisplayMessage"), QStringLiteral("u")}};
    if (blocked) {
        object.insert(QStringLiteral("blockedReason"), *blocked);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST(VeskCreateFailureReason, RawValuesAndDecisions) {
    // Raw values match exactly: a capital letter is enough to be refused, and multiword names use
    // underscores.
    EXPECT_EQ(fromRawValue<Reason>(QStringLiteral("Offline")), std::nullopt);
    EXPECT_EQ(fromRawValue<Reason>(QStringLiteral("timed_out")), Reason::timedOut);
    using VeskCreateFailureReasons::preferredPresentationReason;
    // The second reason replaces the first only when the first is absent or is temporaryFailure. A
    // specific first reason stays, so signInRequired is not overridden by offline.
    EXPECT_EQ(preferredPresentationReason(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(preferredPresentationReason(Reason::temporaryFailure, std::nullopt), Reason::temporaryFailure);
    EXPECT_EQ(preferredPresentationReason(Reason::temporaryFailure, Reason::offline), Reason::offline);
    EXPECT_EQ(preferredPresentationReason(std::nullopt, Reason::temporaryFailure), Reason::temporaryFailure);
    EXPECT_EQ(preferredPresentationReason(Reason::signInRequired, Reason::offline), Reason::signInRequired);
    // These four reasons are not reported; temporaryFailure, checked after the loop, is.
    for (auto reason :
         {Reason::signInRequired, Reason::offline, Reason::timedOut, Reason::unsupportedInput}) {
        EXPECT_FALSE(shouldCaptureInSentry(reason));
    }
    EXPECT_TRUE(shouldCaptureInSentry(Reason::temporaryFailure));
}

TEST(ConvexConnectionInterruption, Classification) {
    // The message contains both known phrases, and the lost action wins over the authentication
    // change. The text before them shows that a phrase may appear anywhere in the message.
    EXPECT_EQ(convexConnectionInterruption(ConvexClientError::server(
                  QStringLiteral("a Authentication changed before the request completed; Connection lost "
                                 "while action was in flight"))),
              ConvexConnectionInterruption::actionInFlight);
    EXPECT_EQ(convexConnectionInterruption(ConvexClientError::server(
                  QStringLiteral("x Authentication changed before the request completed"))),
              ConvexConnectionInterruption::authenticationChanged);
    // The same phrase in an internal error is not an interruption: the kind of error counts as
    // well as its text.
    EXPECT_EQ(convexConnectionInterruption(
                  ConvexClientError::internal(QStringLiteral("Connection lost while action was in flight"))),
              std::nullopt);
    // Only the first letter's case differs from the accepted phrase, so matching is
    // case-sensitive.
    EXPECT_EQ(convexConnectionInterruption(
                  ConvexClientError::server(QStringLiteral("connection lost while action was in flight"))),
              std::nullopt);
    EXPECT_EQ(fromRawValue<ConvexConnectionInterruption>(QStringLiteral("connection_lost_during_action")),
              ConvexConnectionInterruption::actionInFlight);
    EXPECT_EQ(fromRawValue<ConvexConnectionInterruption>(QString()), std::nullopt);
}

TEST(VeskCreateFailureReason, ClassificationInOrder) {
    // One row per error. An expected nullopt means the classifier has no reason to offer, which
    // differs from temporaryFailure.
    struct Case {
        std::exception_ptr error;
        std::optional<Reason> expected;
    };
    // Taking the error by its concrete type matters: make_exception_ptr copies the static type of
    // its argument, so passing it as a base class would slice it and hide the type from the
    // classifier.
    const auto p = [](auto e) { return std::make_exception_ptr(e); };
    // The status alone does not settle the result. A 403 payload with a blocked reason and a 401
    // payload without one both mean sign in, while a rejected upload is unsupportedInput even
    // though its payload says 500. For plain HTTP errors, 401 asks for sign-in and 429 is
    // temporary. A cancelled UrlError is temporary, but a CancellationError has no reason, and
    // neither has a server error with unknown text.
    const std::vector<Case> cases{
        {p(ConvexClientError::application(payload(403, QStringLiteral("sign_in_required")))),
         Reason::signInRequired},
        {p(ConvexClientError::application(payload(401))), Reason::signInRequired},
        {p(RemmetClientError::invalidServerResponse()), Reason::temporaryFailure},
        {p(RemmetClientError::rejectedUpload(payload(500))), Reason::unsupportedInput},
        {p(RemmetClientError::httpError(401, std::nullopt)), Reason::signInRequired},
        {p(RemmetClientError::httpError(429, std::nullopt)), Reason::temporaryFailure},
        {p(RemmetClientError::invalidShareURL()), Reason::unsupportedInput},
        {p(RemmetClientError::missingSession()), Reason::signInRequired},
        {p(ProcessingError(ProcessingError::Case::invalidImageData)), Reason::unsupportedInput},
        {p(ProcessingError(ProcessingError::Case::photoSaveFailed)), Reason::temporaryFailure},
        {p(ProcessingError(ProcessingError::Case::authenticationRequired)), Reason::signInRequired},
        {p(AuthHTTPClientError(AuthHTTPClientError::Case::unauthorizedAfterRefresh)), Reason::signInRequired},
        {p(AuthHTTPClientError(AuthHTTPClientError::Case::invalidResponse)), Reason::temporaryFailure},
        {p(BackgroundUploadError::missingSession()), Reason::signInRequired},
        {p(ConvexClientError::server(QStringLiteral("Connection lost while action was in flight"))),
         Reason::temporaryFailure},
        {p(UrlError(UrlError::TimedOut)), Reason::timedOut},
        {p(UrlError(UrlError::Cancelled)), Reason::temporaryFailure},
        {p(UrlError(UrlError::DNSLookupFailed)), Reason::offline},
        {p(UrlError(UrlError::NotConnectedToInternet)), Reason::offline},
        {p(ConvexClientError::server(QStringLiteral("other"))), std::nullopt},
        {p(CancellationError()), std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The row index is printed on failure, because the exception pointers themselves would not
        // tell which case broke.
        EXPECT_EQ(veskCreateFailureReason(cases[i].error), cases[i].expected) << i;
    }
}

TEST(VeskCreateFailurePresentation, Surfaces) {
    // Passing true adds the closing sentence saying the screenshot was still saved to Photos.
    const auto photos = presentation(Reason::unsupportedInput, VeskCreateFailureSurface::shortcut(true));
    EXPECT_EQ(photos.title, QStringLiteral("This screenshot couldn't be saved"));
    EXPECT_EQ(photos.message,
              QStringLiteral("Vesk couldn't read this screenshot. Try again with a different image. "
                             "It was still saved to Photos."));
    EXPECT_EQ(photos.primaryAction, std::nullopt);

    const auto offline = presentation(Reason::offline, VeskCreateFailureSurface::shortcut(false));
    // An action can be present while its title and destination are absent, so the three optionals
    // must be checked separately.
    EXPECT_EQ(offline.primaryAction, VeskCreateFailurePrimaryAction::retry);
    EXPECT_EQ(offline.primaryActionTitle, std::nullopt);
    EXPECT_EQ(offline.destinationURL, std::nullopt);

    // The same reason differs by surface: the action extension gets instructions in its message
    // but no action, while the share extension, checked next, gets an action that opens the app
    // URL.
    const auto action = presentation(Reason::signInRequired, VeskCreateFailureSurface::actionExtension());
    EXPECT_EQ(action, (VeskCreateFailurePresentation{
                          QStringLiteral("Not Saved to Vesk"),
                          QStringLiteral("Open Vesk and sign in, then try saving this again."), std::nullopt,
                          std::nullopt, std::nullopt}));
    const auto share = presentation(Reason::signInRequired, VeskCreateFailureSurface::shareExtension());
    EXPECT_EQ(share.primaryAction, VeskCreateFailurePrimaryAction::openVesk);
    EXPECT_EQ(share.destinationURL, VeskConstants::appOpenURL());
    // Compares whole presentations, so any wording or action given to just one of these two
    // surfaces for a temporary failure breaks this.
    EXPECT_EQ(presentation(Reason::temporaryFailure, VeskCreateFailureSurface::inApp()),
              presentation(Reason::temporaryFailure, VeskCreateFailureSurface::shareExtension()));
    // The analytics value leaves out the shortcut's flag.
    EXPECT_EQ(VeskCreateFailureSurface::shortcut(true).analyticsValue(), QStringLiteral("shortcut"));
    // The analytics value and the raw value of this action are spelled differently, open_vesk
    // against openVesk, so one cannot stand in for the other.
    EXPECT_EQ(analyticsValue(VeskCreateFailurePrimaryAction::openVesk), QStringLiteral("open_vesk"));
    EXPECT_EQ(fromRawValue<VeskCreateFailurePrimaryAction>(QStringLiteral("openVesk")),
              VeskCreateFailurePrimaryAction::openVesk);
}

TEST(InAppCreateFailureDialogPresenter, Dialogs) {
    using InAppCreateFailureDialogPresenter::make;
    // make returns a task, hence runTask. With retry not allowed there is no primary button, and
    // the only one left reads OK.
    const auto noRetry = test::runTask(make(Reason::temporaryFailure, false));
    EXPECT_EQ(noRetry.primaryAction(), std::nullopt);
    EXPECT_EQ(noRetry.primaryButtonTitle(), std::nullopt);
    EXPECT_EQ(noRetry.secondaryButtonTitle(), QStringLiteral("OK"));

    // Allowing retry adds the primary button and also changes the secondary label from OK to Done.
    const auto retry = test::runTask(make(Reason::offline, true));
    EXPECT_EQ(retry.primaryAction(), InAppCreateFailureDialogAction::retry());
    EXPECT_EQ(retry.primaryButtonTitle(), QStringLiteral("Try Again"));
    EXPECT_EQ(retry.secondaryButtonTitle(), QStringLiteral("Done"));

    // For a sign-in failure the flag makes no difference: both values give the same action and the
    // same labels.
    for (bool flag : {true, false}) {
        const auto signIn = test::runTask(make(Reason::signInRequired, flag));
        EXPECT_EQ(signIn.primaryAction(),
                  InAppCreateFailureDialogAction::openURL(VeskConstants::appOpenURL()));
        EXPECT_EQ(signIn.primaryButtonTitle(), QStringLiteral("Sign In"));
        EXPECT_EQ(signIn.secondaryButtonTitle(), QStringLiteral("Not now"));
    }
    // Two dialogs built from identical input must get different ids, so showing the same failure
    // twice counts as two dialogs. makeNow returns the dialog directly, without a task to run.
    EXPECT_NE(InAppCreateFailureDialogPresenter::makeNow(Reason::unsupportedInput, true).id(),
              InAppCreateFailureDialogPresenter::makeNow(Reason::unsupportedInput, true).id());
}

} // namespace
} // namespace vesk
