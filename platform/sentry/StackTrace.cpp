#include "platform/sentry/StackTrace.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cxxabi.h>
#include <dlfcn.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vesk::StackTraces {

namespace {

// A real-time signal: nothing else in the process (Qt, glib, the web engine) uses it, and
// unlike SIGPROF it does not clash with a profiler.
int sampleSignal() {
    return SIGRTMIN + 6;
}

// The one sample in flight. The handler writes only when it finds a request, so a handler that
// arrives after the sampler gave up writes nothing the next sample has not asked for.
enum SampleState : int { idle, requested, writing, done };
std::atomic<int> sampleState{idle};
void* sampleBuffer[maxFrames];
std::atomic<int> sampleCount{0};
sem_t sampleTaken;
std::once_flag handlerInstalled;
bool handlerReady = false;
std::mutex sampling;

// libunwind's unw_backtrace, from a private load: the library also exports the C++ runtime's
// _Unwind_* functions and a backtrace(), which linked into the process could stand in for the
// runtime's own (throwing and catching would then go through it). Loaded once, before any
// handler is installed.
using Unwinder = int (*)(void** buffer, int size);
Unwinder loadUnwinder() {
    static const Unwinder unwinder = [] {
        void* library = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<Unwinder>(::dlsym(library, "unw_backtrace")) : nullptr;
    }();
    return unwinder;
}
std::atomic<Unwinder> sampleUnwinder{nullptr};

int unwind(Unwinder unwinder, void** buffer, int size) {
    return unwinder ? unwinder(buffer, size) : 0;
}

void onSampleSignal(int) {
    const int savedErrno = errno;
    int expected = requested;
    if (sampleState.compare_exchange_strong(expected, writing)) {
        // libunwind's, not glibc's backtrace(): that one loads a library and allocates on its
        // first call on a thread, neither of which a signal handler may do.
        sampleCount.store(unwind(sampleUnwinder.load(std::memory_order_acquire), sampleBuffer, maxFrames),
                          std::memory_order_relaxed);
        sampleState.store(done, std::memory_order_release);
        sem_post(&sampleTaken); // async-signal-safe
    }
    errno = savedErrno;
}

void installHandler() {
    if (sem_init(&sampleTaken, 0, 0) != 0) {
        return;
    }
    // Sets up libunwind's process-wide state (its once-only initialisation) outside the handler.
    const Unwinder unwinder = loadUnwinder();
    void* warm[2];
    unwind(unwinder, warm, 2);
    sampleUnwinder.store(unwinder, std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = onSampleSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the sampled thread carry on as if nothing happened.
    action.sa_flags = SA_RESTART;
    handlerReady = sigaction(sampleSignal(), &action, nullptr) == 0;
}

// The module that holds this client's code.
const void* ownModuleBase() {
    static const void* base = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&ownModuleBase), &info) ? info.dli_fbase : nullptr;
    }();
    return base;
}

bool inOwnModule(void* address) {
    Dl_info info{};
    return dladdr(static_cast<char*>(address) - 1, &info) && info.dli_fbase == ownModuleBase();
}

// A sanitizer's runtime wraps signal handlers: its frames stand between ours and the code we
// were asked about.
bool inSanitizerRuntime(void* address) {
    Dl_info info{};
    if (!dladdr(static_cast<char*>(address) - 1, &info) || !info.dli_fname)
        return false;
    const char* name = std::strrchr(info.dli_fname, '/');
    name = name ? name + 1 : info.dli_fname;
    return std::strncmp(name, "libasan", 7) == 0 || std::strncmp(name, "libubsan", 8) == 0 ||
           std::strncmp(name, "libclang_rt", 11) == 0;
}

// Our own frames at the top of a stack, with what a sanitizer put between them. The unwinder
// leaves its own frame out: the first it gives is its caller's.
int leadingOwnFrames(void* const* frames, int count) {
    int first = 0;
    while (first < count && (inOwnModule(frames[first]) || inSanitizerRuntime(frames[first]))) {
        ++first;
    }
    return first;
}

QString demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !readable) {
        return QString::fromUtf8(name);
    }
    QString text = QString::fromUtf8(readable);
    std::free(readable);
    return text;
}

QString executablePath() {
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path;
}

} // namespace

CapturedStack captureCurrentThread() {
    void* buffer[maxFrames];
    const int count = unwind(loadUnwinder(), buffer, maxFrames);
    const int first = leadingOwnFrames(buffer, count);
    CapturedStack stack;
    for (int i = first; i < count; ++i) {
        stack.addresses.push_back(reinterpret_cast<quintptr>(buffer[i]));
    }
    return stack;
}

std::optional<CapturedStack> sampleThread(pthread_t thread, std::chrono::milliseconds timeout) {
    std::call_once(handlerInstalled, installHandler);
    if (!handlerReady) {
        return std::nullopt;
    }
    const std::lock_guard lock(sampling);
    const int previous = sampleState.load(std::memory_order_acquire);
    if (previous == writing) {
        return std::nullopt; // a handler of an earlier sample is still unwinding
    }
    if (previous == done) {
        while (sem_trywait(&sampleTaken) == 0) {
        }
    }
    sampleState.store(requested, std::memory_order_release);
    if (pthread_kill(thread, sampleSignal()) != 0) {
        sampleState.store(idle);
        return std::nullopt;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (sem_clockwait(&sampleTaken, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == EINTR) {
            continue;
        }
        int expected = requested;
        sampleState.compare_exchange_strong(expected, idle); // not started: it will find no request
        return std::nullopt;
    }
    const int count = sampleCount.load(std::memory_order_relaxed);
    // The handler's own frames, then the signal trampoline, come before the interrupted code.
    int first = leadingOwnFrames(sampleBuffer, count);
    ++first;
    CapturedStack stack;
    stack.firstIsExact = true;
    for (int i = first; i < count; ++i) {
        stack.addresses.push_back(reinterpret_cast<quintptr>(sampleBuffer[i]));
    }
    sampleState.store(idle, std::memory_order_release);
    return stack;
}

QString moduleName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    const qsizetype so = name.indexOf(QLatin1String(".so"));
    if (so > 0) {
        name.truncate(so);
        if (name.startsWith(QLatin1String("lib")) && name.size() > 3) {
            name.remove(0, 3);
        }
    }
    return name;
}

bool isInApp(const QString& module, const QStringList& inAppPrefixes) {
    return std::any_of(inAppPrefixes.begin(), inAppPrefixes.end(),
                       [&](const QString& prefix) { return !prefix.isEmpty() && module.startsWith(prefix); });
}

QString executableModule() {
    return moduleName(executablePath());
}

QList<StackFrame> symbolize(const CapturedStack& stack, const QStringList& inAppPrefixes) {
    QList<StackFrame> frames;
    frames.reserve(static_cast<qsizetype>(stack.addresses.size()));
    for (std::size_t i = 0; i < stack.addresses.size(); ++i) {
        StackFrame frame;
        frame.instructionAddress = stack.addresses[i];
        // A return address points past its call, maybe into the next function: look up the call.
        const bool exact = i == 0 && stack.firstIsExact;
        const quintptr lookup = exact ? frame.instructionAddress : frame.instructionAddress - 1;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(lookup), &info)) {
            frame.package = info.dli_fname ? QString::fromUtf8(info.dli_fname) : QString();
            if (info.dli_sname) {
                frame.function = demangled(info.dli_sname);
            }
        }
        if (!frame.package.startsWith(u'/')) {
            // The program itself is known to the loader by how it was started.
            frame.package = executablePath();
        }
        frame.module = moduleName(frame.package);
        frame.inApp = isInApp(frame.module, inAppPrefixes);
        frames.append(std::move(frame));
    }
    return frames;
}

QJsonObject toJson(const QList<StackFrame>& frames) {
    QJsonArray list;
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        QJsonObject frame{
            {QStringLiteral("instruction_addr"),
             QString(QStringLiteral("0x") +
                     QString::number(static_cast<qulonglong>(it->instructionAddress), 16))},
            {QStringLiteral("package"), it->package},
            {QStringLiteral("in_app"), it->inApp},
        };
        if (!it->function.isEmpty()) {
            frame.insert(QStringLiteral("function"), it->function);
        }
        if (!it->module.isEmpty()) {
            frame.insert(QStringLiteral("module"), it->module);
        }
        list.append(frame);
    }
    return QJsonObject{{QStringLiteral("frames"), list}};
}

} // namespace vesk::StackTraces
