#pragma once
// Helpers for the catalogue record tests: fixtures, decoding through any decoder, and a typed
// JSON text of argument maps that tells a double (written "1.0") from an integer ("1").

#include "../models/ModelTestSupport.h"

#include "platform/convex/ConvexArguments.h"
#include "platform/convex/ConvexValue.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace vesk::cataloguetest {

using modeltest::null;

inline QByteArray catalogueFixture(const char* name) {
    // The source folder the build names, so the tests find their fixtures from any folder.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/VeskAPI/catalogue/fixtures/") +
               QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}
inline QJsonObject fixtureObject(const char* name) {
    return QJsonDocument::fromJson(catalogueFixture(name)).object();
}
inline QJsonValue jsonValue(const char* text) {
    return json::parse(QByteArray(text));
}
inline QJsonObject jsonObject(const char* text) {
    return jsonValue(text).toObject();
}
inline QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

template <class F> auto decodeWith(const QByteArray& text, F decoder) {
    return json::decode<json::DecodedType<F>>(text, decoder);
}
template <class F> auto decodeWith(const QJsonObject& object, F decoder) {
    return decodeWith(compact(object), decoder);
}
template <class F> auto decodeWith(const char* text, F decoder) {
    return decodeWith(QByteArray(text), decoder);
}

// The decoding error, or none when it decodes.
template <class T, class F> std::optional<DecodingError> failureOf(const T& input, F decoder) {
    try {
        (void)decodeWith(input, decoder);
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// A table of changes to a valid object and what each gives (as runFieldCases, any decoder).
template <class F>
void runFieldCasesWith(const QJsonObject& valid, F decoder,
                       std::initializer_list<modeltest::FieldCase> cases) {
    for (const modeltest::FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = valid;
        modeltest::setPath(object, QString::fromLatin1(c.key), c.value);
        const auto error = failureOf(object, decoder);
        if (!c.failure) {
            EXPECT_FALSE(error.has_value()) << (error ? error->description().toStdString() : std::string());
            continue;
        }
        ASSERT_TRUE(error.has_value()) << "decoded, expected " << modeltest::kindName(*c.failure);
        EXPECT_STREQ(modeltest::kindName(error->kind()), modeltest::kindName(*c.failure))
            << error->description().toStdString();
        EXPECT_EQ(error->codingPathText().toStdString(), std::string(c.path ? c.path : c.key));
    }
}

// Sorted keys, numbers in their shortest form; for comparing maps whatever order their keys
// were written in. (QJsonValue keeps no difference between 5 and 5.0: the number kind is
// settled at the wire, see wireText.)
inline QString typedJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String: {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(text.mid(1, text.size() - 2));
    }
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: {
        QStringList parts;
        for (const auto& element : value.toArray()) {
            parts.append(typedJson(element));
        }
        return u'[' + parts.join(u',') + u']';
    }
    case QJsonValue::Object: {
        QStringList parts;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            parts.append(typedJson(QJsonValue(it.key())) + u':' + typedJson(it.value()));
        }
        return u'{' + parts.join(u',') + u'}';
    }
    }
    return {};
}
inline QString typedJson(const QJsonObject& object) {
    return typedJson(QJsonValue(object));
}
inline QString typedJson(const ConvexArguments& arguments) {
    QJsonObject object;
    for (const auto& [key, value] : arguments) {
        object.insert(key, value ? *value : QJsonValue(QJsonValue::Null));
    }
    return typedJson(object);
}

// What the realtime client sends for a map: the wire text, where an integer kind would show
// as {"$integer": …}.
inline QString wireText(const ConvexArguments& arguments) {
    return toConvexArgs(arguments).toWireText();
}

// The exception the callable throws, as T, or none.
template <class T, class F> std::optional<T> thrownAs(F&& call) {
    try {
        call();
    } catch (const T& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "threw something else";
    }
    return std::nullopt;
}

} // namespace vesk::cataloguetest

namespace vesk::cataloguetest {
// Compares keys, values and nulls; the expected text may list keys in any order (and marks
// doubles with ".0" for the reader).
#define EXPECT_SAME_ARGUMENTS(actual, expectedText)                                                          \
    EXPECT_EQ(                                                                                               \
        ::vesk::cataloguetest::typedJson(actual).toStdString(),                                              \
        ::vesk::cataloguetest::typedJson(::vesk::cataloguetest::jsonValue(expectedText)).toStdString())
} // namespace vesk::cataloguetest
