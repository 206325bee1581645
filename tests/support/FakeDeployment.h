#pragma once
// The server side of the sync protocol, in process, on 127.0.0.1 (port chosen by the system).
// Functions are registered by path: queries re-run after every write and changed results are
// pushed to every connection; mutations run one at a time and are de-duplicated by
// (session id, request id); actions just answer. Auth reads an unsigned JWT (a payload with
// "reject": true or a past "exp" is refused) unless a test scripts the decision. Fault hooks
// let tests close sockets mid-flight, refuse tokens, send broken or out-of-order messages,
// delay or withhold everything, and split large transitions into chunks.
// registerPeerFunctions() adds the fixed set the official client's peer check calls.
// A server that answers plain HTTP on the same port hands its upgraded sockets to
// acceptConnection() instead (constructed with listen false).
// Under load: a message over the size cap closes its socket with 1009 before it is read, a
// query set over the per-connection cap ends the session with a FatalError, and a query with
// the same path, args and identity on many connections runs once per change of state. A write
// sends Transitions only to the writer and to connections whose results changed. A server that
// tracks what its functions read and write makes a write re-run only the queries that read
// something it wrote. With a keep-alive interval set, a connection sent nothing for that long
// is sent a Ping, as the hosted backend does, so a client's inactivity time-out never ends an
// idle session.

#include "platform/convex/ConvexProtocol.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QWebSocket;
class QWebSocketServer;

namespace vesk::test {

class FakeDeployment : public QObject {
    Q_OBJECT

public:
    // Thrown by a registered function: fails the call with this message and, when set, data.
    struct FunctionError {
        QString message;
        std::optional<ConvexValue> data;
    };
    // identity: the claims of the accepted token, or nullopt when nobody is signed in.
    using Function =
        std::function<ConvexValue(const ConvexValue& args, const std::optional<QJsonObject>& identity)>;

    static constexpr qint64 defaultMaxMessageBytes = 8 * 1024 * 1024;
    static constexpr int defaultMaxQueriesPerConnection = 1000;

    explicit FakeDeployment(QObject* parent = nullptr, bool listen = true);
    ~FakeDeployment() override;

    // "http://127.0.0.1:<port>"
    QString url() const;

    void addQuery(const QString& path, Function f);
    void addMutation(const QString& path, Function f);
    void addAction(const QString& path, Function f);
    void registerPeerFunctions();

    // Runs a registered query outside the sync protocol (a server's HTTP query route); throws
    // FunctionError, also for a path no query has.
    ConvexValue runQuery(const QString& path, const ConvexValue& args,
                         const std::optional<QJsonObject>& identity) const;

    // Takes over a socket another server accepted; closes it unless it asks for the sync path.
    void acceptConnection(QWebSocket* socket);

    // Every mutation runs inside this: it calls run once and returns its value, or throws (a
    // FunctionError fails the call). A server with a store makes each mutation one commit here.
    using MutationScope = std::function<ConvexValue(const std::function<ConvexValue()>& run)>;
    void setMutationScope(MutationScope scope) { m_mutationScope = std::move(scope); }

    // What a server with a store knows of its state, by part (a table, say): startReading() is
    // called before a query runs and takeReads() after it, for the parts it read; takeWrites()
    // gives the parts written since it was last called. After a write only the queries that
    // read one of the written parts run again; a query that read no part it tracks runs again
    // after every write, as does every query when pushUpdates() finds nothing written.
    struct StateTracking {
        std::function<void()> startReading;
        std::function<std::set<QString>()> takeReads;
        std::function<std::set<QString>()> takeWrites;
    };
    void setStateTracking(StateTracking tracking) { m_tracking = std::move(tracking); }

    // Scripted auth: return false to refuse. Default: the JWT rules above.
    void setTokenPolicy(std::function<bool(const QString& token)> policy) {
        m_tokenPolicy = std::move(policy);
    }

    // ---- limits
    // Largest client message read; a longer one closes its socket with 1009 (too big).
    void setMaxMessageBytes(qint64 bytes) { m_maxMessageBytes = bytes; }
    // Most queries one connection may hold; a query set beyond it ends the session.
    void setMaxQueriesPerConnection(int count) { m_maxQueries = count; }
    // Keeps every client message for received() (the default); a long-running server turns it off.
    void setKeepReceived(bool keep) { m_keepReceived = keep; }
    // A connection sent nothing for this long is sent a Ping (0, the default: never). Applies to
    // connections accepted from then on.
    void setKeepAliveInterval(std::chrono::milliseconds interval) { m_keepAliveInterval = interval; }

    // ---- fault hooks
    // The next `count` mutations are committed (or, with commit false, not even run) and then
    // the socket is closed before the response goes out.
    void closeOnNextMutations(int count, bool commit);
    // Closes every socket now, with the given close code and reason.
    void closeAll(int code = 1011, const QString& reason = QStringLiteral("InternalServerError"));
    // Sends text as one frame to every connection.
    void sendRawToAll(const QByteArray& text);
    // A Transition that does not chain from the client's version, with a wrong result for
    // every live query.
    void sendOutOfOrderTransition();
    // Every outgoing message waits this long.
    void setDelayMs(int ms) { m_delayMs = ms; }
    // Sends nothing at all while set (requests are still read and run).
    void setSilent(bool silent) { m_silent = silent; }
    // Transitions longer than this many characters go out as TransitionChunk parts (0 = never).
    void setChunkSize(int characters) { m_chunkSize = characters; }
    // Holds every ActionResponse back while set.
    void setHoldActions(bool hold) { m_holdActions = hold; }

    // ---- what happened
    int connectionsAccepted() const { return m_connectionsAccepted; }
    int openConnections() const;
    int mutationRuns(const QString& path) const { return m_mutationRuns.value(path); }
    int actionRuns(const QString& path) const { return m_actionRuns.value(path); }
    // Every client message received, in order, across connections (parsed form as JSON).
    const QList<QJsonObject>& received() const { return m_received; }
    QList<QJsonObject> receivedOfType(const QString& type) const;
    QString lastClientHeader() const { return m_lastClientHeader; }
    QString lastPath() const { return m_lastPath; }
    // Connections whose socket has not gone yet.
    int trackedConnections() const { return int(m_connections.size()); }
    // Queries of distinct path, args and identity held by some connection.
    int distinctQueries() const { return int(m_subscriptions.size()); }
    // Re-runs every distinct query (after a test changed state behind the functions) and sends
    // each connection whose results changed a Transition.
    void pushUpdates();

Q_SIGNALS:
    void messageReceived(const QJsonObject& message);
    void connectionClosed();

private:
    struct Connection;
    // One query as many connections may hold it: run once per state, its result shared.
    struct Subscription {
        QString path;
        ConvexValue args;
        std::optional<QJsonObject> identity;
        std::set<std::pair<Connection*, quint32>> subscribers;
        quint64 generation = 0; // of the result below; 0: never run
        QByteArray resultKey;
        convex::StateModification result;
        // What its last run read, when the state is tracked.
        std::set<QString> reads;
    };

    void onNewConnection();
    void onMessage(Connection* c, const QString& text);
    void handle(Connection* c, const convex::ClientMessage& message);
    void modifyQuerySet(Connection* c, const convex::ModifyQuerySet& m);
    void subscribe(Connection* c, quint32 queryId, const QString& path, const ConvexValue& args);
    void unsubscribe(Connection* c, quint32 queryId);
    void forget(Connection* c);
    Subscription& evaluated(const QString& key);
    // A Transition to `end` with the results of `queries` that differ from what c last got (all
    // of `force`), then the removals.
    void answer(Connection* c, StateVersion end, const std::vector<quint32>& queries,
                const std::set<quint32>& force, const std::vector<quint32>& removed);
    // After a change of state: re-runs each distinct query the change can reach once (every one
    // when `written` is unknown) and sends the changed results; the writer gets a Transition to
    // the new ts even when nothing of its changed.
    void broadcast(Connection* writer, const std::optional<std::set<QString>>& written);
    // The parts written since last asked; unknown without tracking.
    std::optional<std::set<QString>> takeWritten();
    void send(Connection* c, const convex::ServerMessage& message);
    void sendText(Connection* c, const QByteArray& text);
    void fatal(Connection* c, const QString& error, const QString& reason = QString());
    void drop(Connection* c, int code, const QString& reason);
    quint64 nextTs();
    bool acceptToken(const QString& token) const;

    QWebSocketServer* m_server = nullptr;
    // Each connection leaves the list when its socket goes, so no accept walks the others.
    std::list<std::unique_ptr<Connection>> m_connections;
    std::map<QString, Subscription> m_subscriptions;
    quint64 m_generation = 1;
    std::map<QString, Function> m_queries;
    std::map<QString, Function> m_mutations;
    std::map<QString, Function> m_actions;
    std::map<std::pair<QString, quint32>, convex::MutationResponse> m_mutationResults;
    std::function<bool(const QString&)> m_tokenPolicy;
    MutationScope m_mutationScope;
    std::optional<StateTracking> m_tracking;

    quint64 m_lastTs = 0;
    quint64 m_committedTs = 0;
    int m_closeOnMutations = 0;
    bool m_commitBeforeClose = true;
    int m_delayMs = 0;
    bool m_silent = false;
    int m_chunkSize = 0;
    bool m_holdActions = false;
    qint64 m_maxMessageBytes = defaultMaxMessageBytes;
    int m_maxQueries = defaultMaxQueriesPerConnection;
    bool m_keepReceived = true;
    std::chrono::milliseconds m_keepAliveInterval{0};
    int m_connectionsAccepted = 0;
    int m_chunkSequence = 0;
    QHash<QString, int> m_mutationRuns;
    QHash<QString, int> m_actionRuns;
    QList<QJsonObject> m_received;
    QString m_lastClientHeader;
    QString m_lastPath;

    // State of the peer functions.
    QList<std::pair<QString, QString>> m_items;
    int m_nextItem = 1;
};

} // namespace vesk::test
