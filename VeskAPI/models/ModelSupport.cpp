/*
 * Helpers behind the records' decoders and ids: URL and timestamp conversion, joining of id parts,
 * and one placeholder URL.
 */
#include "VeskAPI/models/ModelSupport.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Localization.h"

#include <QStringList>

namespace vesk::models {

const Url& aboutBlankUrl() {
    static const Url url = *Url::parse(QStringLiteral("about:blank"));
    return url;
}

QString joinPresent(std::initializer_list<std::optional<QString>> parts) {
    QStringList kept;
    for (const auto& part : parts) {
        // Presence counts, not content: "a", none, "" gives "a|".
        if (part)
            kept.append(*part);
    }
    return kept.join(u'|');
}

Url readUrl(const JsonValueReader& v) {
    const QString text = v.toString();
    auto url = Url::parse(text);
    // The dereference below relies on dataCorrupted not returning.
    if (!url)
        v.dataCorrupted(QStringLiteral("Invalid URL string."));
    return *std::move(url);
}

Instant readLegacyTimestamp(const JsonValueReader& v) {
    return Instant::legacy(v.toDouble());
}

} // namespace vesk::models
