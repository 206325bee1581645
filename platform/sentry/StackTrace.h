#pragma once
// Stack traces for error reports: the calling thread's, or another thread's sampled by a
// signal handler that runs on that thread (the hang watchdog samples the main thread while it
// hangs). Capturing keeps raw addresses only; naming them (symbolize) happens afterwards, on
// an ordinary thread, since nothing in a signal handler may allocate or take a lock.
//
// Names come from the modules' dynamic symbol tables (dladdr): functions of shared libraries
// and of programs linked with their symbols exported are named, functions with internal
// linkage are not (the frame keeps its address and module).

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <pthread.h>

#include <chrono>
#include <optional>
#include <vector>

namespace vesk {

struct StackFrame {
    quintptr instructionAddress = 0;
    // Demangled; empty when the module has no symbol for the address.
    QString function;
    // The module's path (shared library or program).
    QString package;
    // Its short name: "/usr/lib/libVeskAPI.so.1" is "VeskAPI".
    QString module;
    bool inApp = false;
};

// Innermost first, as taken.
struct CapturedStack {
    std::vector<quintptr> addresses;
    // The innermost address is where the thread was stopped (a sample), not a return address.
    bool firstIsExact = false;
};

namespace StackTraces {

inline constexpr int maxFrames = 128;

// The calling thread's stack, without the frames of this client.
CapturedStack captureCurrentThread();

// The stack of thread, taken on that thread by a signal handler into a buffer set aside for
// it; none when the thread did not answer within timeout. One sample at a time per process.
std::optional<CapturedStack> sampleThread(pthread_t thread, std::chrono::milliseconds timeout);

// Names every address; a frame is in-app when its module starts with one of inAppPrefixes.
QList<StackFrame> symbolize(const CapturedStack& stack, const QStringList& inAppPrefixes);

QString moduleName(const QString& path);
bool isInApp(const QString& module, const QStringList& inAppPrefixes);
// The running program's module name ("VeskMac").
QString executableModule();

// {"frames": [...]}: oldest first, the innermost frame last, as the service reads them.
QJsonObject toJson(const QList<StackFrame>& frames);

} // namespace StackTraces

} // namespace vesk
