#include "VeskAPI/telemetry/SentryEventFilter.h"

#include "VeskAPI/telemetry/TelemetrySettings.h"
#include "VeskAPI/telemetry/VeskSentryIssueKind.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "platform/foundation/Instant.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

namespace vesk::SentryEventFilter {

namespace {

const QString redacted = QStringLiteral("[redacted]");

struct UrlCode {
    int code;
    const char* name;
    bool cancellation;
};
constexpr std::array<UrlCode, 7> urlErrorCodeNames{{
    {-999, "NSURLErrorCancelled", true},
    {-1009, "NSURLErrorNotConnectedToInternet", false},
    {-1005, "NSURLErrorNetworkConnectionLost", false},
    {-1001, "NSURLErrorTimedOut", false},
    {-1003, "NSURLErrorCannotFindHost", false},
    {-1004, "NSURLErrorCannotConnectToHost", false},
    {-1006, "NSURLErrorDNSLookupFailed", false},
}};

bool isBenignCode(qint64 code) {
    return std::any_of(urlErrorCodeNames.begin(), urlErrorCodeNames.end(),
                       [&](const UrlCode& c) { return !c.cancellation && c.code == code; });
}

bool hasUrlErrorLook(const QString& domain, const QString& text) {
    return domain == QLatin1String("NSURLErrorDomain") || domain == QLatin1String("URLError") ||
           text.contains(QLatin1String("NSURLErrorDomain"));
}

bool namesCode(const QString& text, bool cancellation) {
    for (const UrlCode& c : urlErrorCodeNames) {
        if (c.cancellation != cancellation) {
            continue;
        }
        if (text.contains(QStringLiteral("Code=") + QString::number(c.code)) ||
            text.contains(QLatin1String(c.name))) {
            return true;
        }
    }
    return false;
}

bool isExpiredRequestText(const QString& domain, const QString& text) {
    return (domain.contains(QLatin1String("RemmetClientError")) ||
            text.contains(QLatin1String("RemmetClientError"))) &&
           text.contains(QLatin1String("<Code>ExpiredRequest</Code>")) && statusAfterMarker(text) == 403;
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

QJsonArray exceptionValues(const QJsonObject& event) {
    return event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray();
}

QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

QString mechanismType(const QJsonObject& exception) {
    return textOf(exception.value(QStringLiteral("mechanism")).toObject().value(QStringLiteral("type")));
}

QJsonObject tagsOf(const QJsonObject& event) {
    return event.value(QStringLiteral("tags")).toObject();
}

bool isHTTPClientErrorEvent(const QJsonObject& event) {
    if (textOf(tagsOf(event).value(QStringLiteral("mechanism"))) == QLatin1String("HTTPClientError")) {
        return true;
    }
    for (const QJsonValue& v : exceptionValues(event)) {
        const QJsonObject e = v.toObject();
        if (textOf(e.value(QStringLiteral("type"))) == QLatin1String("HTTPClientError") ||
            mechanismType(e) == QLatin1String("HTTPClientError")) {
            return true;
        }
    }
    return false;
}

bool isAppHangEvent(const QJsonObject& event) {
    if (textOf(tagsOf(event).value(QStringLiteral("mechanism"))) == QLatin1String("AppHang")) {
        return true;
    }
    const QJsonArray values = exceptionValues(event);
    return std::any_of(values.begin(), values.end(), [](const QJsonValue& v) {
        return mechanismType(v.toObject()) == QLatin1String("AppHang");
    });
}

std::optional<QString> failedRequestUrl(const QJsonObject& event) {
    const QJsonValue url = event.value(QStringLiteral("request")).toObject().value(QStringLiteral("url"));
    if (url.isString()) {
        return url.toString();
    }
    const QJsonValue tag = tagsOf(event).value(QStringLiteral("url"));
    if (tag.isString()) {
        return tag.toString();
    }
    return std::nullopt;
}

QStringList messageTexts(const QJsonObject& event) {
    QStringList texts;
    const QJsonValue message = event.value(QStringLiteral("message"));
    if (message.isString()) {
        texts.append(message.toString());
    } else if (message.isObject()) {
        const QJsonObject m = message.toObject();
        for (const char* key : {"formatted", "message"}) {
            if (m.value(QLatin1String(key)).isString()) {
                texts.append(m.value(QLatin1String(key)).toString());
            }
        }
    }
    return texts;
}

bool dropsForAttachedError(const SentryAttachedError& e) {
    const QString& d = e.domain;
    const qint64 c = e.code;
    // What a platform error object would show: its sentence and its full description.
    const QString x = e.localizedDescription + QLatin1Char('\n') + e.description;
    // Cancellation.
    if (e.isCancellation || e.urlErrorCode == -999 || (d == QLatin1String("NSURLErrorDomain") && c == -999) ||
        d.contains(QLatin1String("CancellationError"), Qt::CaseInsensitive) ||
        x.contains(QLatin1String("CancellationError()")) || (hasUrlErrorLook(d, x) && namesCode(x, true))) {
        return true;
    }
    // Lost connectivity.
    if (e.urlErrorCode) {
        if (isBenignCode(*e.urlErrorCode)) {
            return true;
        }
    } else if ((d == QLatin1String("NSURLErrorDomain") && isBenignCode(c)) ||
               (hasUrlErrorLook(d, x) && namesCode(x, false))) {
        return true;
    }
    // Photos.
    const QString photos = QStringLiteral("PHPhotosErrorDomain");
    if ((d == photos && c == 3301) || ((d == photos || x.contains(photos)) && hasCodeToken(x, 3301))) {
        return true;
    }
    // Expired object-storage request.
    if (e.typeName == QLatin1String("RemmetClientError")) {
        return e.description.startsWith(QLatin1String("httpError(")) &&
               statusAfterMarker(e.description) == 403 &&
               e.description.contains(QLatin1String("<Code>ExpiredRequest</Code>"));
    }
    return isExpiredRequestText(d, x);
}

bool dropsForExceptionValues(const QJsonObject& event) {
    const QString photos = QStringLiteral("PHPhotosErrorDomain");
    for (const QJsonValue& value : exceptionValues(event)) {
        const QJsonObject e = value.toObject();
        const QString t = textOf(e.value(QStringLiteral("type")));
        const QString v = textOf(e.value(QStringLiteral("value")));
        if (t.contains(QLatin1String("CancellationError"), Qt::CaseInsensitive) ||
            v.contains(QLatin1String("CancellationError()")) ||
            (hasUrlErrorLook(t, v) && namesCode(v, true))) {
            return true;
        }
        if (hasUrlErrorLook(t, v) && namesCode(v, false)) {
            return true;
        }
        if ((t == photos || v.contains(photos)) && hasCodeToken(v, 3301)) {
            return true;
        }
        if (isExpiredRequestText(t, v)) {
            return true;
        }
    }
    return false;
}

bool isSensitiveKey(const QString& key) {
    static const QStringList names{
        QStringLiteral("authorization"), QStringLiteral("cookie"),       QStringLiteral("set-cookie"),
        QStringLiteral("token"),         QStringLiteral("access_token"), QStringLiteral("refresh_token"),
        QStringLiteral("id_token"),      QStringLiteral("password"),     QStringLiteral("secret"),
        QStringLiteral("api_key"),       QStringLiteral("x-api-key"),    QStringLiteral("body")};
    const QString last = key.toLower().section(QLatin1Char('.'), -1);
    return names.contains(last);
}

QJsonObject applyIssueKind(QJsonObject event, const QString& kind, const QStringList& parts,
                           const QList<QPair<QString, QString>>& extraTags) {
    event.insert(QStringLiteral("fingerprint"),
                 QJsonArray::fromStringList(VeskSentryIssueKind::fingerprint(kind, parts)));
    QJsonObject tags = tagsOf(event);
    tags.insert(QStringLiteral("issue_kind"), kind);
    for (const auto& [key, value] : extraTags) {
        tags.insert(key, value);
    }
    event.insert(QStringLiteral("tags"), tags);
    return event;
}

QJsonObject classify(QJsonObject event) {
    if (isAppHangEvent(event)) {
        const AppHangClassification a = classifyAppHang(event);
        QList<QPair<QString, QString>> tags{{QStringLiteral("app_hang_type"), a.hangType},
                                            {QStringLiteral("app_hang_frame"), a.frame}};
        if (const auto bucket = hangAgeBucket(event)) {
            tags.append({QStringLiteral("hang_age_bucket"), *bucket});
        }
        const QStringList parts = a.issueKind == VeskSentryIssueKind::iOSAppHang
                                      ? QStringList{a.hangType, a.frame}
                                      : QStringList{QStringLiteral("{{ default }}"), a.hangType};
        return applyIssueKind(std::move(event), a.issueKind, parts, tags);
    }
    const QStringList messages = messageTexts(event);
    if (!messages.isEmpty() && messages.first() == VeskSentryIssueKind::authForcedSignOutMessage) {
        return applyIssueKind(std::move(event), VeskSentryIssueKind::authForcedSignOut, {}, {});
    }
    if (isHTTPClientErrorEvent(event)) {
        QStringList texts = messages;
        for (const QJsonValue& v : exceptionValues(event)) {
            texts.append(textOf(v.toObject().value(QStringLiteral("value"))));
        }
        if (texts.contains(VeskSentryIssueKind::httpClientStatus500Message)) {
            const auto url = failedRequestUrl(event);
            const QString path = url ? normalizedHTTPPath(*url).value_or(QStringLiteral("/unknown"))
                                     : QStringLiteral("/unknown");
            return applyIssueKind(std::move(event), VeskSentryIssueKind::httpClientStatus500, {path},
                                  {{QStringLiteral("status_code"), QStringLiteral("500")},
                                   {QStringLiteral("http_path"), path}});
        }
    }
    return event;
}

} // namespace

QList<FailedRequestHostSuffix> failedRequestHostSuffixes() {
    QList<FailedRequestHostSuffix> result;
    for (QString suffix :
         {VeskConstants::convexClientDomainSuffix(), VeskConstants::convexHTTPActionsDomainSuffix()}) {
        if (!suffix.startsWith(QLatin1Char('.'))) {
            suffix.prepend(QLatin1Char('.'));
        }
        result.append({suffix.toLower(), suffix.mid(1).toLower()});
    }
    return result;
}

QStringList failedRequestCaptureTargets() {
    QStringList targets;
    for (const auto& suffix : failedRequestHostSuffixes()) {
        targets.append(suffix.subdomainSuffix);
    }
    targets.append(TelemetrySettings::objectStorageBucketHost());
    return targets;
}

bool hasCodeToken(const QString& text, int code) {
    const QString number = QString::number(code);
    for (const QString& prefix : {QStringLiteral("Code="), QStringLiteral("Code: ")}) {
        const QString token = prefix + number;
        qsizetype from = 0;
        while ((from = text.indexOf(token, from)) >= 0) {
            const qsizetype end = from + token.size();
            if (end >= text.size() || !text.at(end).isDigit()) {
                return true;
            }
            from = from + 1;
        }
    }
    return false;
}

std::optional<int> statusAfterMarker(const QString& text) {
    const QString marker = QStringLiteral("httpError(statusCode: ");
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    qsizetype i = at + marker.size();
    QString digits;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        digits.append(text.at(i++));
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool isAllowedFailedRequestHost(const QString& text) {
    const QUrl url(trimmed(text), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    if (host.isEmpty()) {
        return false;
    }
    if (host == TelemetrySettings::objectStorageBucketHost().toLower()) {
        return true;
    }
    for (const auto& suffix : failedRequestHostSuffixes()) {
        if (host == suffix.apexHost || host.endsWith(suffix.subdomainSuffix)) {
            return true;
        }
    }
    return false;
}

std::optional<bool> parseLooseBool(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    if (value.isString()) {
        const QString text = value.toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")) {
            return false;
        }
    }
    return std::nullopt;
}

bool isAppInBackground(const QJsonObject& app) {
    if (parseLooseBool(app.value(QStringLiteral("in_foreground"))) == false) {
        return true;
    }
    return parseLooseBool(app.value(QStringLiteral("is_active"))) == false;
}

std::optional<double> hangDurationSeconds(const QJsonObject& event) {
    static const QRegularExpression between(
        QStringLiteral("between\\s+([0-9,.]+)\\s+and\\s+([0-9,.]+)\\s+seconds"));
    static const QRegularExpression atLeastMs(QStringLiteral("at least\\s+([0-9,.]+)\\s+ms"));
    static const QRegularExpression atLeastSeconds(QStringLiteral("at least\\s+([0-9,.]+)\\s+seconds"));
    auto number = [](QString text) -> std::optional<double> {
        text.remove(QLatin1Char(','));
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    };
    for (const QJsonValue& v : exceptionValues(event)) {
        const QString text = textOf(v.toObject().value(QStringLiteral("value"))).toLower();
        if (const auto m = between.match(text); m.hasMatch()) {
            const auto a = number(m.captured(1));
            const auto b = number(m.captured(2));
            if (a && b) {
                return std::min(*a, *b);
            }
        }
        if (const auto m = atLeastMs.match(text); m.hasMatch()) {
            if (const auto ms = number(m.captured(1))) {
                return *ms / 1000.0;
            }
        }
        if (const auto m = atLeastSeconds.match(text); m.hasMatch()) {
            if (const auto s = number(m.captured(1))) {
                return *s;
            }
        }
    }
    return std::nullopt;
}

bool isEntryPointFunction(const std::optional<QString>& name) {
    if (!name) {
        return false;
    }
    const QString n = name->trimmed();
    static const QStringList exact{QStringLiteral("main"),     QStringLiteral("$main"),
                                   QStringLiteral("start"),    QStringLiteral("UIApplicationMain"),
                                   QStringLiteral("App.main"), QStringLiteral("VeskApp.$main")};
    return exact.contains(n) || n.endsWith(QLatin1String(".$main")) || n.startsWith(QLatin1String("runApp"));
}

std::optional<QString> frameLabel(const std::optional<QString>& function,
                                  const std::optional<QString>& filename) {
    std::optional<QString> f;
    if (function) {
        const QStringList words =
            function->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (!words.isEmpty()) {
            f = words.join(QLatin1Char(' '));
        }
    }
    std::optional<QString> label;
    if (filename) {
        const QString base = QFileInfo(*filename).fileName();
        label = f ? base + QLatin1Char(':') + *f : base;
    } else {
        label = f;
    }
    if (label && label->size() > 80) {
        label = label->left(80);
    }
    return label;
}

std::optional<QString> inAppHangFrame(const QJsonObject& event) {
    for (const QJsonValue& v : exceptionValues(event)) {
        const QJsonArray frames = v.toObject()
                                      .value(QStringLiteral("stacktrace"))
                                      .toObject()
                                      .value(QStringLiteral("frames"))
                                      .toArray();
        for (qsizetype i = frames.size() - 1; i >= 0; --i) {
            const QJsonObject frame = frames.at(i).toObject();
            if (parseLooseBool(frame.value(QStringLiteral("in_app"))) != true) {
                continue;
            }
            auto field = [&](const char* key) -> std::optional<QString> {
                const QString text = textOf(frame.value(QLatin1String(key))).trimmed();
                return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
            };
            const auto function = field("function");
            if (isEntryPointFunction(function)) {
                continue;
            }
            if (const auto label = frameLabel(function, field("filename"))) {
                return label;
            }
        }
    }
    return std::nullopt;
}

AppHangClassification classifyAppHang(const QJsonObject& event) {
    QStringList pieces;
    for (const QJsonValue& v : exceptionValues(event)) {
        const QJsonObject e = v.toObject();
        for (const char* key : {"type", "value"}) {
            if (e.value(QLatin1String(key)).isString()) {
                pieces.append(e.value(QLatin1String(key)).toString());
            }
        }
    }
    const QString text = pieces.join(QLatin1Char(' ')).toLower();
    const bool fatal = text.contains(QLatin1String("fatal"));
    QString hangType;
    if (text.contains(QLatin1String("non fully blocked")) ||
        text.contains(QLatin1String("non-fully blocked")) ||
        text.contains(QLatin1String("non-fully-blocked"))) {
        hangType = fatal ? QStringLiteral("fatal_non_fully_blocked") : QStringLiteral("non_fully_blocked");
    } else if (text.contains(QLatin1String("fully blocked"))) {
        hangType = fatal ? QStringLiteral("fatal_fully_blocked") : QStringLiteral("fully_blocked");
    } else {
        hangType = QStringLiteral("unknown");
    }
    const QString frame = inAppHangFrame(event).value_or(QStringLiteral("no_in_app_frame"));
    const QString kind = frame == QLatin1String("no_in_app_frame")
                             ? VeskSentryIssueKind::iOSAppHangNoInAppFrame
                             : VeskSentryIssueKind::iOSAppHang;
    return {kind, hangType, frame};
}

std::optional<QString> hangAgeBucket(const QJsonObject& event) {
    const QJsonValue startValue = event.value(QStringLiteral("contexts"))
                                      .toObject()
                                      .value(QStringLiteral("app"))
                                      .toObject()
                                      .value(QStringLiteral("app_start_time"));
    const QString startText = textOf(startValue).trimmed();
    if (startText.isEmpty()) {
        return std::nullopt;
    }
    auto start = Instant::fromIso8601WithFraction(startText);
    if (!start) {
        start = Instant::fromIso8601WithoutFraction(startText);
    }
    const QJsonValue ts = event.value(QStringLiteral("timestamp"));
    std::optional<Instant> timestamp;
    if (ts.isDouble()) {
        timestamp = Instant(ts.toDouble());
    } else if (ts.isString()) {
        timestamp = Instant::fromIso8601(ts.toString());
    }
    if (!start || !timestamp) {
        return std::nullopt;
    }
    const double age = *timestamp - *start;
    if (age < 0) {
        return std::nullopt;
    }
    if (age < 10) {
        return QStringLiteral("launch");
    }
    return age < 60 ? QStringLiteral("early") : QStringLiteral("session");
}

std::optional<QString> normalizedHTTPPath(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(t, QUrl::StrictMode);
    if (!url.isValid()) {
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
            out.insert(it.key(), scrubValue(it.value(), it.key()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            out.append(scrubValue(element, std::nullopt));
        }
        return out;
    }
    return value;
}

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
            if (v.isString() ? !v.toString().trimmed().isEmpty() : !(v.isUndefined() || v.isNull())) {
                request.insert(QLatin1String(key), redacted);
            }
        }
        // Headers, cookies and bodies never go out, whatever the client put there.
        for (const char* key : {"headers", "cookies", "data", "env"}) {
            if (request.contains(QLatin1String(key))) {
                request.insert(QLatin1String(key), redacted);
            }
        }
        p.insert(QStringLiteral("request"), request);
    }
    if (p.value(QStringLiteral("tags")).isObject()) {
        QJsonObject tags = p.value(QStringLiteral("tags")).toObject();
        if (tags.value(QStringLiteral("url")).isString()) {
            tags.insert(QStringLiteral("url"),
                        stripQueryAndFragment(tags.value(QStringLiteral("url")).toString()));
        }
        p.insert(QStringLiteral("tags"), tags);
    }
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
            crumbs.replace(i, crumb);
        }
        return crumbs;
    };
    const QJsonValue breadcrumbs = p.value(QStringLiteral("breadcrumbs"));
    if (breadcrumbs.isArray()) {
        p.insert(QStringLiteral("breadcrumbs"), scrubCrumbs(breadcrumbs.toArray()));
    } else if (breadcrumbs.isObject()) {
        QJsonObject b = breadcrumbs.toObject();
        b.insert(QStringLiteral("values"), scrubCrumbs(b.value(QStringLiteral("values")).toArray()));
        p.insert(QStringLiteral("breadcrumbs"), b);
    }
    for (const char* key : {"extra", "contexts"}) {
        if (p.value(QLatin1String(key)).isObject()) {
            p.insert(QLatin1String(key), scrubValue(p.value(QLatin1String(key)), std::nullopt));
        }
    }
    return event;
}

std::optional<SentryEvent> filterEvent(SentryEvent event) {
    if (event.error && dropsForAttachedError(*event.error)) {
        return std::nullopt;
    }
    const QJsonObject& p = event.payload;
    if (dropsForExceptionValues(p)) {
        return std::nullopt;
    }
    if (isHTTPClientErrorEvent(p)) {
        const auto url = failedRequestUrl(p);
        if (url && !url->trimmed().isEmpty() && !isAllowedFailedRequestHost(*url)) {
            return std::nullopt;
        }
    }
    if (isAppHangEvent(p)) {
        const QJsonObject app =
            p.value(QStringLiteral("contexts")).toObject().value(QStringLiteral("app")).toObject();
        const auto duration = hangDurationSeconds(p);
        if (isAppInBackground(app) || (duration && *duration > 60.0)) {
            return std::nullopt;
        }
    }
    for (const QJsonValue& v : exceptionValues(p)) {
        const QString type = mechanismType(v.toObject());
        if (type == QLatin1String("mx_cpu_exception") || type == QLatin1String("mx_disk_write_exception")) {
            return std::nullopt;
        }
    }
    event = scrubEvent(std::move(event));
    event.payload = classify(std::move(event.payload));
    return event;
}

} // namespace vesk::SentryEventFilter
