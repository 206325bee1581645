#pragma once
// Every test of this folder runs with its own preference and data folders and with a known
// VeskConstants bundle (scheme "vesk", prefix "/"), whatever the build's settings are.

#include "tests/support/ScopedBundleInfo.h"

#include <QJsonObject>
#include <QString>

namespace vesk::test {

inline constexpr char kTestScheme[] = "vesk";
inline constexpr char kTestAppGroup[] = "group.example.vesk.tests";

QJsonObject constantsBundle(const QString& prefix, const QString& scheme = QString::fromLatin1(kTestScheme));

// Replaces the VeskConstants bundle for a scope; what was read before comes back after.
class ScopedConstantsBundle {
public:
    explicit ScopedConstantsBundle(const QJsonObject& dictionary);
    explicit ScopedConstantsBundle(const QString& prefix) : ScopedConstantsBundle(constantsBundle(prefix)) {}

private:
    ScopedBundleInfo m_bundles;
};

} // namespace vesk::test
