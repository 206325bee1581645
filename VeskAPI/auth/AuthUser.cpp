/*
 * Translates the account record between JSON and AuthUser. decode() and encode() use the same ten
 * keys, and fromJson() and toJson() wrap them for whole byte arrays. The key spelling mixes
 * snake_case and camelCase, so a key changed on one side must change on the other or the value is
 * lost in a round trip.
 */
#include "VeskAPI/auth/AuthUser.h"

#include "platform/foundation/Json.h"

namespace vesk {

AuthUser AuthUser::decode(const JsonObjectReader& r) {
    AuthUser user;
    user.id = r.required<QString>("id");
    user.createdAt = r.optional<qint64>("created_at");
    user.email = r.optional<QString>("email");
    user.isAdmin = r.optional<bool>("isAdmin");
    user.firstName = r.optional<QString>("first_name");
    user.lastName = r.optional<QString>("last_name");
    // These three fall back to true, so a record that lacks them decodes to the same settings as a
    // default-constructed AuthUser.
    user.autoEventRemindersEnabled = r.defaulted<bool>("auto_event_reminders_enabled", true);
    user.engagementPushEnabled = r.defaulted<bool>("engagement_push_enabled", true);
    user.preferSourceImage = r.defaulted<bool>("preferSourceImage", true);
    user.lifetimeProcessedOwnedVeskCount = r.optional<qint64>("lifetimeProcessedOwnedVeskCount");
    return user;
}

AuthUser AuthUser::fromJson(const QByteArray& bytes) {
    return json::decode<AuthUser>(bytes, &AuthUser::decode);
}

void AuthUser::encode(JsonObjectWriter& writer) const {
    writer.field("id", id)
        .field("created_at", createdAt)
        .field("email", email)
        .field("isAdmin", isAdmin)
        .field("first_name", firstName)
        .field("last_name", lastName)
        .field("auto_event_reminders_enabled", autoEventRemindersEnabled)
        .field("engagement_push_enabled", engagementPushEnabled)
        .field("preferSourceImage", preferSourceImage)
        .field("lifetimeProcessedOwnedVeskCount", lifetimeProcessedOwnedVeskCount);
}

QByteArray AuthUser::toJson() const {
    return json::encode(*this);
}

} // namespace vesk
