#include "platform/foundation/TerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// The pipe's write end as the handler sees it; -1 while no instance takes the signals.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void tellThePipe(int number) {
    const int saved = errno;
    const int fd = handlerPipe.load(std::memory_order_acquire);
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking: a pipe full of signals not yet read loses this one, never hangs here.
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QList<int> TerminationSignals::signalNumbers() {
    return {SIGTERM, SIGHUP, SIGINT};
}

QString TerminationSignals::nameOf(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    int none = -1;
    if (!handlerPipe.compare_exchange_strong(none, fds[1], std::memory_order_acq_rel)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readEnd = fds[0];
    m_writeEnd = fds[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    for (const int number : signalNumbers()) {
        struct sigaction taken = {};
        taken.sa_handler = tellThePipe;
        sigemptyset(&taken.sa_mask);
        // The program's other threads go on with their system calls as if nothing came.
        taken.sa_flags = SA_RESTART;
        struct sigaction former = {};
        ::sigaction(number, &taken, &former);
        m_former.append(former);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    const QList<int> numbers = signalNumbers();
    for (qsizetype i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers[i], &m_former[i], nullptr);
    handlerPipe.store(-1, std::memory_order_release);
    delete m_notifier;
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

void TerminationSignals::readPipe() {
    unsigned char numbers[64];
    const ssize_t count = ::read(m_readEnd, numbers, sizeof numbers);
    // A slot may end this object (a quit that ends the program): nothing more is told then.
    const QPointer<TerminationSignals> self(this);
    for (ssize_t i = 0; i < count && self; ++i)
        Q_EMIT received(numbers[i]);
}

} // namespace vesk
