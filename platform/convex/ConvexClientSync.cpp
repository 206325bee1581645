// What the server sends: transitions of the query set, and the answers to mutations and actions;
// then the query set itself, as subscriptions change it.

#include "platform/convex/ConvexClient.h"

#include "platform/foundation/async/Detached.h"

#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

namespace vesk {

namespace {

// Error data makes it an application error that carries the data's wire text, and the message is
// then left out. Without data the message becomes a server error.
ConvexClientError errorFrom(const QString& message, const std::optional<ConvexValue>& data) {
    if (data) {
        return ConvexClientError::application(data->toWireText());
    }
    return ConvexClientError::server(message);
}

} // namespace

void ConvexClient::onTextMessage(const QString& text) {
    // Restarted before parsing, so each text frame counts as a sign of life whatever it holds.
    if (m_options.inactivityTimeout.count() > 0) {
        m_inactivityTimer.start(m_options.inactivityTimeout);
    }
    convex::ServerMessage message;
    try {
        message = convex::parseServerFrame(text.toUtf8());
    } catch (const ConvexProtocolError&) {
        resetConnection(QStringLiteral("InvalidServerMessage"), ConvexCloseCause::clientRestart);
        return;
    }
    handle(message);
}

// Joins transition chunks into one Transition and passes the other messages to their handlers.
// Chunks of one transition must arrive in order with no other message between them.
void ConvexClient::handle(const convex::ServerMessage& message) {
    if (const auto* chunk = std::get_if<convex::TransitionChunk>(&message)) {
        // m_chunkNext is both the next part expected and the sign that a join is under way: 0
        // means none. With three parts it goes 0, 1, 2 and back to 0, and part 2 arriving straight
        // after part 0 resets the connection.
        const bool first = m_chunkNext == 0;
        if ((first && chunk->partNumber != 0) ||
            (!first && (chunk->transitionId != m_chunkId || chunk->totalParts != m_chunkTotal ||
                        chunk->partNumber != m_chunkNext))) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        if (first) {
            m_chunkId = chunk->transitionId;
            m_chunkTotal = chunk->totalParts;
            m_chunkBytes.clear();
        }
        // The limit is on bytes as they came, not UTF-16 units (a "€" is 3 bytes, 1 unit).
        const QByteArray part = chunk->chunk.toUtf8();
        // Checked before appending, so the buffer never grows past the limit even when each part
        // alone is small.
        if (m_chunkBytes.size() + part.size() > m_options.maxMessageBytes) {
            resetConnection(QStringLiteral("TransitionTooLarge"), ConvexCloseCause::clientRestart);
            return;
        }
        m_chunkBytes += part;
        ++m_chunkNext;
        // A transition in a single part passes straight through, since 1 is not below 1.
        if (m_chunkNext < m_chunkTotal) {
            return;
        }
        // The join state is emptied before parsing, so the next chunk starts a new join whatever
        // comes of this one.
        const QByteArray joined = std::exchange(m_chunkBytes, {});
        m_chunkNext = 0;
        convex::ServerMessage whole;
        try {
            whole = convex::parseServerFrame(joined);
        } catch (const ConvexProtocolError&) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        // The joined text must be a Transition. A chunk inside chunks or another kind of message
        // is refused.
        if (!std::holds_alternative<convex::Transition>(whole)) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        applyTransition(std::get<convex::Transition>(whole));
        return;
    }
    // A join is under way, so even a Ping here counts as a broken sequence.
    if (m_chunkNext != 0) {
        resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
        return;
    }
    // A Ping matches no branch. Its effect is the inactivity timer already restarted in
    // onTextMessage.
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, convex::Transition>) {
                applyTransition(m);
            } else if constexpr (std::is_same_v<M, convex::MutationResponse>) {
                handleMutationResponse(m);
            } else if constexpr (std::is_same_v<M, convex::ActionResponse>) {
                handleActionResponse(m);
            } else if constexpr (std::is_same_v<M, convex::AuthError>) {
                handleAuthError(m);
            } else if constexpr (std::is_same_v<M, convex::FatalError>) {
                handleFatalError(m);
            }
        },
        message);
}

// Checks the version step, stores the new results, moves to the end version, settles auth and
// mutations, and only then calls subscribers. Handlers come last because they may subscribe or
// unsubscribe and so change the maps used here.
void ConvexClient::applyTransition(const convex::Transition& t) {
    const StateVersion& s = t.startVersion;
    // An example with querySet, identity and ts: at 1, 0, 50 with m_querySetVersion 2, a step to
    // 2, 0, 60 is applied. A step to querySet 3 is refused, because no such version was ever sent.
    const StateVersion& e = t.endVersion;
    // Never apply what does not chain from our version or runs backwards: reset instead.
    if (s != m_remote || e.querySet < s.querySet || e.querySet > m_querySetVersion ||
        e.identity < s.identity || e.ts < s.ts) {
        resetConnection(QStringLiteral("InvalidStartVersion"), ConvexCloseCause::clientRestart);
        return;
    }
    // One result for one subscriber, holding either a value or an error.
    struct Delivery {
        SubscriptionId id;
        std::optional<ConvexValue> value;
        std::optional<ConvexClientError> error;
    };
    std::vector<Delivery> deliveries;
    std::vector<quint32> failedQueries;
    // QueryRemoved needs no branch: the client drops its own copy of a query before it asks the
    // server to remove it.
    for (const auto& mod : t.modifications) {
        if (const auto* updated = std::get_if<convex::QueryUpdated>(&mod)) {
            auto it = m_queries.find(updated->queryId);
            if (it == m_queries.end()) {
                continue; // removed meanwhile
            }
            // The value is kept for subscribers that join later, and the journal goes back to the
            // server when the query is added again after a reconnect.
            it->second.value = updated->value;
            it->second.journal = updated->journal;
            for (SubscriptionId id : it->second.subscribers) {
                deliveries.push_back({id, updated->value, std::nullopt});
            }
        } else if (const auto* failed = std::get_if<convex::QueryFailed>(&mod)) {
            auto it = m_queries.find(failed->queryId);
            if (it == m_queries.end()) {
                continue;
            }
            const ConvexClientError error = errorFrom(failed->errorMessage, failed->errorData);
            for (SubscriptionId id : it->second.subscribers) {
                deliveries.push_back({id, std::nullopt, error});
            }
            failedQueries.push_back(failed->queryId);
        }
    }
    // Must come before the calls below: resolveCommittedMutations and checkSyncedPastReconnect
    // both read m_remote.
    m_remote = e;
    if (t.clientClockSkew) {
        m_clockSkewMs = *t.clientClockSkew;
    }
    // The highest timestamp seen survives the connection and is reported in the next Connect.
    m_maxObservedTs = std::max(m_maxObservedTs.value_or(0), e.ts);
    if (m_authPendingBase && e.identity > *m_authPendingBase) {
        confirmAuth();
    }
    resolveCommittedMutations();
    checkSyncedPastReconnect();
    // A failed query ends its subscriptions; with none left the server copy goes too.
    std::vector<convex::QuerySetModification> removals;
    std::vector<std::pair<ErrorHandler, ConvexClientError>> failures;
    for (quint32 queryId : failedQueries) {
        auto it = m_queries.find(queryId);
        if (it == m_queries.end()) {
            continue;
        }
        // The same query may have several subscribers. Each still present is taken out of
        // m_subscribers, and its error handler is moved to failures first so that it can be called
        // after the erase.
        for (const auto& d : deliveries) {
            auto sub = m_subscribers.find(d.id);
            if (d.error && sub != m_subscribers.end() && sub->second.first == queryId) {
                failures.emplace_back(std::move(sub->second.second.onError), *d.error);
                m_subscribers.erase(sub);
            }
        }
        // Without this a later subscription with the same path and arguments would find a token
        // whose query is gone.
        m_queryByToken.erase(it->second.token);
        m_queries.erase(it);
        removals.emplace_back(convex::QueryRemove{queryId});
    }
    if (!removals.empty()) {
        sendModifyQuerySet(std::move(removals));
    }
    for (auto& d : deliveries) {
        if (!d.value) {
            continue;
        }
        // Looked up again for each delivery, since an earlier handler may have unsubscribed this
        // one. The handler is copied so that it survives being unsubscribed from within its own
        // call.
        auto it = m_subscribers.find(d.id);
        if (it != m_subscribers.end()) {
            auto handler = it->second.second.onValue;
            handler(*d.value);
        }
    }
    for (auto& [handler, error] : failures) {
        handler(error);
    }
}

// A mutation finishes only when the query results have reached its commit timestamp. One committed
// at 120 waits through a transition ending at 110 and finishes with one ending at 120. Finished
// requests leave the map before their callbacks run.
void ConvexClient::resolveCommittedMutations() {
    std::vector<Request> done;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second.committedTs && *it->second.committedTs <= m_remote.ts) {
            done.push_back(std::move(it->second));
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& request : done) {
        request.done(std::move(request.result), nullptr);
    }
}

void ConvexClient::checkSyncedPastReconnect() {
    if (!m_awaitingSyncAfterReconnect) {
        return;
    }
    // The server has taken the query set sent on opening, no token awaits confirmation, and the
    // resent mutations are answered. Only then does the back-off start again from zero.
    if (m_remote.querySet >= 1 && !m_authPendingBase && m_resentMutations.empty()) {
        m_awaitingSyncAfterReconnect = false;
        m_retries = 0;
    }
}

// A success is stored but not reported until the query results catch up with it. A failure is
// reported at once, as there is no commit to wait for.
void ConvexClient::handleMutationResponse(const convex::MutationResponse& r) {
    auto it = m_requests.find(r.requestId);
    if (it == m_requests.end() || it->second.kind != RequestKind::mutation || it->second.committedTs) {
        return; // a repeat of an answer we already have
    }
    m_resentMutations.erase(r.requestId);
    if (r.success) {
        it->second.result = r.result;
        // parseServerMessage and parseServerFrame refuse a success without a ts, so the
        // dereference holds for parsed messages.
        it->second.committedTs = *r.ts;
        m_maxObservedTs = std::max(m_maxObservedTs.value_or(0), *r.ts);
        // The transition carrying this commit may have arrived before the answer; without this
        // call the mutation would wait for some later transition.
        resolveCommittedMutations();
    } else {
        // Taken out and erased before done runs, so the callback finds the request already gone.
        Request request = std::move(it->second);
        m_requests.erase(it);
        request.done(std::nullopt, std::make_exception_ptr(errorFrom(r.result.get<QString>(), r.errorData)));
    }
    checkSyncedPastReconnect();
}

// Unlike a mutation, an action finishes as soon as it is answered, with no timestamp to wait for.
// An answer to an unknown id is ignored.
void ConvexClient::handleActionResponse(const convex::ActionResponse& r) {
    auto it = m_requests.find(r.requestId);
    if (it == m_requests.end() || it->second.kind != RequestKind::action) {
        return;
    }
    Request request = std::move(it->second);
    m_requests.erase(it);
    if (r.success) {
        request.done(r.result, nullptr);
    } else {
        request.done(std::nullopt, std::make_exception_ptr(errorFrom(r.result.get<QString>(), r.errorData)));
    }
}

void ConvexClient::handleFatalError(const convex::FatalError& error) {
    // The server will not take this session back: stop for good.
    stopForGood(ConvexClientError::server(error.error));
}

void ConvexClient::sendModifyQuerySet(std::vector<convex::QuerySetModification> modifications) {
    if (!isOpen()) {
        return; // the next open sends the whole set
    }
    // Each change names the version it builds on and the one it makes, so from version 2 it goes
    // out as 2 to 3.
    convex::ModifyQuerySet set{m_querySetVersion, m_querySetVersion + 1, std::move(modifications)};
    ++m_querySetVersion;
    send(set);
}

// Subscribers with the same canonical path and argument text share one server query. An id is
// returned even on failure, and handlers run from the event loop, so the caller has the id before
// the first callback.
ConvexClient::SubscriptionId ConvexClient::subscribeValues(const QString& path, ConvexValue args,
                                                           ValueHandler onValue, ErrorHandler onError) {
    const SubscriptionId id = m_nextSubscriptionId++;
    QString argsText;
    try {
        argsText = args.toWireText();
    } catch (const ConvexValueError& e) {
        QTimer::singleShot(
            0, this, [onError, message = e.message()] { onError(ConvexClientError::internal(message)); });
        // This id was never stored, so unsubscribing it later does nothing.
        return id;
    }
    if (m_closedForGood) {
        QTimer::singleShot(0, this, [onError] {
            onError(ConvexClientError::internal(QStringLiteral("The client was closed")));
        });
        return id;
    }
    const QString canonical = canonicalUdfPath(path);
    // Because the path is canonical, "messages.js:list" and "messages:list" with equal arguments
    // give the same token.
    const QString token = canonical + u'|' + argsText;
    auto known = m_queryByToken.find(token);
    // The 0 is a placeholder for the query id, set below once the shared or new query is known.
    m_subscribers.emplace(id, std::make_pair(0u, Subscriber{std::move(onValue), std::move(onError)}));
    if (known != m_queryByToken.end()) {
        Query& query = m_queries.at(known->second);
        query.subscribers.insert(id);
        m_subscribers.at(id).first = known->second;
        if (query.value) {
            // The current result, delivered like any later one: from the event loop.
            QTimer::singleShot(0, this, [this, id, queryId = known->second] {
                // Both are looked up again, since the subscription or its query may have gone
                // before the timer fired. The value delivered is the one current at that moment.
                auto sub = m_subscribers.find(id);
                auto q = m_queries.find(queryId);
                if (sub != m_subscribers.end() && q != m_queries.end() && q->second.value) {
                    auto handler = sub->second.second.onValue;
                    handler(*q->second.value);
                }
            });
        }
        return id;
    }
    const quint32 queryId = m_nextQueryId++;
    // The arguments are copied into the stored query because every reconnect sends them again; the
    // original can then be moved into the message.
    m_queries.emplace(queryId, Query{token, canonical, args, std::nullopt, {id}, std::nullopt});
    m_queryByToken.emplace(token, queryId);
    m_subscribers.at(id).first = queryId;
    sendModifyQuerySet({convex::QueryAdd{queryId, canonical, std::move(args), std::nullopt}});
    return id;
}

// The server query lives until its last subscriber leaves. An unknown or already removed id does
// nothing, so calling this twice is harmless.
void ConvexClient::unsubscribe(SubscriptionId id) {
    auto it = m_subscribers.find(id);
    if (it == m_subscribers.end()) {
        return;
    }
    const quint32 queryId = it->second.first;
    m_subscribers.erase(it);
    auto q = m_queries.find(queryId);
    if (q == m_queries.end()) {
        return;
    }
    q->second.subscribers.erase(id);
    if (q->second.subscribers.empty()) {
        m_queryByToken.erase(q->second.token);
        m_queries.erase(q);
        sendModifyQuerySet({convex::QueryRemove{queryId}});
    }
}

AsyncStream<SharedJson> ConvexClient::subscribe(const QString& path,
                                                const std::optional<ConvexArguments>& args) {
    auto [continuation, stream] = makeStream<SharedJson>();
    const auto id = subscribeValues(
        path, toConvexArgs(args),
        [continuation = continuation](const ConvexValue& v) { continuation.yield(v.toSharedJson()); },
        [continuation = continuation](const ConvexClientError& e) { continuation.finish(e); });
    // The stream may outlive the client, so the termination callback holds a pointer that turns
    // null when the client is destroyed.
    QPointer<ConvexClient> self(this);
    continuation.onTermination([self, id] {
        // Later, from the event loop: termination may run inside our own delivery.
        if (self) {
            QTimer::singleShot(0, self.data(), [self, id] {
                if (self) {
                    self->unsubscribe(id);
                }
            });
        }
    });
    return std::move(stream);
}

} // namespace vesk
