/*
 * Keeps callbacks by notification name and calls them when that name is posted, at once or through
 * the application's event loop. The registry sits in a shared state object: the centre owns it,
 * while tokens, context connections and queued posts hold weak references and do nothing once it
 * is gone. Its mutex guards both maps but is released before callbacks run, so a callback may add,
 * remove or post. A token removes by id, which leads to the name and then to the observer.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <vector>

namespace vesk {

namespace {
Q_LOGGING_CATEGORY(lcNotifications, "vesk.foundation.notifications")
} // namespace

namespace detail {

struct Observer {
    quint64 id = 0;
    NotificationCenter::Callback callback;
    QMetaObject::Connection contextConnection;
    std::atomic<bool> active{true};
};

struct NotificationCenterState {
    mutable std::mutex mutex;
    quint64 nextId = 1;
    QHash<QString, std::vector<std::shared_ptr<Observer>>> observers;
    // Finds the list for an id without searching every name; it changes under the same lock as
    // observers, so the two agree.
    QHash<quint64, QString> names;

    void remove(quint64 id) {
        // Declared outside the locked block so that this reference outlives the lock: destroying
        // the callback may run captured destructors, which could call back into the centre and
        // deadlock on the mutex.
        std::shared_ptr<Observer> removed;
        {
            std::lock_guard lock(mutex);
            const auto name = names.constFind(id);
            if (name == names.constEnd())
                return;
            auto& list = observers[name.value()];
            for (auto it = list.begin(); it != list.end(); ++it) {
                if ((*it)->id == id) {
                    removed = *it;
                    list.erase(it);
                    break;
                }
            }
            if (list.empty())
                observers.remove(name.value());
            names.erase(name);
        }
        // Clearing the flag reaches deliveries that already copied the list; a callback already
        // running is not waited for.
        if (removed) {
            removed->active = false;
            QObject::disconnect(removed->contextConnection);
        }
    }

    void deliver(const Notification& notification) {
        std::vector<std::shared_ptr<Observer>> snapshot;
        {
            std::lock_guard lock(mutex);
            // The copy shares ownership, so an observer removed midway stays alive until the loop
            // ends.
            snapshot = observers.value(notification.name);
        }
        for (const auto& observer : snapshot) {
            // If A and B are in the snapshot and A's callback removes B, B is skipped here.
            if (!observer->active)
                continue;
            try {
                observer->callback(notification);
            } catch (...) {
                qCWarning(lcNotifications).noquote()
                    << "observer of" << notification.name << "threw" << describe(std::current_exception());
            }
        }
    }
};

} // namespace detail

// The source is left with id 0, which no observer has because ids start at 1.
ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::move(other.m_center)), m_id(std::exchange(other.m_id, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        // The observer held so far is unregistered first; overwriting its id would leave it
        // registered with no token.
        reset();
        m_center = std::move(other.m_center);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken() {
    reset();
}

void ObserverToken::reset() {
    if (const auto center = m_center.lock())
        center->remove(m_id);
    detach();
}

void ObserverToken::detach() {
    m_center.reset();
    m_id = 0;
}

// Also turns false when the context's destruction removed the observer, since that erases the id
// from names.
bool ObserverToken::isActive() const {
    const auto center = m_center.lock();
    if (!center)
        return false;
    std::lock_guard lock(center->mutex);
    return center->names.contains(m_id);
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() {
    // Context connections hold only a weak reference; cut them so they stop firing.
    std::lock_guard lock(m_state->mutex);
    for (const auto& list : std::as_const(m_state->observers)) {
        for (const auto& observer : list) {
            observer->active = false;
            QObject::disconnect(observer->contextConnection);
        }
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* const center = new NotificationCenter; // posted to until the process ends
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, QObject* context, Callback callback) {
    auto observer = std::make_shared<detail::Observer>();
    observer->callback = std::move(callback);
    {
        std::lock_guard lock(m_state->mutex);
        observer->id = m_state->nextId++;
    }
    const quint64 id = observer->id;
    // Connected before the observer is visible, so no other thread reads the connection
    // while it is written.
    if (context) {
        std::weak_ptr<detail::NotificationCenterState> weak = m_state;
        // Direct, so removal happens during the context's destruction; a queued call to a dying
        // object would be discarded.
        observer->contextConnection = QObject::connect(
            context, &QObject::destroyed, context,
            [weak, id] {
                if (const auto state = weak.lock())
                    state->remove(id);
            },
            Qt::DirectConnection);
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->observers[name].push_back(observer);
        m_state->names.insert(id, name);
    }
    return ObserverToken(m_state, id);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    m_state->deliver(Notification{name, userInfo});
}

void NotificationCenter::postOnMain(const QString& name, const QVariantMap& userInfo) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcNotifications) << "no application object; dropped" << name;
        return;
    }
    // The observer list is read when the event runs, so observers added after this call but before
    // delivery are called too.
    std::weak_ptr<detail::NotificationCenterState> weak = m_state;
    QMetaObject::invokeMethod(
        app,
        [weak, notification = Notification{name, userInfo}] {
            if (const auto state = weak.lock())
                state->deliver(notification);
        },
        Qt::QueuedConnection);
}

int NotificationCenter::observerCount(const QString& name) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->observers.constFind(name);
    return it == m_state->observers.constEnd() ? 0 : static_cast<int>(it->size());
}

} // namespace vesk
