#include "platform/convex/ConvexProtocol.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesk;

namespace {

// A value as a record decoder sees it: every number as the exact whole number it holds or as
// a double, strings as they are, objects in key order.
QString readBack(const JsonValueReader& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        try {
            return QString::number(v.toInt64());
        } catch (const DecodingError&) {
            return QStringLiteral("double ") + QString::number(v.toDouble(), 'g', 17);
        }
    case QJsonValue::String:
        return u'"' + v.toString() + u'"';
    case QJsonValue::Array:
        return u'[' + json::listOf(&readBack)(v).join(u',') + u']';
    default: {
        const JsonObjectReader object = v.object();
        QStringList members;
        for (const QString& key : object.object().keys()) {
            members << key + u':' + *object.member(key, &readBack);
        }
        return u'{' + members.join(u',') + u'}';
    }
    }
}

struct Outcome {
    QString text;         // the values' wire text and what records read from them, or the error
    bool inPlace = false; // every container value is read from the message's own text
};

Outcome outcome(const std::function<convex::ServerMessage()>& read) {
    try {
        const convex::ServerMessage message = read();
        QStringList parts;
        bool inPlace = true;
        const auto add = [&](const ConvexValue& value) {
            const SharedJson json = value.toSharedJson();
            const json::detail::PathNode root;
            const JsonValueReader reader = json.reader(&root);
            if (reader.type() == QJsonValue::Array || reader.type() == QJsonValue::Object) {
                inPlace = inPlace && reader.tape() != nullptr;
            }
            parts << value.toWireText() + QStringLiteral(" → ") + readBack(reader);
        };
        if (const auto* transition = std::get_if<convex::Transition>(&message)) {
            add(std::get<convex::QueryUpdated>(transition->modifications.at(0)).value);
        } else {
            const auto& response = std::get<convex::MutationResponse>(message);
            add(response.result);
            add(*response.errorData);
        }
        return {parts.join(QStringLiteral(" ; ")), inPlace};
    } catch (const ConvexProtocolError& error) {
        return {QStringLiteral("error: ") + error.message(), false};
    }
}

QByteArray transition(const QByteArray& value) {
    return R"({"type":"Transition","startVersion":{"querySet":0,"identity":0,"ts":"AAAAAAAAAAA="},)"
           R"("endVersion":{"querySet":1,"identity":0,"ts":"AQAAAAAAAAA="},)"
           R"("modifications":[{"type":"QueryUpdated","queryId":0,"value":)" +
           value + R"(,"logLines":["a"],"journal":null}]})";
}

QByteArray failedMutation(const QByteArray& data) {
    return R"({"type":"MutationResponse","requestId":3,"success":false,"result":"it failed",)"
           R"("logLines":[],"errorData":)" +
           data + "}";
}

} // namespace

// The client reads a frame in one pass and leaves plain values in it; whatever it leaves
// there must read exactly as the long way (QJsonDocument, ConvexValue::fromWire, toJson) reads
// it, and whatever is not plain must go the long way, errors included.
TEST(ConvexFrameTests, AFrameReadsAsTheLongWayReadsIt) {
    const struct {
        QByteArray value;
        bool inPlace;
    } cases[] = {
        {R"({"a":1,"b":[true,null,"x",-2.5],"c":{"d":{}},"e":[]})", true},
        {R"(["caf\u00e9 東京 🍜","\ud83d\ude00\"\\\n","\ufeffa"])", true},
        {R"({"b":1,"a":2,"b":3})", true}, // a repeated key reads the last one
        {R"([12.0,-0.0,1.5e3,1e300,0.1])", true},
        // A double cannot hold every integer past 2^53: such a number is read as a double is.
        {R"([9007199254740992,-9007199254740992])", true},
        {R"([9007199254740993])", false},
        {R"({"n":[-9007199254740993]})", false},
        {R"([1e17])", false},
        // Special forms, anywhere in the value.
        {R"({"n":{"$integer":"BQAAAAABAAA="}})", false},
        {R"([[{"$bytes":"AAEC/w=="}],{"$float":"AAAAAAAA+H8="}])", false},
        {R"({"at":{"$commitTs":null}})", false},
        {R"({"n":{"$integer":"-_______8="}})", false},
        // What the wire refuses fails the message, in place or not.
        {R"({"a":{"$float":"AAAAAAAA8D8="}})", false},
        {R"({"a":{"$integer":"AAAA"}})", false},
        {R"({"a":{"$set":[]}})", false},
        {R"({"a":[{"$x":1,"y":2}]})", false},
        {R"({"é":1})", false},
        {R"({"tab\t":1})", false},
        {"{\"" + QByteArray(1025, 'k') + "\":1}", false},
        {"{\"" + QByteArray(1024, 'k') + "\":1}", true},
        // Scalars are no containers: nothing to leave in place.
        {R"("text")", true},
        {R"(null)", true},
    };
    for (const auto& c : cases) {
        for (const QByteArray& frame : {transition(c.value), failedMutation(c.value)}) {
            const Outcome fast = outcome([&] { return convex::parseServerFrame(frame); });
            const Outcome slow =
                outcome([&] { return convex::parseServerMessage(convex::parseFrame(frame)); });
            EXPECT_EQ(fast.text, slow.text) << c.value.left(80).toStdString();
            EXPECT_EQ(fast.inPlace, c.inPlace)
                << c.value.left(80).toStdString() << " " << fast.text.toStdString();
        }
    }
}

// The messages around the values read as before: their fields and every rule on them.
TEST(ConvexFrameTests, MessagesReadTheirFieldsAsBefore) {
    const QByteArray frames[] = {
        R"({"type":"Transition","startVersion":{"querySet":0,"identity":0,"ts":"AAAAAAAAAAA="},)"
        R"("endVersion":{"querySet":2,"identity":1,"ts":"wKLa9Dxm8xg="},"modifications":[)"
        R"({"type":"QueryFailed","queryId":4,"errorMessage":"no","logLines":[],"journal":"j"},)"
        R"({"type":"QueryRemoved","queryId":5}],"clientClockSkew":236.5,"serverTs":null})",
        R"({"type":"TransitionChunk","chunk":"{\"ty","partNumber":0,"totalParts":2,"transitionId":"t"})",
        R"({"type":"MutationResponse","requestId":1,"success":true,"result":{"id":"x"},"ts":"AQAAAAAAAAA=","logLines":["l"]})",
        R"({"type":"ActionResponse","requestId":2,"success":true,"result":[1,2]})",
        R"({"type":"AuthError","error":"bad token","baseVersion":3,"authUpdateAttempted":true})",
        R"({"type":"FatalError","error":"gone"})",
        R"({"type":"Ping"})",
        // Broken ones.
        R"({"type":"Transition","startVersion":{"querySet":-1,"identity":0,"ts":"AAAAAAAAAAA="}})",
        R"({"type":"Transition","startVersion":[],"endVersion":{}})",
        R"({"type":"MutationResponse","requestId":1,"success":true,"result":1,"ts":"AAAA"})",
        R"({"type":"MutationResponse","requestId":1,"success":false,"result":1})",
        R"({"type":"ActionResponse","requestId":2,"success":"yes","result":1})",
        R"({"type":"ActionResponse","requestId":2,"success":true,"result":1,"logLines":[1]})",
        R"({"type":"ActionResponse","requestId":2,"success":true,"result":1,"logLines":null})",
        R"({"type":"TransitionChunk","chunk":"x","partNumber":2,"totalParts":2,"transitionId":"t"})",
        R"({"type":"Nope"})",
        R"({"type":1})",
        R"({})",
        R"([{"type":"Ping"}])",
        R"({"type":"Ping"} x)",
        R"({"type":"Ping")",
    };
    // What a message holds, as text (the values through their wire text).
    const auto describe = [](const std::function<convex::ServerMessage()>& read) -> QString {
        try {
            const QJsonObject json = convex::toJson(read());
            return QString::fromUtf8(convex::toText(json));
        } catch (const ConvexProtocolError& error) {
            // The one message whose text came from QJsonDocument's own error says only that.
            return error.message().startsWith(u"malformed JSON")
                       ? QStringLiteral("malformed JSON")
                       : QStringLiteral("error: ") + error.message();
        }
    };
    for (const QByteArray& frame : frames) {
        EXPECT_EQ(describe([&] { return convex::parseServerFrame(frame); }),
                  describe([&] { return convex::parseServerMessage(convex::parseFrame(frame)); }))
            << frame.toStdString();
    }
}
