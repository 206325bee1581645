#pragma once
// The user's item counters, as the user-profile stream delivers them. All four members are
// required.

#include <QByteArray>
#include <QMap>
#include <QString>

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

} // namespace vesk
