// The strict JSON reader: any bytes either parse or fail with a DecodingError at the root;
// a parsed value reads through every converter, each failing only with a DecodingError.
#include "platform/foundation/Json.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    QJsonValue value;
    try {
        value = json::parse(fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    const json::detail::PathNode root;
    const JsonValueReader reader(value, &root);
    const auto attempt = [](auto&& read) {
        try {
            read();
        } catch (const DecodingError&) {
        }
    };
    attempt([&] { (void)reader.toString(); });
    attempt([&] { (void)reader.toBool(); });
    attempt([&] { (void)reader.toDouble(); });
    attempt([&] { (void)reader.toInt64(); });
    attempt([&] { (void)reader.toInt64Truncating(); });
    attempt([&] { (void)json::Converter<qint32>::read(reader); });
    attempt([&] { (void)json::Converter<quint16>::read(reader); });
    attempt([&] { (void)json::listOf<qint64>()(reader); });
    attempt([&] { (void)json::mapOf<QString>()(reader); });
    attempt([&] {
        const JsonObjectReader object = reader.object();
        for (const QString& key : object.object().keys()) {
            attempt([&] { (void)object.required<QString>(key); });
            attempt([&] { (void)object.optional<double>(key); });
            attempt([&] { (void)object.defaulted<bool>(key, false); });
            attempt([&] { (void)object.nested(key); });
        }
    });
    return 0;
}
