// Wake-up signal between threads: set by a producer, waited for by a
// consumer, reset by hand or by the wait that it satisfied.
#pragma once

#include <cstdint>

class QOVEventImpl;

class QOVEvent {
public:
    // Created clear. A manual-reset event stays set until Clear and wakes
    // every waiter; an automatic one is cleared again by the one wait (or
    // GetState poll) it satisfies. Names are not offered on this platform:
    // a named event gets no handle and every operation answers -5.
    explicit QOVEvent(bool manualReset = false, const char* name = nullptr);
    virtual ~QOVEvent();

    QOVEvent(const QOVEvent&) = delete;
    QOVEvent& operator=(const QOVEvent&) = delete;

    virtual int Signal();
    virtual int Clear();
    virtual int SetState(bool state);
    // Polls: writes whether the event was set (clearing an automatic one
    // that was). 2 without polling when state is null.
    virtual int GetState(bool* state);
    // 2 set, -3 time-out (0 polls, -1 waits without limit), -5 no handle.
    virtual int WaitForSignal(int timeoutMs);
    // The event's handle as a pointer-sized value widened to 64 bits.
    virtual int GetEventObject(int64_t* object);

private:
    QOVEventImpl* m_impl;
};
