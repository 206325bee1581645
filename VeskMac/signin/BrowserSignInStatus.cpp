#include "VeskMac/signin/BrowserSignInStatus.h"

namespace vesk {

void BrowserSignInStatus::setWaiting(Phase phase, const QString& link) {
    const QString kept = phase == Phase::idle ? QString() : link;
    if (m_phase == phase && m_link == kept) {
        return;
    }
    m_phase = phase;
    m_link = kept;
    Q_EMIT changed();
}

} // namespace vesk
