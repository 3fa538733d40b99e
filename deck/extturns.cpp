/*
 * Holds the status poll back while a command is fresh or has just ended: Command objects stamp
 * their times under one mutex, and AwaitPollTurn sleeps until those times or its deadline release
 * it.
 */
#include "deck/extturns.h"

#include "deck/bkos.h"

#include <chrono>

ExtTurns::Command::Command(ExtTurns& turns) : m_turns(turns) {
    std::lock_guard<std::mutex> hold(m_turns.m_mutex);
    ++m_turns.m_commands;
    m_turns.m_lastBeginUs = bkTimeUs();
}

ExtTurns::Command::~Command() {
    {
        std::lock_guard<std::mutex> hold(m_turns.m_mutex);
        --m_turns.m_commands;
        m_turns.m_lastEndUs = bkTimeUs();
    }
    // Ending early shortens the poll's wait: a command begun at 0 and ended at 10 ms moves the
    // poll's turn from 40 to 13 ms.
    m_turns.m_changed.notify_all();
}

uint64_t ExtTurns::AwaitPollTurn() {
    std::unique_lock<std::mutex> hold(m_mutex);
    const uint64_t start = bkTimeUs();
    const uint64_t deadline = start + kMostPollWaitUs;
    for (uint64_t now = start;; now = bkTimeUs()) {
        if (now >= deadline) {
            return now - start;
        }
        // While a command is in its first moments, or its caller may
        // follow it with another.
        const uint64_t free = m_commands > 0 ? m_lastBeginUs + kCommandFirstUs : m_lastEndUs + kFollowUpUs;
        if (now >= free) {
            return now - start;
        }
        const uint64_t until = free < deadline ? free : deadline;
        m_changed.wait_for(hold, std::chrono::microseconds(until - now));
    }
}
