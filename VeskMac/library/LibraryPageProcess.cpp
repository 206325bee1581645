#include "VeskMac/library/LibraryPageProcess.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/pagechannel/LibraryPageChannel.h"
#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <QCoro/QCoroSignal>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk {

namespace {

const QString logCategory = QStringLiteral("MacLibrary");

} // namespace

LibraryPageProcess::Page::~Page() = default;

bool LibraryPageProcess::embedsPages() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

LibraryPageProcess::LibraryPageProcess(QObject* parent)
    : QObject(parent), m_websiteData(std::make_unique<LibraryWebsiteData>(*this)) {
    m_endingDeadline.setSingleShot(true);
    m_endingDeadline.setInterval(defaultEndingDeadline);
    connect(&m_endingDeadline, &QTimer::timeout, this, [this] {
        if (!m_process || !m_ending)
            return;
        RemmetLog::error(QStringLiteral("The library page did not end when asked; it is stopped."),
                         logCategory);
        m_killedAtDeadline = true;
        m_process->kill();
    });
}

LibraryPageProcess::~LibraryPageProcess() {
    // Normally ended and awaited before this (the program's quit does); a host still running
    // goes with a kill, not left to outlive its channel.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QString LibraryPageProcess::hostProgram() const {
    if (!m_hostProgram.isEmpty())
        return m_hostProgram;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-library-page");
}

int LibraryPageProcess::attach(Page* page) {
    const int number = m_nextPage++;
    m_pages.insert(number, page);
    m_websiteData->pruneFormerProfilesOnce();
    return number;
}

void LibraryPageProcess::detach(int number) {
    m_pages.remove(number);
    m_queued.removeIf([number](const LibraryPageMessage& message) { return message.page() == number; });
    quitWhenIdle();
}

QList<LibraryPageProcess::Page*> LibraryPageProcess::pages() const {
    return m_pages.values();
}

void LibraryPageProcess::send(const LibraryPageMessage& message) {
    if (m_channel && !m_ending) {
        m_channel->send(message);
        return;
    }
    const bool opens = message.type() == LibraryPageMessageType::open;
    const bool follows =
        std::any_of(m_queued.cbegin(), m_queued.cend(), [&](const LibraryPageMessage& queued) {
            return queued.type() == LibraryPageMessageType::open && queued.page() == message.page();
        });
    if (!opens && !follows)
        return;
    m_queued.append(message);
    if (!m_process)
        start();
}

void LibraryPageProcess::sendToHost(quint64 generation, const LibraryPageMessage& message) {
    if (generation != 0 && generation == hostGeneration() && m_channel && !m_ending)
        m_channel->send(message);
}

void LibraryPageProcess::quitWhenIdle() {
    if (!m_channel || m_ending)
        return;
    for (Page* page : std::as_const(m_pages)) {
        if (page->isOpen())
            return;
    }
    askToQuit();
}

QCoro::Task<void> LibraryPageProcess::end() {
    m_queued.clear();
    for (Page* page : pages()) {
        if (page->isOpen())
            page->hostEnded(Page::End::asked);
    }
    if (m_process && m_channel && !m_ending)
        askToQuit();
    // Waited for here, not on the process: it is deleted once it has ended, and a wait still
    // queued on it would never be told. Only this host: one started meanwhile stays. The
    // deadline kills it if it does not end; a kill that is not told of either ends it here.
    const QPointer<QProcess> process = m_process;
    while (process && process == m_process) {
        if (!m_ending) {
            // Its channel was never there, or is gone: nothing to ask it over.
            m_ending = true;
            process->kill();
        }
        const auto told = co_await qCoro(this, &LibraryPageProcess::hostEnded,
                                         m_endingDeadline.intervalAsDuration() + std::chrono::seconds(5));
        if (!told && process && process == m_process)
            ended(process);
    }
}

qint64 LibraryPageProcess::processId() const {
    return m_process ? m_process->processId() : 0;
}

void LibraryPageProcess::askToQuit() {
    m_ending = true;
    // Never waited for: a host that no longer reads is killed at the deadline instead.
    m_channel->send(LibraryPageMessage(LibraryPageMessageType::quit));
    m_endingDeadline.start();
}

void LibraryPageProcess::start() {
    if (m_process)
        return;
    const auto failed = [this](const QString& why) {
        RemmetLog::error(QStringLiteral("The library page cannot start: ") + why, logCategory);
        m_queued.clear();
        for (Page* page : pages()) {
            if (page->isOpen())
                page->hostEnded(Page::End::couldNotStart);
        }
    };
    // Looked for first: a program that cannot be run is said so at once, and never handed to
    // QProcess, which keeps a descriptor of each start that fails.
    const QString program = hostProgram();
    if (const QFileInfo file(program); !file.isFile() || !file.isExecutable()) {
        failed(program + QStringLiteral(" is missing or cannot be run."));
        return;
    }
    QString store;
    try {
        store = LibraryWebsiteData::makeStore();
    } catch (const Error& error) {
        failed(QStringLiteral("its folder cannot be made: ") + error.description());
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        failed(QStringLiteral("no channel."));
        return;
    }
    const int childEnd = fds[1];
    auto* process = new QProcess(this);
    QStringList arguments{QStringLiteral("--channel"),      QString::number(childEnd),
                          QStringLiteral("--store"),        store,
                          QStringLiteral("--name"),         QCoreApplication::applicationName(),
                          QStringLiteral("--organization"), QCoreApplication::organizationName()};
    QProcessEnvironment environment = m_hostEnvironment.value_or(QProcessEnvironment::systemEnvironment());
    if (embedsPages()) {
        arguments << QStringLiteral("--embed");
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([childEnd, parent] {
        // Only the host's end reaches it, and it ends with this process: by SIGKILL, which a
        // stopped host cannot keep pending as it would SIGTERM. One whose parent went before
        // the death signal was set does not start.
        ::fcntl(childEnd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    connect(process, &QProcess::finished, this, [this, process] { ended(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            RemmetLog::error(QStringLiteral("The library page cannot start: ") + process->errorString(),
                             logCategory);
            ended(process);
        }
    });
    m_process = process;
    ++m_generation;
    process->start();
    ::close(childEnd);
    if (m_process != process) {
        // It could not start, and has been told of already.
        ::close(fds[0]);
        return;
    }
    m_channel = new LibraryPageChannel(fds[0], this);
    // A host whose channel broke unasked can do nothing more: it is killed, and told of then.
    // Asked to quit, it closes the channel itself and ends in its own time.
    connect(m_channel, &LibraryPageChannel::closed, process, [this, process] {
        if (!m_ending && process->state() != QProcess::NotRunning)
            process->kill();
    });
    connect(m_channel, &LibraryPageChannel::received, this, &LibraryPageProcess::deliver);
    const QList<LibraryPageMessage> queued = std::exchange(m_queued, {});
    for (const LibraryPageMessage& message : queued)
        m_channel->send(message);
}

void LibraryPageProcess::deliver(const LibraryPageMessage& message) {
    if (Page* page = m_pages.value(message.page()))
        page->received(message);
}

void LibraryPageProcess::ended(QProcess* process) {
    if (process != m_process)
        return;
    const bool asked = m_ending;
    const bool started = process->error() != QProcess::FailedToStart;
    const bool normalExit = started && process->exitStatus() == QProcess::NormalExit;
    const int exitCode = started ? process->exitCode() : -1;
    // One that could not start was told of as it failed, one killed at its deadline then.
    if (started && !asked)
        RemmetLog::error(
            normalExit ? QStringLiteral("The library page ended unexpectedly (status %1).").arg(exitCode)
                       : QStringLiteral("The library page ended unexpectedly (signal %1).").arg(exitCode),
            logCategory);
    else if (started && !m_killedAtDeadline && (!normalExit || exitCode != 0))
        RemmetLog::error(QStringLiteral("The library page ended with status %1.").arg(exitCode), logCategory);
    m_killedAtDeadline = false;
    m_endingDeadline.stop();
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    if (m_channel) {
        m_channel->close();
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    m_ending = false;
    if (!asked)
        m_queued.clear();
    // Asked to end: a page open now waits for the next host.
    if (!asked) {
        for (Page* page : pages()) {
            if (page->isOpen())
                page->hostEnded(started ? Page::End::died : Page::End::couldNotStart);
        }
    }
    // Pages asked for while the host was ending.
    if (!m_queued.isEmpty())
        start();
    Q_EMIT hostExited(exitCode, normalExit, asked);
    Q_EMIT hostEnded();
}

} // namespace vesk
