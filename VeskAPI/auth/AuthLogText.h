#pragma once
// How ids, tokens and dates appear in this subsystem's log lines: ids cut short, share and
// join tokens as a short prefix and their length, session tokens as their length only.

#include "platform/foundation/Instant.h"

#include <QString>

namespace vesk::authlog {

// The first eight characters (the whole id when shorter).
QString shortID(const QString& id, qsizetype length = 8);
// The first six characters, "...(", the length, ")".
QString tokenPreview(const QString& token);
// "2024-05-01 12:34:56 +0000".
QString dateDescription(Instant instant);
// The current environment's id.
QString currentEnvironmentID();

} // namespace vesk::authlog
