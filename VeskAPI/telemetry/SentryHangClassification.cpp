// Hangs: whether the app was in the background, how long it hung, the in-app frame it hung
// in, and the issue kind and age bucket it is grouped by.

#include "VeskAPI/telemetry/SentryEventFilter.h"

#include "VeskAPI/telemetry/SentryEventFilterSupport.h"
#include "VeskAPI/telemetry/VeskSentryIssueKind.h"
#include "platform/foundation/Instant.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

namespace vesk::SentryEventFilter {

using namespace detail;

// The answer has three states: none means the value was missing or not understood, so callers
// compare with == false or != true instead of testing the optional itself. Text is matched in any
// letter case but not trimmed: "YES" gives true, " yes" gives none. Every number other than zero
// counts as true.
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
    // Only a value that clearly reads as false counts as evidence here; an absent or unreadable
    // one compares unequal to false and leaves the decision to is_active. An app with
    // in_foreground true and is_active "no" is therefore still in the background.
    if (parseLooseBool(app.value(QStringLiteral("in_foreground"))) == false) {
        return true;
    }
    return parseLooseBool(app.value(QStringLiteral("is_active"))) == false;
}

// Takes the first exception text that yields a number, trying the range wording before the two "at
// least" forms. The patterns are written in lower case, which is why the text is lower-cased
// before matching.
std::optional<double> hangDurationSeconds(const QJsonObject& event) {
    static const QRegularExpression between(
        QStringLiteral("between\\s+([0-9,.]+)\\s+and\\s+([0-9,.]+)\\s+seconds"));
    static const QRegularExpression atLeastMs(QStringLiteral("at least\\s+([0-9,.]+)\\s+ms"));
    static const QRegularExpression atLeastSeconds(QStringLiteral("at least\\s+([0-9,.]+)\\s+seconds"));
    // Commas are dropped as thousands separators, so "1,500" reads as 1500. The patterns also
    // accept digit runs that are no number, such as "1.2.3"; those give none, and the search moves
    // on to the next pattern or exception.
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
                // A range counts with its lower bound, the time the hang lasted at the least:
                // "between 2.0 and 2.5 seconds" gives 2.0.
                return std::min(*a, *b);
            }
        }
        if (const auto m = atLeastMs.match(text); m.hasMatch()) {
            if (const auto ms = number(m.captured(1))) {
                // The result is in seconds throughout, so "at least 2,000 ms" gives 2.0.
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
    // Names are compared case-sensitively after trimming. The suffix test covers the generated
    // entry point of any type, and the prefix test covers every name that begins with runApp,
    // whatever follows.
    return exact.contains(n) || n.endsWith(QLatin1String(".$main")) || n.startsWith(QLatin1String("runApp"));
}

// Joins the last path component and the function as "Feed.swift:load items", or uses whichever of
// the two exists. Runs of white space in the function shrink to one space, and a blank function
// counts as absent.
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
    // Cutting keeps the start, so two long names that differ only after the 80th character end up
    // with the same label.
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
        // Sentry lists the outermost call first, so walking backwards meets the innermost frame
        // first. The index is signed, so an empty list starts at -1 and skips the loop.
        for (qsizetype i = frames.size() - 1; i >= 0; --i) {
            const QJsonObject frame = frames.at(i).toObject();
            // A frame must be marked in-app explicitly; a missing or unreadable mark is treated
            // like false.
            if (parseLooseBool(frame.value(QStringLiteral("in_app"))) != true) {
                continue;
            }
            auto field = [&](const char* key) -> std::optional<QString> {
                const QString text = textOf(frame.value(QLatin1String(key))).trimmed();
                return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
            };
            const auto function = field("function");
            // Entry points are in-app too, but they sit under unrelated hangs alike and would give
            // them all one label.
            if (isEntryPointFunction(function)) {
                continue;
            }
            // A frame with neither function nor file name has no label, so the search goes on
            // outwards and then to the next exception.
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
    // The "non" wordings must be tested first, because each of the two with a space before
    // "blocked" also contains "fully blocked" and would otherwise land in the branch below.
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
    // The placeholder also decides the kind, so this literal and the one in value_or must stay the
    // same.
    const QString kind = frame == QLatin1String("no_in_app_frame")
                             ? VeskSentryIssueKind::iOSAppHangNoInAppFrame
                             : VeskSentryIssueKind::iOSAppHang;
    return {kind, hangType, frame};
}

// Sorts the hang by seconds since app start: 7 gives "launch", 10 and 45 give "early", 60 and
// above give "session". Without two readable times there is no bucket.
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
    // An event dated before the app start has no meaningful age; without this check it would pass
    // as "launch".
    if (age < 0) {
        return std::nullopt;
    }
    if (age < 10) {
        return QStringLiteral("launch");
    }
    return age < 60 ? QStringLiteral("early") : QStringLiteral("session");
}

} // namespace vesk::SentryEventFilter
