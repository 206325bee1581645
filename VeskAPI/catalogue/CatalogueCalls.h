#pragma once
// What the catalogue's method definitions share: turning a pipeline call's answer
// into the method's result without a member coroutine (the client value may be gone by the
// time the answer comes), and short spellings for argument values.

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/core/NullResponse.h"

#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace vesk::catalogue {

// f(answer) once the call has answered.
template <class T, class F> QCoro::Task<std::invoke_result_t<F, T>> then(QCoro::Task<T> call, F f) {
    T answer = co_await std::move(call);
    co_return f(std::move(answer));
}

// Waits for the call and drops its (decoded) answer.
template <class T> QCoro::Task<void> discard(QCoro::Task<T> call) {
    (void)co_await std::move(call);
}

inline constexpr auto query = ConvexRequestKind::query;
inline constexpr auto mutation = ConvexRequestKind::mutation;
inline constexpr auto action = ConvexRequestKind::action;

inline QJsonValue str(const QString& value) {
    return QJsonValue(value);
}
inline QJsonValue flag(bool value) {
    return QJsonValue(value);
}
inline QJsonValue strings(const QStringList& values) {
    return QJsonValue(argumentStrings(values));
}
// A map of one text argument.
inline ConvexArguments one(const char* key, const QString& value) {
    return ConvexArguments{{QString::fromLatin1(key), str(value)}};
}
inline QJsonValue nested(const ConvexArguments& arguments) {
    return QJsonValue(argumentObject(arguments));
}

// A page record of any shape as the method's tuple.
template <class R> auto asPage(R response) {
    using Item = typename decltype(response.items)::value_type;
    return Page<Item>{std::move(response.items), std::move(response.continueCursor), response.isDone};
}

// A top-level answer that may be null: none for null, else the record.
template <class F> auto nullable(F decodeRecord) {
    return [decodeRecord = std::move(decodeRecord)](
               const JsonValueReader& value) -> std::optional<json::DecodedType<F>> {
        if (value.raw().isNull()) {
            return std::nullopt;
        }
        return decodeRecord(value.object());
    };
}

} // namespace vesk::catalogue
