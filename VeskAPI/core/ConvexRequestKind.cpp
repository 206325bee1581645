/*
 * Maps each kind of backend call to its fixed text and back; the reverse lookup runs the forward
 * one over a list of kinds, so the strings are written once.
 */
#include "VeskAPI/core/ConvexRequestKind.h"

namespace vesk {

QString rawValue(ConvexRequestKind kind) {
    switch (kind) {
    case ConvexRequestKind::query:
        return QStringLiteral("query");
    case ConvexRequestKind::mutation:
        return QStringLiteral("mutation");
    case ConvexRequestKind::action:
        return QStringLiteral("action");
    case ConvexRequestKind::stream:
        return QStringLiteral("stream");
    }
    Q_UNREACHABLE();
    return {};
}

template <> std::optional<ConvexRequestKind> fromRawValue<ConvexRequestKind>(const QString& raw) {
    // A kind missing from this list could be written but not read back. Matching is
    // case-sensitive: "Query" gives nullopt.
    for (auto kind : {ConvexRequestKind::query, ConvexRequestKind::mutation, ConvexRequestKind::action,
                      ConvexRequestKind::stream}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace vesk
