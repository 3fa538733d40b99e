// Turns on a channel's serial line. The status poll's refreshes keep the
// channel's picture of the deck current, but a user's command must not wait
// behind a run of them: the line's lock is not fair, and the poll thread,
// which takes it again microseconds after it let it go, would win it over a
// command that has waited a whole transaction. So a refresh starts only
// while no command wants the line and the last one left a moment ago (its
// caller's next request, such as the cue after a status read, comes
// first); a command waits at most for the one refresh already on the line.
// A command goes first only for its first kCommandFirstUs, long enough to
// wait out a refresh and make its own transactions: a command that then
// waits for the deck (a state to come, a cue to park) leaves the line to
// the poll, whose time reads keep the frame-start estimate tight that
// timed edits rely on. The poll never waits longer than kMostPollWaitUs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ExtTurns {
public:
    // Room for a caller's next request after its last one.
    static constexpr uint64_t kFollowUpUs = 3000;
    static constexpr uint64_t kCommandFirstUs = 40000;
    static constexpr uint64_t kMostPollWaitUs = 250000;

    // A command wants the line from construction until destruction.
    class Command {
    public:
        explicit Command(ExtTurns& turns);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        ExtTurns& m_turns;
    };

    // Waits for the poll's turn; answers the microseconds waited.
    uint64_t AwaitPollTurn();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_commands = 0;
    uint64_t m_lastBeginUs = 0;
    uint64_t m_lastEndUs = 0;
};
