/*
 * Sorts a failure into a reason, then turns a reason into the words and buttons for the place
 * where the save was tried. veskCreateFailureReason runs an ordered chain of checks in which the
 * first match decides. presentation() takes a reason and a surface and picks a shortcut text, a
 * shared text or a sign-in text. makeNow builds on presentation() for the in-app surface and keeps
 * an action only if the dialog can carry it out. The shared texts are the one piece of lasting
 * state: they are built on first use and reused afterwards.
 */
#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/ConvexConnectionInterruption.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Localization.h"

#include <QCoreApplication>

#include <mutex>

namespace vesk {

namespace {

using Reason = VeskCreateFailureReason;
using Action = VeskCreateFailurePrimaryAction;

QString lookUp(const char* english) {
    return VeskAPILocalization::text(english);
}

// The switch has no default, so a compiler can warn when a new case is left out; the final return
// serves a value outside the enumerators.
std::optional<Reason> processingReason(ProcessingError::Case kind) {
    switch (kind) {
    case ProcessingError::Case::missingImageData:
    case ProcessingError::Case::invalidImageData:
    case ProcessingError::Case::imageEncodingFailed:
        return Reason::unsupportedInput;
    case ProcessingError::Case::photoSaveDenied:
    case ProcessingError::Case::photoSaveFailed:
    case ProcessingError::Case::uploadFailed:
        return Reason::temporaryFailure;
    case ProcessingError::Case::authenticationRequired:
        return Reason::signInRequired;
    }
    return std::nullopt;
}

Reason remmetClientReason(const RemmetClientError& error) {
    switch (error.errorCase()) {
    case RemmetClientError::Case::rejectedUpload:
    case RemmetClientError::Case::invalidShareURL:
        return Reason::unsupportedInput;
    case RemmetClientError::Case::httpError:
        // Of the HTTP errors only 401 asks for a sign-in: status 401 gives signInRequired, while
        // 403 or 500 gives temporaryFailure.
        return error.statusCode() == 401 ? Reason::signInRequired : Reason::temporaryFailure;
    case RemmetClientError::Case::missingSession:
    case RemmetClientError::Case::unauthorized:
        return Reason::signInRequired;
    case RemmetClientError::Case::invalidServerResponse:
        return Reason::temporaryFailure;
    }
    return Reason::temporaryFailure;
}

// Takes a bare int because the code can come from a UrlError or from an error that merely reports
// the URL domain. A code not listed still gives temporaryFailure, so a URL error does not end
// without a reason.
Reason urlReason(int code) {
    switch (code) {
    case UrlError::NotConnectedToInternet:
    case UrlError::NetworkConnectionLost:
    case UrlError::CannotFindHost:
    case UrlError::CannotConnectToHost:
    case UrlError::DNSLookupFailed:
        return Reason::offline;
    case UrlError::TimedOut:
        return Reason::timedOut;
    default:
        return Reason::temporaryFailure;
    }
}

// Sets the action and its label together and leaves the destination empty, since a retry opens
// nothing.
VeskCreateFailurePresentation retryable(QString title, QString message) {
    return {std::move(title), std::move(message), Action::retry,
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Try Again")), std::nullopt};
}

// The four presentations the extension and in-app surfaces share, localised once.
const VeskCreateFailurePresentation& sharedPresentation(Reason reason) {
    // The statics are filled under call_once, so threads that race to the first call do not build
    // them twice, and the returned references stay valid until the process exits. The strings are
    // looked up once; later calls repeat what the lookup gave then.
    static std::once_flag once;
    static VeskCreateFailurePresentation offline, timedOut, unsupported, temporary;
    std::call_once(once, [] {
        const QString couldNotSave = lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Couldn't save to Vesk"));
        offline = retryable(couldNotSave,
                            lookUp(QT_TRANSLATE_NOOP(
                                "VeskAPI", "Vesk couldn't connect. Check your connection and try again.")));
        timedOut = retryable(
            couldNotSave,
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "This is taking longer than expected. Try again.")));
        // The one shared entry without an action, which leaves the in-app dialog with a lone OK
        // button.
        unsupported = {
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "This item can't be saved")),
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Vesk can save screenshots, photos, links, and share text.")),
            std::nullopt, std::nullopt, std::nullopt};
        temporary = retryable(couldNotSave,
                              lookUp(QT_TRANSLATE_NOOP(
                                  "VeskAPI", "Vesk couldn't save this right now. Try again in a moment.")));
    });
    switch (reason) {
    case Reason::offline:
        return offline;
    case Reason::timedOut:
        return timedOut;
    case Reason::unsupportedInput:
        return unsupported;
    // temporaryFailure ends here, and so would signInRequired, which is why presentation() deals
    // with that reason before calling.
    default:
        return temporary;
    }
}

// Action labels stay empty even where retry is set, so a caller must not expect a title with an
// action. Unlike its shared counterpart, temporaryFailure carries no action here.
VeskCreateFailurePresentation shortcutPresentation(Reason reason) {
    const QString couldNotSave = lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Couldn't save to Vesk"));
    switch (reason) {
    case Reason::signInRequired:
        return {
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign in to continue")),
            lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign in to Vesk, then try saving this screenshot again.")),
            std::nullopt, std::nullopt, std::nullopt};
    case Reason::offline:
        return {couldNotSave,
                lookUp(QT_TRANSLATE_NOOP("VeskAPI",
                                         "Vesk couldn't connect. Check your connection and try again.")),
                Action::retry, std::nullopt, std::nullopt};
    case Reason::timedOut:
        return {couldNotSave,
                lookUp(QT_TRANSLATE_NOOP("VeskAPI", "This is taking longer than expected. Try again.")),
                Action::retry, std::nullopt, std::nullopt};
    case Reason::unsupportedInput:
        return {lookUp(QT_TRANSLATE_NOOP("VeskAPI", "This screenshot couldn't be saved")),
                lookUp(QT_TRANSLATE_NOOP(
                    "VeskAPI", "Vesk couldn't read this screenshot. Try again with a different image.")),
                std::nullopt, std::nullopt, std::nullopt};
    case Reason::temporaryFailure:
        break;
    }
    return {couldNotSave,
            lookUp(QT_TRANSLATE_NOOP("VeskAPI",
                                     "Vesk couldn't save this screenshot right now. Try again in a moment.")),
            std::nullopt, std::nullopt, std::nullopt};
}

// nullopt means that the error is of another type and the caller should go on. Every
// AuthHTTPClientError gets a reason, so the chain ends with it.
std::optional<Reason> authHTTPClientReason(const Error& error) {
    const auto* http = dynamic_cast<const AuthHTTPClientError*>(&error);
    if (!http) {
        return std::nullopt;
    }
    switch (http->kind()) {
    case AuthHTTPClientError::Case::authenticationRequired:
    case AuthHTTPClientError::Case::unauthorizedAfterRefresh:
        return Reason::signInRequired;
    case AuthHTTPClientError::Case::invalidResponse:
    case AuthHTTPClientError::Case::disallowedDestination:
        // A refused destination is our own guard, not the user's doing: worth another try.
        break;
    }
    return Reason::temporaryFailure;
}

} // namespace

// Order matters: the payload is asked first because it can override what the error's type
// suggests. It decides only through a blocked reason or status 401; a payload with status 500 and
// no blocked reason falls through, and the checks below settle the outcome.
std::optional<VeskCreateFailureReason> veskCreateFailureReason(const Error& error) {
    if (const auto payload = publicNetworkErrorPayload(error)) {
        if (const auto blocked = payload->blockedReason()) {
            return blocked;
        }
        if (payload->statusCode == 401) {
            return Reason::signInRequired;
        }
    }
    // A ProcessingError ends the search here, whatever processingReason returns.
    if (const auto* processing = dynamic_cast<const ProcessingError*>(&error)) {
        return processingReason(processing->kind());
    }
    if (const auto reason = authHTTPClientReason(error)) {
        return reason;
    }
    // The type alone decides; which kind of upload error it is makes no difference.
    if (dynamic_cast<const BackgroundUploadError*>(&error)) {
        return Reason::signInRequired;
    }
    if (const auto* client = dynamic_cast<const RemmetClientError*>(&error)) {
        return remmetClientReason(*client);
    }
    if (convexConnectionInterruption(error)) {
        return Reason::temporaryFailure;
    }
    if (const auto* urlError = dynamic_cast<const UrlError*>(&error)) {
        return urlReason(urlError->urlCode());
    }
    // Catches errors that report URL-loading codes without being a UrlError, so both forms go
    // through the same table: a code equal to UrlError::TimedOut gives timedOut either way.
    if (error.domain() == QLatin1StringView("NSURLErrorDomain")) {
        return urlReason(int(error.code()));
    }
    return std::nullopt;
}

std::optional<VeskCreateFailureReason> veskCreateFailureReason(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return veskCreateFailureReason(e); });
}

QString VeskCreateFailureSurface::analyticsValue() const {
    switch (m_case) {
    case Case::shortcut:
        return QStringLiteral("shortcut");
    case Case::shareExtension:
        return QStringLiteral("share_extension");
    case Case::actionExtension:
        return QStringLiteral("action_extension");
    case Case::inApp:
        return QStringLiteral("in_app");
    }
    // Reaching this is undefined behaviour, so m_case must hold one of the enumerators above. The
    // constructor is private and the factories pass nothing else.
    Q_UNREACHABLE();
    return {};
}

// This spelling is the one fromRawValue reads back. analyticsValue writes open_vesk instead, which
// fromRawValue answers with nullopt.
QString rawValue(VeskCreateFailurePrimaryAction action) {
    return action == Action::retry ? QStringLiteral("retry") : QStringLiteral("openVesk");
}

template <>
std::optional<VeskCreateFailurePrimaryAction>
fromRawValue<VeskCreateFailurePrimaryAction>(const QString& raw) {
    // Comparing against rawValue keeps both directions in step, but the list is written by hand: a
    // new action left out of it would not be parsed.
    for (auto action : {Action::retry, Action::openVesk}) {
        if (rawValue(action) == raw) {
            return action;
        }
    }
    return std::nullopt;
}

QString analyticsValue(VeskCreateFailurePrimaryAction action) {
    return action == Action::retry ? QStringLiteral("retry") : QStringLiteral("open_vesk");
}

VeskCreateFailurePresentation presentation(VeskCreateFailureReason reason,
                                           const VeskCreateFailureSurface& surface) {
    using Surface = VeskCreateFailureSurface::Case;
    // The shortcut is settled first, sign-in included, so the code below deals only with the two
    // extensions and the app.
    if (surface.kind() == Surface::shortcut) {
        VeskCreateFailurePresentation result = shortcutPresentation(reason);
        // The note goes after the finished message, giving for instance "This is taking longer
        // than expected. Try again. It was still saved to Photos." It changes a local value, so no
        // stored text is affected.
        if (surface.savedToPhotos()) {
            result.message = VeskAPILocalization::format(
                QT_TRANSLATE_NOOP("VeskAPI", "%@ It was still saved to Photos."), result.message);
        }
        return result;
    }
    // Returned by value: the caller gets a copy and cannot alter the shared entry.
    if (reason != Reason::signInRequired) {
        return sharedPresentation(reason);
    }
    const QString signIn = lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign In"));
    switch (surface.kind()) {
    case Surface::shareExtension:
        return {lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Not Saved to Vesk")),
                lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign in to Vesk, then try saving this again.")),
                Action::openVesk, signIn, VeskConstants::appOpenURL()};
    // The message itself tells the user to open the app, and the result carries no button, label
    // or link.
    case Surface::actionExtension:
        return {lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Not Saved to Vesk")),
                lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Open Vesk and sign in, then try saving this again.")),
                std::nullopt, std::nullopt, std::nullopt};
    // Only inApp is left at this point.
    default:
        return {lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign in to continue")),
                lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Sign in to Vesk before saving new Vesks.")),
                Action::openVesk, signIn, VeskConstants::appOpenURL()};
    }
}

InAppCreateFailureDialogContent::InAppCreateFailureDialogContent(
    VeskCreateFailureReason reason, QString title, QString message, std::optional<QString> primaryButtonTitle,
    QString secondaryButtonTitle, std::optional<InAppCreateFailureDialogAction> primaryAction)
    : m_id(QUuid::createUuid()), m_reason(reason), m_title(std::move(title)), m_message(std::move(message)),
      m_primaryButtonTitle(std::move(primaryButtonTitle)),
      m_secondaryButtonTitle(std::move(secondaryButtonTitle)), m_primaryAction(std::move(primaryAction)) {}

// Starts from the in-app presentation and drops an action that the dialog could not carry out. For
// offline with retryActionAvailable false there is no action and the one label is OK; with true
// the labels are Try Again and Done. signInRequired gives Sign In and Not now, whatever the flag
// says.
InAppCreateFailureDialogContent InAppCreateFailureDialogPresenter::makeNow(VeskCreateFailureReason reason,
                                                                           bool retryActionAvailable) {
    const VeskCreateFailurePresentation shown = presentation(reason, VeskCreateFailureSurface::inApp());
    std::optional<InAppCreateFailureDialogAction> action;
    if (shown.primaryAction == Action::retry && retryActionAvailable) {
        action = InAppCreateFailureDialogAction::retry();
    } else if (shown.primaryAction == Action::openVesk && shown.destinationURL) {
        action = InAppCreateFailureDialogAction::openURL(*shown.destinationURL);
    }
    QString secondary;
    std::optional<QString> primaryTitle;
    // The action decides both labels, so a primary title is not handed over without something for
    // its button to do.
    if (!action) {
        secondary = lookUp(QT_TRANSLATE_NOOP("VeskAPI", "OK"));
    } else {
        secondary = action->kind() == InAppCreateFailureDialogAction::Case::retry
                        ? lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Done"))
                        : lookUp(QT_TRANSLATE_NOOP("VeskAPI", "Not now"));
        primaryTitle = shown.primaryActionTitle;
    }
    return InAppCreateFailureDialogContent(reason, shown.title, shown.message, std::move(primaryTitle),
                                           std::move(secondary), std::move(action));
}

QCoro::Task<InAppCreateFailureDialogContent>
InAppCreateFailureDialogPresenter::make(VeskCreateFailureReason reason, bool retryActionAvailable) {
    // Nothing is awaited, so the content is built in one go on the thread that runs the coroutine.
    co_return makeNow(reason, retryActionAvailable);
}

} // namespace vesk
