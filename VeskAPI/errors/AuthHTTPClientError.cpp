#include "VeskAPI/errors/AuthHTTPClientError.h"

namespace vesk {

QString AuthHTTPClientError::description() const {
    switch (m_case) {
    case Case::authenticationRequired:
        return QStringLiteral("authenticationRequired");
    case Case::unauthorizedAfterRefresh:
        return QStringLiteral("unauthorizedAfterRefresh");
    case Case::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Case::disallowedDestination:
        return QStringLiteral("disallowedDestination");
    }
    return {};
}

} // namespace vesk
