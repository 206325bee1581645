/*
 * Parses the page's JSON text, turning a DecodingError into an undefined value instead of letting
 * it escape.
 */
#include "VeskMac/pagechannel/BridgeMessages.h"

#include "platform/foundation/Json.h"

namespace vesk {

QJsonValue scriptMessageBody(const QString& json) {
    try {
        return json::parse(json.toUtf8());
    } catch (const DecodingError&) {
        return QJsonValue(QJsonValue::Undefined);
    }
}

} // namespace vesk
