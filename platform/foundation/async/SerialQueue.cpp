/*
 * Runs queued jobs in order on one worker thread. Callers append under the mutex and signal; the
 * loop takes one job at a time from the front. Destruction sets the stop flag, wakes the loop and
 * joins it once the queue is empty.
 */
#include "platform/foundation/async/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace vesk {

struct SerialQueue::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<JobBase>> jobs;
    bool stopping = false;
    std::thread thread;

    void loop() {
        for (;;) {
            std::unique_ptr<JobBase> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Stopping alone doesn't end the loop: with two jobs left, both run and the third
                // pass returns.
                if (jobs.empty()) {
                    return; // stopping, and everything queued has run
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs with the mutex released, so other threads and the job itself can enqueue
            // meanwhile.
            job->run();
        }
    }
};

SerialQueue::SerialQueue(QString name) : m_name(std::move(name)), m_worker(std::make_unique<Worker>()) {
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->loop(); });
    if (!m_name.isEmpty()) {
        // The kernel keeps 15 bytes of a thread's name.
        pthread_setname_np(m_worker->thread.native_handle(), m_name.toUtf8().left(15).constData());
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
    }
    m_worker->wake.notify_one();
    // The queue must not be destroyed from its own job, because a thread can't join itself.
    m_worker->thread.join();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == m_worker->thread.get_id();
}

void SerialQueue::enqueue(std::unique_ptr<JobBase> job) {
    {
        std::lock_guard lock(m_worker->mutex);
        Q_ASSERT_X(!m_worker->stopping, "vesk::SerialQueue", "run() while the queue is being destroyed");
        m_worker->jobs.push_back(std::move(job));
    }
    m_worker->wake.notify_one();
}

} // namespace vesk
