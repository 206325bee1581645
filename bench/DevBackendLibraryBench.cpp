// The local development backend with a small and a large library (100 and 10,000 items, 200
// lists, each item in one list), the signed-in program's subscriptions open on one sync
// connection: the round trip of the program's writes (saving a link, adding an item to a list)
// until the writer's Transition, and the time to a first page of 100 items, in both of the
// shapes the program reads. The small library is the baseline the large one is held to.
#include "bench/DevBackendSync.h"
#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevStore.h"
#include "tools/devbackend/lib/DevTokens.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using vesk::devbackend::DevBackend;
using vesk::devbackend::DevStore;

// The list subscription in Library asks for a page of 200, so it covers all of these; raising this
// number alone would leave some lists outside the subscription.
constexpr int listCount = 200;
// Both the owner written on the stored rows and the subject the token is minted for; the two have
// to agree for the signed-in connection to be the library's owner.
const QString owner = QStringLiteral("local-user");

// Ids follow from the index, so the benchmarks can name a stored item without reading it back: 42
// gives rbench000042.
QString itemId(int i) {
    return QStringLiteral("rbench%1").arg(i, 6, 10, QLatin1Char('0'));
}
// Padded to four digits: 7 gives lbench0007.
QString listId(int i) {
    return QStringLiteral("lbench%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The library as the program leaves it after `items` saves: processed links of a few kinds
// and hosts, each in one of the lists.
bool fill(const QString& folder, int items) {
    // Local to this function, so the store is closed again before the backend is started on the
    // same folder.
    DevStore store(folder);
    if (!store.isOpen()) {
        return false;
    }
    // One transaction spans all the rows. For 10,000 items that is 200 lists, 10,000 items and
    // 10,000 members, 20,200 puts behind a single commit.
    DevStore::Transaction transaction(store);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const char* kinds[] = {"article", "recipe", "place", "product", "other"};
    for (int i = 0; i < listCount; ++i) {
        store.put(QStringLiteral("list"), listId(i), owner,
                  QJsonObject{{QStringLiteral("id"), listId(i)},
                              {QStringLiteral("owner"), owner},
                              {QStringLiteral("title"), QStringLiteral("List %1").arg(i)},
                              {QStringLiteral("listType"), QStringLiteral("STANDARD")},
                              {QStringLiteral("createdAt"), now},
                              {QStringLiteral("updatedAt"), now}});
    }
    for (int i = 0; i < items; ++i) {
        // Forty hosts in rotation: item 83 is on site3.example. Kinds rotate by five in the same
        // way, so item 83 is a "product".
        const QString host = QStringLiteral("site%1.example").arg(i % 40);
        // Creation times rise by a millisecond per item, so no two items share one and an ordering
        // by time is unambiguous.
        store.put(
            QStringLiteral("item"), itemId(i), owner,
            QJsonObject{{QStringLiteral("id"), itemId(i)},
                        {QStringLiteral("owner"), owner},
                        {QStringLiteral("type"), QStringLiteral("url")},
                        {QStringLiteral("sourceType"), QStringLiteral("share_sheet_url")},
                        {QStringLiteral("sourceUrl"), QStringLiteral("https://%1/page-%2").arg(host).arg(i)},
                        {QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("kind"), QString::fromLatin1(kinds[i % 5])},
                        {QStringLiteral("title"), QStringLiteral("Page %1").arg(i)},
                        {QStringLiteral("summary"), QStringLiteral("A page on %1").arg(host)},
                        {QStringLiteral("contentProvider"), host},
                        {QStringLiteral("mediaIds"), QJsonArray()},
                        {QStringLiteral("createdAt"), now + i},
                        {QStringLiteral("updatedAt"), now + i}});
        // Spread evenly by remainder: item 201 goes to list 1. With 10,000 items each list holds
        // 50; with 100 items the first hundred lists hold one each and the rest are empty.
        // BM_AddToListRoundTrip relies on this rule to find a list the item is not in.
        const QString list = listId(i % listCount);
        // List id and item id joined, such as lbench0001rbench000201, which is unique for each
        // pair.
        const QString member = list + itemId(i);
        // addedAt is written in seconds with a fraction, while the createdAt and updatedAt values
        // above are in milliseconds.
        store.put(QStringLiteral("member"), member, owner,
                  QJsonObject{{QStringLiteral("id"), member},
                              {QStringLiteral("listId"), list},
                              {QStringLiteral("itemId"), itemId(i)},
                              {QStringLiteral("addedAt"), (now + i) / 1000.0},
                              {QStringLiteral("isComplete"), false}});
    }
    return transaction.commit();
}

QString text(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// One sync connection, signed in, speaking the protocol message by message.
class Connection {
public:
    // Blocks until the socket is connected or the wait runs out, then sends the sign-in without
    // awaiting its reply. Whatever the reply brings is queued and passed over by a later wait.
    explicit Connection(const DevBackend& backend, const QString& token) {
        // Messages are queued whether or not anyone is waiting, so one that arrives between two
        // calls is still there for the next waitFor(). The loop is only woken; the matching is
        // done there.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
            m_messages.append(QJsonDocument::fromJson(t.toUtf8()).object());
            if (m_loop) {
                m_loop->quit();
            }
        });
        m_socket.open(vesk::bench::syncUrl(backend));
        // No message can match here. The wait ends through the second function, checked again each
        // time the loop wakes, which the connected signal also causes.
        m_ok = waitFor([](const QJsonObject&) { return false; },
                       [this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
        vesk::bench::sendConnectAndAuthenticate(m_socket, token);
    }
    // Aborted in the destructor's body, while the queue and the loop pointer that the message
    // handler uses still exist.
    ~Connection() { m_socket.abort(); }

    // Once false it stays false, since every later step only ands into it. A caller can therefore
    // do several operations and check once at the end.
    bool ok() const { return m_ok; }

    // Adds (path, args) queries, or removes the given ids, and waits for the answer.
    QList<quint32> add(const QList<std::pair<QString, QJsonObject>>& queries) {
        // Ids come from a counter and are not reused after a removal. They are returned in the
        // order of the queries.
        QJsonArray modifications;
        QList<quint32> ids;
        for (const auto& [path, args] : queries) {
            ids.append(m_nextQueryId);
            modifications.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Add")},
                                             {QStringLiteral("queryId"), double(m_nextQueryId++)},
                                             {QStringLiteral("udfPath"), path},
                                             {QStringLiteral("args"), QJsonArray{args}}});
        }
        // After an earlier failure nothing is sent, yet the ids are still returned, so the result
        // alone does not show that the queries are open; ok() does.
        m_ok = m_ok && modifySet(modifications);
        return ids;
    }
    void remove(const QList<quint32>& ids) {
        QJsonArray modifications;
        for (quint32 id : ids) {
            modifications.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Remove")},
                                             {QStringLiteral("queryId"), double(id)}});
        }
        // Waits for the answer like add() does, so a removal made while a benchmark is paused is
        // finished before the timing resumes.
        m_ok = m_ok && modifySet(modifications);
    }

    // Runs a mutation until the writer's Transition after its response; its result.
    QJsonValue mutate(const QString& path, const QJsonObject& args) {
        const double requestId = m_nextRequestId++;
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("Mutation")},
                         {QStringLiteral("requestId"), requestId},
                         {QStringLiteral("udfPath"), path},
                         {QStringLiteral("args"), QJsonArray{args}}});
        QJsonValue result;
        bool answered = false;
        // Waits in two stages. The response with this request id is noted but does not end the
        // wait; the next Transition after it does. For Transition, MutationResponse, Transition,
        // the first is skipped and the third ends the wait. A refused mutation ends it at once
        // instead of waiting for a Transition until the deadline.
        m_ok = m_ok && waitFor([&](const QJsonObject& m) {
                   const QString type = m.value(QStringLiteral("type")).toString();
                   if (type == u"MutationResponse" &&
                       m.value(QStringLiteral("requestId")).toDouble() == requestId) {
                       answered = m.value(QStringLiteral("success")).toBool();
                       result = m.value(QStringLiteral("result"));
                       if (!answered) {
                           qWarning("bench: %s failed: %s", qUtf8Printable(path), qUtf8Printable(text(m)));
                           return true;
                       }
                       return false;
                   }
                   return answered && type == u"Transition";
               });
        // A refused mutation also ends the wait with true; this is what turns it into a failure of
        // the connection.
        m_ok = m_ok && answered;
        return result;
    }

private:
    void send(const QJsonObject& message) { m_socket.sendTextMessage(text(message)); }

    // Each change names the version it builds on and the one it makes, so changes must go out one
    // by one in order. The first call sends 0 to 1 and waits for a Transition ending at 1.
    bool modifySet(const QJsonArray& modifications) {
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ModifyQuerySet")},
                         {QStringLiteral("baseVersion"), m_querySet},
                         {QStringLiteral("newVersion"), m_querySet + 1},
                         {QStringLiteral("modifications"), modifications}});
        // Raised only after the message was built from the old value. Matching on the resulting
        // version skips Transitions caused by writes or sign-in, which still end at an earlier
        // query set.
        const int wanted = ++m_querySet;
        return waitFor([wanted](const QJsonObject& m) {
            return m.value(QStringLiteral("type")).toString() == u"Transition" &&
                   m.value(QStringLiteral("endVersion"))
                           .toObject()
                           .value(QStringLiteral("querySet"))
                           .toInt() == wanted;
        });
    }

    // Reads messages as they come until one matches (or `ready` holds); false after 30 s.
    bool waitFor(const std::function<bool(const QJsonObject&)>& matches,
                 const std::function<bool()>& ready = {}) {
        // A nested loop, local to this call. It is entered only when the queue holds no answer
        // yet, and may be entered many times before one comes.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        // Connecting brings no message, so without this the constructor's wait would sleep until
        // the deadline.
        QObject::connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        deadline.start(30000);
        m_loop = &loop;
        // The queue is emptied before the deadline is looked at, so an answer that came in
        // together with the timeout still counts.
        for (;;) {
            while (!m_messages.isEmpty()) {
                // Messages that do not match are dropped for good; those behind a match stay
                // queued for the next wait. A caller must therefore wait for its answers in the
                // order they arrive.
                if (matches(m_messages.takeFirst())) {
                    m_loop = nullptr;
                    return true;
                }
            }
            if (ready && ready()) {
                m_loop = nullptr;
                return true;
            }
            if (timedOut) {
                m_loop = nullptr;
                return false;
            }
            // Returns after a message, the connection or the deadline, without saying which, so
            // all three are checked again from the top.
            loop.exec();
        }
    }

    QWebSocket m_socket;
    QList<QJsonObject> m_messages;
    // Non-null only while waitFor() runs. Each of its exits clears this, because it points at a
    // loop on that call's stack.
    QEventLoop* m_loop = nullptr;
    bool m_ok = false;
    int m_querySet = 0;
    quint32 m_nextQueryId = 0;
    int m_nextRequestId = 0;
};

// Arguments for a page of n entries from the start: the null cursor stands for no earlier page.
QJsonObject pageArgs(int n) {
    return QJsonObject{{QStringLiteral("paginationOpts"),
                        QJsonObject{{QStringLiteral("numItems"), n},
                                    {QStringLiteral("cursor"), QJsonValue(QJsonValue::Null)}}}};
}

// The backend over a filled library, with the program signed in and subscribed.
struct Library {
    // Fills the folder, starts the backend, then connects and subscribes. A failure on the way
    // returns early and leaves `connection` null, which ok() reports as false.
    explicit Library(int items) {
        options.dataFolder = dir.filePath(QStringLiteral("data"));
        // Processing of the saves made here would only add pushes between measurements.
        options.processingStepMs = 3600 * 1000;
        if (!fill(options.dataFolder, items)) {
            return;
        }
        backend = std::make_unique<DevBackend>(options);
        if (!backend->start()) {
            return;
        }
        connection = std::make_unique<Connection>(*backend, backend->tokens().mint(owner, 3600));
        QJsonObject lists = pageArgs(200);
        lists.insert(QStringLiteral("includeAutoLists"), false);
        // These four queries stay open for the whole benchmark, so the writes are measured with
        // live subscriptions on the connection. add() waits for their first answer, which keeps
        // that out of the measurements.
        connection->add({
            {QStringLiteral("queries/getMe:getMe"), {}},
            {QStringLiteral("queries/getUserProfile:getUserProfile"), {}},
            {QStringLiteral("queries/listMyLists:listMyLists"), lists},
            {QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState"),
             {{QStringLiteral("supported_home_progression_steps"),
               QJsonArray{QStringLiteral("first_vesk"), QStringLiteral("share_to_vesk"),
                          QStringLiteral("save_five_vesks"), QStringLiteral("create_first_list")}}}},
        });
    }
    bool ok() const { return connection && connection->ok(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // connection closes before its backend goes, and the folder is removed after both.
    QTemporaryDir dir;
    vesk::devbackend::DevBackendOptions options;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<Connection> connection;
};

// Times mutate() alone, from sending the save to the Transition that follows its response. The
// counter in the address makes each save within a run a new link.
void BM_SaveALinkRoundTrip(benchmark::State& state) {
    Library library(int(state.range(0)));
    if (!library.ok()) {
        state.SkipWithError("the library did not open");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const QJsonObject input{
            {QStringLiteral("type"), QStringLiteral("url")},
            {QStringLiteral("sourceType"), QStringLiteral("share_sheet_url")},
            {QStringLiteral("sourceUrl"), QStringLiteral("https://bench.example/%1").arg(n++)}};
        const QJsonValue saved = library.connection->mutate(
            QStringLiteral("mutations/uploadRemmet:uploadRemmet"), {{QStringLiteral("input"), input}});
        // The undo waits for its own Transition too, so its push is not left to fall into the next
        // timed save.
        state.PauseTiming();
        // Undone, so the library keeps its size.
        library.connection->mutate(
            QStringLiteral("mutations/deleteRemmet:deleteRemmet"),
            {{QStringLiteral("id"), saved.toObject().value(QStringLiteral("remmetId")).toString()}});
        // Checked once for both writes. Google Benchmark expects the loop to be left after
        // SkipWithError().
        if (!library.ok()) {
            state.SkipWithError("a write was not answered");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_AddToListRoundTrip(benchmark::State& state) {
    const int items = int(state.range(0));
    Library library(items);
    if (!library.ok()) {
        state.SkipWithError("the library did not open");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        // Goes round the stored items, so any number of iterations works: with 100 items,
        // iteration 100 is item 0 again.
        const QString item = itemId(n % items);
        // One list past the item's own, so the add always makes a new membership. Item 350 was
        // filled into list 150 and is added to 151; item 199 wraps from list 199 to list 0.
        const QString list = listId((n % items + 1) % listCount);
        ++n;
        library.connection->mutate(
            QStringLiteral("mutations/addRemmetsToList:addRemmetsToList"),
            {{QStringLiteral("listIds"), QJsonArray{list}}, {QStringLiteral("remmetIds"), QJsonArray{item}}});
        state.PauseTiming();
        // Takes away just the membership added above; the one from fill() stays, and the same pair
        // can be added again on a later round.
        library.connection->mutate(QStringLiteral("mutations/removeRemmetFromList:removeRemmetFromList"),
                                   {{QStringLiteral("listId"), list}, {QStringLiteral("remmetId"), item}});
        if (!library.ok()) {
            state.SkipWithError("a write was not answered");
            break;
        }
        state.ResumeTiming();
    }
}

// Times a new subscription from sending it to the Transition that carries the raised query set
// version. Both page benchmarks differ only in the query path.
void firstPage(benchmark::State& state, const QString& path) {
    Library library(int(state.range(0)));
    if (!library.ok()) {
        state.SkipWithError("the library did not open");
        return;
    }
    for (auto _ : state) {
        // A hundred entries are the whole of the small library but a hundredth of the large one,
        // so the two runs ask for equal pages and differ in what lies behind them.
        const QList<quint32> ids = library.connection->add({{path, pageArgs(100)}});
        state.PauseTiming();
        // Without the removal the open pages would pile up, and each iteration would measure a
        // connection with one more subscription than the last.
        library.connection->remove(ids);
        if (!library.ok()) {
            state.SkipWithError("the page was not answered");
            break;
        }
        state.ResumeTiming();
    }
}

// The library window's cards.
void BM_FirstPageOfCards(benchmark::State& state) {
    firstPage(state, QStringLiteral("v2/remmets/listRemmets:listRemmets"));
}
// The items with their lists.
void BM_FirstPageOfItems(benchmark::State& state) {
    firstPage(state, QStringLiteral("queries/listRemmets:listRemmets"));
}

// No fixed iteration count: Google Benchmark raises it until a run has at least a second of
// measured time. It may call the function several times on the way, and each call fills and opens
// a new Library outside the timed loop.
BENCHMARK(BM_SaveALinkRoundTrip)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddToListRoundTrip)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FirstPageOfCards)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FirstPageOfItems)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
