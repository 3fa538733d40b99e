// The event objects behind DriverEvent handles: a process-wide table of
// auto-reset events by id. A driver subscription holds the object itself, so
// closing the handle does not pull an event from under a signalling card.
#pragma once

#include "driver/sim/simmutex.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class SimEventObject {
public:
    explicit SimEventObject(bool initiallySignalled) : m_signalled(initiallySignalled) {}

    void Set();
    void Reset();
    // True when signalled within the time (the signal is consumed);
    // 0xFFFFFFFF waits without limit.
    bool Wait(uint32_t milliseconds);

private:
    SimMutex m_mutex;
    SimCondition m_cv;
    bool m_signalled;
};

class SimEventTable {
public:
    static SimEventTable& Get();

    // A new event's id (never 0, never reused); 0 when the ids ran out.
    uint32_t Create(bool initiallySignalled);
    std::shared_ptr<SimEventObject> Find(uint32_t id) const;
    bool Close(uint32_t id);

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, std::shared_ptr<SimEventObject>> m_events;
    uint32_t m_nextId = 1;
};
