/*
 * Turns the sign-in enums into their stored and tracked strings, and reads a method back by
 * comparing against those same strings, so the two directions cannot disagree.
 */
#include "VeskMac/signin/SessionState.h"

namespace vesk {

QString rawValue(SignInMethod method) {
    switch (method) {
    case SignInMethod::apple:
        return QStringLiteral("sign_in_with_apple");
    case SignInMethod::google:
        return QStringLiteral("sign_in_with_google");
    case SignInMethod::devToken:
        return QStringLiteral("dev_token");
    }
    return {};
}

QString rawValue(SignInFlow flow) {
    return flow == SignInFlow::web ? QStringLiteral("web") : QStringLiteral("native");
}

template <> std::optional<SignInMethod> fromRawValue<SignInMethod>(const QString& raw) {
    // A method left out of this list could be stored but would read back as empty.
    for (const auto method : {SignInMethod::apple, SignInMethod::google, SignInMethod::devToken}) {
        if (rawValue(method) == raw) {
            return method;
        }
    }
    return std::nullopt;
}

} // namespace vesk
