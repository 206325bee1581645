#pragma once
// What the catalogue's methods share beyond the request pipeline: the value kinds of an
// argument map (every number a double, dates in milliseconds, explicit nulls only where a
// record asks for them), paging, the page form and its tuple, the embedded backend error of
// some replies, and the one retry without an argument that an older backend refuses.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/core/ConvexRequestSupport.h"
#include "platform/convex/ConvexArguments.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Argument values. No integer kind ever goes out: whole numbers are sent as doubles.
inline QJsonValue argumentNumber(double value) {
    return QJsonValue(value);
}
inline QJsonValue argumentNumber(qint64 value) {
    return QJsonValue(double(value));
}
inline QJsonValue argumentNumber(int value) {
    return QJsonValue(double(value));
}
// Milliseconds since 1970 as a double.
inline QJsonValue argumentDate(Instant instant) {
    return QJsonValue(instant.milliseconds());
}
QJsonArray argumentStrings(const QStringList& values);
// A number map (score per key): every value a double.
QJsonObject argumentNumberMap(const QMap<QString, double>& values);

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);
// The trimmed text, or an explicit JSON null when absent or empty after trimming.
QJsonValue trimmedOrNull(const std::optional<QString>& text);
// The number, or an explicit JSON null when absent.
QJsonValue numberOrNull(const std::optional<double>& value);

// A nested argument map as a JSON object (an absent value becomes null, as on the wire).
QJsonObject argumentObject(const ConvexArguments& arguments);

// Puts "paginationOpts" into the map: {"numItems": pageSize as a double} and "cursor" only
// when one is given.
void addPaginationArguments(ConvexArguments& arguments, qint64 pageSize,
                            const std::optional<QString>& cursor);

// What a paged method returns: the items, the cursor of the next page (none on the last) and
// whether this page is the last.
template <class T> struct Page {
    QList<T> items;
    std::optional<QString> cursor;
    bool isDone = false;

    friend bool operator==(const Page&, const Page&) = default;
};

// The common page form: "items" (required array, every element decoded, the first failure
// fails the page), "isDone" (required boolean), "continueCursor" (optional string).
template <class T> struct ListResponse {
    QList<T> items;
    bool isDone = false;
    std::optional<QString> continueCursor;

    template <class F> static ListResponse decode(const JsonObjectReader& r, const F& decodeItem) {
        ListResponse page;
        page.items = r.list("items", decodeItem);
        page.isDone = r.required<bool>("isDone");
        page.continueCursor = r.optional<QString>("continueCursor");
        return page;
    }
    // A record decoder for the pipeline.
    template <class F> static auto decoder(F decodeItem) {
        return
            [decodeItem = std::move(decodeItem)](const JsonObjectReader& r) { return decode(r, decodeItem); };
    }

    Page<T> page() const& { return Page<T>{items, continueCursor, isDone}; }
    Page<T> page() && { return Page<T>{std::move(items), std::move(continueCursor), isDone}; }
};

// Replies that may carry the backend's error instead of their result: an "error" member that
// is absent or null means none; a valid payload ends decoding with
// RemmetClientError.httpError (the payload's status and its presentation text); a present
// value that is no valid payload is a decoding error. Call before reading anything else.
void throwEmbeddedError(const JsonObjectReader& reader);

// Runs the call; when it fails because the backend's validator refuses `field` as an extra
// field and the map holds that key, runs it once more without the key. Each run is a whole
// pipeline call (its own log lines and 401 recovery). Any other failure is thrown as it came.
template <class F>
QCoro::Task<json::DecodedType<F>> performRequestRetryingWithoutField(ConvexRemmetClient client,
                                                                     ConvexRequestKind kind, QString function,
                                                                     ConvexArguments args, QString field,
                                                                     F decode, CancellationToken token = {}) {
    std::exception_ptr failure;
    try {
        co_return co_await client.performRequest(kind, function, args, decode, false, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!args.contains(field) || !isExtraFieldValidationError(failure, field)) {
        std::rethrow_exception(failure);
    }
    args.erase(field);
    co_return co_await client.performRequest(kind, std::move(function), std::move(args), std::move(decode),
                                             false, std::move(token));
}

} // namespace vesk
