#pragma once
// Single flight per key: callers asking for the same key while a run is in flight join
// that run instead of starting another. Each entry carries an id, so finishing an old run
// never removes a newer entry that replaced it (finish(key, id) checks the id).
// Main-thread confined.

#include "platform/foundation/async/SharedTask.h"

#include <QHash>

#include <memory>
#include <optional>

namespace vesk {

template <typename Key, typename T> class SingleFlight {
public:
    struct Entry {
        quint64 id = 0;
        SharedTask<T> task;
    };

    SingleFlight() : m_entries(std::make_shared<QHash<Key, Entry>>()) {}
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // The run in flight for key, or a new run of work (see SharedTask::start) that leaves
    // the map by itself when it ends.
    template <typename F> Entry join(const Key& key, F work) {
        if (auto it = m_entries->constFind(key); it != m_entries->constEnd()) {
            return *it;
        }
        Entry entry{m_nextId++, SharedTask<T>::start(std::move(work))};
        if (entry.task.isFinished()) {
            return entry; // ended while starting: nothing to join later
        }
        m_entries->insert(key, entry);
        std::weak_ptr<QHash<Key, Entry>> entries = m_entries;
        entry.task.whenFinished([entries, key, id = entry.id] {
            if (auto map = entries.lock()) {
                finishIn(*map, key, id);
            }
        });
        return entry;
    }

    // join(), then wait for the run's value; the token ends only this caller's wait.
    template <typename F> QCoro::Task<T> run(const Key& key, F work, CancellationToken waiter = {}) {
        return join(key, std::move(work)).task.value(std::move(waiter));
    }

    std::optional<Entry> entry(const Key& key) const {
        if (auto it = m_entries->constFind(key); it != m_entries->constEnd()) {
            return *it;
        }
        return std::nullopt;
    }

    // Puts task under key (replacing what was there) with a new id.
    Entry insert(const Key& key, SharedTask<T> task) {
        Entry entry{m_nextId++, std::move(task)};
        m_entries->insert(key, entry);
        return entry;
    }

    // Removes key's entry only when it is still the one with this id.
    bool finish(const Key& key, quint64 id) { return finishIn(*m_entries, key, id); }

    // Forgets every entry; runs in flight go on for the callers that joined them.
    void clear() { m_entries->clear(); }
    bool contains(const Key& key) const { return m_entries->contains(key); }
    qsizetype size() const { return m_entries->size(); }

private:
    static bool finishIn(QHash<Key, Entry>& entries, const Key& key, quint64 id) {
        auto it = entries.find(key);
        if (it == entries.end() || it->id != id) {
            return false;
        }
        entries.erase(it);
        return true;
    }

    std::shared_ptr<QHash<Key, Entry>> m_entries;
    quint64 m_nextId = 1;
};

} // namespace vesk
