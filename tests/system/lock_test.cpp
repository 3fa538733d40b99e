/*
 * Tests QOVLock as a recursive lock with timeouts, and QOVAutoLock as its scoped guard. Because
 * the owning thread can lock again without waiting, each check that the lock is held has to come
 * from another thread, started with std::async or kept in a Holder. Promises fix the order between
 * threads where a test depends on it. One test runs eight contending threads to show mutual
 * exclusion.
 */
#include "system/qovlock.h"
#include "system/qovresult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Holds a lock on another thread until released.
class Holder {
public:
    explicit Holder(QOVLock& lock)
        : m_thread([&lock, this] {
              lock.Lock(QOV_WAIT_FOREVER);
              m_held.set_value();
              // The thread waits here with the lock held, since the same thread that locked has to
              // unlock.
              m_release.get_future().wait();
              lock.Unlock();
          }) {
        // The constructor returns once the lock is really held, so a test can expect a timeout
        // straight away.
        m_held.get_future().wait();
    }
    ~Holder() {
        // The release has to come before the join; the other way round, the join would wait for a
        // thread that is itself waiting.
        m_release.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    // Declared last so that both promises exist before the thread that uses them starts.
    std::thread m_thread;
};

}  // namespace

TEST(QOVLock, OwnerLocksAgainAndReleasesAfterAsManyUnlocks) {
    QOVLock lock;
    ASSERT_EQ(lock.Lock(QOV_WAIT_FOREVER), QOV_SUCCESS);
    ASSERT_EQ(lock.Lock(0), QOV_SUCCESS);
    ASSERT_EQ(lock.Lock(50), QOV_SUCCESS);
    // Tries the lock from a new thread, because the owner's own attempt would succeed. On success
    // it unlocks again there, leaving the state as it was.
    auto tryOther = [&lock] {
        return std::async(std::launch::async, [&lock] {
                   const int rc = lock.Lock(0);
                   if (rc == QOV_SUCCESS) lock.Unlock();
                   return rc;
               }).get();
    };
    EXPECT_EQ(lock.Unlock(), QOV_SUCCESS);
    EXPECT_EQ(lock.Unlock(), QOV_SUCCESS);
    // Three locks less two unlocks leave one, so another thread is still kept out.
    EXPECT_EQ(tryOther(), QOV_TIMEOUT) << "still held once";
    EXPECT_EQ(lock.Unlock(), QOV_SUCCESS);
    EXPECT_EQ(tryOther(), QOV_SUCCESS);
}

TEST(QOVLock, TimeOutsWhileAnotherThreadHoldsIt) {
    QOVLock lock;
    // Declared after the lock and so destroyed first: the helper thread unlocks and ends while the
    // lock still exists.
    Holder holder(lock);

    auto start = Clock::now();
    EXPECT_EQ(lock.Lock(0), QOV_TIMEOUT);
    EXPECT_LT(ElapsedMs(start), 50) << "a poll must not wait";

    start = Clock::now();
    EXPECT_EQ(lock.Lock(60), QOV_TIMEOUT);
    const long waited = ElapsedMs(start);
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 2000);
}

TEST(QOVLock, TimedWaitSucceedsOnceReleased) {
    QOVLock lock;
    std::promise<void> held, release;
    std::thread t([&] {
        lock.Lock(QOV_WAIT_FOREVER);
        held.set_value();
        release.get_future().wait();
        // The pause makes it likely that the main thread is already waiting in Lock when the
        // release comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.Unlock();
    });
    held.get_future().wait();
    release.set_value();
    EXPECT_EQ(lock.Lock(5000), QOV_SUCCESS);
    lock.Unlock();
    t.join();
}

TEST(QOVLock, ExcludesContendingThreads) {
    QOVLock lock;
    long counter = 0;  // deliberately not atomic: the lock must protect it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                QOVAutoLock guard(&lock);
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                // Runs before the guard's destructor at the end of the pass, so the count returns
                // to 0 while the lock is still held.
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    // A lost update would leave the total below 160000.
    EXPECT_EQ(counter, 8L * 20000);
    EXPECT_FALSE(overlap.load());
}

TEST(QOVLock, AutoLockHoldsForItsScopeAndAcceptsNull) {
    QOVLock lock;
    {
        QOVAutoLock guard(&lock);
        EXPECT_EQ(std::async(std::launch::async, [&] { return lock.Lock(0); }).get(), QOV_TIMEOUT);
    }
    EXPECT_EQ(std::async(std::launch::async, [&] {
                  const int rc = lock.Lock(0);
                  lock.Unlock();
                  return rc;
              }).get(),
              QOV_SUCCESS);
    // Covers both construction and destruction of a guard that has no lock.
    QOVAutoLock nothing(nullptr);
}

TEST(QOVLock, NamedLockHasNoMutex) {
    QOVLock named("Global\\SomeLock");
    EXPECT_EQ(named.Lock(0), QOV_NOT_INITIALISED);
    EXPECT_EQ(named.Unlock(), QOV_NOT_INITIALISED);
    QOVLock emptyName("");
    EXPECT_EQ(emptyName.Lock(0), QOV_SUCCESS);
    emptyName.Unlock();
}
