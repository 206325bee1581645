// The sync protocol's server messages: any frame is a message or a ConvexProtocolError. The
// client's one-pass reading (parseServerFrame) must read every frame as the long way does
// (QJsonDocument, then parseServerMessage): the same message, values and records' view of
// them included, or an error too.
#include "platform/convex/ConvexProtocol.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace vesk;

// The message as text (values through their wire text and through what records read from
// them), or "error".
QString outcome(const std::function<convex::ServerMessage()>& read) {
    try {
        const convex::ServerMessage message = read();
        QString text = QString::fromUtf8(convex::toText(convex::toJson(message)));
        const auto add = [&](const ConvexValue& value) {
            text += u'|' + QString::fromUtf8(json::encode(value.toSharedJson().toJsonValue()));
        };
        if (const auto* transition = std::get_if<convex::Transition>(&message)) {
            for (const auto& modification : transition->modifications) {
                if (const auto* updated = std::get_if<convex::QueryUpdated>(&modification)) {
                    add(updated->value);
                }
            }
        } else if (const auto* mutation = std::get_if<convex::MutationResponse>(&message)) {
            add(mutation->result);
        } else if (const auto* action = std::get_if<convex::ActionResponse>(&message)) {
            add(action->result);
        }
        return text;
    } catch (const ConvexProtocolError&) {
        return QStringLiteral("error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray frame = fuzz::bytes(data, size);
    const QString fast = outcome([&] { return convex::parseServerFrame(frame); });
    const QString slow = outcome([&] { return convex::parseServerMessage(convex::parseFrame(frame)); });
    if (fast != slow) {
        std::fprintf(stderr, "one pass and QJsonDocument differ:\n%s\n%s\n", qPrintable(fast),
                     qPrintable(slow));
        std::abort();
    }
    return 0;
}
