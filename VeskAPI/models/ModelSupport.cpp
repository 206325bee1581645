#include "VeskAPI/models/ModelSupport.h"

namespace vesk::models {

const Url& aboutBlankUrl() {
    static const Url url = *Url::parse(QStringLiteral("about:blank"));
    return url;
}

} // namespace vesk::models

#include <QCoreApplication>

namespace vesk::models {

// The library's string table is the "VeskAPI" translation context.
QString localizedText(const char* englishKey) {
    return QCoreApplication::translate("VeskAPI", englishKey);
}

QString localizedCountText(const char* englishFormat, qint64 count) {
    QString text = localizedText(englishFormat);
    text.replace(QStringLiteral("%lld"), QString::number(count));
    return text;
}

} // namespace vesk::models

#include "VeskAPI/models/ModelJson.h"

namespace vesk::models {

Url readUrl(const JsonValueReader& v) {
    const QString text = v.toString();
    auto url = Url::parse(text);
    if (!url)
        v.dataCorrupted(QStringLiteral("Invalid URL string."));
    return *std::move(url);
}

Instant readLegacyTimestamp(const JsonValueReader& v) {
    return Instant::legacy(v.toDouble());
}

} // namespace vesk::models

namespace vesk::models {

QString joinPresent(std::initializer_list<std::optional<QString>> parts) {
    QStringList kept;
    for (const auto& part : parts) {
        if (part)
            kept.append(*part);
    }
    return kept.join(u'|');
}

} // namespace vesk::models
