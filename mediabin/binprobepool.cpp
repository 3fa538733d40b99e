/*
 * Runs queued jobs on a bounded set of threads and lets go of a thread whose job overruns its
 * deadline. start() queues a job and adds a thread if none is free for it; workers take jobs in
 * order, and a timer has checkDeadlines look for late ones. The queue and the workers' state sit
 * in one block under one mutex, which each thread co-owns, so a detached thread can outlast the
 * pool. Given-up handlers run after the mutex is released.
 */
#include "mediabin/binprobepool.h"

#include "system/threadrole.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// steady_clock is CLOCK_MONOTONIC here, the program's one clock.
using Clock = std::chrono::steady_clock;

// How a job on a pool thread reaches its own deadline.
thread_local std::function<void()> t_restartDeadline;

}  // namespace

// busy, givenUp, began and the handler change only under Shared's mutex. The handler is moved out
// when the job is given up and cleared when it ends in time, so it runs at most once.
struct QmrBrowserProbePool::Worker {
    std::thread thread;
    bool busy = false;
    bool givenUp = false;
    Clock::time_point began;
    QmrBrowserProbePool::GivenUp givenUpHandler;
};

struct QmrBrowserProbePool::Shared {
    struct Job {
        std::function<void()> work;
        GivenUp givenUp;
    };

    // Needs the mutex held. A thread given up while its job still runs no longer counts.
    bool running() const {
        return std::any_of(workers.begin(), workers.end(), [](const std::shared_ptr<Worker>& w) { return w->busy; });
    }

    std::mutex mutex;
    std::condition_variable wake;  // a job queued, or the pool ends
    std::condition_variable idle;  // a job done, or given up
    std::deque<Job> queue;
    // The pool's own threads: a thread given up is no longer here.
    std::vector<std::shared_ptr<Worker>> workers;
    size_t size = 0;
    bool ending = false;
};

QmrBrowserProbePool::QmrBrowserProbePool(int threads, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    // Zero or less still gives one thread; with none, a queued job would never run.
    m_shared->size = size_t(std::max(1, threads));
    connect(&m_watch, &QTimer::timeout, this, &QmrBrowserProbePool::checkDeadlines);
    setDeadline(kDefaultDeadlineMs);
}

QmrBrowserProbePool::~QmrBrowserProbePool() {
    std::vector<std::shared_ptr<Worker>> leaving;
    std::vector<GivenUp> handlers;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->ending = true;
        m_shared->queue.clear();
        m_shared->wake.notify_all();
        m_shared->idle.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return !m_shared->running(); });
        for (const std::shared_ptr<Worker>& worker : m_shared->workers) {
            if (worker->busy) {
                worker->givenUp = true;
                if (worker->givenUpHandler) handlers.push_back(std::move(worker->givenUpHandler));
                // A std::thread destroyed while joinable ends the program, so each one is either
                // detached here or joined below.
                worker->thread.detach();
            } else {
                leaving.push_back(worker);
            }
        }
        m_shared->workers.clear();
    }
    for (const GivenUp& handler : handlers) handler(true);
    // Joined without the mutex: a waiting worker must take it again to see ending and leave.
    for (const std::shared_ptr<Worker>& worker : leaving) worker->thread.join();
}

// The check runs at a quarter of the deadline, held to 10..1000 ms: 60000 gives 15000, cut to
// 1000; 2000 gives 500; 20 gives 5, raised to 10.
void QmrBrowserProbePool::setDeadline(int ms) {
    m_deadlineMs = std::max(1, ms);
    // A job given up is noticed within a quarter of its deadline.
    m_watch.setInterval(std::clamp(m_deadlineMs / 4, 10, 1000));
}

void QmrBrowserProbePool::start(std::function<void()> work, GivenUp givenUp) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->queue.push_back({std::move(work), std::move(givenUp)});
        addNeededWorkers();
        m_shared->wake.notify_one();
    }
    if (!m_watch.isActive()) m_watch.start();
}

bool QmrBrowserProbePool::waitForDone(int ms) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(ms),
                                   [&] { return m_shared->queue.empty() && !m_shared->running(); });
}

void QmrBrowserProbePool::restartDeadline() {
    if (t_restartDeadline) t_restartDeadline();
}

// Threads are made as jobs wait for one, up to the pool's size, and kept
// until the pool goes. Called with the mutex held.
void QmrBrowserProbePool::addNeededWorkers() {
    // Example with size 4: two busy workers and one queued job leave 0 idle for 1, so one is
    // added; then 1 idle covers 1 and the loop stops.
    std::vector<std::shared_ptr<Worker>>& workers = m_shared->workers;
    while (workers.size() < m_shared->size) {
        const size_t busy = size_t(
            std::count_if(workers.begin(), workers.end(), [](const std::shared_ptr<Worker>& w) { return w->busy; }));
        if (workers.size() - busy >= m_shared->queue.size()) break;
        addWorker();
    }
}

void QmrBrowserProbePool::addWorker() {
    auto worker = std::make_shared<Worker>();
    std::shared_ptr<Shared> shared = m_shared;
    worker->thread = std::thread([shared, worker] {
        QOVSetCurrentThreadRole(QOVThreadRole::kBackground);
        t_restartDeadline = [shared, worker] {
            std::lock_guard<std::mutex> lock(shared->mutex);
            worker->began = Clock::now();
        };
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->ending || !shared->queue.empty(); });
            if (shared->ending) break;
            Shared::Job job = std::move(shared->queue.front());
            shared->queue.pop_front();
            worker->busy = true;
            worker->began = Clock::now();
            worker->givenUpHandler = std::move(job.givenUp);
            lock.unlock();
            job.work();
            // The job's captures are destroyed while the mutex is free and before the worker
            // counts as idle.
            job = Shared::Job();
            lock.lock();
            // Given up meanwhile: the pool has let this thread go.
            if (worker->givenUp) break;
            worker->busy = false;
            worker->givenUpHandler = nullptr;
            shared->idle.notify_all();
        }
        lock.unlock();
        t_restartDeadline = nullptr;
    });
    m_shared->workers.push_back(worker);
}

void QmrBrowserProbePool::checkDeadlines() {
    std::vector<GivenUp> handlers;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // With a deadline of 60 s at time 100, a job begun at 40 or before is given up and one
        // begun at 41 stays.
        const Clock::time_point late = Clock::now() - std::chrono::milliseconds(m_deadlineMs);
        std::vector<std::shared_ptr<Worker>>& workers = m_shared->workers;
        bool replaced = false;
        for (auto it = workers.begin(); it != workers.end();) {
            const std::shared_ptr<Worker>& worker = *it;
            if (!worker->busy || worker->began > late) {
                ++it;
                continue;
            }
            worker->givenUp = true;
            if (worker->givenUpHandler) handlers.push_back(std::move(worker->givenUpHandler));
            worker->thread.detach();
            it = workers.erase(it);
            replaced = true;
        }
        if (replaced) {
            addNeededWorkers();
            m_shared->idle.notify_all();
        }
        if (m_shared->queue.empty() && !m_shared->running()) m_watch.stop();
    }
    // The mutex is not recursive, so a handler can call start() only because it was released
    // above.
    for (const GivenUp& handler : handlers) handler(false);
}
