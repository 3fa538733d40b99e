// The simulated deck on a card's port at real time: the command reaches the
// deck at line timing, the reply arrives in register 71 with interrupt 15
// after the reply time.
#include "tests/driver/support/vtrcard.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

namespace {

class VtrRealTime : public VtrCardTest {
protected:
    void SetUp() override {
        VtrCardTest::SetUp();
        ASSERT_TRUE(sim().SetClockMode(SimClockMode::kRealTime));
    }
};

TEST_F(VtrRealTime, ReplyTimeMeasuredOnTheCardsClock) {
    // One transaction first, so that the port's thread is under way.
    for (uint8_t b : WithChecksum({0x00, 0x11})) ASSERT_TRUE(raw.WriteReg(70, b));
    ASSERT_TRUE(WaitUntil([&] { return SerialInterrupts() >= 5; }, 200));
    for (int64_t latency : {int64_t(-1), int64_t(0), int64_t(5), int64_t(9)}) {
        SCOPED_TRACE(latency);
        if (latency >= 0) deck.SetReplyLatency(latency * kVtrMs);
        const int64_t expected = (latency < 0 ? 2 : latency) * kVtrMs;  // -1: the default
        // The least of a few tries: a loaded machine may wake the port's
        // thread late, never early.
        int64_t least = INT64_MAX;
        for (int attempt = 0; attempt < 5; ++attempt) {
            while (raw.Reg(72) & 0x10) raw.Reg(71);
            deck.ClearLogs();
            const uint32_t interruptsBefore = SerialInterrupts();
            for (uint8_t b : WithChecksum({0x00, 0x11})) ASSERT_TRUE(raw.WriteReg(70, b));
            int64_t arrived = 0;
            const int64_t giveUp = SimSystem::Get().Now() + 200 * kVtrMs;
            while (arrived == 0 && SimSystem::Get().Now() < giveUp) {
                if (raw.Reg(72) & 0x10) {
                    arrived = SimSystem::Get().Now();
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            }
            ASSERT_NE(arrived, 0) << "no reply";
            ASSERT_TRUE(WaitUntil([&] { return SerialInterrupts() - interruptsBefore >= 5; }, 200));
            VtrBytes reply;
            while (raw.Reg(72) & 0x10) reply.push_back(uint8_t(raw.Reg(71)));
            EXPECT_EQ(reply, WithChecksum({0x12, 0x11, 0x20, 0x25}));
            EXPECT_EQ(SerialInterrupts() - interruptsBefore, 5u) << "interrupt 15 for each reply byte";

            const std::vector<VtrLogEntry> log = deck.CommandLog();
            ASSERT_EQ(log.size(), 2u);
            EXPECT_GE(log[0].last - log[0].first, 2 * kSimSerialByteNanoseconds)
                << "the command's bytes reached the deck at line timing";
            EXPECT_EQ(log[1].first - log[0].last, expected) << "the deck's own reply time";
            // The reply's first byte is in register 71 one byte time after
            // the deck sent it.
            const int64_t measured = arrived - log[0].last;
            EXPECT_GE(measured, expected + kSimSerialByteNanoseconds);
            least = std::min(least, measured);
        }
        std::printf("reply time %.3f ms: first reply byte in register 71 %.3f ms after the command's last byte\n",
                    double(expected) / 1e6, double(least) / 1e6);
        EXPECT_LE(least, expected + kSimSerialByteNanoseconds + 1500000);
    }
}

}  // namespace
