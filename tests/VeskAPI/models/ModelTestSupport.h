#pragma once
// Helpers for the saved-item record tests: fixtures, JSON literals, decoding from text, and
// the decoding failure a text raises.

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk::modeltest {

// Found from the source tree, not from __FILE__: a compiler cache may make that relative to
// the build folder, which is not where the tests run.
inline QString fixturePath(const QString& name) {
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/VeskAPI/models/fixtures/") + name;
}

inline QByteArray fixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QJsonObject fixtureObject(const QString& name) {
    return QJsonDocument::fromJson(fixture(name)).object();
}

// JSON literals for the tables: an object or an array from its text, a string, null.
inline QJsonObject object(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}
inline QJsonValue array(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isArray()) << text;
    return document.array();
}
inline QJsonValue str(const char* text) {
    return QJsonValue(QString::fromUtf8(text));
}
inline QJsonValue null() {
    return QJsonValue(QJsonValue::Null);
}

template <class T> T decodeText(const QByteArray& text) {
    return json::decode<T>(text, &T::decode);
}
template <class T> T decodeObject(const QJsonObject& object) {
    return decodeText<T>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The decoding error the text raises, or none when it decodes.
template <class T> std::optional<DecodingError> decodeFailure(const QByteArray& text) {
    try {
        (void)decodeText<T>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}
template <class T> std::optional<DecodingError> decodeFailure(const QJsonObject& object) {
    return decodeFailure<T>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline const char* kindName(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    return "?";
}

// One row of a decoding table: a change to a valid object and what it must give.
struct FieldCase {
    const char* name;
    const char* key;                            // key path changed, "a.b" for nested objects
    std::optional<QJsonValue> value;            // none removes the key
    std::optional<DecodingError::Kind> failure; // none: decodes
    const char* path = nullptr;                 // failing coding path when it fails (defaults to key)
};

// Sets or removes a key at a dotted path inside object.
inline void setPath(QJsonObject& object, const QString& path, const std::optional<QJsonValue>& value) {
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0) {
        if (value)
            object.insert(path, *value);
        else
            object.remove(path);
        return;
    }
    const QString head = path.left(dot);
    QJsonObject inner = object.value(head).toObject();
    setPath(inner, path.mid(dot + 1), value);
    object.insert(head, inner);
}

template <class T> void runFieldCases(const QJsonObject& valid, std::initializer_list<FieldCase> cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = valid;
        setPath(object, QString::fromLatin1(c.key), c.value);
        const auto error = decodeFailure<T>(object);
        if (!c.failure) {
            EXPECT_FALSE(error.has_value()) << (error ? error->description().toStdString() : std::string());
            continue;
        }
        ASSERT_TRUE(error.has_value()) << "decoded, expected " << kindName(*c.failure);
        EXPECT_STREQ(kindName(error->kind()), kindName(*c.failure)) << error->description().toStdString();
        EXPECT_EQ(error->codingPathText().toStdString(), std::string(c.path ? c.path : c.key));
    }
}

} // namespace vesk::modeltest
