// A name lookup for QOVSocket that answers only when the test lets it go,
// as a dead name server would not: the connect deadline must not wait for
// it. Its state is shared with the lookups it hands out, so a helper thread
// that returns after the test's objects are gone touches nothing freed.
#pragma once

#include "system/qovsocket.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class HeldLookup {
public:
    // Installed for every Connect until the object goes, which lets every
    // held lookup go and waits (a little) for them to return.
    HeldLookup() { QOVSocket::SetNameLookupForTesting(Function()); }
    ~HeldLookup() {
        QOVSocket::SetNameLookupForTesting(nullptr);
        Release();
        WaitForReturns(std::chrono::seconds(5));
    }
    HeldLookup(const HeldLookup&) = delete;
    HeldLookup& operator=(const HeldLookup&) = delete;

    // Every lookup, held or not yet asked, answers 127.0.0.1.
    void Release() {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    int Calls() const {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->calls;
    }
    // True once every lookup asked so far has returned.
    bool WaitForReturns(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_state->lock);
        return m_state->changed.wait_for(lock, timeout, [this] { return m_state->returns == m_state->calls; });
    }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
        int returns = 0;
    };

    QOVNameLookup Function() const {
        return [state = m_state](const std::string&, uint32_t* address, std::string*) {
            std::unique_lock<std::mutex> lock(state->lock);
            ++state->calls;
            state->changed.wait(lock, [&] { return state->released; });
            *address = htonl(INADDR_LOOPBACK);
            ++state->returns;
            state->changed.notify_all();
            return true;
        };
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
