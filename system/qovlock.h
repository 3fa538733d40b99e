// Mutual exclusion of the base library: a recursive mutex with a time-out,
// and its scope guard.
#pragma once

class QOVLockImpl;

class QOVLock {
public:
    // Names (system-wide locks) are not offered on this platform: a lock
    // asked for with a non-empty name gets no mutex and answers -5, rather
    // than silently guarding only this process.
    explicit QOVLock(const char* name = nullptr);
    virtual ~QOVLock();

    QOVLock(const QOVLock&) = delete;
    QOVLock& operator=(const QOVLock&) = delete;

    // 2 held (the owner may lock again and must unlock as often), -3 time-out
    // (0 polls, -1 waits without limit), -5 no mutex, -2 any other outcome.
    virtual int Lock(int timeoutMs);
    // 2, or -5 without a mutex.
    virtual int Unlock();

private:
    QOVLockImpl* m_impl;
};

// Holds a lock (which may be null) for its own lifetime.
class QOVAutoLock {
public:
    explicit QOVAutoLock(QOVLock* lock);
    virtual ~QOVAutoLock();

    QOVAutoLock(const QOVAutoLock&) = delete;
    QOVAutoLock& operator=(const QOVAutoLock&) = delete;

private:
    QOVLock* m_lock;
};
