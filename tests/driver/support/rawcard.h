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

private:
    DriverHandle m_handle = kDriverNoHandle;
    uint32_t m_boardType = 0;
};

uint32_t Get32(const std::vector<uint8_t>& block, size_t offset);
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

// Register 0 of a few formats: standard << 7 | geometry << 3 | rate.
constexpr uint32_t kReg0_1080i2997 = 0u << 7 | 0u << 3 | 4u;
constexpr uint32_t kReg0_720p5994 = 1u << 7 | 1u << 3 | 2u;
constexpr uint32_t kReg0_720p50 = 1u << 7 | 1u << 3 | 1u << 22;  // rate code 8: bit 22
