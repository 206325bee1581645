/*
 * Translates between the sync protocol's JSON and the typed messages the client works with.
 * Outgoing messages go through toJson and toText; incoming frames go through parseServerFrame,
 * which reads the type field first and then the fields of that type. Field reading goes through
 * Reader, which checks presence and type and throws ConvexProtocolError naming the field at fault.
 * Server messages can be read from parsed text or from a Qt object, and both ways end in
 * readServerMessage, so they follow the same rules. The text form is shared with the values read
 * from it, while the Qt form passes a null text.
 */
#include "platform/convex/ConvexProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vesk {

QString ConvexProtocolError::description() const {
    return QStringLiteral("ConvexProtocolError(message: %1)").arg(quotedForDescription(m_message));
}

// Gives each function one spelling, so that equal queries get equal tokens. "messages.js:list"
// becomes "messages:list", and "messages" with no colon becomes "messages:default".
QString canonicalUdfPath(const QString& path) {
    // The last colon splits the path, so an earlier one stays in the module part.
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

// Marked noreturn so that functions may end in a call to it without returning a value.
[[noreturn]] void fail(const QString& message) {
    throw ConvexProtocolError(message);
}

using Text = std::shared_ptr<const json::ParsedText>;

// Reads the fields of one message object with the presence rules of the protocol. The object
// is a node of a parsed message (`text`), whose values stay in it where they can, or a Qt
// object (`text` null).
class Reader {
public:
    // Keeps a reference to object, not a copy, so the object must be a named one that outlives
    // this reader. The context is put before each field name in errors.
    Reader(const JsonObjectReader& object, QString context, Text text)
        : m_object(object), m_context(std::move(context)), m_text(std::move(text)) {}

    bool has(QLatin1StringView key) const { return m_object.contains(key); }
    // Treats null and a missing key alike. Callers that must tell them apart use has().
    bool isNullOrAbsent(QLatin1StringView key) const { return !has(key) || m_object.isNull(key); }

    // read(value) on the member under key, null included.
    template <class F> auto required(QLatin1StringView key, F&& read) const {
        // An empty result means the key is absent. A null member still reaches read, so a null
        // where text is due is reported as not text rather than as missing.
        auto value = m_object.member(key, read);
        if (!value) {
            fail(m_context + QStringLiteral(": missing ") + QString(key));
        }
        return *std::move(value);
    }
    QString string(QLatin1StringView key) const {
        return required(key, [&](const JsonValueReader& v) {
            // The type is checked before the read, so a wrong type is reported by field name
            // instead of passing as a converted or default value.
            if (v.type() != QJsonValue::String) {
                fail(field(key) + QStringLiteral(" is not text"));
            }
            return v.toString();
        });
    }
    // Null and absent both give nullopt, but a value of another type still fails.
    std::optional<QString> optionalString(QLatin1StringView key) const {
        if (isNullOrAbsent(key)) {
            return std::nullopt;
        }
        return string(key);
    }
    bool boolean(QLatin1StringView key) const {
        return required(key, [&](const JsonValueReader& v) {
            if (v.type() != QJsonValue::Bool) {
                fail(field(key) + QStringLiteral(" is not a Boolean"));
            }
            return v.toBool();
        });
    }
    double number(QLatin1StringView key) const {
        return required(key, [&](const JsonValueReader& v) {
            if (v.type() != QJsonValue::Double) {
                fail(field(key) + QStringLiteral(" is not a number"));
            }
            return v.toDouble();
        });
    }
    // Follows optionalString: only null or a missing key gives nullopt.
    std::optional<double> optionalNumber(QLatin1StringView key) const {
        if (isNullOrAbsent(key)) {
            return std::nullopt;
        }
        return number(key);
    }
    quint32 u32(QLatin1StringView key) const {
        const double d = number(key);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // 4294967295 passes; -1, 4294967296 and 1.5 do not. The check must precede the cast, which
        // is undefined for a double out of range.
        if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d) {
            fail(field(key) + QStringLiteral(" is not a 32-bit whole number"));
        }
        return static_cast<quint32>(d);
    }
    // 64-bit values travel as encoded text, because a JSON number read as a double is exact only
    // up to 2 to the power 53.
    quint64 u64(QLatin1StringView key) const {
        try {
            // A bad encoding is turned into a protocol error that names the field, so callers have
            // one error type to catch.
            return convexwire::decodeU64(string(key));
        } catch (const ConvexValueError& e) {
            fail(field(key) + QStringLiteral(": ") + e.message());
        }
    }
    // A missing list gives an empty one, so the result of member is ignored. A list that is
    // present must be an array of text, and null is refused.
    QStringList logLines() const {
        QStringList out;
        (void)m_object.member(QLatin1StringView("logLines"), [&](const JsonValueReader& v) {
            if (v.type() != QJsonValue::Array) {
                fail(m_context + QStringLiteral(".logLines is not a list"));
            }
            v.forEachElement([&](qsizetype count) { out.reserve(count); },
                             [&](const JsonValueReader& line) {
                                 if (line.type() != QJsonValue::String) {
                                     fail(m_context + QStringLiteral(".logLines holds a non-text entry"));
                                 }
                                 out.append(line.toString());
                             });
            // The callback has to return something for member to wrap; the value itself is not
            // used.
            return true;
        });
        return out;
    }
    ConvexValue value(QLatin1StringView key) const {
        return required(key, [&](const JsonValueReader& v) {
            try {
                // m_text goes along so that the value can stay in the parsed text. It is null when
                // the message came from a Qt object.
                return ConvexValue::fromWire(v, m_text);
            } catch (const ConvexValueError& e) {
                fail(field(key) + QStringLiteral(": ") + e.message());
            }
        });
    }
    // Absent stays absent; null is a value.
    std::optional<ConvexValue> optionalValue(QLatin1StringView key) const {
        // Tests has() rather than isNullOrAbsent(), which would lose the difference between error
        // data that is null and no error data.
        if (!has(key)) {
            return std::nullopt;
        }
        return value(key);
    }
    // The raw value; Undefined when missing.
    QJsonValue raw(QLatin1StringView key) const { return m_object.value(key); }
    // read(element) on each element of a list.
    template <class F> void forEach(QLatin1StringView key, F&& read) const {
        // A missing list fails here, while an empty one is accepted and read is not called for any
        // element.
        required(key, [&](const JsonValueReader& v) {
            if (v.type() != QJsonValue::Array) {
                fail(field(key) + QStringLiteral(" is not a list"));
            }
            // The count is not needed, as callers append to their own lists.
            v.forEachElement([](qsizetype) {}, read);
            return true;
        });
    }
    // read(reader) on a nested object.
    template <class F> auto object(QLatin1StringView key, F&& read) const {
        return required(key, [&](const JsonValueReader& v) {
            if (v.type() != QJsonValue::Object) {
                fail(field(key) + QStringLiteral(" is not an object"));
            }
            // The nested object lives only for this call, so read must return values of its own
            // and not keep a reference to it.
            return read(v.object(), m_text);
        });
    }
    // "args": a one-element list holding an object.
    ConvexValue args() const {
        return required(QLatin1StringView("args"), [&](const JsonValueReader& list) {
            if (list.type() != QJsonValue::Array) {
                fail(m_context + QStringLiteral(".args is not a list"));
            }
            // Shared by the two ways the shape can be wrong: a length other than one, and an
            // element that is not an object.
            const auto notOneObject = [&] {
                fail(m_context + QStringLiteral(".args is not a one-element list holding an object"));
            };
            ConvexValue out;
            // The first callback sees the length and the second the element. Both are needed,
            // since a list of one number has the right length but the wrong content.
            list.forEachElement(
                [&](qsizetype count) {
                    if (count != 1) {
                        notOneObject();
                    }
                },
                [&](const JsonValueReader& element) {
                    if (element.type() != QJsonValue::Object) {
                        notOneObject();
                    }
                    try {
                        // Conversion can fail deeper inside the object, and that error is reported
                        // under args with its own message.
                        out = ConvexValue::fromWire(element, m_text);
                    } catch (const ConvexValueError& e) {
                        fail(m_context + QStringLiteral(".args: ") + e.message());
                    }
                });
            return out;
        });
    }

private:
    // Builds names such as "Mutation.requestId" for error texts.
    QString field(QLatin1StringView key) const { return m_context + u'.' + QString(key); }

    // A reference, so a temporary must not be passed to the constructor.
    const JsonObjectReader& m_object;
    QString m_context;
    Text m_text;
};

// Writes null for a missing text instead of leaving the key out. Callers that want the key left
// out test for it themselves.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalNumber(const std::optional<double>& number) {
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QJsonArray lines(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// The two 32-bit versions fit exactly in a JSON number; the 64-bit ts does not, so it is encoded
// as text. versionFromJson reads the same layout.
QJsonObject versionToJson(const StateVersion& v) {
    return QJsonObject{{QStringLiteral("querySet"), double(v.querySet)},
                       {QStringLiteral("identity"), double(v.identity)},
                       {QStringLiteral("ts"), convexwire::encodeU64(v.ts)}};
}

StateVersion versionFromJson(const JsonObjectReader& object, const QString& context) {
    // The text is null because a version holds only numbers, with no values that could stay in the
    // parsed message.
    const Reader r(object, context, nullptr);
    return StateVersion{r.u32(QLatin1StringView("querySet")), r.u32(QLatin1StringView("identity")),
                        r.u64(QLatin1StringView("ts"))};
}

// The protocol wants the arguments as a list with one object in it, which is the shape
// Reader::args() checks for. A value that cannot be encoded becomes a protocol error.
QJsonArray argsToJson(const ConvexValue& args) {
    try {
        return QJsonArray{args.toWire()};
    } catch (const ConvexValueError& e) {
        throw ConvexProtocolError(QStringLiteral("args: ") + e.message());
    }
}

// Mutation and Action share this layout and differ only in the type text.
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

// Reads a whole message into a Qt object. Malformed JSON and a top level that is not an object,
// such as a list, both end in ConvexProtocolError.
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

// The visitor has one overload for each message type, and std::visit does not compile if one is
// missing. A new client message therefore needs an overload here and a branch in
// parseClientMessage.
QJsonObject toJson(const ClientMessage& message) {
    struct Visitor {
        QJsonObject operator()(const Connect& m) const {
            QJsonObject o{{QStringLiteral("type"), QStringLiteral("Connect")},
                          {QStringLiteral("sessionId"), m.sessionId},
                          {QStringLiteral("connectionCount"), double(m.connectionCount)},
                          {QStringLiteral("lastCloseReason"), optionalText(m.lastCloseReason)},
                          {QStringLiteral("clientTs"), m.clientTs}};
            // Left out when unknown, whereas lastCloseReason above is written as null.
            // parseClientMessage accepts both forms for either field.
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
                    // Query ids are 32-bit and go through double without loss.
                    QJsonObject o{{QStringLiteral("type"), QStringLiteral("Add")},
                                  {QStringLiteral("queryId"), double(add->queryId)},
                                  {QStringLiteral("udfPath"), add->udfPath},
                                  {QStringLiteral("args"), argsToJson(add->args)}};
                    // Without a journal the key is not written at all. When one is set,
                    // optionalText decides between text and null.
                    if (add->journal) {
                        o.insert(QStringLiteral("journal"), optionalText(*add->journal));
                    }
                    mods.append(o);
                } else {
                    // Whatever is not an add is taken as a removal; std::get would throw if the
                    // variant held something else.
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
            // A User or Admin token carries a value. None writes only its type, and
            // parseClientMessage does not ask for a value there.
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

// The reverse of readServerMessage: what it writes uses the same keys and forms that the parser
// expects.
QJsonObject toJson(const ServerMessage& message) {
    struct Visitor {
        QJsonObject operator()(const Transition& m) const {
            QJsonArray mods;
            for (const auto& mod : m.modifications) {
                // The three kinds of modification are tested in turn, and the last is fetched with
                // std::get, which throws if the variant holds another type.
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
                    // The key is written only when there is error data, so data that is null stays
                    // distinct from no data when read back.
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
            // baseVersion is always written, as null when unset, while authUpdateAttempted is left
            // out. The parser treats null and absent alike for both.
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

// Two readers look at the same object. The first finds the type; the second uses that type as its
// context, so errors read like "Connect.sessionId is not text".
ClientMessage parseClientMessage(const QJsonObject& object) {
    const JsonObjectReader reader(object);
    const Reader top(reader, QStringLiteral("message"), nullptr);
    const QString type = top.string(QLatin1StringView("type"));
    const Reader r(reader, type, nullptr);
    if (type == u"Connect") {
        Connect m;
        m.sessionId = r.string(QLatin1StringView("sessionId"));
        m.connectionCount = r.u32(QLatin1StringView("connectionCount"));
        m.lastCloseReason = r.optionalString(QLatin1StringView("lastCloseReason"));
        m.clientTs = r.number(QLatin1StringView("clientTs"));
        // Null and absent both leave the field unset. A present value must be a valid encoded
        // number.
        if (!r.isNullOrAbsent(QLatin1StringView("maxObservedTimestamp"))) {
            m.maxObservedTimestamp = r.u64(QLatin1StringView("maxObservedTimestamp"));
        }
        return m;
    }
    if (type == u"ModifyQuerySet") {
        ModifyQuerySet m;
        m.baseVersion = r.u32(QLatin1StringView("baseVersion"));
        m.newVersion = r.u32(QLatin1StringView("newVersion"));
        r.forEach(QLatin1StringView("modifications"), [&](const JsonValueReader& entry) {
            if (entry.type() != QJsonValue::Object) {
                fail(QStringLiteral("ModifyQuerySet.modifications holds a non-object"));
            }
            // Given a name of its own because the reader on the next line keeps a reference to it.
            const JsonObjectReader mod = entry.object();
            const Reader mr(mod, QStringLiteral("modification"), nullptr);
            const QString kind = mr.string(QLatin1StringView("type"));
            if (kind == u"Add") {
                QueryAdd add;
                add.queryId = mr.u32(QLatin1StringView("queryId"));
                add.udfPath = mr.string(QLatin1StringView("udfPath"));
                add.args = mr.args();
                // has() is true even for a null journal, so a key that is present with null is
                // passed on and an absent one leaves the field untouched.
                if (mr.has(QLatin1StringView("journal"))) {
                    add.journal = mr.optionalString(QLatin1StringView("journal"));
                }
                m.modifications.emplace_back(std::move(add));
            } else if (kind == u"Remove") {
                m.modifications.emplace_back(QueryRemove{mr.u32(QLatin1StringView("queryId"))});
            } else {
                // An unknown kind fails the whole message, as skipping it would leave the query
                // set different from the version the sender names.
                fail(QStringLiteral("unknown query-set modification ") + kind);
            }
        });
        return m;
    }
    if (type == u"Mutation") {
        // Braced initialisers are evaluated left to right, so with several bad fields the first in
        // this order is the one reported.
        return Mutation{r.u32(QLatin1StringView("requestId")), r.string(QLatin1StringView("udfPath")),
                        r.args()};
    }
    if (type == u"Action") {
        return Action{r.u32(QLatin1StringView("requestId")), r.string(QLatin1StringView("udfPath")),
                      r.args()};
    }
    if (type == u"Authenticate") {
        Authenticate m;
        m.baseVersion = r.u32(QLatin1StringView("baseVersion"));
        const QString tokenType = r.string(QLatin1StringView("tokenType"));
        // The value is read only for tokens that carry one, and an unknown token type is refused
        // rather than taken as None.
        if (tokenType == u"User") {
            m.tokenType = Authenticate::TokenType::User;
            m.value = r.string(QLatin1StringView("value"));
        } else if (tokenType == u"Admin") {
            m.tokenType = Authenticate::TokenType::Admin;
            m.value = r.string(QLatin1StringView("value"));
        } else if (tokenType == u"None") {
            m.tokenType = Authenticate::TokenType::None_;
        } else {
            fail(QStringLiteral("unknown token type ") + tokenType);
        }
        return m;
    }
    if (type == u"Event") {
        // The event payload is taken as it is, with no check on its type, since it may be any
        // JSON.
        return Event{r.string(QLatin1StringView("eventType")), r.raw(QLatin1StringView("event"))};
    }
    fail(QStringLiteral("unknown client message type ") + type);
}

namespace {

// Reads one entry of a transition. The text is handed on so that a query's value can stay in the
// parsed message.
StateModification parseModification(const JsonValueReader& entry, const Text& text) {
    if (entry.type() != QJsonValue::Object) {
        fail(QStringLiteral("Transition.modifications holds a non-object"));
    }
    const JsonObjectReader mod = entry.object();
    const Reader r(mod, QStringLiteral("modification"), text);
    const QString kind = r.string(QLatin1StringView("type"));
    if (kind == u"QueryUpdated") {
        // logLines may be missing and journal may be null or missing, but value must be present,
        // even if it is null.
        return QueryUpdated{r.u32(QLatin1StringView("queryId")), r.value(QLatin1StringView("value")),
                            r.logLines(), r.optionalString(QLatin1StringView("journal"))};
    }
    if (kind == u"QueryFailed") {
        // The message is required and the error data is not. The client picks the kind of error by
        // whether that data is there.
        return QueryFailed{r.u32(QLatin1StringView("queryId")), r.string(QLatin1StringView("errorMessage")),
                           r.logLines(), r.optionalString(QLatin1StringView("journal")),
                           r.optionalValue(QLatin1StringView("errorData"))};
    }
    if (kind == u"QueryRemoved") {
        return QueryRemoved{r.u32(QLatin1StringView("queryId"))};
    }
    // An unknown kind fails the whole transition. Skipping it would move the client to the end
    // version with a change left out.
    fail(QStringLiteral("unknown state modification ") + kind);
}

// Shared by the Qt and the text entry points. The text is null for the first; for the second it is
// the parsed message that the values may keep using.
ServerMessage readServerMessage(const JsonObjectReader& object, const Text& text) {
    const Reader top(object, QStringLiteral("message"), text);
    const QString type = top.string(QLatin1StringView("type"));
    const Reader r(object, type, text);
    if (type == u"Transition") {
        Transition m;
        m.startVersion =
            r.object(QLatin1StringView("startVersion"), [](const JsonObjectReader& v, const Text&) {
                return versionFromJson(v, QStringLiteral("startVersion"));
            });
        m.endVersion = r.object(QLatin1StringView("endVersion"), [](const JsonObjectReader& v, const Text&) {
            return versionFromJson(v, QStringLiteral("endVersion"));
        });
        // An empty list is valid: such a transition only moves the version forward, which can
        // still finish a waiting mutation.
        r.forEach(QLatin1StringView("modifications"), [&](const JsonValueReader& entry) {
            m.modifications.push_back(parseModification(entry, text));
        });
        m.clientClockSkew = r.optionalNumber(QLatin1StringView("clientClockSkew"));
        m.serverTs = r.optionalNumber(QLatin1StringView("serverTs"));
        return m;
    }
    if (type == u"TransitionChunk") {
        TransitionChunk m{r.string(QLatin1StringView("chunk")), r.u32(QLatin1StringView("partNumber")),
                          r.u32(QLatin1StringView("totalParts")),
                          r.string(QLatin1StringView("transitionId"))};
        // Keeps the part number in range before the client joins chunks: with 3 parts, 0 to 2 pass
        // and 3 fails. A total of 0 is refused because such a transition could have no part at
        // all.
        if (m.totalParts == 0 || m.partNumber >= m.totalParts) {
            fail(QStringLiteral("TransitionChunk part out of range"));
        }
        return m;
    }
    if (type == u"MutationResponse") {
        MutationResponse m;
        m.requestId = r.u32(QLatin1StringView("requestId"));
        m.success = r.boolean(QLatin1StringView("success"));
        m.result = r.value(QLatin1StringView("result"));
        m.logLines = r.logLines();
        // ts is required on success because the client dereferences it to know when the mutation
        // may finish.
        if (m.success) {
            m.ts = r.u64(QLatin1StringView("ts"));
        } else {
            // On failure the client reads the result as text without a check of its own, so
            // anything else must be stopped here.
            if (!m.result.is<QString>()) {
                fail(QStringLiteral("MutationResponse: a failure's result must be its message"));
            }
            m.errorData = r.optionalValue(QLatin1StringView("errorData"));
        }
        return m;
    }
    if (type == u"ActionResponse") {
        ActionResponse m;
        m.requestId = r.u32(QLatin1StringView("requestId"));
        m.success = r.boolean(QLatin1StringView("success"));
        m.result = r.value(QLatin1StringView("result"));
        m.logLines = r.logLines();
        // The same rule for failures as in MutationResponse, but a success needs no ts, as actions
        // do not wait for one.
        if (!m.success) {
            if (!m.result.is<QString>()) {
                fail(QStringLiteral("ActionResponse: a failure's result must be its message"));
            }
            m.errorData = r.optionalValue(QLatin1StringView("errorData"));
        }
        return m;
    }
    if (type == u"AuthError") {
        AuthError m;
        m.error = r.string(QLatin1StringView("error"));
        // Both fields may be null or missing, and toJson writes one in each of these ways.
        if (!r.isNullOrAbsent(QLatin1StringView("baseVersion"))) {
            m.baseVersion = r.u32(QLatin1StringView("baseVersion"));
        }
        if (!r.isNullOrAbsent(QLatin1StringView("authUpdateAttempted"))) {
            m.authUpdateAttempted = r.boolean(QLatin1StringView("authUpdateAttempted"));
        }
        return m;
    }
    if (type == u"FatalError") {
        return FatalError{r.string(QLatin1StringView("error"))};
    }
    if (type == u"Ping") {
        return Ping{};
    }
    // Unknown types are refused, and in the client that leads to a reset of the connection.
    fail(QStringLiteral("unknown server message type ") + type);
}

} // namespace

// With a Qt object there is no parsed text to share, hence the null.
ServerMessage parseServerMessage(const QJsonObject& object) {
    return readServerMessage(JsonObjectReader(object), nullptr);
}

// The client's way in for a frame. It takes the bytes by value so that the parsed text can own
// them without another copy when the caller moves them in.
ServerMessage parseServerFrame(QByteArray text) {
    Text parsed;
    try {
        // Held by a shared pointer because the message returned may contain values that still use
        // the text after this function ends.
        parsed = std::make_shared<const json::ParsedText>(std::move(text));
    } catch (const DecodingError&) {
        // Converted because the client catches ConvexProtocolError around this call.
        fail(QStringLiteral("malformed JSON"));
    }
    // The reader gets its address, so it must stay alive until the message has been read.
    const json::detail::PathNode root;
    const JsonValueReader message(parsed->tape(), 0, &root);
    // Checked before object() is called, so a frame that is valid JSON but holds a list or a
    // number gets a clear error.
    if (message.type() != QJsonValue::Object) {
        fail(QStringLiteral("a message must be a JSON object"));
    }
    try {
        return readServerMessage(message.object(), parsed);
    } catch (const DecodingError&) {
        // Every read checks the type first; this only keeps a slip from reaching the event loop.
        fail(QStringLiteral("a message that does not read"));
    }
}

} // namespace convex
} // namespace vesk
