// The frame memory of a simulated card: address space reserved at once and
// backed by pages only where frames are written, so a card of 111 units
// costs nothing until it is used.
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
