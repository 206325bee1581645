#pragma once
// A test's child process ends with the test's own, however that ends (an assertion's abort, a
// crash, a kill): left behind, a child holds ctest's output open and keeps ctest waiting.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace vesk::test {

// Call before the process starts.
inline void endWithThisProcess(QProcess& process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above.
        if (::getppid() != parent)
            ::_exit(1);
    });
}

} // namespace vesk::test
