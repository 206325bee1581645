#pragma once
// The program's own updater. It reads a signed feed over https, downloads the archive it
// names over https, and keeps the archive in a staging folder only after its Ed25519
// signature checks out against the public key built into the program. Nothing is staged,
// installed or run on a bad or missing signature: the cycle stops with an UpdaterError that
// names its stage.
//
// Feed: the document at the feed address, signed as a whole; its detached signature (base64)
// is served at the same address with ".sig" added to the path.
//   {"version": "1.3", "build": "35", "archive": "https://…/Vesk-1.3.tar.gz",
//    "signature": "<base64 Ed25519 signature of the archive's bytes>"}
// An update is offered when its build is newer than the running one.
//
// Main thread only. Signature checks, staging writes and installs run on the updater's own
// worker thread and are awaited.

#include "platform/foundation/async/SerialQueue.h"
#include "platform/foundation/http/HttpTransport.h"
#include "platform/updater/UpdaterError.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

struct UpdateItem {
    QString displayVersion;
    QString version;
    QUrl archiveUrl;
    QByteArray archiveSignature;
};

struct StagedUpdate {
    UpdateItem item;
    QString archivePath;
};

// At quit: put the update in place for the next launch. At once: put it in place, start the
// new version and quit.
enum class InstallMode { atQuit, atOnce };

// How a check the user asked for ended.
struct UserCheckOutcome {
    enum class Kind { upToDate, ready, failed };
    Kind kind;
    std::optional<UpdateItem> item;
    std::exception_ptr error;
};

// Which addresses the updater may fetch. The program uses httpsOnly; tests pass their own.
using UpdateUrlPolicy = std::function<bool(const QUrl&)>;
bool httpsOnly(const QUrl& url);

struct UpdaterConfiguration {
    QUrl feedUrl;
    // Base64 of the 32-byte Ed25519 public key.
    QString publicKey;
    // The running build, compared with the feed's build.
    QString runningVersion;
    // Where verified archives are kept until they are installed.
    QString stagingDirectory;
    bool automaticallyChecks = true;
    std::chrono::milliseconds checkInterval = std::chrono::hours(1);
    UpdateUrlPolicy urlPolicy = httpsOnly;
    // The process-wide transport when empty.
    std::shared_ptr<HttpTransport> transport;
    // Installs a staged archive whose signature was checked again just before; throws
    // UpdaterError. Without one, installing fails. Called on the updater's worker thread: it
    // must not touch main-thread objects.
    std::function<void(const StagedUpdate&, InstallMode)> installer;
    // Called after an install at once went through (the new version is starting).
    std::function<void()> quit;
    // Archives larger than this are refused: the download stops as soon as it passes it, and a
    // staged file above it is not checked or installed.
    qint64 maximumArchiveBytes = qint64(512) * 1024 * 1024;
};

class Updater final : public QObject {
    Q_OBJECT
public:
    explicit Updater(UpdaterConfiguration configuration, QObject* parent = nullptr);
    ~Updater() override;

    // Checks the key and the feed address, then (when it checks automatically) starts a
    // background check at once and every interval. Throws UpdaterError (stage "start").
    void start();
    bool isStarted() const { return m_started; }

    // A user-initiated check; its outcome goes to didFinishUserCheck. Joins a cycle that is
    // already running.
    void checkForUpdates();
    // One cycle: feed, its signature, the archive, its signature, staging. The staged update,
    // or nothing when no newer build is offered. Throws UpdaterError.
    QCoro::Task<std::optional<StagedUpdate>> runCycle();

    // Told when an update is staged, with a function that installs it at once (the task ends
    // once the install went through or failed; a failure goes to didAbort). Answering true
    // means the owner offers the installation; otherwise it is installed at quit.
    std::function<bool(const UpdateItem&, std::function<QCoro::Task<void>()> installNow)> willInstallOnQuit;
    // Told when a cycle stops with an error other than "no update found", and when an install
    // fails.
    std::function<void(std::exception_ptr)> didAbort;
    // Told how a user-initiated check ended ("no update found" included).
    std::function<void(const UserCheckOutcome&)> didFinishUserCheck;

    const std::optional<StagedUpdate>& staged() const { return m_staged; }
    // Whether installStaged is running. No cycle starts meanwhile.
    bool isInstalling() const { return m_installing; }
    // Checks the staged archive's signature again and hands it to the installer, both on the
    // worker; once it is installed the staged copy is gone, and after an install at once
    // `quit` runs. Throws UpdaterError (also when an install is already running).
    QCoro::Task<void> installStaged(InstallMode mode = InstallMode::atOnce);
    // Installs a staged update at quit; a failure goes to didAbort. Never throws.
    QCoro::Task<void> installOnQuit();

private:
    QCoro::Task<void> backgroundCycle();
    // installStaged at once, its failure told to didAbort; nothing once the updater is gone.
    static QCoro::Task<void> installReporting(Updater* self, std::shared_ptr<bool> alive);
    QCoro::Task<QByteArray> fetch(const QUrl& url, UpdaterError::Code failure, qint64 limit);
    HttpTransport& transport();

    UpdaterConfiguration m_configuration;
    QByteArray m_publicKey;
    bool m_started = false;
    bool m_cycleRunning = false;
    bool m_userCheckPending = false;
    bool m_installing = false;
    std::optional<StagedUpdate> m_staged;
    std::optional<UpdateItem> m_offered;
    QTimer m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last: destroyed first, it finishes the job it runs (an install) before the rest goes.
    SerialQueue m_worker{QStringLiteral("updater")};
};

} // namespace vesk
