// The boards one connection of the card server opened, and the requests
// it answers on them: each turned into the driver requests a program on
// the card's machine would send through the driver port.
#pragma once

#include "driver/driverport.h"
#include "driver/sim/simsystem.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class SimServedBoards {
public:
    struct Outcome {
        bool wellFormed = false;  // false: the request was malformed, end the connection
        size_t successField = 1;  // the reply field that tells success
    };

    SimServedBoards() = default;
    ~SimServedBoards() { ReleaseAll(); }
    SimServedBoards(const SimServedBoards&) = delete;
    SimServedBoards& operator=(const SimServedBoards&) = delete;

    // Opens the card through the driver port; the handle the client gets,
    // or -1.
    int32_t Open(SimCardId card);
    // Answers a request after the open: the reply's fields (the request's,
    // with the answers in place). An interrupt wait returns early, failed,
    // when stopping is set.
    Outcome Answer(uint32_t kind, uint32_t version, const std::vector<uint32_t>& fields,
                   std::vector<uint32_t>* reply, const std::atomic<bool>& stopping);
    // Lets go of every subscription and handle.
    void ReleaseAll();

private:
    struct Board {
        DriverHandle handle = kDriverNoHandle;
        uint32_t boardType = 0;  // the simulated card's own
        DriverGuid guid{};
        std::map<uint32_t, DriverEvent> events;  // interrupt types subscribed for waits
    };

    std::vector<uint8_t> Block(const Board& board, uint32_t requestId, uint32_t flags, size_t size) const;
    bool Send(const Board& board, std::vector<uint8_t>* block) const;
    bool ReadRegister(const Board& board, uint32_t reg, uint32_t mask, uint32_t shift, uint32_t* value) const;
    bool Wait(Board* board, uint32_t type, uint32_t timeoutMs, const std::atomic<bool>& stopping) const;

    std::vector<Board> m_boards;
};
