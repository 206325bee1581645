/*
 * Decides whether an error report may leave the application and under which group it is filed.
 * filterEvent applies the drop rules first, beginning with the attached error object and going on
 * to the JSON payload, and the first rule that matches returns nullopt and ends the work. A report
 * that passes is scrubbed and then classified, in that order, so a request URL that classify reads
 * has already lost its query and fragment. The list of backend host suffixes feeds both the
 * capture targets and the host check, which keeps the two in agreement.
 */
#include "VeskAPI/telemetry/SentryEventFilter.h"

#include "VeskAPI/telemetry/SentryEventFilterSupport.h"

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

using namespace detail;

namespace {

// One URL error in both spellings a report may use, number and symbolic name. The flag splits the
// table in two: namesCode looks at one half at a time, and isBenignCode skips the cancellation
// half.
struct UrlCode {
    int code;
    const char* name;
    bool cancellation;
};
// A row added with false makes the numeric check and the text check both drop that error. The
// count in the type must match the rows: a spare row would be zero-filled, and isBenignCode would
// then accept 0.
constexpr std::array<UrlCode, 7> urlErrorCodeNames{{
    {-999, "NSURLErrorCancelled", true},
    {-1009, "NSURLErrorNotConnectedToInternet", false},
    {-1005, "NSURLErrorNetworkConnectionLost", false},
    {-1001, "NSURLErrorTimedOut", false},
    {-1003, "NSURLErrorCannotFindHost", false},
    {-1004, "NSURLErrorCannotConnectToHost", false},
    {-1006, "NSURLErrorDNSLookupFailed", false},
}};

// True for -1001, but false for -999, because callers test for cancellation separately.
bool isBenignCode(qint64 code) {
    return std::any_of(urlErrorCodeNames.begin(), urlErrorCodeNames.end(),
                       [&](const UrlCode& c) { return !c.cancellation && c.code == code; });
}

// Gate for namesCode: a text with "Code=-1001" counts as a URL error only if the domain or the
// text itself ties it to the URL error domain. Another subsystem may use the same numbers.
bool hasUrlErrorLook(const QString& domain, const QString& text) {
    return domain == QLatin1String("NSURLErrorDomain") || domain == QLatin1String("URLError") ||
           text.contains(QLatin1String("NSURLErrorDomain"));
}

// Accepts either spelling, so "Code=-1009" and "NSURLErrorNotConnectedToInternet" both match when
// cancellation is false. Rows from the other half of the table are passed over.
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

// All three signs are required: the client's error name, the ExpiredRequest code in the response
// body and status 403. A 403 with a different body is therefore still reported.
bool isExpiredRequestText(const QString& domain, const QString& text) {
    return (domain.contains(QLatin1String("RemmetClientError")) ||
            text.contains(QLatin1String("RemmetClientError"))) &&
           text.contains(QLatin1String("<Code>ExpiredRequest</Code>")) && statusAfterMarker(text) == 403;
}

// Missing or wrongly typed levels turn into empty objects and finally an empty string, so callers
// can compare the result without checking the shape first.
QString mechanismType(const QJsonObject& exception) {
    return textOf(exception.value(QStringLiteral("mechanism")).toObject().value(QStringLiteral("type")));
}

// The marker may sit in the event's mechanism tag, or in the type or mechanism of any exception
// entry; one hit is enough.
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

// The request's own URL wins over the url tag as soon as it is a string, even an empty one.
// Callers therefore handle blank text as well as nullopt.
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

// A message is either plain text or an object. For an object the formatted text goes in first,
// which matters because classify compares only the first entry with the forced sign-out message.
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

// Works on the typed error attached to the event, trying its structured fields as well as its
// text. The text checks catch errors that were wrapped or bridged and kept the original only in
// their description.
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
        // A typed URL code settles the connectivity question alone. With a code outside the table,
        // this step does not drop the error even if its description mentions NSURLErrorTimedOut;
        // the domain and text checks run only when no typed code exists.
        if (isBenignCode(*e.urlErrorCode)) {
            return true;
        }
    } else if ((d == QLatin1String("NSURLErrorDomain") && isBenignCode(c)) ||
               (hasUrlErrorLook(d, x) && namesCode(x, false))) {
        return true;
    }
    // Photos.
    const QString photos = QStringLiteral("PHPhotosErrorDomain");
    // The domain may be named only in the text, so the number is then looked for as a whole token
    // by hasCodeToken, which does not take 33010 for 3301.
    if ((d == photos && c == 3301) || ((d == photos || x.contains(photos)) && hasCodeToken(x, 3301))) {
        return true;
    }
    // Expired object-storage request.
    if (e.typeName == QLatin1String("RemmetClientError")) {
        // For this type the answer is final either way, and the looser text check below is not
        // reached. The description has to begin with the httpError case, so one that merely quotes
        // such an error further in does not qualify.
        return e.description.startsWith(QLatin1String("httpError(")) &&
               statusAfterMarker(e.description) == 403 &&
               e.description.contains(QLatin1String("<Code>ExpiredRequest</Code>"));
    }
    return isExpiredRequestText(d, x);
}

// Repeats the rules for events that carry only serialized exceptions, with the type standing in
// for the domain and the value for the description. One matching entry drops the whole event,
// whatever the other entries say.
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

// Replaces any fingerprint the event already had and merges the tags into the existing ones. The
// extra tags go in last, so an extra tag with an existing name overwrites it.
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

// Gives an event at most one issue kind: hangs are tested first, then the forced sign-out, then
// the server error. An event that fits none keeps the grouping it came with.
QJsonObject classify(QJsonObject event) {
    if (isAppHangEvent(event)) {
        const AppHangClassification a = classifyAppHang(event);
        QList<QPair<QString, QString>> tags{{QStringLiteral("app_hang_type"), a.hangType},
                                            {QStringLiteral("app_hang_frame"), a.frame}};
        if (const auto bucket = hangAgeBucket(event)) {
            tags.append({QStringLiteral("hang_age_bucket"), *bucket});
        }
        // The iOS hang kind is grouped purely by hang type and frame. Other kinds keep Sentry's
        // default grouping through the "{{ default }}" placeholder and are only split further by
        // hang type.
        const QStringList parts = a.issueKind == VeskSentryIssueKind::iOSAppHang
                                      ? QStringList{a.hangType, a.frame}
                                      : QStringList{QStringLiteral("{{ default }}"), a.hangType};
        return applyIssueKind(std::move(event), a.issueKind, parts, tags);
    }
    const QStringList messages = messageTexts(event);
    if (!messages.isEmpty() && messages.first() == VeskSentryIssueKind::authForcedSignOutMessage) {
        // No parts are passed, so the fingerprint does not depend on anything in the event and
        // these reports gather in one group.
        return applyIssueKind(std::move(event), VeskSentryIssueKind::authForcedSignOut, {}, {});
    }
    if (isHTTPClientErrorEvent(event)) {
        QStringList texts = messages;
        for (const QJsonValue& v : exceptionValues(event)) {
            texts.append(textOf(v.toObject().value(QStringLiteral("value"))));
        }
        // This is a comparison with whole entries, not a substring search: a longer text that
        // merely includes the status message does not match.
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
    // The loop variable is a copy because it is edited. Both "convex.example" and
    // ".convex.example" end up as the pair ".convex.example" and "convex.example".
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

// Finds the number only where no further digit follows: for 3301, "Code=3301)" matches and
// "Code=33012" does not.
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
            // A longer number at this spot does not end the search, since the exact code may still
            // appear later in the text.
            from = from + 1;
        }
    }
    return false;
}

// Reads the digits right after the marker, so "httpError(statusCode: 403, ..." gives 403. No
// marker, no digits or a number too large for int gives nullopt, which compares unequal to any
// status.
std::optional<int> statusAfterMarker(const QString& text) {
    const QString marker = QStringLiteral("httpError(statusCode: ");
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    qsizetype i = at + marker.size();
    QString digits;
    // Compares with ASCII digits, so digits of other scripts end the number.
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        digits.append(text.at(i++));
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Text that does not parse strictly, or has no host, such as a relative path, is refused.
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
        // The suffix keeps its leading dot, so "a.convex.example" passes while "notconvex.example"
        // does not; the bare domain needs the separate equality test.
        if (host == suffix.apexHost || host.endsWith(suffix.subdomainSuffix)) {
            return true;
        }
    }
    return false;
}

std::optional<SentryEvent> filterEvent(SentryEvent event) {
    if (event.error && dropsForAttachedError(*event.error)) {
        return std::nullopt;
    }
    // This reference stays bound to the payload member and is used only for the drop rules, before
    // the event is moved through scrubbing.
    const QJsonObject& p = event.payload;
    if (dropsForExceptionValues(p)) {
        return std::nullopt;
    }
    if (isHTTPClientErrorEvent(p)) {
        const auto url = failedRequestUrl(p);
        // A failed request without a usable URL is kept, because nothing shows that it went to a
        // foreign host.
        if (url && !url->trimmed().isEmpty() && !isAllowedFailedRequestHost(*url)) {
            return std::nullopt;
        }
    }
    if (isAppHangEvent(p)) {
        const QJsonObject app =
            p.value(QStringLiteral("contexts")).toObject().value(QStringLiteral("app")).toObject();
        const auto duration = hangDurationSeconds(p);
        // A hang of exactly 60 seconds is kept and one of 60.5 is dropped. An unknown duration
        // does not count against the report.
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
