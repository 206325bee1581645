#pragma once
// Arguments of a backend function: names to optional JSON values, in name order (which is
// also the order the wire wants). An absent value is sent as JSON null. The map as a whole
// may be absent (std::nullopt), which the wire sends as {} like an empty map; the two stay
// distinct at the interface so callers and fakes can tell them apart.

#include "platform/convex/ConvexValue.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>

namespace vesk {

using ConvexArguments = std::map<QString, std::optional<QJsonValue>>;

// The args object of the wire: every number as a float64, absent values as null.
inline ConvexValue toConvexArgs(const std::optional<ConvexArguments>& args) {
    ConvexValue::Object object;
    if (args) {
        for (const auto& [name, value] : *args) {
            object.emplace(name, value ? ConvexValue::fromJson(*value) : ConvexValue());
        }
    }
    return object;
}

} // namespace vesk
