#pragma once
// The local development backend as the benchmarks use it: run on a thread of this process, and
// signed in on as the browser and the program do, the session left where the program looks.

#include "VeskAPI/auth/AuthResponse.h"
#include "VeskAPI/auth/AuthSession.h"
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "tools/devbackend/lib/DevBackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::bench {

// The development backend, made, run and destroyed on a thread of its own, so that it answers
// while this thread waits (or blocks while a launched program talks to it).
class BackendThread {
public:
    explicit BackendThread(devbackend::DevBackendOptions options);
    ~BackendThread();
    BackendThread(const BackendThread&) = delete;
    BackendThread& operator=(const BackendThread&) = delete;

    bool isStarted() const { return m_started; }
    QString errorString() const { return m_error; }
    QString url() const { return m_url; }
    // Calls onProcessed with each item's id on the event loop of `context`.
    void onItemProcessed(QObject* context, std::function<void(const QString&)> onProcessed);

private:
    void onThread(const std::function<void()>& job);

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<devbackend::DevBackend> m_backend;
    bool m_started = false;
    QString m_error;
    QString m_url;
};

// The backend over a data folder of its own, working on each saved item in steps of
// `processingStepMs`; nothing, the reason said on stderr, when it did not start.
std::unique_ptr<BackendThread> startBackend(const QString& dataFolder, int processingStepMs);

// The program's environment for the backend at `url`.
ConvexEnvironmentOption localEnvironment(const QString& url);

struct HttpReply {
    int status = 0;
    QByteArray body;
    QByteArray location;
};

// One request with redirects left to the caller; status 0 when no answer came within 10 s.
HttpReply fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                const QByteArray& contentType = {}, const QString& bearer = {});

// 32 random bytes, base64url without padding.
QString randomToken();

// The backend's sign-in page, its "Continue" button and the redirect to the program's callback,
// as the browser does; then the code redeemed as the program does. Nothing when the page's
// steps went wrong.
std::optional<AuthResponse> signInResponse(const QString& base);

// The same, as the session the program would keep.
std::optional<AuthSession> signIn(const QString& base);

// The same, stored as the program stores a sign-in's answer.
bool signIn(const QString& base, AuthSessionStoring& store);

// The program's keyring item for the local backend.
KeychainSessionStore programSessionStore();

} // namespace vesk::bench
