// The card's RS-422 port: registers 70 to 72, interrupt type 15, line
// timing, and a peer on the far end.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"

#include "driver/sim/simserialpeer.h"

#include <mutex>

namespace {

constexpr uint32_t kSerialInterrupt = 15;

// Hears every byte and, when asked, sends it straight back.
class EchoPeer : public SimSerialPeer {
public:
    struct Heard {
        uint8_t byte;
        int64_t due;   // when the simulator says it arrived
        int64_t wall;  // CLOCK_MONOTONIC when the peer heard it
    };
    explicit EchoPeer(bool echo = true) : m_echo(echo) {}

    void OnByte(uint8_t byte, int64_t time, SimSerialLink& link) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_heard.push_back(Heard{byte, time, SimClock::Monotonic()});
        }
        if (m_echo) link.Send(&byte, 1, time);
    }
    void OnLink(bool up, int64_t, SimSerialLink&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_links.push_back(up);
    }
    void OnTimer(int64_t time, SimSerialLink& link) override {
        // A deck's answer to an incomplete command: NAK, time-out.
        const uint8_t nak[3] = {0x11, 0x12, 0x80};
        link.Send(nak, 3, time);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers.push_back(time);
    }
    std::vector<Heard> HeardBytes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard;
    }
    std::vector<bool> Links() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_links;
    }
    std::vector<int64_t> Timers() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timers;
    }

private:
    const bool m_echo;
    mutable std::mutex m_mutex;
    std::vector<Heard> m_heard;
    std::vector<bool> m_links;
    std::vector<int64_t> m_timers;
};

class Serial : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
        event = DriverEvent::Create();
        ASSERT_TRUE(raw.ConfigureInterrupt(true, kSerialInterrupt));
        ASSERT_TRUE(raw.Subscribe(true, kSerialInterrupt, event));
    }
    void TearDown() override {
        sim().AttachSerialPeer(card, nullptr);
        raw.Close();
        event.Close();
        SimTest::TearDown();
    }
    void Enable() {
        // As the device node does: read 72, or in 0xC9.
        const uint32_t control = raw.Reg(72);
        ASSERT_EQ(control & 0x100, 0x100u);
        ASSERT_TRUE(raw.WriteReg(72, control | 0xC9));
    }
    void Write(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) ASSERT_TRUE(raw.WriteReg(70, b));
    }
    // Reads what waits, as the device node does: 71 while 72 has 0x10.
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> bytes;
        while (raw.Reg(72) & 0x10) bytes.push_back(uint8_t(raw.Reg(71)));
        return bytes;
    }
    uint32_t SerialInterrupts() {
        uint32_t n = 0;
        EXPECT_TRUE(raw.InterruptCount(kSerialInterrupt, &n));
        return n;
    }

    SimCardId card = 0;
    RawCard raw;
    DriverEvent event;
};

TEST_F(Serial, ManualClockEchoesAtOnce) {
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    Enable();
    EXPECT_EQ(peer.Links(), std::vector<bool>{true});
    EXPECT_EQ(raw.Reg(72) & 0x10, 0u);
    Write({0x61, 0x0C, 0x01});
    // The line takes no time on the manual clock.
    const std::vector<EchoPeer::Heard> heard = peer.HeardBytes();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].byte, 0x0C);
    EXPECT_EQ(SerialInterrupts(), 3u) << "one interrupt per byte received";
    EXPECT_EQ(event.Wait(0), DriverWait::kSignalled);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0x61, 0x0C, 0x01}));
    EXPECT_EQ(raw.Reg(71), 0u) << "an empty FIFO reads 0";
    EXPECT_EQ(raw.Reg(72) & 0x130, 0x100u);
}

TEST_F(Serial, WritingZeroFlushesAndDisables) {
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    Enable();
    Write({1, 2, 3});
    ASSERT_EQ(raw.Reg(72) & 0x10, 0x10u);
    ASSERT_TRUE(raw.WriteReg(72, 0));
    EXPECT_EQ(raw.Reg(72), 0x100u) << "only the presence bit stays";
    EXPECT_EQ(raw.Reg(71), 0u) << "the receive FIFO was flushed";
    EXPECT_EQ(peer.Links(), (std::vector<bool>{true, false}));
    // While disabled nothing reaches the peer and nothing comes back.
    Write({4, 5});
    EXPECT_EQ(peer.HeardBytes().size(), 3u);
    EXPECT_EQ(SerialInterrupts(), 3u);
    Enable();
    Write({6});
    EXPECT_EQ(ReadAll(), std::vector<uint8_t>{6});
}

TEST_F(Serial, InterruptsOnlyWhenEnabled) {
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    Enable();
    ASSERT_TRUE(raw.ConfigureInterrupt(false, kSerialInterrupt));
    Write({9});
    EXPECT_EQ(SerialInterrupts(), 0u);
    EXPECT_EQ(event.Wait(0), DriverWait::kTimeout);
    EXPECT_EQ(ReadAll(), std::vector<uint8_t>{9}) << "the byte arrives all the same";
}

TEST_F(Serial, PeerTimersRunOnTheSteppedClock) {
    EchoPeer peer(false);
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    Enable();
    // The peer asks for a wake-up 10 ms after a byte, as a deck does for an
    // incomplete command.
    struct Waker : SimSerialPeer {
        void OnByte(uint8_t, int64_t time, SimSerialLink& link) override { link.WakeAt(time + 10000000); }
    } waker;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &waker));
    Write({0x20});
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    ASSERT_TRUE(sim().AdvanceTime(9999999));
    EXPECT_TRUE(peer.Timers().empty());
    ASSERT_TRUE(sim().AdvanceTime(1));
    ASSERT_EQ(peer.Timers().size(), 1u);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0x11, 0x12, 0x80}));
}

TEST_F(Serial, RealClockKeepsLineTiming) {
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kRealTime));
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    Enable();
    constexpr int kBytes = 10;
    const int64_t before = SimClock::Monotonic();
    for (int i = 0; i < kBytes; ++i) ASSERT_TRUE(raw.WriteReg(70, uint32_t(0x40 + i)));
    const int64_t written = SimClock::Monotonic();

    // The bytes come back one by one, each with an interrupt.
    std::vector<uint8_t> echoed;
    int64_t lastArrival = 0;
    const int64_t deadline = SimClock::Monotonic() + 2000000000;
    while (echoed.size() < size_t(kBytes) && SimClock::Monotonic() < deadline) {
        event.Wait(20);
        const std::vector<uint8_t> got = ReadAll();
        if (!got.empty()) lastArrival = SimClock::Monotonic();
        echoed.insert(echoed.end(), got.begin(), got.end());
    }
    ASSERT_EQ(echoed.size(), size_t(kBytes));
    for (int i = 0; i < kBytes; ++i) EXPECT_EQ(echoed[i], 0x40 + i);
    EXPECT_EQ(SerialInterrupts(), uint32_t(kBytes));

    // Written faster than the line runs, they go out back to back at 11
    // bits of 38400 baud each, and never reach the peer early.
    const std::vector<EchoPeer::Heard> heard = peer.HeardBytes();
    ASSERT_EQ(heard.size(), size_t(kBytes));
    EXPECT_GE(heard[0].due, before + kSimSerialByteNanoseconds);
    EXPECT_LE(heard[0].due, written + kSimSerialByteNanoseconds);
    for (int i = 0; i < kBytes; ++i) {
        EXPECT_GE(heard[i].wall, heard[i].due) << i;
        if (i > 0 && heard[i - 1].due > written) {
            EXPECT_EQ(heard[i].due - heard[i - 1].due, kSimSerialByteNanoseconds) << i;
        }
    }
    // The last echo needs its own byte time after the last byte went out.
    EXPECT_GE(lastArrival, heard.back().due + kSimSerialByteNanoseconds);
    std::printf("serial: %d bytes out and back in %.2f ms (line time %.2f ms)\n", kBytes,
                double(lastArrival - before) / 1e6, double((kBytes + 1) * kSimSerialByteNanoseconds) / 1e6);
}

}  // namespace
