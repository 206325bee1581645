/*
 * Turns stop-token callbacks into registrations that own them, and chains a child source to its
 * parent through one.
 */
#include "platform/foundation/async/Cancellation.h"

#include "platform/foundation/Error.h"

namespace vesk {

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw CancellationError();
    }
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> fn) const {
    CancellationRegistration registration;
    if (!m_token.stop_possible()) {
        return registration;
    }
    registration.m_callback = std::make_unique<CancellationRegistration::Callback>(m_token, std::move(fn));
    return registration;
}

LinkedCancellationSource::LinkedCancellationSource(const CancellationToken& parent) {
    // m_link is declared after m_source, so it is destroyed first and the callback can't reach a
    // dead source.
    m_link = parent.onCancel([this] { m_source.cancel(); });
}

} // namespace vesk
