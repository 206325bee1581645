#include "VeskAPI/core/UserProfile.h"

#include "platform/foundation/Json.h"

namespace vesk {

UserProfile UserProfile::decode(const JsonObjectReader& r) {
    UserProfile profile;
    profile.remmetCount = r.required<qint64>("remmet_count");
    profile.publicRemmetCount = r.required<qint64>("public_remmet_count");
    profile.remmetCountByKind = r.required("remmet_count_by_kind", json::mapOf<qint64>());
    profile.remmetCountByProvider = r.required("remmet_count_by_provider", json::mapOf<qint64>());
    return profile;
}

UserProfile UserProfile::fromJson(const QByteArray& bytes) {
    return json::decode<UserProfile>(bytes, &UserProfile::decode);
}

} // namespace vesk
