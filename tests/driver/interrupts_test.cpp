// Vertical interrupts on the manual, scaled and paced clocks.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"

namespace {

constexpr uint32_t kFieldBit = 1u << 23;
constexpr uint32_t kBit15 = 1u << 15;
constexpr uint32_t kRateBit3 = 1u << 22;
constexpr uint32_t kInvalidFormat = 7u << 7;  // standard 7

uint32_t Reg0(uint32_t standard, uint32_t geometry, uint32_t rate) {
    return standard << 7 | geometry << 3 | (rate & 7) | ((rate >> 3) & 1) << 22;
}

// floor(n x num / den seconds) in nanoseconds.
int64_t Span(int64_t n, int64_t num, int64_t den) {
    return int64_t((__int128)n * num * 1000000000 / den);
}

class Interrupts : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
        event = DriverEvent::Create();
        ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
        ASSERT_TRUE(raw.Subscribe(true, 0, event));
    }
    void TearDown() override {
        raw.Close();
        event.Close();
        SimTest::TearDown();
    }
    uint32_t Count() {
        uint32_t n = 0;
        EXPECT_TRUE(raw.InterruptCount(0, &n));
        return n;
    }
    uint32_t Field() { return (raw.Reg(21) & kFieldBit) ? 1 : 0; }

    SimCardId card = 0;
    RawCard raw;
    DriverEvent event;
};

TEST_F(Interrupts, ManualClockCountsAndTogglesFieldsExactly) {
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    const int64_t t0 = sim().Now();
    EXPECT_EQ(Count(), 0u);
    for (uint32_t n = 1; n <= 12; ++n) {
        ASSERT_TRUE(sim().Advance(1));
        EXPECT_EQ(Count(), n);
        EXPECT_EQ(Field(), (n - 1) % 2) << n;  // the first interrupt begins field 0
        EXPECT_EQ(event.Wait(0), DriverWait::kSignalled) << n;
        EXPECT_EQ(sim().Now() - t0, Span(n, 1001, 60000)) << n;
    }
    // 60000 fields at 59.94 take exactly 1001 seconds: no drift.
    ASSERT_TRUE(sim().Advance(60000 - 12));
    EXPECT_EQ(Count(), 60000u);
    EXPECT_EQ(sim().Now() - t0, int64_t(1001) * 1000000000);
    EXPECT_EQ(Field(), 1u);
    // Time between interrupts raises none.
    ASSERT_TRUE(sim().AdvanceTime(Span(1, 1001, 60000) - 1));
    EXPECT_EQ(Count(), 60000u);
    ASSERT_TRUE(sim().AdvanceTime(1));
    EXPECT_EQ(Count(), 60001u);
    EXPECT_EQ(Field(), 0u);
}

TEST_F(Interrupts, RateAndFieldStructureOfEachStandard) {
    struct Case {
        const char* what;
        uint32_t reg0;
        int64_t periodNum, periodDen;  // seconds between interrupts; 0: no interrupts
        bool interlaced;
    };
    const Case cases[] = {
        {"1080i29.97", Reg0(0, 0, 4), 1001, 60000, true},
        {"1080i25", Reg0(0, 0, 5), 1, 50, true},
        {"1080sf23.98", Reg0(0, 0, 7), 1001, 48000, true},
        {"1080sf24 at 2048", Reg0(0, 10, 6), 1, 48, true},
        {"1080p59.94 by bit 15", Reg0(0, 0, 4) | kBit15, 1001, 60000, false},
        {"1080p50 by bit 15", Reg0(0, 0, 5) | kBit15, 1, 50, false},
        {"720p59.94", Reg0(1, 1, 2), 1001, 60000, false},
        {"720p50", Reg0(1, 1, 8), 1, 50, false},
        {"720p60", Reg0(1, 1, 1), 1, 60, false},
        {"1080p23.98", Reg0(4, 0, 7), 1001, 24000, false},
        {"1080p30", Reg0(4, 0, 3), 1, 30, false},
        {"525i29.97", Reg0(2, 2, 4), 1001, 60000, true},
        {"525 23.98", Reg0(2, 2, 7), 1001, 48000, true},
        {"625i25", Reg0(3, 3, 5), 1, 50, true},
        {"625 whatever the rate code", Reg0(3, 3, 0), 1, 50, true},
        {"2K 14.98sf", Reg0(5, 11, 14), 1001, 30000, true},
        {"2K 15sf", Reg0(5, 11, 13), 1, 30, true},
        {"1080i without a rate", Reg0(0, 0, 0), 0, 1, false},
        {"1080i at 60", Reg0(0, 0, 1), 0, 1, false},
        {"1080i at 50", Reg0(0, 0, 8), 0, 1, false},
        {"720p at 30", Reg0(1, 1, 3), 0, 1, false},
        {"525 at 25", Reg0(2, 2, 5), 0, 1, false},
        {"2K at 29.97", Reg0(5, 11, 4), 0, 1, false},
        {"1080p rate 9", Reg0(4, 0, 9), 0, 1, false},
        {"standard 6", Reg0(6, 0, 4), 0, 1, false},
        {"standard 7", Reg0(7, 0, 4), 0, 1, false},
    };
    for (const Case& c : cases) {
        // From an invalid format, so the new one starts its own schedule.
        ASSERT_TRUE(raw.WriteReg(0, kInvalidFormat));
        ASSERT_TRUE(raw.WriteReg(0, c.reg0));
        const uint32_t before = Count();
        const int64_t t0 = sim().Now();
        if (c.periodNum == 0) {
            EXPECT_FALSE(sim().Advance(1)) << c.what;
            ASSERT_TRUE(sim().AdvanceTime(2000000000));
            EXPECT_EQ(Count(), before) << c.what;
            EXPECT_EQ(event.Wait(0), DriverWait::kTimeout) << c.what;
            continue;
        }
        ASSERT_TRUE(sim().Advance(1)) << c.what;
        EXPECT_EQ(Field(), 0u) << c.what;
        ASSERT_TRUE(sim().Advance(1)) << c.what;
        EXPECT_EQ(Field(), c.interlaced ? 1u : 0u) << c.what;
        ASSERT_TRUE(sim().Advance(1)) << c.what;
        EXPECT_EQ(Field(), 0u) << c.what;
        EXPECT_EQ(Count(), before + 3) << c.what;
        EXPECT_EQ(sim().Now() - t0, Span(3, c.periodNum, c.periodDen)) << c.what;
        EXPECT_EQ(event.Wait(0), DriverWait::kSignalled) << c.what;
    }
}

TEST_F(Interrupts, DisabledTypeZeroNeitherCountsNorSignals) {
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(raw.ConfigureInterrupt(false, 0));
    ASSERT_TRUE(sim().Advance(3));
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(event.Wait(0), DriverWait::kTimeout);
    // The card itself keeps running: the field still moves.
    EXPECT_EQ(Field(), 0u);
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(Field(), 1u);
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(event.Wait(0), DriverWait::kSignalled);
}

TEST_F(Interrupts, ChangeOfRateAppliesFromTheNextInterrupt) {
    InterruptRecorder rec;
    ASSERT_TRUE(sim().AttachClient(card, &rec));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    const int64_t t0 = sim().Now();
    ASSERT_TRUE(sim().Advance(3));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_720p50));
    ASSERT_TRUE(sim().Advance(3));
    const auto seen = rec.Seen();
    ASSERT_EQ(seen.size(), 6u);
    // The interrupt already due keeps its time; the new period follows.
    EXPECT_EQ(seen[3].time - t0, Span(4, 1001, 60000));
    EXPECT_EQ(seen[4].time - seen[3].time, 20000000);
    EXPECT_EQ(seen[5].time - seen[4].time, 20000000);
    const uint32_t fields[6] = {0, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].index, i);
        EXPECT_EQ(seen[i].field, fields[i]) << i;
        EXPECT_EQ(seen[i].frameBoundary, fields[i] == 0) << i;
    }
    // A change of raster only does not touch the schedule.
    ASSERT_TRUE(raw.WriteReg(0, Reg0(1, 9, 8)));  // 720p50 with VANC lines
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(rec.Seen().back().time - seen[5].time, 20000000);
    EXPECT_EQ(sim().Timing(card).vancLines, 20u);
    ASSERT_TRUE(sim().DetachClient(card, &rec));
}

TEST_F(Interrupts, TimingReadbackChangesOnlyAtAnInterrupt) {
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(raw.WriteReg(14, 0x09001100));
    EXPECT_EQ(raw.Reg(18), 0x08001000u);
    EXPECT_EQ(raw.Reg(18), 0x08001000u);
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(raw.Reg(18), 0x09001100u);
    EXPECT_EQ(raw.Reg(18), 0x09001100u);
}

TEST_F(Interrupts, DroppedInterrupts) {
    InterruptRecorder rec;
    ASSERT_TRUE(sim().AttachClient(card, &rec));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(sim().DropInterrupts(card, 2));
    ASSERT_TRUE(sim().Advance(2));
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(event.Wait(0), DriverWait::kTimeout);
    ASSERT_TRUE(sim().Advance(3));
    EXPECT_EQ(Count(), 3u);
    const auto seen = rec.Seen();
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].delivered, i >= 2) << i;
        EXPECT_EQ(seen[i].field, i % 2) << i;
    }
    ASSERT_TRUE(sim().DetachClient(card, &rec));
}

TEST_F(Interrupts, CardsStepInTimeOrder) {
    SimCardConfig second;
    const SimCardId other = sim().AddCard(second);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 1));
    ASSERT_TRUE(r.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(r.WriteReg(0, kReg0_720p50));
    InterruptRecorder a, b;
    ASSERT_TRUE(sim().AttachClient(card, &a));
    ASSERT_TRUE(sim().AttachClient(other, &b));
    ASSERT_TRUE(sim().AdvanceTime(1000000000));
    EXPECT_EQ(sim().InterruptCount(card, 0), 59u);  // the 60th is due at 1.001 s
    EXPECT_EQ(sim().InterruptCount(other, 0), 50u);  // the 50th is due at exactly 1 s
    // Advancing by one card's interrupts raises the other's due on the way.
    ASSERT_TRUE(sim().Advance(1, other));
    EXPECT_EQ(sim().InterruptCount(other, 0), 51u);
    EXPECT_EQ(sim().InterruptCount(card, 0), 61u);
    ASSERT_TRUE(sim().DetachClient(card, &a));
    ASSERT_TRUE(sim().DetachClient(other, &b));
    // The stepping order across cards follows the time each interrupt was due.
    auto sa = a.Seen();
    auto sb = b.Seen();
    for (size_t i = 1; i < sa.size(); ++i) EXPECT_LT(sa[i - 1].time, sa[i].time);
    for (size_t i = 1; i < sb.size(); ++i) EXPECT_LT(sb[i - 1].time, sb[i].time);
    EXPECT_FALSE(sim().Advance(1, 999));
}

TEST_F(Interrupts, ScaledClock) {
    InterruptRecorder rec;
    ASSERT_TRUE(sim().AttachClient(card, &rec));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kScaled, 20));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 100; }, 10000));
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kManual));  // stops the card's thread
    ASSERT_TRUE(sim().DetachClient(card, &rec));
    const uint32_t counted = Count();
    const auto seen = rec.Seen();
    ASSERT_GE(seen.size(), 100u);
    EXPECT_EQ(counted, seen.size());
    for (size_t i = 1; i < 100; ++i) {
        EXPECT_EQ(seen[i].index, seen[i - 1].index + 1);
        EXPECT_NE(seen[i].field, seen[i - 1].field);
    }
    // 1001/60000 s / 20 apart, without drift: 99 periods are 82582500 ns.
    const int64_t span = seen[99].time - seen[0].time;
    EXPECT_LE(std::llabs(span - 82582500), 1) << span;
    // And they took that long in real time: none came before it was due.
    for (const SimInterrupt& irq : seen) EXPECT_GE(irq.raisedAt, irq.time);
    EXPECT_FALSE(sim().SetClockMode(SimClockMode::kScaled, 0));
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kRealTime));
    EXPECT_FALSE(sim().Advance(1));  // stepping is for the manual clock
}

TEST_F(Interrupts, SwitchingClocksKeepsTheFieldSequence) {
    InterruptRecorder rec;
    ASSERT_TRUE(sim().AttachClient(card, &rec));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(sim().Advance(3));
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kScaled, 50));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= 10; }, 10000));
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kManual));
    const size_t before = rec.Count();
    const int64_t switched = sim().Now();
    ASSERT_TRUE(sim().Advance(2));
    // The next interrupt is one period after the switch.
    EXPECT_EQ(rec.Seen()[before].time - switched, Span(1, 1001, 60000));
    ASSERT_TRUE(sim().DetachClient(card, &rec));
    const auto seen = rec.Seen();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(Count(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].index, i);
        EXPECT_EQ(seen[i].field, i % 2) << i;
        // Stepped time may run ahead of CLOCK_MONOTONIC, so only the stamps
        // after the first switch need to rise.
        if (i > 3) {
            EXPECT_GT(seen[i].time, seen[i - 1].time) << i;
        }
    }
}

TEST_F(Interrupts, PacedClockWaitsForTheConsumer) {
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
    TestPacer pacer;
    ASSERT_TRUE(sim().AttachClient(card, &pacer));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    // Nothing released: the first frame does not begin. 100 ms would hold
    // six fields at 59.94 a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(), 0u);

    // Each frame released lets its two fields through, and no more.
    pacer.Release(3);
    ASSERT_TRUE(sim().PacingChanged(card));
    ASSERT_TRUE(WaitUntil([&] { return Count() >= 6; }, 5000));
    // And no more: 50 ms would hold three more fields.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(), 6u);
    EXPECT_EQ(Field(), 1u);

    // Far faster than real time: 300 frames are 10 s at 29.97.
    const auto start = std::chrono::steady_clock::now();
    pacer.Release(300);
    ASSERT_TRUE(sim().PacingChanged(card));
    ASSERT_TRUE(WaitUntil([&] { return Count() >= 606; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(), 606u);
    EXPECT_EQ(pacer.Boundaries(), 303u);

    // Without a pacing client the card runs at real time.
    ASSERT_TRUE(sim().DetachClient(card, &pacer));
    ASSERT_TRUE(WaitUntil([&] { return Count() >= 612; }, 2000));
}

}  // namespace
