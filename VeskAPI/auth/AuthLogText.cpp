/*
 * Turns values into short text for log lines and keeps no state; the environment id is looked up
 * afresh on each call.
 */
#include "VeskAPI/auth/AuthLogText.h"

#include "VeskConstants/ConvexEnvironment.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace vesk::authlog {

QString shortID(const QString& id, qsizetype length) {
    return id.left(length);
}

QString tokenPreview(const QString& token) {
    return token.left(6) + QStringLiteral("...(") + QString::number(token.size()) + u')';
}

QString dateDescription(Instant instant) {
    // The floor comes before the scaling, so a fraction goes to the earlier second: 1.9 becomes
    // 1000 ms and -0.5 becomes -1000 ms.
    const qint64 ms = static_cast<qint64>(std::floor(instant.secondsSince1970()) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

QString currentEnvironmentID() {
    return VeskConstants::currentEnvironment().id;
}

} // namespace vesk::authlog
