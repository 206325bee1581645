/*
 * Puts an error's quoted text into a label chosen by its kind; the empty string after the switch
 * covers a value outside the enum.
 */
#include "platform/convex/ConvexClientError.h"

namespace vesk {

QString ConvexClientError::description() const {
    switch (m_kind) {
    case Kind::internalError:
        return QStringLiteral("InternalError(msg: %1)").arg(quotedForDescription(m_text));
    case Kind::convexError:
        return QStringLiteral("ConvexError(data: %1)").arg(quotedForDescription(m_text));
    case Kind::serverError:
        return QStringLiteral("ServerError(msg: %1)").arg(quotedForDescription(m_text));
    }
    return {};
}

} // namespace vesk
