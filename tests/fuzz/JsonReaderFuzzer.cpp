// The strict JSON reader: any bytes either parse or fail with a DecodingError at the root.
// json::decode's one-pass reader must accept exactly what json::parse (QJsonDocument) accepts
// and read the same: every value through every converter gives the same value or the same
// error text, lists the same elements, objects the same members under every key.
#include "platform/foundation/Json.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace vesk;

[[noreturn]] void mismatch(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "tape and QJsonDocument differ: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// A read's value as text, or its error's description.
template <class F> QString outcome(F&& read) {
    try {
        return QStringLiteral("=") + read();
    } catch (const DecodingError& error) {
        return error.description();
    }
}

QString number(qint64 value) {
    return QString::number(value);
}

// Every converter's outcome on one value. Those that take in a whole container (a map, the
// container as a Qt value, its raw value) run only where `whole` is set, near the top, so that
// the checks of one input stay linear in its size however deep it nests.
QString converters(const JsonValueReader& r, bool whole) {
    QStringList out;
    out << outcome([&] { return r.toString(); });
    out << outcome([&] { return r.toBool() ? QStringLiteral("true") : QStringLiteral("false"); });
    out << outcome([&] { return QString::number(std::bit_cast<quint64>(r.toDouble()), 16); });
    out << outcome([&] { return number(r.toInt64()); });
    out << outcome([&] { return number(r.toInt64Truncating()); });
    out << outcome([&] { return number(json::Converter<qint32>::read(r)); });
    out << outcome([&] { return number(json::Converter<quint16>::read(r)); });
    // Stops at the first element that is no whole number: at most one level down.
    out << outcome([&] {
        QStringList elements;
        for (const qint64 element : json::listOf<qint64>()(r)) {
            elements << number(element);
        }
        return elements.join(u',');
    });
    const bool container = r.type() == QJsonValue::Array || r.type() == QJsonValue::Object;
    if (!container || whole) {
        out << outcome([&] {
            QStringList members;
            const auto map = json::mapOf<QString>()(r);
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                members << it.key() + u':' + it.value();
            }
            return members.join(u',');
        });
        out << outcome(
            [&] { return r.object().object().isEmpty() ? QStringLiteral("{}") : QStringLiteral("{…}"); });
        out << outcome([&] { return QString::number(r.array().size()); });
        const QJsonValue raw = r.raw();
        out << QString::fromUtf8(raw.toVariant().typeName()) + QString::fromUtf8(json::encode(raw));
    }
    return out.join(u'|');
}

// Levels below the top whose containers are also read whole: each level's containers together
// hold at most the input once.
constexpr int kWholeLevels = 2;

void compare(const QJsonValue& expected, const JsonValueReader& tape, int depth = 0) {
    // Both sides read at the top path: the path is shared by construction, and building a deep
    // one for every failed read would cost the depth at every level.
    const json::detail::PathNode top;
    const JsonValueReader qt(expected, &top);
    const JsonValueReader atTop = tape.at(&top);
    if (qt.type() != atTop.type()) {
        mismatch("type");
    }
    const bool whole = depth < kWholeLevels;
    if (converters(qt, whole) != converters(atTop, whole)) {
        mismatch("converters", converters(qt, whole) + QStringLiteral(" / ") + converters(atTop, whole));
    }
    if (expected.isArray()) {
        const QJsonArray array = expected.toArray();
        qsizetype i = 0;
        tape.forEachElement(
            [&](qsizetype count) {
                if (count != array.size()) {
                    mismatch("array size");
                }
            },
            [&](const JsonValueReader& element) { compare(array.at(i++), element, depth + 1); });
    } else if (expected.isObject()) {
        const QJsonObject object = expected.toObject();
        const JsonObjectReader members = tape.object();
        if (whole && members.object() != object) {
            mismatch("object");
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString key = it.key();
            if (!members.contains(key) || members.isNull(key) != it.value().isNull()) {
                mismatch("member", key);
            }
            // The same key as a Latin-1 literal where it has one.
            const QByteArray latin1 = key.toLatin1();
            if (QString::fromLatin1(latin1) == key && !members.contains(QLatin1StringView(latin1))) {
                mismatch("Latin-1 key", key);
            }
            // Near misses: the key with a character more.
            for (const QString& other :
                 {QString(key + QChar(0xd800)), QString(key + u'\x01'), QString(key + u'e')}) {
                if (members.contains(other) != object.contains(other)) {
                    mismatch("near key", other);
                }
            }
            if (!it.value().isNull()) {
                (void)members.required(key, [&](const JsonValueReader& value) {
                    compare(it.value(), value, depth + 1);
                    return 0;
                });
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    std::optional<QJsonValue> expected;
    try {
        expected = json::parse(bytes);
    } catch (const DecodingError& error) {
        if (error.kind() != DecodingError::Kind::dataCorrupted || !error.codingPath().isEmpty()) {
            mismatch("parse error");
        }
    }
    bool accepted = true;
    try {
        (void)json::decode<int>(bytes, [&](const JsonValueReader& tape) {
            if (expected) {
                compare(*expected, tape);
            }
            return 0;
        });
    } catch (const DecodingError& error) {
        accepted = false;
        if (error.description() !=
            QStringLiteral(R"(dataCorrupted(path: "", "The given data was not valid JSON."))")) {
            mismatch("decode error", error.description());
        }
    }
    if (accepted != expected.has_value()) {
        mismatch(accepted ? "accepted what QJsonDocument refuses" : "refused what QJsonDocument accepts");
    }
    return 0;
}
