#pragma once
// The session model as the drop pipeline's sign-in gate. Holds the model weakly: once it is
// gone nobody counts as signed in and nothing waits.

#include "VeskMac/capture/DropPipeline.h"

#include <QPointer>

namespace vesk {

class SessionModel;

class SessionDropGate final : public DropSessionGate {
public:
    explicit SessionDropGate(SessionModel* session);

    bool isSignedIn() const override;
    QCoro::Task<void> waitUntilRestored() override;

private:
    QPointer<SessionModel> m_session;
};

} // namespace vesk
