#pragma once
// The account as the backend describes it: nested in every auth reply and the result of the
// current-user query. Only "id" is required; the three settings default to true.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

struct AuthUser {
    QString id;
    std::optional<qint64> createdAt;
    std::optional<QString> email;
    std::optional<bool> isAdmin;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    bool autoEventRemindersEnabled = true;
    bool engagementPushEnabled = true;
    bool preferSourceImage = true;
    // How many of the user's own items the backend has processed over the account's life;
    // none when the record does not say.
    std::optional<qint64> lifetimeProcessedOwnedVeskCount;

    // Throws DecodingError ("id" missing or null, a member of the wrong type).
    static AuthUser decode(const JsonObjectReader& reader);
    static AuthUser fromJson(const QByteArray& bytes);
    // "id" and the three settings always; optionals only when present.
    void encode(JsonObjectWriter& writer) const;
    QByteArray toJson() const;

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

} // namespace vesk
