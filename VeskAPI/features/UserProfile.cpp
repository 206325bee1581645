#include "VeskAPI/features/UserProfile.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Preferences.h"

#include <QVariant>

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

SignupSharedSave SignupSharedSave::decode(const JsonObjectReader& r) {
    return SignupSharedSave{r.required<QString>("veskId"), r.optional<QString>("sharerFirstName")};
}

namespace LegacySourceImagePreference {

std::optional<bool> storedValue(const Preferences& preferences) {
    const auto value = preferences.object(QString::fromLatin1(key));
    if (!value || value->typeId() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

void clear(const Preferences& preferences) {
    preferences.remove(QString::fromLatin1(key));
}

std::optional<bool> valueToUpload(std::optional<bool> storedValue, bool serverValue) {
    if (!storedValue || *storedValue == serverValue)
        return std::nullopt;
    return storedValue;
}

} // namespace LegacySourceImagePreference

} // namespace vesk
