/*
 * Passes the drop pipeline's sign-in questions on to the session model while it exists.
 */
#include "VeskMac/capture/SessionDropGate.h"

#include "VeskMac/signin/SessionModel.h"

namespace vesk {

SessionDropGate::SessionDropGate(SessionModel* session) : m_session(session) {}

bool SessionDropGate::isSignedIn() const {
    return m_session && m_session->isSignedIn();
}

QCoro::Task<void> SessionDropGate::waitUntilRestored() {
    QPointer<SessionModel> session = m_session;
    // Hands back a task that finishes without suspending, so the awaiting caller goes straight on.
    if (!session)
        return []() -> QCoro::Task<void> { co_return; }();
    return session->waitUntilRestored();
}

} // namespace vesk
