// The frame memory of a simulated card: address space reserved at once and
// backed by pages only where frames are written, so a card of 111 units
// costs nothing until it is used.
//
// A card's memory is there when a transfer writes it; pages the system
// hands out on a first write are not: each costs a fault, some 2000 for an
// HD frame, which on a virtual machine can take longer than the frame. So
// a ring backs its frames when it is set up (SimBackMemory), and transfers
// into it cost what they do on a card from the first frame on.
#pragma once

#include <cstdint>

class SimCardMemory {
public:
    explicit SimCardMemory(uint64_t bytes);
    ~SimCardMemory();

    SimCardMemory(const SimCardMemory&) = delete;
    SimCardMemory& operator=(const SimCardMemory&) = delete;

    // Null when the address space could not be reserved.
    uint8_t* Base() const { return m_base; }
    uint64_t Size() const { return m_base ? m_size : 0; }

private:
    uint8_t* m_base = nullptr;
    uint64_t m_size = 0;
};

// Gives the pages of [begin, begin + bytes) of card memory their backing
// now, their contents unchanged (what a transfer may be writing meanwhile
// included). False where the system cannot (the pages are then backed at
// their first write, as before).
bool SimBackMemory(uint8_t* begin, uint64_t bytes);
