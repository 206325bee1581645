#pragma once
// Account records: the user's item counters (all four members required), the item another
// user shared at sign-up, and the locally stored flag of older versions that preferred the
// screenshot as an item's default image.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

struct UserProfile {
    qint64 remmetCount = 0;
    qint64 publicRemmetCount = 0;
    QMap<QString, qint64> remmetCountByKind;
    QMap<QString, qint64> remmetCountByProvider;

    // Throws DecodingError (a member missing, null or of the wrong type).
    static UserProfile decode(const JsonObjectReader& reader);
    static UserProfile fromJson(const QByteArray& bytes);

    friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

struct SignupSharedSave {
    QString veskId;
    std::optional<QString> sharerFirstName;

    static SignupSharedSave decode(const JsonObjectReader& reader);
    friend bool operator==(const SignupSharedSave&, const SignupSharedSave&) = default;
};

class Preferences;

namespace LegacySourceImagePreference {
inline constexpr const char* key = "remmet.display.preferScreenshotDefaultImage";
// The stored value when it is a Boolean; none when absent or of another type.
std::optional<bool> storedValue(const Preferences& preferences);
void clear(const Preferences& preferences);
// What still has to be sent to the backend: the stored value when it differs from the
// server's, otherwise none.
std::optional<bool> valueToUpload(std::optional<bool> storedValue, bool serverValue);
} // namespace LegacySourceImagePreference

} // namespace vesk
