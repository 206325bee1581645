#pragma once
// Value semantics shared by the saved-item records: memberwise equality where texts compare
// by Unicode canonical equivalence (as the records' contract asks), numbers numerically, and a
// hash that agrees with that equality. Each record lists its fields once in fields().

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vesk::models {

// "about:blank": the legacy item's fallback address, and the placeholder of URL fields in
// records that are filled before their required URL is read. One shared value.
const Url& aboutBlankUrl();

// The present values joined with "|" (an empty text counts as present); no escaping.
QString joinPresent(std::initializer_list<std::optional<QString>> parts);

inline bool valueEquals(const QString& a, const QString& b) {
    return text::canonicallyEqual(a, b);
}
inline bool valueEquals(double a, double b) {
    return a == b;
}
inline bool valueEquals(bool a, bool b) {
    return a == b;
}
inline bool valueEquals(qint64 a, qint64 b) {
    return a == b;
}
template <class T> bool valueEquals(const T& a, const T& b) {
    return a == b;
}
template <class T> bool valueEquals(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a.has_value() || valueEquals(*a, *b);
}
template <class T> bool valueEquals(const QList<T>& a, const QList<T>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!valueEquals(a[i], b[i]))
            return false;
    }
    return true;
}

template <class... T> bool fieldsEqual(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (valueEquals(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<T...>{});
}

inline size_t hashValue(const QString& v, size_t seed) {
    return text::canonicalHash(v, seed);
}
// 0 and -0 compare equal, so they must hash alike.
inline size_t hashValue(double v, size_t seed) {
    return ::qHash(v == 0.0 ? 0.0 : v, seed);
}
inline size_t hashValue(bool v, size_t seed) {
    return ::qHash(v, seed);
}
inline size_t hashValue(qint64 v, size_t seed) {
    return ::qHash(v, seed);
}
template <class T> size_t hashValue(const T& v, size_t seed) {
    if constexpr (std::is_enum_v<T>) {
        return ::qHash(std::underlying_type_t<T>(v), seed);
    } else {
        using ::qHash;
        return qHash(v, seed);
    }
}
template <class T> size_t hashValue(const std::optional<T>& v, size_t seed) {
    seed = QtPrivate::QHashCombine{}(seed, v.has_value() ? 1u : 0u);
    return v ? QtPrivate::QHashCombine{}(seed, hashValue(*v, 0)) : seed;
}
template <class T> size_t hashValue(const QList<T>& v, size_t seed) {
    seed = QtPrivate::QHashCombine{}(seed, size_t(v.size()));
    for (const T& e : v)
        seed = QtPrivate::QHashCombine{}(seed, hashValue(e, 0));
    return seed;
}

template <class... T> size_t fieldsHash(const std::tuple<const T&...>& f, size_t seed) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((seed = QtPrivate::QHashCombine{}(seed, hashValue(std::get<I>(f), 0))), ...);
    }
    (std::index_sequence_for<T...>{});
    return seed;
}

} // namespace vesk::models

// Memberwise equality (and hash) over the record's fields().
#define VESK_MEMBERWISE_EQUALITY(Type)                                                                       \
    friend bool operator==(const Type& a, const Type& b) {                                                   \
        return ::vesk::models::fieldsEqual(a.fields(), b.fields());                                          \
    }
#define VESK_MEMBERWISE_HASH(Type)                                                                           \
    friend size_t qHash(const Type& v, size_t seed = 0) {                                                    \
        return ::vesk::models::fieldsHash(v.fields(), seed);                                                 \
    }
