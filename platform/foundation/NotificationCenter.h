#pragma once
// The in-process notification centre: observers register for a name and are called with
// every notification posted under it.
//
// post() delivers synchronously on the posting thread, in registration order, to the
// observers registered when it starts; an observer removed during delivery is not called
// after its removal. postOnMain() delivers the same way later, on the main thread.
// Registration and removal are safe from any thread. An observer tied to a context object
// is dropped when that object is destroyed; the context must then live on the posting
// thread (or be unregistered first), since no pointer guards an object another thread is
// destroying. Exceptions thrown by an observer are caught and logged.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vesk {

namespace detail {
struct NotificationCenterState;
} // namespace detail

struct Notification {
    QString name;
    QVariantMap userInfo;
};

class NotificationCenter;

// Removes its observer when destroyed or reset; move-only.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void reset();
    // Keeps the observer until its context dies (or for the centre's life without one).
    void detach();
    bool isActive() const;

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<detail::NotificationCenterState> center, quint64 id)
        : m_center(std::move(center)), m_id(id) {}
    std::weak_ptr<detail::NotificationCenterState> m_center;
    quint64 m_id = 0;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] ObserverToken addObserver(const QString& name, QObject* context, Callback callback);
    [[nodiscard]] ObserverToken addObserver(const QString& name, Callback callback) {
        return addObserver(name, nullptr, std::move(callback));
    }

    void post(const QString& name, const QVariantMap& userInfo = {});
    void postOnMain(const QString& name, const QVariantMap& userInfo = {});

    // Observers currently registered under name.
    int observerCount(const QString& name) const;

private:
    std::shared_ptr<detail::NotificationCenterState> m_state;
};

} // namespace vesk
