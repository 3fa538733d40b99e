// Raw requests to a card through the driver port, as the card SDK will make
// them, and the fixture that gives each test an empty simulated machine.
#pragma once

#include "driver/driverport.h"
#include "driver/sim/simsystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The interface classes of the board types, written out independently of
// the simulator's own table.
DriverGuid TestBoardGuid(uint32_t boardType);

// The control code of a request for a board type.
uint32_t TestControlCode(uint32_t boardType, uint32_t requestId);

class RawCard {
public:
    RawCard() = default;
    ~RawCard() { Close(); }
    RawCard(const RawCard&) = delete;
    RawCard& operator=(const RawCard&) = delete;

    // Board number n of a board type, as the card SDK opens it.
    bool Open(uint32_t boardType, uint32_t boardNumber, bool share = true);
    void Close();
    DriverHandle Handle() const { return m_handle; }

    // A zeroed request block with the header filled in.
    std::vector<uint8_t> Block(uint32_t requestId, uint32_t flags, size_t size) const;
    // Sends a block in place (input and output the same buffer).
    bool Send(std::vector<uint8_t>* block) const;

    bool ReadReg(uint32_t reg, uint32_t* value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) const;
    bool WriteReg(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) const;
    // Convenience for tests: the whole register, or 0xDEADBEEF when the read fails.
    uint32_t Reg(uint32_t reg) const;
    bool ConfigureInterrupt(bool enable, uint32_t type) const;
    bool Subscribe(bool subscribe, uint32_t type, const DriverEvent& event) const;
    bool InterruptCount(uint32_t type, uint32_t* count) const;

    // Ringfeed requests, as the card SDK sends them; each answers the
    // driver's error (kDriverSuccess when it succeeded).
    uint32_t RingCommand(uint32_t command, uint32_t channel, uint32_t word32 = 0, uint8_t flag44 = 0) const;
    uint32_t InitRing(uint32_t channel, uint32_t first, uint32_t last, bool withAudio, bool withTimecode) const;
    uint32_t RingStatus(uint32_t channel, std::vector<uint8_t>* status) const;
    uint32_t FrameStamp(uint32_t channel, uint32_t frame, std::vector<uint8_t>* record) const;
    uint32_t Transfer(const struct TestTransfer& t, std::vector<uint8_t>* status) const;
    // Request 9 with a block of the caller's (see TransferBlock).
    uint32_t SendTransfer(std::vector<uint8_t>* block, std::vector<uint8_t>* status) const;
    uint32_t Dma(bool toHost, uint32_t engine, void* host, uint32_t frame, uint32_t bytes, uint32_t offset,
                 bool final) const;
    // Request 2: maps memory kind 0 to 2 (answers the address and length).
    uint32_t Map(uint32_t kind, uint64_t* address, uint32_t* length) const;
    uint32_t Unmap(uint32_t kind, uint64_t address) const;
    // Sends a request and answers the driver's error.
    uint32_t SendError(std::vector<uint8_t>* block) const;

private:
    DriverHandle m_handle = kDriverNoHandle;
    uint32_t m_boardType = 0;
};

// A Ringfeed transfer as the card SDK fills its record.
struct TestTransfer {
    uint32_t channel = 0;
    void* video = nullptr;
    uint32_t videoBytes = 0;  // the buffer's size
    uint32_t moveBytes = 0;   // bytes to move; 0: the buffer's size
    void* audio = nullptr;
    uint32_t audioBytes = 0;
    uint32_t audioChannels = 0;
    uint32_t rp188[3] = {};
    uint32_t stamp = 0;
    uint32_t frameBuffer = 1;
    bool bottomUp = false;
    uint32_t rowBytes = 0;
};

// The 336-byte block of request 9 for a transfer (record at offset 28).
std::vector<uint8_t> TransferBlock(uint32_t boardType, const TestTransfer& t);

// The words of a Ringfeed status record.
struct TestRingStatus {
    uint32_t channel, state, first, last, active;
    uint64_t interruptTime, interrupts, audioSamples, transferTime;
    uint32_t processed, dropped, level;
    uint8_t withAudio, withTimecode, signal, underrun, overrun, paused;
};
TestRingStatus ParseRingStatus(const std::vector<uint8_t>& status);

uint32_t Get32(const std::vector<uint8_t>& block, size_t offset);
uint64_t Get64(const std::vector<uint8_t>& block, size_t offset);
void Put32(std::vector<uint8_t>* block, size_t offset, uint32_t value);
void Put64(std::vector<uint8_t>* block, size_t offset, uint64_t value);

// Every test starts from an empty machine on the manual clock and leaves one
// behind.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimSystem::Get().Reset();
        SimSystem::Get().SetClockMode(SimClockMode::kManual);
    }
    void TearDown() override { SimSystem::Get().Reset(); }

    SimSystem& sim() { return SimSystem::Get(); }
};

// An input carrying a format (0: no signal).
inline SimInputConfig Input(uint32_t format, bool levelB = false) {
    SimInputConfig input;
    input.format = format;
    input.levelB = levelB;
    return input;
}

// Register 0 of a few formats: standard << 7 | geometry << 3 | rate.
constexpr uint32_t kReg0_1080i2997 = 0u << 7 | 0u << 3 | 4u;
constexpr uint32_t kReg0_720p5994 = 1u << 7 | 1u << 3 | 2u;
constexpr uint32_t kReg0_720p50 = 1u << 7 | 1u << 3 | 1u << 22;  // rate code 8: bit 22
