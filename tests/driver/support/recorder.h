// Clients that watch or pace a simulated card's interrupts.
#pragma once

#include "driver/sim/simclient.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Keeps every interrupt it sees.
class InterruptRecorder : public SimClient {
public:
    void OnInterrupt(const SimInterrupt& irq) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(irq);
    }
    std::vector<SimInterrupt> Seen() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SimInterrupt> m_seen;
};

// A consumer on the paced clock: lets one frame begin per Release.
class TestPacer : public SimClient {
public:
    void OnInterrupt(const SimInterrupt& irq) override {
        if (irq.frameBoundary) ++m_boundaries;
    }
    SimPacing Pacing() const override {
        return m_boundaries.load() < m_released.load() ? SimPacing::kReady : SimPacing::kHold;
    }
    void Release(uint64_t frames) { m_released += frames; }
    uint64_t Boundaries() const { return m_boundaries.load(); }

private:
    std::atomic<uint64_t> m_released{0};
    std::atomic<uint64_t> m_boundaries{0};
};

// Polls until the condition holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
