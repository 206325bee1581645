#pragma once
// Bundle dictionaries a test sets, in front of the embedded ones for as long as this lives:
//
//   vesk::test::ScopedBundleInfo bundles;
//   bundles.set("Main", {{"CFBundleVersion", "7"}});
//   ... every read of the Main bundle, from any thread, sees {"CFBundleVersion": "7"} ...
//   bundles.remove("Main"); // the bundle reads as before again
//
// Bundles it does not hold read from whatever was installed before it.

#include "platform/foundation/BundleInfo.h"

#include <QHash>

#include <mutex>

namespace vesk::test {

class ScopedBundleInfo final : public BundleInfoSource {
public:
    ScopedBundleInfo() = default;
    // Starts holding one bundle.
    ScopedBundleInfo(const QString& bundle, const QJsonObject& dictionary);

    void set(const QString& bundle, const QJsonObject& dictionary);
    void remove(const QString& bundle);
    void clear();

    std::optional<QJsonObject> dictionary(const QString& bundle) const override;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QJsonObject> m_dictionaries;
    // Last: installed once the dictionaries exist, gone before they are.
    BundleInfo::Installation m_installation{*this};
};

} // namespace vesk::test
