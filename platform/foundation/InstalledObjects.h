#pragma once
// The objects installed for a scope behind a process-wide access point (the error reporter,
// bundle sources, ...), newest last. Installations may end in any order: taking one out leaves
// the others as they were. Safe from any thread.

#include <algorithm>
#include <mutex>
#include <vector>

namespace vesk {

template <class T> class InstalledObjects {
public:
    void install(T& object) {
        const std::lock_guard lock(m_mutex);
        m_objects.push_back(&object);
    }

    // Takes out the newest installation of object (it may be installed more than once).
    void uninstall(T& object) {
        const std::lock_guard lock(m_mutex);
        const auto it = std::find(m_objects.rbegin(), m_objects.rend(), &object);
        if (it != m_objects.rend())
            m_objects.erase(std::next(it).base());
    }

    // The newest installed object, null when none is.
    T* newest() const {
        const std::lock_guard lock(m_mutex);
        return m_objects.empty() ? nullptr : m_objects.back();
    }

    // Calls visit(T&) on each object, newest first, until it returns true. Installing and
    // uninstalling wait meanwhile, so visit must not do either.
    template <class Visit> void visitNewestFirst(Visit&& visit) const {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_objects.crbegin(); it != m_objects.crend(); ++it) {
            if (visit(**it))
                return;
        }
    }

private:
    mutable std::mutex m_mutex;
    std::vector<T*> m_objects;
};

} // namespace vesk
