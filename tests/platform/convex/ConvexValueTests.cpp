#include "platform/convex/ConvexArguments.h"
#include "platform/convex/ConvexValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {

QString wireText(const ConvexValue& v) {
    return v.toWireText();
}

ConvexValue parseWire(const char* json) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return ConvexValue::fromWire(doc.array().first());
}

} // namespace

TEST(ConvexValueTests, EncodesSpecialValuesAsTheWireWants) {
    const struct {
        ConvexValue value;
        const char* wire;
    } cases[] = {
        {qint64((1LL << 40) + 5), R"({"$integer":"BQAAAAABAAA="})"},
        {qint64(-1), R"({"$integer":"//////////8="})"},
        {qint64(7), R"({"$integer":"BwAAAAAAAAA="})"},
        {qint64(0), R"({"$integer":"AAAAAAAAAAA="})"},
        {ConvexValue::Bytes{QByteArray("\x00\x01\x02\xff", 4)}, R"({"$bytes":"AAEC/w=="})"},
        {std::numeric_limits<double>::quiet_NaN(), R"({"$float":"AAAAAAAA+H8="})"},
        {std::numeric_limits<double>::infinity(), R"({"$float":"AAAAAAAA8H8="})"},
        {-std::numeric_limits<double>::infinity(), R"({"$float":"AAAAAAAA8P8="})"},
        {-0.0, R"({"$float":"AAAAAAAAAIA="})"},
        {1.5, "1.5"},
        {ConvexValue::Object{
             {QStringLiteral("z"), 1.0}, {QStringLiteral("a"), 2.0}, {QStringLiteral("B"), true}},
         R"({"B":true,"a":2,"z":1})"},
        {ConvexValue::Array{ConvexValue(), QStringLiteral("x"), false}, R"([null,"x",false])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wireText(c.value), QString::fromUtf8(c.wire));
        // And back, bit for bit (NaN and -0 included).
        EXPECT_TRUE(ConvexValue::fromWire(c.value.toWire()) == c.value) << c.wire;
    }
}

TEST(ConvexValueTests, RejectsBrokenWireForms) {
    const char* cases[] = {
        R"({"$integer":"BQAAAAAB"})",     // 6 bytes
        R"({"$integer":"BQAAAAABAAA"})",  // length not a multiple of 4
        R"({"$integer":"BQAA*AABAAA="})", // not base64
        R"({"$float":"AAAAAAAA+D8="})",   // 1.5 is not a special float
        R"({"$float":"AAAAAAAA"})",       // 6 bytes
        R"({"$set":[]})",                 // no longer supported
        R"({"$map":[]})",
        R"({"$integer":7})",       // not text
        R"({"$weird":"x","b":1})", // a '$' field name
    };
    for (const char* c : cases) {
        EXPECT_THROW(parseWire(c), ConvexValueError) << c;
    }
}

TEST(ConvexValueTests, AcceptsUrlSafeBase64AndTheCommitPlaceholder) {
    EXPECT_TRUE(parseWire(R"({"$integer":"__________8="})") == ConvexValue(qint64(-1)));
    EXPECT_TRUE(parseWire(R"({"$commitTs":null})").isNull());
}

TEST(ConvexValueTests, RefusesFieldNamesTheBackendRefuses) {
    const QString names[] = {QStringLiteral("$x"), QString(1025, u'a'), QStringLiteral("tab\there"),
                             QStringLiteral("caf\u00e9")};
    for (const auto& name : names) {
        EXPECT_THROW((void)ConvexValue(ConvexValue::Object{{name, 1.0}}).toWire(), ConvexValueError)
            << name.toStdString();
    }
}

TEST(ConvexValueTests, PlainJsonViewKeepsWholeNumbersAndSpecialFloats) {
    const ConvexValue v = parseWire(R"({"n":{"$integer":"BwAAAAAAAAA="},"big":{"$integer":"//////////8="},)"
                                    R"("inf":{"$float":"AAAAAAAA8H8="},"b":{"$bytes":"AAEC/w=="}})");
    const QJsonObject json = v.toJson().toObject();
    EXPECT_EQ(json.value(QStringLiteral("n")).toInteger(), 7);
    EXPECT_EQ(json.value(QStringLiteral("big")).toInteger(), -1);
    EXPECT_TRUE(std::isinf(json.value(QStringLiteral("inf")).toDouble()));
    EXPECT_EQ(json.value(QStringLiteral("b")).toString(), QStringLiteral("AAEC/w=="));
}

TEST(ConvexValueTests, ArgumentsSendAbsentAsNullAndNumbersAsDoubles) {
    const ConvexArguments args{{QStringLiteral("b"), std::nullopt},
                               {QStringLiteral("a"), QJsonValue(3)},
                               {QStringLiteral("c"), QJsonValue(QJsonObject{{QStringLiteral("x"), 1}})}};
    EXPECT_EQ(toConvexArgs(args).toWireText(), QStringLiteral(R"({"a":3,"b":null,"c":{"x":1}})"));
    EXPECT_TRUE(toConvexArgs(args).get<ConvexValue::Object>().at(QStringLiteral("a")).is<double>());
    // No map and an empty map both go out as {}.
    EXPECT_EQ(toConvexArgs(std::nullopt).toWireText(), QStringLiteral("{}"));
    EXPECT_EQ(toConvexArgs(ConvexArguments{}).toWireText(), QStringLiteral("{}"));
}

TEST(ConvexValueTests, TimestampsAreEightLittleEndianBytes) {
    EXPECT_EQ(convexwire::decodeU64(QStringLiteral("wKLa9Dxm8xg=")), 1797893088243000000ULL);
    EXPECT_EQ(convexwire::encodeU64(1797893088243000000ULL), QStringLiteral("wKLa9Dxm8xg="));
    EXPECT_EQ(convexwire::encodeU64(0), QStringLiteral("AAAAAAAAAAA="));
    EXPECT_EQ(convexwire::decodeU64(QStringLiteral("//////////8=")), std::numeric_limits<quint64>::max());
    EXPECT_THROW(convexwire::decodeU64(QStringLiteral("AAAA")), ConvexValueError);
}
