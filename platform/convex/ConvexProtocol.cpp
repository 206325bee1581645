#include "platform/convex/ConvexProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vesk {

QString ConvexProtocolError::description() const {
    return QStringLiteral("ConvexProtocolError(message: %1)").arg(quotedForDescription(m_message));
}

QString canonicalUdfPath(const QString& path) {
    const qsizetype colon = path.lastIndexOf(u':');
    QString module = colon < 0 ? path : path.left(colon);
    const QString function = colon < 0 ? QStringLiteral("default") : path.mid(colon + 1);
    if (module.endsWith(u".js")) {
        module.chop(3);
    }
    return module + u':' + function;
}

namespace convex {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw ConvexProtocolError(message);
}

// Reads the fields of one message object with the presence rules of the protocol.
class Reader {
public:
    Reader(const QJsonObject& object, QString context) : m_object(object), m_context(std::move(context)) {}

    bool has(const QString& key) const { return m_object.contains(key); }
    bool isNullOrAbsent(const QString& key) const { return !has(key) || m_object.value(key).isNull(); }

    QJsonValue required(const QString& key) const {
        if (!has(key)) {
            fail(m_context + QStringLiteral(": missing ") + key);
        }
        return m_object.value(key);
    }
    QString string(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isString()) {
            fail(m_context + u'.' + key + QStringLiteral(" is not text"));
        }
        return v.toString();
    }
    std::optional<QString> optionalString(const QString& key) const {
        if (isNullOrAbsent(key)) {
            return std::nullopt;
        }
        return string(key);
    }
    bool boolean(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isBool()) {
            fail(m_context + u'.' + key + QStringLiteral(" is not a Boolean"));
        }
        return v.toBool();
    }
    double number(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isDouble()) {
            fail(m_context + u'.' + key + QStringLiteral(" is not a number"));
        }
        return v.toDouble();
    }
    std::optional<double> optionalNumber(const QString& key) const {
        if (isNullOrAbsent(key)) {
            return std::nullopt;
        }
        return number(key);
    }
    quint32 u32(const QString& key) const {
        const double d = number(key);
        if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d) {
            fail(m_context + u'.' + key + QStringLiteral(" is not a 32-bit whole number"));
        }
        return static_cast<quint32>(d);
    }
    quint64 u64(const QString& key) const {
        try {
            return convexwire::decodeU64(string(key));
        } catch (const ConvexValueError& e) {
            fail(m_context + u'.' + key + QStringLiteral(": ") + e.message());
        }
    }
    QStringList logLines() const {
        if (!has(QStringLiteral("logLines"))) {
            return {};
        }
        const QJsonValue v = m_object.value(QStringLiteral("logLines"));
        if (!v.isArray()) {
            fail(m_context + QStringLiteral(".logLines is not a list"));
        }
        QStringList out;
        for (const auto& line : v.toArray()) {
            if (!line.isString()) {
                fail(m_context + QStringLiteral(".logLines holds a non-text entry"));
            }
            out.append(line.toString());
        }
        return out;
    }
    ConvexValue value(const QString& key) const {
        try {
            return ConvexValue::fromWire(required(key));
        } catch (const ConvexValueError& e) {
            fail(m_context + u'.' + key + QStringLiteral(": ") + e.message());
        }
    }
    // Absent stays absent; null is a value.
    std::optional<ConvexValue> optionalValue(const QString& key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        return value(key);
    }
    QJsonArray array(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isArray()) {
            fail(m_context + u'.' + key + QStringLiteral(" is not a list"));
        }
        return v.toArray();
    }
    QJsonObject object(const QString& key) const {
        const QJsonValue v = required(key);
        if (!v.isObject()) {
            fail(m_context + u'.' + key + QStringLiteral(" is not an object"));
        }
        return v.toObject();
    }
    // "args": a one-element list holding an object.
    ConvexValue args() const {
        const QJsonArray list = array(QStringLiteral("args"));
        if (list.size() != 1 || !list.first().isObject()) {
            fail(m_context + QStringLiteral(".args is not a one-element list holding an object"));
        }
        try {
            return ConvexValue::fromWire(list.first());
        } catch (const ConvexValueError& e) {
            fail(m_context + QStringLiteral(".args: ") + e.message());
        }
    }

private:
    const QJsonObject& m_object;
    QString m_context;
};

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalNumber(const std::optional<double>& number) {
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QJsonArray lines(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

QJsonObject versionToJson(const StateVersion& v) {
    return QJsonObject{{QStringLiteral("querySet"), double(v.querySet)},
                       {QStringLiteral("identity"), double(v.identity)},
                       {QStringLiteral("ts"), convexwire::encodeU64(v.ts)}};
}

StateVersion versionFromJson(const QJsonObject& object, const QString& context) {
    Reader r(object, context);
    return StateVersion{r.u32(QStringLiteral("querySet")), r.u32(QStringLiteral("identity")),
                        r.u64(QStringLiteral("ts"))};
}

QJsonArray argsToJson(const ConvexValue& args) {
    try {
        return QJsonArray{args.toWire()};
    } catch (const ConvexValueError& e) {
        throw ConvexProtocolError(QStringLiteral("args: ") + e.message());
    }
}

QJsonObject functionCall(const QString& type, quint32 requestId, const QString& path,
                         const ConvexValue& args) {
    return QJsonObject{{QStringLiteral("type"), type},
                       {QStringLiteral("requestId"), double(requestId)},
                       {QStringLiteral("udfPath"), path},
                       {QStringLiteral("args"), argsToJson(args)}};
}

} // namespace

QByteArray toText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject parseFrame(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        fail(QStringLiteral("malformed JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        fail(QStringLiteral("a message must be a JSON object"));
    }
    return document.object();
}

QJsonObject toJson(const ClientMessage& message) {
    struct Visitor {
        QJsonObject operator()(const Connect& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("Connect")},
                          {QStringLiteral("sessionId"), m.sessionId},
                          {QStringLiteral("connectionCount"), double(m.connectionCount)},
                          {QStringLiteral("lastCloseReason"), optionalText(m.lastCloseReason)},
                          {QStringLiteral("clientTs"), m.clientTs}};
            if (m.maxObservedTimestamp) {
                o.insert(QStringLiteral("maxObservedTimestamp"),
                         convexwire::encodeU64(*m.maxObservedTimestamp));
            }
            return o;
        }
        QJsonObject operator()(const ModifyQuerySet& m) const {
            QJsonArray mods;
            for (const auto& mod : m.modifications) {
                if (const auto* add = std::get_if<QueryAdd>(&mod)) {
                    QJsonObject o{{QStringLiteral("type"), QStringLiteral("Add")},
                                  {QStringLiteral("queryId"), double(add->queryId)},
                                  {QStringLiteral("udfPath"), add->udfPath},
                                  {QStringLiteral("args"), argsToJson(add->args)}};
                    if (add->journal) {
                        o.insert(QStringLiteral("journal"), optionalText(*add->journal));
                    }
                    mods.append(o);
                } else {
                    mods.append(
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("Remove")},
                                    {QStringLiteral("queryId"), double(std::get<QueryRemove>(mod).queryId)}});
                }
            }
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("ModifyQuerySet")},
                               {QStringLiteral("baseVersion"), double(m.baseVersion)},
                               {QStringLiteral("newVersion"), double(m.newVersion)},
                               {QStringLiteral("modifications"), mods}};
        }
        QJsonObject operator()(const Mutation& m) const {
            return functionCall(QStringLiteral("Mutation"), m.requestId, m.udfPath, m.args);
        }
        QJsonObject operator()(const Action& m) const {
            return functionCall(QStringLiteral("Action"), m.requestId, m.udfPath, m.args);
        }
        QJsonObject operator()(const Authenticate& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("Authenticate")},
                          {QStringLiteral("baseVersion"), double(m.baseVersion)}};
            switch (m.tokenType) {
            case Authenticate::TokenType::User:
                o.insert(QStringLiteral("tokenType"), QStringLiteral("User"));
                o.insert(QStringLiteral("value"), m.value);
                break;
            case Authenticate::TokenType::Admin:
                o.insert(QStringLiteral("tokenType"), QStringLiteral("Admin"));
                o.insert(QStringLiteral("value"), m.value);
                break;
            case Authenticate::TokenType::None_:
                o.insert(QStringLiteral("tokenType"), QStringLiteral("None"));
                break;
            }
            return o;
        }
        QJsonObject operator()(const Event& m) const {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("Event")},
                               {QStringLiteral("eventType"), m.eventType},
                               {QStringLiteral("event"), m.event}};
        }
    };
    return std::visit(Visitor{}, message);
}

QJsonObject toJson(const ServerMessage& message) {
    struct Visitor {
        QJsonObject operator()(const Transition& m) const {
            QJsonArray mods;
            for (const auto& mod : m.modifications) {
                if (const auto* u = std::get_if<QueryUpdated>(&mod)) {
                    mods.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("QueryUpdated")},
                                            {QStringLiteral("queryId"), double(u->queryId)},
                                            {QStringLiteral("value"), u->value.toWire()},
                                            {QStringLiteral("logLines"), lines(u->logLines)},
                                            {QStringLiteral("journal"), optionalText(u->journal)}});
                } else if (const auto* f = std::get_if<QueryFailed>(&mod)) {
                    QJsonObject o{{QStringLiteral("type"), QStringLiteral("QueryFailed")},
                                  {QStringLiteral("queryId"), double(f->queryId)},
                                  {QStringLiteral("errorMessage"), f->errorMessage},
                                  {QStringLiteral("logLines"), lines(f->logLines)},
                                  {QStringLiteral("journal"), optionalText(f->journal)}};
                    if (f->errorData) {
                        o.insert(QStringLiteral("errorData"), f->errorData->toWire());
                    }
                    mods.append(o);
                } else {
                    mods.append(QJsonObject{
                        {QStringLiteral("type"), QStringLiteral("QueryRemoved")},
                        {QStringLiteral("queryId"), double(std::get<QueryRemoved>(mod).queryId)}});
                }
            }
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("Transition")},
                               {QStringLiteral("startVersion"), versionToJson(m.startVersion)},
                               {QStringLiteral("endVersion"), versionToJson(m.endVersion)},
                               {QStringLiteral("modifications"), mods},
                               {QStringLiteral("clientClockSkew"), optionalNumber(m.clientClockSkew)},
                               {QStringLiteral("serverTs"), optionalNumber(m.serverTs)}};
        }
        QJsonObject operator()(const TransitionChunk& m) const {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("TransitionChunk")},
                               {QStringLiteral("chunk"), m.chunk},
                               {QStringLiteral("partNumber"), double(m.partNumber)},
                               {QStringLiteral("totalParts"), double(m.totalParts)},
                               {QStringLiteral("transitionId"), m.transitionId}};
        }
        QJsonObject operator()(const MutationResponse& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("MutationResponse")},
                          {QStringLiteral("requestId"), double(m.requestId)},
                          {QStringLiteral("success"), m.success},
                          {QStringLiteral("result"), m.result.toWire()},
                          {QStringLiteral("ts"),
                           m.ts ? QJsonValue(convexwire::encodeU64(*m.ts)) : QJsonValue(QJsonValue::Null)},
                          {QStringLiteral("logLines"), lines(m.logLines)}};
            if (m.errorData) {
                o.insert(QStringLiteral("errorData"), m.errorData->toWire());
            }
            return o;
        }
        QJsonObject operator()(const ActionResponse& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("ActionResponse")},
                          {QStringLiteral("requestId"), double(m.requestId)},
                          {QStringLiteral("success"), m.success},
                          {QStringLiteral("result"), m.result.toWire()},
                          {QStringLiteral("logLines"), lines(m.logLines)}};
            if (m.errorData) {
                o.insert(QStringLiteral("errorData"), m.errorData->toWire());
            }
            return o;
        }
        QJsonObject operator()(const AuthError& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("AuthError")},
                          {QStringLiteral("error"), m.error}};
            o.insert(QStringLiteral("baseVersion"),
                     m.baseVersion ? QJsonValue(double(*m.baseVersion)) : QJsonValue(QJsonValue::Null));
            if (m.authUpdateAttempted) {
                o.insert(QStringLiteral("authUpdateAttempted"), *m.authUpdateAttempted);
            }
            return o;
        }
        QJsonObject operator()(const FatalError& m) const {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("FatalError")},
                               {QStringLiteral("error"), m.error}};
        }
        QJsonObject operator()(const Ping&) const {
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("Ping")}};
        }
    };
    return std::visit(Visitor{}, message);
}

ClientMessage parseClientMessage(const QJsonObject& object) {
    Reader top(object, QStringLiteral("message"));
    const QString type = top.string(QStringLiteral("type"));
    Reader r(object, type);
    if (type == u"Connect") {
        Connect m;
        m.sessionId = r.string(QStringLiteral("sessionId"));
        m.connectionCount = r.u32(QStringLiteral("connectionCount"));
        m.lastCloseReason = r.optionalString(QStringLiteral("lastCloseReason"));
        m.clientTs = r.number(QStringLiteral("clientTs"));
        if (!r.isNullOrAbsent(QStringLiteral("maxObservedTimestamp"))) {
            m.maxObservedTimestamp = r.u64(QStringLiteral("maxObservedTimestamp"));
        }
        return m;
    }
    if (type == u"ModifyQuerySet") {
        ModifyQuerySet m;
        m.baseVersion = r.u32(QStringLiteral("baseVersion"));
        m.newVersion = r.u32(QStringLiteral("newVersion"));
        for (const auto& entry : r.array(QStringLiteral("modifications"))) {
            if (!entry.isObject()) {
                fail(QStringLiteral("ModifyQuerySet.modifications holds a non-object"));
            }
            const QJsonObject mod = entry.toObject();
            Reader mr(mod, QStringLiteral("modification"));
            const QString kind = mr.string(QStringLiteral("type"));
            if (kind == u"Add") {
                QueryAdd add;
                add.queryId = mr.u32(QStringLiteral("queryId"));
                add.udfPath = mr.string(QStringLiteral("udfPath"));
                add.args = mr.args();
                if (mr.has(QStringLiteral("journal"))) {
                    add.journal = mr.optionalString(QStringLiteral("journal"));
                }
                m.modifications.emplace_back(std::move(add));
            } else if (kind == u"Remove") {
                m.modifications.emplace_back(QueryRemove{mr.u32(QStringLiteral("queryId"))});
            } else {
                fail(QStringLiteral("unknown query-set modification ") + kind);
            }
        }
        return m;
    }
    if (type == u"Mutation") {
        return Mutation{r.u32(QStringLiteral("requestId")), r.string(QStringLiteral("udfPath")), r.args()};
    }
    if (type == u"Action") {
        return Action{r.u32(QStringLiteral("requestId")), r.string(QStringLiteral("udfPath")), r.args()};
    }
    if (type == u"Authenticate") {
        Authenticate m;
        m.baseVersion = r.u32(QStringLiteral("baseVersion"));
        const QString tokenType = r.string(QStringLiteral("tokenType"));
        if (tokenType == u"User") {
            m.tokenType = Authenticate::TokenType::User;
            m.value = r.string(QStringLiteral("value"));
        } else if (tokenType == u"Admin") {
            m.tokenType = Authenticate::TokenType::Admin;
            m.value = r.string(QStringLiteral("value"));
        } else if (tokenType == u"None") {
            m.tokenType = Authenticate::TokenType::None_;
        } else {
            fail(QStringLiteral("unknown token type ") + tokenType);
        }
        return m;
    }
    if (type == u"Event") {
        return Event{r.string(QStringLiteral("eventType")), object.value(QStringLiteral("event"))};
    }
    fail(QStringLiteral("unknown client message type ") + type);
}

namespace {

StateModification parseModification(const QJsonValue& entry) {
    if (!entry.isObject()) {
        fail(QStringLiteral("Transition.modifications holds a non-object"));
    }
    const QJsonObject mod = entry.toObject();
    Reader r(mod, QStringLiteral("modification"));
    const QString kind = r.string(QStringLiteral("type"));
    if (kind == u"QueryUpdated") {
        return QueryUpdated{r.u32(QStringLiteral("queryId")), r.value(QStringLiteral("value")), r.logLines(),
                            r.optionalString(QStringLiteral("journal"))};
    }
    if (kind == u"QueryFailed") {
        return QueryFailed{r.u32(QStringLiteral("queryId")), r.string(QStringLiteral("errorMessage")),
                           r.logLines(), r.optionalString(QStringLiteral("journal")),
                           r.optionalValue(QStringLiteral("errorData"))};
    }
    if (kind == u"QueryRemoved") {
        return QueryRemoved{r.u32(QStringLiteral("queryId"))};
    }
    fail(QStringLiteral("unknown state modification ") + kind);
}

} // namespace

ServerMessage parseServerMessage(const QJsonObject& object) {
    Reader top(object, QStringLiteral("message"));
    const QString type = top.string(QStringLiteral("type"));
    Reader r(object, type);
    if (type == u"Transition") {
        Transition m;
        m.startVersion =
            versionFromJson(r.object(QStringLiteral("startVersion")), QStringLiteral("startVersion"));
        m.endVersion = versionFromJson(r.object(QStringLiteral("endVersion")), QStringLiteral("endVersion"));
        for (const auto& entry : r.array(QStringLiteral("modifications"))) {
            m.modifications.push_back(parseModification(entry));
        }
        m.clientClockSkew = r.optionalNumber(QStringLiteral("clientClockSkew"));
        m.serverTs = r.optionalNumber(QStringLiteral("serverTs"));
        return m;
    }
    if (type == u"TransitionChunk") {
        TransitionChunk m{r.string(QStringLiteral("chunk")), r.u32(QStringLiteral("partNumber")),
                          r.u32(QStringLiteral("totalParts")), r.string(QStringLiteral("transitionId"))};
        if (m.totalParts == 0 || m.partNumber >= m.totalParts) {
            fail(QStringLiteral("TransitionChunk part out of range"));
        }
        return m;
    }
    if (type == u"MutationResponse") {
        MutationResponse m;
        m.requestId = r.u32(QStringLiteral("requestId"));
        m.success = r.boolean(QStringLiteral("success"));
        m.result = r.value(QStringLiteral("result"));
        m.logLines = r.logLines();
        if (m.success) {
            m.ts = r.u64(QStringLiteral("ts"));
        } else {
            if (!m.result.is<QString>()) {
                fail(QStringLiteral("MutationResponse: a failure's result must be its message"));
            }
            m.errorData = r.optionalValue(QStringLiteral("errorData"));
        }
        return m;
    }
    if (type == u"ActionResponse") {
        ActionResponse m;
        m.requestId = r.u32(QStringLiteral("requestId"));
        m.success = r.boolean(QStringLiteral("success"));
        m.result = r.value(QStringLiteral("result"));
        m.logLines = r.logLines();
        if (!m.success) {
            if (!m.result.is<QString>()) {
                fail(QStringLiteral("ActionResponse: a failure's result must be its message"));
            }
            m.errorData = r.optionalValue(QStringLiteral("errorData"));
        }
        return m;
    }
    if (type == u"AuthError") {
        AuthError m;
        m.error = r.string(QStringLiteral("error"));
        if (!r.isNullOrAbsent(QStringLiteral("baseVersion"))) {
            m.baseVersion = r.u32(QStringLiteral("baseVersion"));
        }
        if (!r.isNullOrAbsent(QStringLiteral("authUpdateAttempted"))) {
            m.authUpdateAttempted = r.boolean(QStringLiteral("authUpdateAttempted"));
        }
        return m;
    }
    if (type == u"FatalError") {
        return FatalError{r.string(QStringLiteral("error"))};
    }
    if (type == u"Ping") {
        return Ping{};
    }
    fail(QStringLiteral("unknown server message type ") + type);
}

} // namespace convex
} // namespace vesk
