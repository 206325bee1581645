// Scrubbing: query strings and fragments stripped, credentials and bodies redacted, from
// everything a kept report carries.

#include "VeskAPI/telemetry/SentryEventFilter.h"

#include "VeskAPI/telemetry/SentryEventFilterSupport.h"
#include "platform/foundation/Instant.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

namespace vesk::SentryEventFilter {

using namespace detail;

namespace {

// Stands in for a removed value while its key stays, so a reader of the report can still see that
// something was there.
const QString redacted = QStringLiteral("[redacted]");

// Only the part after the last dot is compared, ignoring case, and it must match a name
// completely: "http.request.Authorization" is sensitive, "token_count" is not.
bool isSensitiveKey(const QString& key) {
    static const QStringList names{
        QStringLiteral("authorization"), QStringLiteral("cookie"),       QStringLiteral("set-cookie"),
        QStringLiteral("token"),         QStringLiteral("access_token"), QStringLiteral("refresh_token"),
        QStringLiteral("id_token"),      QStringLiteral("password"),     QStringLiteral("secret"),
        QStringLiteral("api_key"),       QStringLiteral("x-api-key"),    QStringLiteral("body")};
    const QString last = key.toLower().section(QLatin1Char('.'), -1);
    return names.contains(last);
}

} // namespace

std::optional<QString> normalizedHTTPPath(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(t, QUrl::StrictMode);
    if (!url.isValid()) {
        // Text rejected as a URL gets a second chance as a path under a dummy host. Only the path
        // is read afterwards, so that host never shows up in the result.
        url = QUrl(QStringLiteral("https://placeholder.invalid") +
                       (t.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + t,
                   QUrl::StrictMode);
    }
    if (!url.isValid()) {
        return QStringLiteral("/");
    }
    const QStringList pieces = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return (QLatin1Char('/') + pieces.join(QLatin1Char('/'))).toLower();
}

QString stripQueryAndFragment(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        // Blank text is returned as it came, while other text comes back trimmed.
        return text;
    }
    // Whether or not it parses as a URL, the query starts at the first "?" and the fragment
    // at the first "#": cutting there is what rebuilding without them gives.
    qsizetype cut = t.size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = t.indexOf(c);
        if (at >= 0) {
            cut = std::min(cut, at);
        }
    }
    return t.left(cut);
}

// Walks a JSON value recursively and decides by key first, then by content. The key is the name
// the value was stored under, or nullopt at the top and for array elements.
QJsonValue scrubValue(const QJsonValue& value, const std::optional<QString>& key) {
    if (key) {
        const QString k = key->toLower();
        const bool queryKey = k == QLatin1String("query") || k == QLatin1String("query_string") ||
                              k == QLatin1String("querystring") || k.endsWith(QLatin1String(".query")) ||
                              k.endsWith(QLatin1String(".query_string")) ||
                              k.endsWith(QLatin1String(".querystring")) || k == QLatin1String("fragment") ||
                              k.endsWith(QLatin1String(".fragment"));
        // Credentials never leave, whatever shape they have.
        if (queryKey || isSensitiveKey(k)) {
            // The key decides before the value is descended into, so an object or array under
            // "token" is replaced whole. Blank strings and nulls stay as they are, since they hold
            // nothing to hide and a marker would suggest otherwise.
            if (value.isString()) {
                return value.toString().trimmed().isEmpty() ? value : QJsonValue(redacted);
            }
            return value.isNull() || value.isUndefined() ? value : QJsonValue(redacted);
        }
    }
    if (value.isString()) {
        const QString text = value.toString();
        const QString k = key ? key->toLower() : QString();
        if (key && (k == QLatin1String("url") || k.endsWith(QLatin1String(".url")))) {
            return stripQueryAndFragment(text);
        }
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("x-amz-")) || lower.contains(QLatin1String("x-id=putobject")) ||
            lower.contains(QLatin1String("x-id=getobject"))) {
            const QString stripped = stripQueryAndFragment(text);
            return stripped != text ? stripped : redacted;
        }
        return value;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            // Passing each member's own key down is what makes the key rules work at every depth.
            out.insert(it.key(), scrubValue(it.value(), it.key()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            // Elements have no key of their own, so a string here gets only the content check,
            // while an object brings its member keys back into play.
            out.append(scrubValue(element, std::nullopt));
        }
        return out;
    }
    // Numbers, booleans and nulls under ordinary keys pass unchanged.
    return value;
}

// Qt's JSON objects are values: each section is taken out as a copy, edited and inserted again.
// Without the final insert the edits would be lost.
SentryEvent scrubEvent(SentryEvent event) {
    QJsonObject& p = event.payload;
    if (p.value(QStringLiteral("request")).isObject()) {
        QJsonObject request = p.value(QStringLiteral("request")).toObject();
        if (request.value(QStringLiteral("url")).isString()) {
            request.insert(QStringLiteral("url"),
                           stripQueryAndFragment(request.value(QStringLiteral("url")).toString()));
        }
        for (const char* key : {"query_string", "fragment"}) {
            const QJsonValue v = request.value(QLatin1String(key));
            // Here too an absent, null or blank entry is left alone, while a value of any other
            // type, such as an object, is replaced.
            if (v.isString() ? !v.toString().trimmed().isEmpty() : !(v.isUndefined() || v.isNull())) {
                request.insert(QLatin1String(key), redacted);
            }
        }
        // Headers, cookies and bodies never go out, whatever the client put there.
        for (const char* key : {"headers", "cookies", "data", "env"}) {
            // Presence alone is enough for these keys, whatever the value's type.
            if (request.contains(QLatin1String(key))) {
                request.insert(QLatin1String(key), redacted);
            }
        }
        p.insert(QStringLiteral("request"), request);
    }
    if (p.value(QStringLiteral("tags")).isObject()) {
        QJsonObject tags = p.value(QStringLiteral("tags")).toObject();
        // The url tag is the fallback address for failed requests, so it is cut the same way as
        // the request's own URL.
        if (tags.value(QStringLiteral("url")).isString()) {
            tags.insert(QStringLiteral("url"),
                        stripQueryAndFragment(tags.value(QStringLiteral("url")).toString()));
        }
        p.insert(QStringLiteral("tags"), tags);
    }
    // Cleans the data and message of each breadcrumb. The data goes in without a key, and its
    // members are then judged by their own names, so a "url" inside is cut and a "token" redacted.
    auto scrubCrumbs = [](QJsonArray crumbs) {
        for (qsizetype i = 0; i < crumbs.size(); ++i) {
            QJsonObject crumb = crumbs.at(i).toObject();
            if (crumb.contains(QStringLiteral("data"))) {
                crumb.insert(QStringLiteral("data"),
                             scrubValue(crumb.value(QStringLiteral("data")), std::nullopt));
            }
            if (crumb.value(QStringLiteral("message")).isString()) {
                crumb.insert(QStringLiteral("message"),
                             scrubValue(crumb.value(QStringLiteral("message")), std::nullopt));
            }
            // The crumb was edited as a copy, so it has to be put back at its index.
            crumbs.replace(i, crumb);
        }
        return crumbs;
    };
    const QJsonValue breadcrumbs = p.value(QStringLiteral("breadcrumbs"));
    // Breadcrumbs come either as a bare array or as an object with a "values" array; both shapes
    // are kept as they were found.
    if (breadcrumbs.isArray()) {
        p.insert(QStringLiteral("breadcrumbs"), scrubCrumbs(breadcrumbs.toArray()));
    } else if (breadcrumbs.isObject()) {
        QJsonObject b = breadcrumbs.toObject();
        b.insert(QStringLiteral("values"), scrubCrumbs(b.value(QStringLiteral("values")).toArray()));
        p.insert(QStringLiteral("breadcrumbs"), b);
    }
    // Both sections hold free-form values, so they go through the recursive walk instead of a
    // fixed list of fields.
    for (const char* key : {"extra", "contexts"}) {
        if (p.value(QLatin1String(key)).isObject()) {
            p.insert(QLatin1String(key), scrubValue(p.value(QLatin1String(key)), std::nullopt));
        }
    }
    return event;
}

} // namespace vesk::SentryEventFilter
