#pragma once
// One message of a chat thread about a saved item, as the backend lists it.

#include "platform/foundation/RawValue.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

enum class VeskChatRole { user, assistant, tool, system };
QString rawValue(VeskChatRole value);
template <> std::optional<VeskChatRole> fromRawValue<VeskChatRole>(const QString& raw);

enum class VeskChatStatus { streaming, pending, success, failed };
QString rawValue(VeskChatStatus value);
template <> std::optional<VeskChatStatus> fromRawValue<VeskChatStatus>(const QString& raw);

struct VeskChatMessage {
    QString id;
    QString key;
    VeskChatRole role = VeskChatRole::user;
    QString text;
    VeskChatStatus status = VeskChatStatus::pending;
    std::optional<QString> agentName;
    double order = 0;
    double stepOrder = 0;
    double creationTime = 0;

    static VeskChatMessage decode(const JsonObjectReader& reader);
    void encode(JsonObjectWriter& writer) const;
    // All nine fields: a message whose status moved on is another value.
    friend bool operator==(const VeskChatMessage&, const VeskChatMessage&) = default;
    friend size_t qHash(const VeskChatMessage& m, size_t seed = 0) {
        return qHashMulti(seed, m.id, m.key, int(m.role), m.text, int(m.status),
                          m.agentName.value_or(QString()), m.agentName.has_value(),
                          m.order == 0 ? 0.0 : m.order, m.stepOrder == 0 ? 0.0 : m.stepOrder,
                          m.creationTime == 0 ? 0.0 : m.creationTime);
    }
};

} // namespace vesk
