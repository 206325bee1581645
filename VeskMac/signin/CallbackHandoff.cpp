#include "VeskMac/signin/CallbackHandoff.h"

#include "VeskMac/signin/WebSignIn.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/webauth/SchemeHandlerRegistration.h"
#include "platform/webauth/SingleInstanceChannel.h"

namespace vesk::CallbackHandoff {

QString channelName() {
    return BundleInfo::main()
        .string(QStringLiteral("CFBundleIdentifier"))
        .value_or(QStringLiteral("example.vesk.mac"));
}

std::optional<QString> callbackArgument(const QStringList& arguments) {
    const QString prefix = QLatin1String(WebSignIn::callbackScheme) + u':';
    for (const auto& argument : arguments) {
        if (argument.startsWith(prefix)) {
            return argument;
        }
    }
    return std::nullopt;
}

bool forward(const QString& url) {
    return SingleInstanceChannel::send(channelName(), url);
}

QString handlerDesktopId() {
    return channelName() + QStringLiteral(".callback");
}

bool installSchemeHandler(const QString& executable) {
    return SchemeHandlerRegistration::install(SchemeHandlerEntry{
        handlerDesktopId(), QStringLiteral("Vesk"), executable, QLatin1String(WebSignIn::callbackScheme)});
}

} // namespace vesk::CallbackHandoff
