/*
 * Converts a chat message to and from a JSON object, and its two enums to and from their texts.
 * Decoding reads each enum through a strict reader for its type, while encoding hands the enum
 * value itself to the writer. Both directions spell out the same nine keys, so a key renamed in
 * one must be renamed in the other.
 */
#include "VeskAPI/features/VeskChatMessage.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/RawValue.h"

#include <array>

namespace vesk {

namespace {
// Texts stand in the order of the enumerators, since the lookup gets only the table and the value:
// assistant is enumerator 1 and finds "assistant" at index 1.
constexpr std::array<QStringView, 4> kRoles{u"user", u"assistant", u"tool", u"system"};
constexpr std::array<QStringView, 4> kStatuses{u"streaming", u"pending", u"success", u"failed"};
} // namespace

QString rawValue(VeskChatRole value) {
    return rawFromTable(kRoles, value);
}
template <> std::optional<VeskChatRole> fromRawValue<VeskChatRole>(const QString& raw) {
    return enumFromTable<VeskChatRole>(kRoles, raw);
}
QString rawValue(VeskChatStatus value) {
    return rawFromTable(kStatuses, value);
}
template <> std::optional<VeskChatStatus> fromRawValue<VeskChatStatus>(const QString& raw) {
    return enumFromTable<VeskChatStatus>(kStatuses, raw);
}

VeskChatMessage VeskChatMessage::decode(const JsonObjectReader& r) {
    VeskChatMessage m;
    m.id = r.required<QString>("id");
    m.key = r.required<QString>("key");
    m.role = r.required("role", models::strictEnum<VeskChatRole>(QLatin1StringView("VeskChatRole")));
    m.text = r.required<QString>("text");
    m.status = r.required("status", models::strictEnum<VeskChatStatus>(QLatin1StringView("VeskChatStatus")));
    // The only field that may be absent; the other eight are read as required.
    m.agentName = r.optional<QString>("agentName");
    m.order = r.required<double>("order");
    m.stepOrder = r.required<double>("stepOrder");
    m.creationTime = r.required<double>("creationTime");
    return m;
}

void VeskChatMessage::encode(JsonObjectWriter& w) const {
    w.field("id", id)
        .field("key", key)
        .field("role", role)
        .field("text", text)
        .field("status", status)
        .field("agentName", agentName)
        .field("order", order)
        .field("stepOrder", stepOrder)
        .field("creationTime", creationTime);
}

} // namespace vesk
