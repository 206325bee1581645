#pragma once
// How a callback URL of the browser sign-in gets from the launch the browser starts to the
// running program: the single-instance channel named after the program's bundle identifier,
// and the user's scheme-handler entry that makes the browser start us with the URL.

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::CallbackHandoff {

// The channel's name: the bundle identifier ("example.vesk.mac").
QString channelName();
// The first argument that is a callback URL of the sign-in's scheme (exact, case-sensitive).
std::optional<QString> callbackArgument(const QStringList& arguments);
// Hands the URL to the running program; true when it took it.
bool forward(const QString& url);
// The hidden handler entry's desktop id ("example.vesk.mac.callback"): the bundle identifier
// itself names the visible launcher, which a user entry of the same id would hide.
QString handlerDesktopId();
// Registers this executable as the user's handler of "vesk-mac-auth".
bool installSchemeHandler(const QString& executable);

} // namespace vesk::CallbackHandoff
