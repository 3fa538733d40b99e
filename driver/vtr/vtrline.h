// An in-process serial line to a simulated deck, for tests that drive the
// deck core through host callbacks without a card: the host's Write, Read
// and Purge.
#pragma once

#include "driver/vtr/vtrwire.h"

#include "driver/sim/simmutex.h"

#include <cstdint>
#include <deque>

class VtrLine : public VtrWire {
public:
    explicit VtrLine(VtrDeck& deck);
    ~VtrLine() override;

    // The bytes go out at line timing; answers how many were taken (all).
    size_t Write(const uint8_t* bytes, size_t count);
    // Waits up to timeoutMs for count bytes; answers how many came.
    size_t Read(uint8_t* buffer, size_t count, int timeoutMs);
    // Drops what waits to be read.
    void Purge();
    // How many bytes wait to be read, without waiting for any.
    size_t Waiting();

protected:
    void ToHost(const uint8_t* bytes, size_t count) override;

private:
    SimMutex m_mutex;
    SimCondition m_cv;
    std::deque<uint8_t> m_received;
};
