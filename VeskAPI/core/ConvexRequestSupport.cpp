/*
 * Builds the log lines, breadcrumbs and argument maps for backend calls, and classifies their
 * errors. Error text is redacted, then shortened, then joined to a common prefix of kind and
 * function, while the unauthorized test picks the log level. The exception_ptr forms of the error
 * tests unpack the error through visitError and hand it to the Error forms, so each rule is
 * written once. Nothing here keeps mutable state of its own; timing relies on the start time and
 * clock the caller passes in.
 */
#include "VeskAPI/core/ConvexRequestSupport.h"

#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/errors/PublicNetworkErrorPayload.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/sentry/SentryClient.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace vesk {

QString convexRemmetClientLogCategory() {
    return rawValue(RemmetLogCategory::ConvexRemmetClient);
}

QString truncatedForLog(const QString& text, qsizetype limit) {
    // Cheap test first: a text of no more code units than the limit has no more characters.
    if (text.size() <= limit) {
        return text;
    }
    // Counts graphemes, so a cut never splits a surrogate pair or a letter from its combining
    // accent. With limit 3, "abcde" has its third boundary at 3 and becomes "abc...(truncated)";
    // the marker comes on top of the limit.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == limit) {
            cut = finder.position();
        }
    }
    // Reached when the text has more code units than the limit but not more characters: "e" plus a
    // combining accent plus "a" is three units but two characters, so limit 2 returns it whole.
    if (characters <= limit) {
        return text;
    }
    return text.left(cut) + QStringLiteral("...(truncated)");
}

QString redactingURLQueries(const QString& text) {
    // A URL runs from its scheme to the first blank, quote or angle bracket.
    static const QRegularExpression url(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#"'<>]*)([?#])[^\s"'<>]*)"));
    // Group 1 stops before the first ? or #, and group 2 keeps that sign, so "/list?id=7#top" at
    // the end of a URL becomes "/list?<redacted>". A URL with neither sign does not match and
    // stays as it was.
    QString out = text;
    out.replace(url, QStringLiteral("\\1\\2<redacted>"));
    return out;
}

QString errorTextForLog(const QString& description) {
    // Redaction must come first. A cut inside a query would put the truncation marker right after
    // it, and the pattern would then swallow the marker as part of the URL.
    return truncatedForLog(redactingURLQueries(description), 2000);
}

bool isConvexUnauthorizedError(const Error& error) {
    // A payload settles the question by itself: with status 403 the answer is false, and the
    // error's own case is not looked at.
    if (const auto payload = publicNetworkErrorPayload(error)) {
        return payload->statusCode == 401;
    }
    if (const auto* client = dynamic_cast<const RemmetClientError*>(&error)) {
        return client->errorCase() == RemmetClientError::Case::missingSession ||
               client->errorCase() == RemmetClientError::Case::unauthorized;
    }
    return false;
}

bool isConvexUnauthorizedError(const std::exception_ptr& error) {
    return visitError(error, [](const Error& e) { return isConvexUnauthorizedError(e); });
}

QString convexRequestLogPrefix(ConvexRequestKind kind, const QString& function) {
    return QStringLiteral("Convex request kind=") + rawValue(kind) + QStringLiteral(" function=") + function;
}

void logConvexRequestSuccess(ConvexRequestKind kind, const QString& function) {
    // Every call and every stream update: the journal keeps it, the terminal shows it only when
    // the logging rules ask.
    RemmetLog::info(convexRequestLogPrefix(kind, function) + QStringLiteral(" succeeded=true"),
                    RemmetLogCategory::ConvexRemmetClient);
}

void logConvexRequestFailure(ConvexRequestKind kind, const QString& function,
                             const std::exception_ptr& error) {
    visitError(error, [&](const Error& e) {
        const QString line = convexRequestLogPrefix(kind, function) +
                             QStringLiteral(" succeeded=false error=") + errorTextForLog(e.description());
        // Both branches write the same line. Unauthorized answers have a recovery of their own, so
        // they are kept out of the error level.
        if (isConvexUnauthorizedError(e)) {
            RemmetLog::info(line, RemmetLogCategory::ConvexRemmetClient);
        } else {
            RemmetLog::error(line, RemmetLogCategory::ConvexRemmetClient);
        }
    });
}

void addSlowConvexRequestBreadcrumb(ConvexRequestKind kind, const QString& function,
                                    std::chrono::nanoseconds startedAt, bool succeeded, const Clock& clock) {
    // startedAt must be a monotonicNow() reading from the same clock, or the difference means
    // nothing. The cast drops fractions, so 499.9 ms counts as 499 and is skipped, while 500 ms is
    // recorded.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - startedAt);
    const qint64 durationMs = elapsed.count();
    if (durationMs <= 499) {
        return;
    }
    SentryClient::shared().addBreadcrumb(
        QStringLiteral("convex.request"),
        succeeded ? QStringLiteral("slow_success") : QStringLiteral("slow_failure"), SentryLevel::info,
        {{QStringLiteral("kind"), rawValue(kind)},
         {QStringLiteral("function"), function},
         {QStringLiteral("duration_ms"), durationMs},
         {QStringLiteral("succeeded"), succeeded}});
}

ConvexArguments paginationArguments(qint64 pageSize, const std::optional<QString>& cursor) {
    ConvexArguments arguments{{QStringLiteral("numItems"), QJsonValue(double(pageSize))}};
    // Without a cursor the key is left out altogether, not sent as null.
    if (cursor) {
        arguments.emplace(QStringLiteral("cursor"), QJsonValue(*cursor));
    }
    return arguments;
}

ConvexArguments numberMapArgument(const QHash<QString, double>& values) {
    ConvexArguments arguments;
    // Hash keys are unique, so no emplace meets an existing key; an empty hash gives an empty map.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        arguments.emplace(it.key(), QJsonValue(it.value()));
    }
    return arguments;
}

bool isExtraFieldValidationError(const Error& error, const QString& field) {
    const auto* client = dynamic_cast<const ConvexClientError*>(&error);
    const QString text = client ? client->text() : error.description();
    // Both texts must be present, and the closing backtick makes the field name match whole: "foo"
    // is not found in "extra field `fooBar`". The test depends on the backend's wording, so a
    // changed message makes it return false.
    if (!text.contains(QLatin1StringView("ArgumentValidationError"))) {
        return false;
    }
    return text.contains(QStringLiteral("extra field `") + field + u'`');
}

bool isExtraFieldValidationError(const std::exception_ptr& error, const QString& field) {
    return visitError(error, [&](const Error& e) { return isExtraFieldValidationError(e, field); });
}

} // namespace vesk
