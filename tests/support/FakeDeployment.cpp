/*
 * Runs a small Convex sync backend inside the test process: it accepts web sockets, runs
 * registered C++ functions and pushes query results. A frame goes through onMessage and handle,
 * and results leave through answer (one connection) or broadcast (whoever is affected), then send
 * and sendText. Connections asking for the same path, arguments and identity share one
 * subscription, whose cached result is current while its generation equals m_generation. Each
 * transition must start at the version the client last reached, so answer and broadcast move
 * c->version along with what they send.
 */
#include "tests/support/FakeDeployment.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace vesk::test {

// The server's record of one accepted socket. Signal handlers and subscriptions hold raw pointers
// to it, so it stays at one address in the list until its socket is destroyed, and forget removes
// it from the subscriptions before freeing it.
struct FakeDeployment::Connection {
    QWebSocket* socket = nullptr;
    QString sessionId;
    // The version the client was last brought to, and so the start of its next transition.
    StateVersion version;
    // queryId -> its subscription's key
    std::map<quint32, QString> queries;
    // queryId -> resultKey of the result last sent, used to leave out results the client already
    // has.
    std::map<quint32, QByteArray> lastResult;
    std::optional<QJsonObject> identity;
    // The identity as compact JSON, empty for none; it forms part of each subscription key.
    QString identityText;
    std::optional<double> clientClockSkew;
    // Restarted by every message sent; a Ping goes out when it runs out. Owned by the socket.
    QTimer* keepAlive = nullptr;
    // Turns false as soon as the server drops the connection, while the socket may take longer to
    // close.
    bool open = true;
    // Its own place in m_connections, so forget can erase it without a search. List iterators stay
    // valid when other elements come and go.
    std::list<std::unique_ptr<Connection>>::iterator self;
};

namespace {

// Reads the claims from the second dot-separated part of the token. Fewer than two parts, or a
// part that does not decode to a JSON object, gives nullopt.
std::optional<QJsonObject> jwtPayload(const QString& token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// Takes a copy, because the cached result is shared by all subscribers, each with a queryId of its
// own.
convex::StateModification withQueryId(convex::StateModification mod, quint32 queryId) {
    std::visit([queryId](auto& m) { m.queryId = queryId; }, mod);
    return mod;
}

quint32 queryIdOf(const convex::StateModification& mod) {
    return std::visit([](const auto& m) { return m.queryId; }, mod);
}

// Arguments that are not an object count as an object without fields.
ConvexValue::Object argsObject(const ConvexValue& args) {
    return args.is<ConvexValue::Object>() ? args.get<ConvexValue::Object>() : ConvexValue::Object{};
}

} // namespace

FakeDeployment::FakeDeployment(QObject* parent, bool listen) : QObject(parent) {
    if (listen) {
        m_server =
            new QWebSocketServer(QStringLiteral("FakeDeployment"), QWebSocketServer::NonSecureMode, this);
        // Port 0 lets the system pick a free port, which url() reads back. Without listen there is
        // no server, and url() shows port 0.
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QWebSocketServer::newConnection, this, &FakeDeployment::onNewConnection);
    }
    m_committedTs = nextTs();
}

FakeDeployment::~FakeDeployment() {
    for (auto& c : m_connections) {
        if (c->socket) {
            // Disconnected before the abort, since abort can emit disconnected, and its handler
            // would then work on an object that is being destroyed.
            c->socket->disconnect(this);
            c->socket->abort();
        }
    }
}

QString FakeDeployment::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server ? m_server->serverPort() : 0);
}

void FakeDeployment::addQuery(const QString& path, Function f) {
    // Stored under the canonical path. Lookups convert their path the same way, so different
    // spellings of one function meet.
    m_queries[canonicalUdfPath(path)] = std::move(f);
}
void FakeDeployment::addMutation(const QString& path, Function f) {
    m_mutations[canonicalUdfPath(path)] = std::move(f);
}
void FakeDeployment::addAction(const QString& path, Function f) {
    m_actions[canonicalUdfPath(path)] = std::move(f);
}

// Runs the function directly, without a subscription or the cached results. A FunctionError,
// including the one for an unknown path, goes to the caller.
ConvexValue FakeDeployment::runQuery(const QString& path, const ConvexValue& args,
                                     const std::optional<QJsonObject>& identity) const {
    const auto f = m_queries.find(canonicalUdfPath(path));
    if (f == m_queries.end()) {
        throw FunctionError{
            QStringLiteral("Could not find public function for '%1'").arg(canonicalUdfPath(path)),
            std::nullopt};
    }
    return f->second(args, identity);
}

void FakeDeployment::registerPeerFunctions() {
    addQuery(QStringLiteral("peer/items:list"), [this](const ConvexValue&, const auto&) {
        ConvexValue::Array list;
        for (const auto& [id, body] : m_items) {
            list.emplace_back(
                ConvexValue::Object{{QStringLiteral("id"), id}, {QStringLiteral("body"), body}});
        }
        return ConvexValue(std::move(list));
    });
    addQuery(QStringLiteral("peer/items:count"), [this](const ConvexValue&, const auto&) {
        return ConvexValue(ConvexValue::Object{{QStringLiteral("n"), qint64(m_items.size())}});
    });
    addQuery(QStringLiteral("peer/auth:whoami"),
             [](const ConvexValue&, const std::optional<QJsonObject>& id) {
                 // Without an identity the answer is a null value, not an error. Otherwise
                 // tokenIdentifier joins the two claims: issuer "a" and subject "b" give "a|b".
                 if (!id) {
                     return ConvexValue();
                 }
                 const QString sub = id->value(QStringLiteral("sub")).toString();
                 const QString iss = id->value(QStringLiteral("iss")).toString();
                 return ConvexValue(
                     ConvexValue::Object{{QStringLiteral("subject"), sub},
                                         {QStringLiteral("issuer"), iss},
                                         {QStringLiteral("tokenIdentifier"), QString(iss + u'|' + sub)}});
             });
    addQuery(QStringLiteral("peer/items:broken"), [](const ConvexValue&, const auto&) -> ConvexValue {
        throw FunctionError{QStringLiteral("Uncaught ConvexError: {\"code\":\"E_BROKEN\"}"),
                            ConvexValue::Object{{QStringLiteral("code"), QStringLiteral("E_BROKEN")}}};
    });
    addQuery(QStringLiteral("peer/legacy"),
             [](const ConvexValue&, const auto&) { return ConvexValue(QStringLiteral("default export")); });
    addMutation(QStringLiteral("peer/items:add"), [this](const ConvexValue& args, const auto&) {
        const auto object = argsObject(args);
        auto body = object.find(QStringLiteral("body"));
        if (body == object.end() || !body->second.is<QString>()) {
            throw FunctionError{QStringLiteral("ArgumentValidationError: body must be a string"),
                                std::nullopt};
        }
        const QString id = QStringLiteral("item-%1").arg(m_nextItem++);
        m_items.append({id, body->second.get<QString>()});
        return ConvexValue(id);
    });
    addMutation(QStringLiteral("peer/items:clear"), [this](const ConvexValue&, const auto&) {
        m_items.clear();
        // Ids start over too, so the first item added after a clear is "item-1" again.
        m_nextItem = 1;
        return ConvexValue();
    });
    addMutation(QStringLiteral("peer/items:fail"), [](const ConvexValue&, const auto&) -> ConvexValue {
        throw FunctionError{QStringLiteral("Uncaught ConvexError: {\"code\":\"E_PEER\"}"),
                            ConvexValue::Object{{QStringLiteral("code"), QStringLiteral("E_PEER")},
                                                {QStringLiteral("n"), qint64(7)}}};
    });
    addAction(QStringLiteral("peer/echo:echo"), [](const ConvexValue& args, const auto&) { return args; });
    addAction(QStringLiteral("peer/items:shout"), [](const ConvexValue& args, const auto&) {
        const auto object = argsObject(args);
        auto text = object.find(QStringLiteral("text"));
        // Missing text and text that is not a string both give "UNDEFINED".
        return ConvexValue(text != object.end() && text->second.is<QString>()
                               ? text->second.get<QString>().toUpper()
                               : QStringLiteral("UNDEFINED"));
    });
    addAction(QStringLiteral("peer/items:failAction"), [](const ConvexValue&, const auto&) -> ConvexValue {
        throw FunctionError{QStringLiteral("Uncaught Error: boom"), std::nullopt};
    });
}

bool FakeDeployment::acceptToken(const QString& token) const {
    // A policy set by the test replaces all the checks below, so it may also accept tokens that
    // are not JWTs.
    if (m_tokenPolicy) {
        return m_tokenPolicy(token);
    }
    const auto claims = jwtPayload(token);
    if (!claims) {
        return false;
    }
    // A token with a true "reject" claim is refused, which lets a test provoke a refusal without a
    // policy.
    if (claims->value(QStringLiteral("reject")).toBool(false)) {
        return false;
    }
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    // exp is in seconds and the clock in milliseconds: 1700000000 is compared as 1700000000000. A
    // token without a numeric exp does not expire.
    return !(exp.isDouble() && exp.toDouble() * 1000 < double(QDateTime::currentMSecsSinceEpoch()));
}

quint64 FakeDeployment::nextTs() {
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000000ULL;
    // Milliseconds are scaled to nanoseconds, and the result is strictly increasing. A second call
    // within the same millisecond, or after the clock was set back, returns the last value plus
    // one.
    m_lastTs = now > m_lastTs ? now : m_lastTs + 1;
    return m_lastTs;
}

void FakeDeployment::closeOnNextMutations(int count, bool commit) {
    m_closeOnMutations = count;
    m_commitBeforeClose = commit;
}

int FakeDeployment::openConnections() const {
    // Dropped connections stay in the list until their sockets are destroyed, so the list's size
    // would count too many.
    return int(
        std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return c->open; }));
}

QList<QJsonObject> FakeDeployment::receivedOfType(const QString& type) const {
    QList<QJsonObject> out;
    for (const auto& m : m_received) {
        if (m.value(QStringLiteral("type")).toString() == type) {
            out.append(m);
        }
    }
    return out;
}

void FakeDeployment::onNewConnection() {
    // Several sockets may be waiting by the time the signal is handled, so all of them are taken.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        acceptConnection(socket);
    }
}

void FakeDeployment::acceptConnection(QWebSocket* socket) {
    socket->setParent(this);
    m_lastPath = socket->requestUrl().path();
    m_lastClientHeader = QString::fromUtf8(socket->request().rawHeader("Convex-Client"));
    // Accepts "/api/sync" and a three-part version with an optional suffix, such as
    // "/api/1.2.3/sync" or "/api/1.2.3-alpha/sync", but not "/api/1.2/sync".
    static const QRegularExpression path(QStringLiteral("^/api/(\\d+\\.\\d+\\.\\d+[^/]*/)?sync$"));
    // A refused socket gets no Connection and is not counted as accepted, though its path and
    // client header were noted above.
    if (!path.match(m_lastPath).hasMatch()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("NotFound"));
        socket->deleteLater();
        return;
    }
    ++m_connectionsAccepted;
    // A message over the cap is refused by the socket itself (close 1009) before it is buffered
    // whole or parsed.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_maxMessageBytes));
    m_connections.push_back(std::make_unique<Connection>());
    Connection* c = m_connections.back().get();
    c->self = std::prev(m_connections.end());
    c->socket = socket;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, c](const QString& text) { onMessage(c, text); });
    if (m_keepAliveInterval.count() > 0) {
        c->keepAlive = new QTimer(socket);
        // Runs once per start. The Ping it sends goes through sendText, which starts it again, so
        // an idle connection gets a steady series.
        c->keepAlive->setSingleShot(true);
        c->keepAlive->setInterval(m_keepAliveInterval);
        connect(c->keepAlive, &QTimer::timeout, this, [this, c] { send(c, convex::Ping{}); });
        c->keepAlive->start();
    }
    connect(socket, &QWebSocket::disconnected, this, [this, c] {
        c->open = false;
        if (c->socket) {
            // Must come before the connect below, as it removes every connection from the socket
            // to this object and would take the destroyed handler with it.
            c->socket->disconnect(this);
            if (c->keepAlive) {
                c->keepAlive->stop();
            }
            // The record goes with its socket, later: nothing walking the connections loses one,
            // and a delayed send that still sees its socket still has its record.
            connect(c->socket, &QObject::destroyed, this, [this, c] { forget(c); });
            c->socket->deleteLater();
            // From here on drop and sendText do nothing for this connection.
            c->socket = nullptr;
        }
        Q_EMIT connectionClosed();
    });
}

void FakeDeployment::forget(Connection* c) {
    // unsubscribe erases the entry it is given, so the loop takes the first one again each time
    // instead of advancing an iterator. The subscriptions must let go of c before its record is
    // freed.
    while (!c->queries.empty()) {
        unsubscribe(c, c->queries.begin()->first);
    }
    m_connections.erase(c->self);
}

void FakeDeployment::subscribe(Connection* c, quint32 queryId, const QString& path, const ConvexValue& args) {
    // An id that is added again may name another query, so its old subscription and last result go
    // first.
    unsubscribe(c, queryId);
    // Equal keys share one evaluation. The identity is part of the key because functions receive
    // it and may answer differently for each user.
    QString key = path + u'\n' + args.toWireText() + u'\n' + c->identityText;
    auto [at, added] = m_subscriptions.try_emplace(key);
    // An existing entry has the same path, arguments and identity by its key, and keeps its cached
    // result.
    if (added) {
        at->second.path = path;
        at->second.args = args;
        at->second.identity = c->identity;
    }
    // Stored as pairs, so one connection may hold the same query under two ids.
    at->second.subscribers.emplace(c, queryId);
    c->queries[queryId] = std::move(key);
}

void FakeDeployment::unsubscribe(Connection* c, quint32 queryId) {
    const auto query = c->queries.find(queryId);
    if (query == c->queries.end()) {
        return;
    }
    const auto at = m_subscriptions.find(query->second);
    if (at != m_subscriptions.end()) {
        at->second.subscribers.erase({c, queryId});
        // The cached result goes with the last subscriber, and a later subscription runs the query
        // afresh.
        if (at->second.subscribers.empty()) {
            m_subscriptions.erase(at);
        }
    }
    c->queries.erase(query);
    c->lastResult.erase(queryId);
}

// Returns the subscription with a current result, running the query at most once per generation
// however many connections share it. The key must exist, as at() throws otherwise.
FakeDeployment::Subscription& FakeDeployment::evaluated(const QString& key) {
    Subscription& s = m_subscriptions.at(key);
    if (s.generation == m_generation) {
        return s;
    }
    s.generation = m_generation;
    auto f = m_queries.find(s.path);
    if (f == m_queries.end()) {
        const QString message = QStringLiteral("Could not find public function for '%1'").arg(s.path);
        // The queryId of 0 is filled in for each subscriber by withQueryId.
        s.result = convex::QueryFailed{0, message, {}, std::nullopt, std::nullopt};
        // The "!" marks a failure, so that a query turning from a value to an error, or back,
        // counts as changed.
        s.resultKey = "!" + message.toUtf8();
        return s;
    }
    if (m_tracking) {
        m_tracking->startReading();
    }
    try {
        ConvexValue value = f->second(s.args, s.identity);
        s.resultKey = value.toWireText().toUtf8();
        s.result = convex::QueryUpdated{0, std::move(value), {}, std::nullopt};
    } catch (const FunctionError& e) {
        s.resultKey = "!" + e.message.toUtf8() + (e.data ? e.data->toWireText().toUtf8() : QByteArray());
        s.result = convex::QueryFailed{0, e.message, {}, std::nullopt, e.data};
    }
    // Taken after a failure as well, because what a failed query read decides when it is worth
    // running again.
    if (m_tracking) {
        s.reads = m_tracking->takeReads();
    }
    return s;
}

void FakeDeployment::onMessage(Connection* c, const QString& text) {
    // Frames can still arrive between a drop and the end of the socket; they are ignored.
    if (!c->open) {
        return;
    }
    convex::ClientMessage message;
    try {
        const QJsonObject object = convex::parseFrame(text.toUtf8());
        // Kept and announced before the typed parse, so a test also sees frames that parse as JSON
        // objects but are refused as messages.
        if (m_keepReceived) {
            m_received.append(object);
        }
        Q_EMIT messageReceived(object);
        message = convex::parseClientMessage(object);
    } catch (const ConvexProtocolError& e) {
        fatal(c, e.message());
        return;
    }
    handle(c, message);
}

void FakeDeployment::fatal(Connection* c, const QString& error, const QString& reason) {
    // The error has to go first, since drop marks the connection closed and sendText then sends
    // nothing more. The close reason is cut to 100 characters because a WebSocket close frame has
    // room for little text.
    send(c, convex::FatalError{error});
    drop(c, 1008, reason.isEmpty() ? error.left(100) : reason);
}

void FakeDeployment::drop(Connection* c, int code, const QString& reason) {
    // Makes a second drop harmless: the first close code and reason stand.
    if (!c->open || !c->socket) {
        return;
    }
    c->open = false;
    c->socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

void FakeDeployment::closeAll(int code, const QString& reason) {
    for (auto& c : m_connections) {
        drop(c.get(), code, reason);
    }
}

void FakeDeployment::sendText(Connection* c, const QByteArray& text) {
    // All outgoing frames pass here. While m_silent is set they are discarded, but the callers
    // have already advanced c->version, so the client misses those transitions for good.
    if (m_silent || !c->open || !c->socket) {
        return;
    }
    if (c->keepAlive) {
        c->keepAlive->start();
    }
    if (m_delayMs > 0) {
        QPointer<QWebSocket> socket = c->socket;
        QTimer::singleShot(m_delayMs, this, [socket, text, c, this] {
            // socket must be tested first. The record c is freed when its socket is destroyed, so
            // c->open may be read only while the socket still exists.
            if (socket && c->open && !m_silent) {
                socket->sendTextMessage(QString::fromUtf8(text));
            }
        });
        return;
    }
    c->socket->sendTextMessage(QString::fromUtf8(text));
}

void FakeDeployment::send(Connection* c, const convex::ServerMessage& message) {
    const QByteArray text = convex::toText(convex::toJson(message));
    // Only transitions are split; other messages go out whole whatever their size.
    if (m_chunkSize > 0 && std::holds_alternative<convex::Transition>(message) && text.size() > m_chunkSize) {
        const QString whole = QString::fromUtf8(text);
        const QString id = QStringLiteral("t%1").arg(++m_chunkSequence);
        // Rounds up, so the rest gets a part of its own: 250 characters with a chunk size of 100
        // make 3 parts, of 100, 100 and 50. All parts carry the same id, their index and the
        // total.
        const quint32 parts = quint32((whole.size() + m_chunkSize - 1) / m_chunkSize);
        for (quint32 i = 0; i < parts; ++i) {
            sendText(c, convex::toText(convex::toJson(convex::ServerMessage(convex::TransitionChunk{
                            whole.mid(qsizetype(i) * m_chunkSize, m_chunkSize), i, parts, id}))));
        }
        return;
    }
    sendText(c, text);
}

void FakeDeployment::sendRawToAll(const QByteArray& text) {
    for (auto& c : m_connections) {
        sendText(c.get(), text);
    }
}

void FakeDeployment::sendOutOfOrderTransition() {
    for (auto& c : m_connections) {
        if (!c->open) {
            continue;
        }
        convex::Transition t;
        t.startVersion = c->version;
        // Starts 5 query set versions ahead of the client: at version 2 the transition claims to
        // start at 7. c->version is left alone, so later transitions still continue from the true
        // version.
        t.startVersion.querySet += 5;
        t.endVersion = t.startVersion;
        t.endVersion.ts = nextTs();
        for (const auto& [id, q] : c->queries) {
            t.modifications.emplace_back(
                convex::QueryUpdated{id, ConvexValue(QStringLiteral("out of order")), {}, std::nullopt});
        }
        send(c.get(), t);
    }
}

void FakeDeployment::pushUpdates() {
    // Makes every cached result out of date, as the data may have changed without a mutation.
    ++m_generation;
    std::optional<std::set<QString>> written = takeWritten();
    // An empty set would make broadcast skip every query with recorded reads, whereas no set at
    // all makes it check them all.
    if (written && written->empty()) {
        // Changed behind the functions' backs.
        written.reset();
    }
    broadcast(nullptr, written);
}

std::optional<std::set<QString>> FakeDeployment::takeWritten() {
    // Nullopt means that the writes are unknown, which is not the same as an empty set.
    if (!m_tracking) {
        return std::nullopt;
    }
    return m_tracking->takeWrites();
}

// Brings the subscriptions up to date and sends each affected connection one transition with all
// its changes. written names the parts that were changed, or is nullopt when they are unknown.
// writer, when given, gets a transition in any case.
void FakeDeployment::broadcast(Connection* writer, const std::optional<std::set<QString>>& written) {
    // Only the queries whose result changed reach anyone; the other connections are not touched.
    std::map<Connection*, std::vector<convex::StateModification>> changes;
    for (auto& [key, s] : m_subscriptions) {
        // A query is skipped only if the writes are known, it has run before, its reads were
        // recorded and none of them was written. Reads of {a} against writes of {b} are skipped;
        // without recorded reads there is nothing to compare, so the query runs.
        if (written && s.generation != 0 && !s.reads.empty() &&
            std::none_of(s.reads.begin(), s.reads.end(),
                         [&written](const QString& part) { return written->contains(part); })) {
            // Nothing it read was written: its result stands.
            s.generation = m_generation;
            continue;
        }
        // Copied, because evaluated overwrites the key.
        const QByteArray before = s.resultKey;
        evaluated(key);
        if (s.resultKey == before) {
            continue;
        }
        for (const auto& [c, queryId] : s.subscribers) {
            QByteArray& last = c->lastResult[queryId];
            // Compared per connection as well, since a subscriber may already have been sent this
            // result.
            if (last != s.resultKey) {
                last = s.resultKey;
                changes[c].push_back(withQueryId(s.result, queryId));
            }
        }
    }
    if (writer) {
        // Adds an empty list if the writer has no changes, and leaves a list already gathered
        // untouched.
        changes.try_emplace(writer);
    }
    for (auto& [c, modifications] : changes) {
        // A dropped connection keeps its subscriptions until its socket is destroyed, so it can
        // still turn up here.
        if (!c->open) {
            continue;
        }
        // The changes were gathered in the order of the subscription keys; sorting by id gives a
        // fixed order.
        std::sort(modifications.begin(), modifications.end(),
                  [](const auto& a, const auto& b) { return queryIdOf(a) < queryIdOf(b); });
        convex::Transition t;
        t.startVersion = c->version;
        t.endVersion = c->version;
        t.endVersion.ts = m_committedTs;
        t.modifications = std::move(modifications);
        t.clientClockSkew = c->clientClockSkew;
        t.serverTs = double(nextTs());
        c->version = t.endVersion;
        send(c, t);
    }
}

// Sends one transition that takes c from its present version to end. Ids in force are sent even if
// their result is unchanged, the others only if it differs from the last one sent. The transition
// goes out even without modifications, because the client learns from it that its request took
// effect.
void FakeDeployment::answer(Connection* c, StateVersion end, const std::vector<quint32>& queries,
                            const std::set<quint32>& force, const std::vector<quint32>& removed) {
    convex::Transition t;
    for (quint32 queryId : queries) {
        // An id that c no longer holds is passed over.
        const auto query = c->queries.find(queryId);
        if (query == c->queries.end()) {
            continue;
        }
        const Subscription& s = evaluated(query->second);
        QByteArray& last = c->lastResult[queryId];
        if (!force.contains(queryId) && last == s.resultKey) {
            continue;
        }
        last = s.resultKey;
        t.modifications.push_back(withQueryId(s.result, queryId));
    }
    for (quint32 id : removed) {
        t.modifications.emplace_back(convex::QueryRemoved{id});
    }
    t.startVersion = c->version;
    t.endVersion = end;
    t.clientClockSkew = c->clientClockSkew;
    t.serverTs = double(nextTs());
    c->version = end;
    send(c, t);
}

void FakeDeployment::modifyQuerySet(Connection* c, const convex::ModifyQuerySet& m) {
    // Versions go up one at a time from the one the server holds: at 3, only a change from 3 to 4
    // is accepted. A message refused here or for its size below leaves the query set as it was.
    if (m.baseVersion != c->version.querySet || m.newVersion != m.baseVersion + 1) {
        fatal(c, QStringLiteral("InvalidQuerySetVersion"));
        return;
    }
    // The size the set would have, before any of it is run.
    std::set<quint32> adding;
    // adding collects ids that c lacks and removing those it has, with a later modification
    // undoing an earlier one for the same id. Holding {1, 2}, a message that removes 1 and adds 3
    // and 4 gives 2 + 2 - 1 = 3.
    std::set<quint32> removing;
    for (const auto& mod : m.modifications) {
        if (const auto* add = std::get_if<convex::QueryAdd>(&mod)) {
            if (c->queries.contains(add->queryId)) {
                removing.erase(add->queryId);
            } else {
                adding.insert(add->queryId);
            }
        } else {
            const quint32 id = std::get<convex::QueryRemove>(mod).queryId;
            if (c->queries.contains(id)) {
                removing.insert(id);
            } else {
                adding.erase(id);
            }
        }
    }
    // removing holds only ids found in c->queries, so the unsigned subtraction cannot go below
    // zero.
    if (qsizetype(c->queries.size() + adding.size() - removing.size()) > m_maxQueries) {
        fatal(c, QStringLiteral("TooManyQueries: a connection holds at most %1 queries").arg(m_maxQueries),
              QStringLiteral("TooManyQueries"));
        return;
    }
    std::set<quint32> force;
    std::vector<quint32> removed;
    for (const auto& mod : m.modifications) {
        if (const auto* add = std::get_if<convex::QueryAdd>(&mod)) {
            subscribe(c, add->queryId, canonicalUdfPath(add->udfPath), add->args);
            force.insert(add->queryId);
        } else {
            const quint32 id = std::get<convex::QueryRemove>(mod).queryId;
            unsubscribe(c, id);
            // A query added and then removed in the same message is not run, but is still reported
            // as removed.
            force.erase(id);
            removed.push_back(id);
        }
    }
    StateVersion end = c->version;
    end.querySet = m.newVersion;
    end.ts = m_committedTs;
    // Only the added queries run: the others have not changed since c last heard.
    answer(c, end, std::vector<quint32>(force.begin(), force.end()), force, removed);
}

void FakeDeployment::handle(Connection* c, const convex::ClientMessage& message) {
    if (const auto* m = std::get_if<convex::Connect>(&message)) {
        c->sessionId = m->sessionId;
        // Milliseconds by which the client's clock is ahead, less the time the message took: a
        // clock 1500 ahead and 20 on the way give 1480.
        c->clientClockSkew = m->clientTs - double(QDateTime::currentMSecsSinceEpoch());
        return;
    }
    if (const auto* m = std::get_if<convex::ModifyQuerySet>(&message)) {
        modifyQuerySet(c, *m);
        return;
    }
    if (const auto* m = std::get_if<convex::Authenticate>(&message)) {
        if (m->baseVersion != c->version.identity) {
            fatal(c, QStringLiteral("InvalidIdentityVersion"));
            return;
        }
        std::optional<QJsonObject> identity;
        if (m->tokenType == convex::Authenticate::TokenType::User) {
            if (!acceptToken(m->value)) {
                // Sent before the drop, after which nothing more goes out. The connection's
                // identity and version stay unchanged.
                send(c, convex::AuthError{QStringLiteral("Unauthenticated: token refused by the fake server"),
                                          m->baseVersion, true});
                drop(c, 1000, QString());
                return;
            }
            // A policy may accept a token without readable claims, and its whole text then serves
            // as the subject: "user-7" becomes {"sub":"user-7"}.
            identity = jwtPayload(m->value).value_or(QJsonObject{{QStringLiteral("sub"), m->value}});
        } else if (m->tokenType == convex::Authenticate::TokenType::Admin) {
            identity = QJsonObject{{QStringLiteral("sub"), QStringLiteral("admin")}};
        }
        // For a token type other than User and Admin this is empty, which signs the connection
        // out.
        c->identity = identity;
        c->identityText =
            identity ? QString::fromUtf8(QJsonDocument(*identity).toJson(QJsonDocument::Compact)) : QString();
        // The same queries under the new identity.
        std::vector<quint32> ids;
        // The ids are collected first, because subscribe erases and inserts entries of c->queries.
        for (const auto& [id, key] : c->queries) {
            ids.push_back(id);
        }
        for (quint32 id : ids) {
            const Subscription& s = m_subscriptions.at(c->queries.at(id));
            // Path and arguments are copied because subscribe first drops the old subscription,
            // which destroys s if c was its last subscriber.
            const QString path = s.path;
            const ConvexValue args = s.args;
            const auto last = c->lastResult.find(id);
            // subscribe also erases the last result. It is put back afterwards so that answer can
            // leave out queries whose result is the same under the new identity.
            const std::optional<QByteArray> sent =
                last == c->lastResult.end() ? std::nullopt : std::optional(last->second);
            subscribe(c, id, path, args);
            if (sent) {
                c->lastResult[id] = *sent;
            }
        }
        StateVersion end = c->version;
        end.identity = m->baseVersion + 1;
        end.ts = m_committedTs;
        // Nothing is forced, so only changed results are sent, but the transition itself always
        // confirms the new identity version.
        answer(c, end, ids, {}, {});
        return;
    }
    if (const auto* m = std::get_if<convex::Mutation>(&message)) {
        const QString path = canonicalUdfPath(m->udfPath);
        // A client that reconnects with the same session id and repeats a request finds the stored
        // response here, so the mutation does not run twice.
        const auto key = std::make_pair(c->sessionId, m->requestId);
        const bool closeAfter = m_closeOnMutations > 0;
        // A repeated request uses up one of the scripted closes too.
        if (closeAfter) {
            --m_closeOnMutations;
        }
        auto known = m_mutationResults.find(key);
        bool ranNow = false;
        if (known == m_mutationResults.end()) {
            // Nothing has run or been stored yet, so when the client repeats the request the
            // mutation runs as if new.
            if (closeAfter && !m_commitBeforeClose) {
                drop(c, 1011, QStringLiteral("InternalServerError"));
                return;
            }
            convex::MutationResponse r;
            r.requestId = m->requestId;
            auto f = m_mutations.find(path);
            // Counts unknown paths and failing runs too, but not repeats answered from the stored
            // response.
            ++m_mutationRuns[path];
            if (f == m_mutations.end()) {
                r.result = QStringLiteral("Could not find public function for '%1'").arg(path);
            } else {
                try {
                    const auto run = [&f, m, c] { return f->second(m->args, c->identity); };
                    // When set, the scope decides how the function is called, and its return value
                    // becomes the result.
                    r.result = m_mutationScope ? m_mutationScope(run) : run();
                    r.success = true;
                    ranNow = true;
                    // Reached only when the function did not throw: a failed mutation leaves the
                    // cached results current and the committed ts unchanged.
                    ++m_generation;
                    m_committedTs = nextTs();
                    r.ts = m_committedTs;
                } catch (const FunctionError& e) {
                    r.result = e.message;
                    r.errorData = e.data;
                }
            }
            // Failures are stored as well, so repeating a failed request gives the same error
            // without another run.
            known = m_mutationResults.emplace(key, std::move(r)).first;
        }
        // What this run wrote; a repeat or a failure changed nothing, so its broadcast finds
        // every result current whatever it is told.
        const std::optional<std::set<QString>> written = ranNow ? takeWritten() : std::nullopt;
        if (closeAfter) {
            // The client loses its connection without hearing of the commit, and gets the stored
            // response if it repeats the request. Dropping first keeps broadcast from sending it a
            // transition that would give the commit away.
            drop(c, 1011, QStringLiteral("InternalServerError"));
            broadcast(nullptr, written);
            return;
        }
        send(c, known->second);
        // A repeat comes here too. Its connection may be new and still behind the response's ts,
        // and the transition brings it up to m_committedTs.
        if (known->second.success) {
            // The writer moves to the new ts, so the mutation can complete.
            broadcast(c, written);
        }
        return;
    }
    if (const auto* m = std::get_if<convex::Action>(&message)) {
        const QString path = canonicalUdfPath(m->udfPath);
        convex::ActionResponse r;
        r.requestId = m->requestId;
        // Unlike mutations, actions have no stored responses, so a repeated request runs and
        // counts again.
        ++m_actionRuns[path];
        auto f = m_actions.find(path);
        if (f == m_actions.end()) {
            r.result = QStringLiteral("Could not find public function for '%1'").arg(path);
        } else {
            try {
                r.result = f->second(m->args, c->identity);
                r.success = true;
            } catch (const FunctionError& e) {
                r.result = e.message;
                r.errorData = e.data;
            }
        }
        // With m_holdActions set the action has run, but its response is discarded, not kept for
        // later.
        if (!m_holdActions) {
            send(c, r);
        }
        return;
    }
    // Event: client telemetry, ignored.
}

} // namespace vesk::test
