#pragma once
// What the library page host sets up before its web engine first starts: the engine's sandbox
// by the user it runs as, and the engine's own output kept out of the terminal.

namespace vesk::LibraryPageEngine {

// Only root needs it off: the engine's sandbox cannot start as root.
bool needsNoSandbox(unsigned effectiveUser);
// Turns the sandbox off where needsNoSandbox says so and logs it once; whether it did so now
// (true); a sandbox setting already in the environment is left alone. The overload without a
// user takes the process's effective user.
bool prepareSandbox(unsigned effectiveUser);
bool prepareSandbox();
// Its start-up settings (the engine's info lines) and Chromium's own log lines stay out of the
// terminal. A logging rule of the user's (QT_LOGGING_RULES, QT_LOGGING_CONF) or their own
// QTWEBENGINE_CHROMIUM_FLAGS still show them.
void quiet();

} // namespace vesk::LibraryPageEngine
