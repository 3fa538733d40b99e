// The card's registers and the driver's own, through raw register requests.
#include "tests/driver/support/rawcard.h"

namespace {

class Registers : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
    }
    SimCardId card = 0;
    RawCard raw;
};

TEST_F(Registers, MaskAndShift) {
    // Each row starts from register 300 = 0x12345678.
    struct Case {
        bool write;
        uint32_t value, mask, shift;
        uint32_t readBack;  // the value the request answers (reads) or the register after (writes)
    };
    const Case cases[] = {
        {false, 0, 0xFFFFFFFF, 0, 0x12345678},
        {false, 0, 0x0000FF00, 8, 0x56},
        {false, 0, 0xF0000000, 28, 0x1},
        {false, 0, 0x00000078, 3, 0xF},
        {false, 0, 0, 0, 0},
        {true, 0xAB, 0x0000FF00, 8, 0x1234AB78},
        {true, 0x1, 0x80000000, 31, 0x92345678},
        {true, 0x0, 0x00000078, 3, 0x12345600},
        {true, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        // Bits beyond the mask are cut off, the rest of the register stays.
        {true, 0x1FF, 0x0000FF00, 8, 0x1234FF78},
        {true, 0x5, 0x00000007, 0, 0x1234567D},
        {true, 0xDEAD, 0, 0, 0x12345678},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(raw.WriteReg(300, 0x12345678));
        if (c.write) {
            EXPECT_TRUE(raw.WriteReg(300, c.value, c.mask, c.shift));
            EXPECT_EQ(raw.Reg(300), c.readBack) << std::hex << c.value << " " << c.mask << " " << c.shift;
        } else {
            uint32_t v = 0;
            EXPECT_TRUE(raw.ReadReg(300, &v, c.mask, c.shift));
            EXPECT_EQ(v, c.readBack) << std::hex << c.mask << " " << c.shift;
        }
    }
    // The driver's registers follow the same rule.
    ASSERT_TRUE(raw.WriteReg(10270, 0x00F0, 0xFFFF, 0));
    ASSERT_TRUE(raw.WriteReg(10270, 0x3, 0x0F00, 8));
    EXPECT_EQ(raw.Reg(10270), 0x03F0u);
}

TEST_F(Registers, ReadOnlyRegistersAndBits) {
    struct Case {
        uint32_t reg;
        uint32_t writable;  // bits a write may change
    };
    const Case cases[] = {
        {50, 0},          {54, 0},           {55, 0},          {18, 0},
        {21, 0},          {22, 0},           {232, 0},         {61, 0},
        {71, 0},          {24, ~(1u << 21)}, {240, ~(1u << 21)}, {278, ~(1u << 21)},
        {279, ~(1u << 21)}, {29, ~(1u << 17)}, {72, ~0x130u},
    };
    for (const Case& c : cases) {
        const uint32_t before = raw.Reg(c.reg);
        // Ignored and answered as success, as hardware does.
        EXPECT_TRUE(raw.WriteReg(c.reg, ~before)) << c.reg;
        EXPECT_EQ(raw.Reg(c.reg), (before & ~c.writable) | (~before & c.writable)) << c.reg;
    }
    EXPECT_FALSE(sim().StrictNotes(card).empty());
    // Register 70 takes bytes but reads nothing back.
    EXPECT_TRUE(raw.WriteReg(70, 0x55));
    EXPECT_EQ(raw.Reg(70), 0u);
}

TEST_F(Registers, UnknownRegistersAreRefused) {
    uint32_t v = 0;
    for (uint32_t reg : {4096u, 5000u, 9999u, 10000u, 10001u, 10003u, 10186u + 1, 10375u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(raw.ReadReg(reg, &v)) << reg;
        EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter) << reg;
        EXPECT_FALSE(raw.WriteReg(reg, 1)) << reg;
        EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter) << reg;
    }
    // Every physical register up to the largest preserved set reads.
    for (uint32_t reg = 0; reg < 4096; ++reg) {
        ASSERT_TRUE(raw.ReadReg(reg, &v)) << reg;
    }
    for (uint32_t reg : {10002u, 10010u, 10020u, 10021u, 10050u, 10054u, 10055u, 10056u, 10100u, 10121u,
                         10169u, 10184u, 10185u, 10186u, 10260u, 10269u, 10270u, 10272u, 10273u, 10367u,
                         10371u, 10374u}) {
        EXPECT_TRUE(raw.ReadReg(reg, &v)) << reg;
    }
}

TEST_F(Registers, PowerOnValuesOfThePresets) {
    struct Case {
        const char* preset;
        uint32_t boardType;
        uint32_t deviceId;
        uint32_t audio;         // register 24 bits 16, 20 and 21
        uint32_t channelReg1;   // bit 29: variable frame size
    };
    const Case cases[] = {
        {"heron", 256, 0x10266400, 1u << 16 | 1u << 21, 0},
        {"crest", 256, 0x10478300, 1u << 20 | 1u << 21, 1u << 29},
        {"oem", 8, 0x10133900, 1u << 21, 0},
        {"brio", 256, 0x10174700, 1u << 21, 0},
    };
    for (const Case& c : cases) {
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        ASSERT_NE(sim().AddCard(c.preset), 0) << c.preset;
        RawCard r;
        ASSERT_TRUE(r.Open(c.boardType, 0)) << c.preset;
        EXPECT_EQ(r.Reg(50), c.deviceId) << c.preset;
        EXPECT_EQ(r.Reg(54), 1u) << c.preset;  // 0x0000000100000001 for the first card
        EXPECT_EQ(r.Reg(55), 1u) << c.preset;
        EXPECT_EQ(r.Reg(24) & (1u << 16 | 1u << 20 | 1u << 21), c.audio) << c.preset;
        EXPECT_EQ(r.Reg(240), r.Reg(24)) << c.preset;
        EXPECT_EQ(r.Reg(1), c.channelReg1) << c.preset;
        EXPECT_EQ(r.Reg(5), c.channelReg1) << c.preset;
        EXPECT_EQ(r.Reg(14), 0x08001000u) << c.preset;
        EXPECT_EQ(r.Reg(18), 0x08001000u) << c.preset;
        EXPECT_EQ(r.Reg(72), 0x100u) << c.preset;
        EXPECT_EQ(r.Reg(0), 0u) << c.preset;
        EXPECT_EQ(r.Reg(10002), 0x2000u) << c.preset;
        EXPECT_EQ(r.Reg(10121), 1u) << c.preset;
        EXPECT_EQ(r.Reg(10169), 1u) << c.preset;
        EXPECT_EQ(r.Reg(10269), 1u) << c.preset;
        EXPECT_EQ(r.Reg(10273), 2u) << c.preset;  // input 1 carries 1080i29.97
    }
    // The serial number follows the card's place in the machine.
    ASSERT_NE(sim().AddCard("brio"), 0);
    RawCard second;
    ASSERT_TRUE(second.Open(256, 1));
    EXPECT_EQ(second.Reg(54), 2u);
    EXPECT_EQ(second.Reg(55), 1u);
}

TEST_F(Registers, InputStatusFollowsTheInputs) {
    // Register 22 as the card SDK decodes it: input 1 rate in bits 0-2 and
    // 28, standard code in bits 4-6 and 30, progressive bit 7; input 2 the
    // same at 8-10/29, 12-14/31 and 15.
    struct Case {
        uint32_t format;
        uint32_t rate, code;
        bool progressive;
    };
    const Case cases[] = {
        {2, 4, 4, false},   // 1080i29.97
        {1, 5, 4, false},   // 1080i25
        {27, 5, 8, false},  // 2048-wide 1080sf25
        {4, 2, 3, true},    // 720p59.94
        {17, 8, 3, true},   // 720p50: rate code 8 needs the fourth bit
        {19, 2, 4, true},   // 1080p59.94 on the interlaced standard: seen as 1080p at 59.94
        {13, 7, 8, true},   // 2048-wide 1080p23.98
        {32, 4, 1, false},  // 525
        {33, 5, 2, false},  // 625
        {64, 14, 9, false}, // 2K 14.98sf: rate and code need their fourth bits
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sim().SetInput(card, 1, Input(c.format, false)));
        ASSERT_TRUE(sim().SetInput(card, 2, Input(c.format, false)));
        const uint32_t v = raw.Reg(22);
        const uint32_t rate1 = (v & 7) | ((v >> 28) & 1) << 3;
        const uint32_t code1 = ((v >> 4) & 7) | ((v >> 30) & 1) << 3;
        const uint32_t rate2 = ((v >> 8) & 7) | ((v >> 29) & 1) << 3;
        const uint32_t code2 = ((v >> 12) & 7) | ((v >> 31) & 1) << 3;
        EXPECT_EQ(rate1, c.rate) << c.format;
        EXPECT_EQ(code1, c.code) << c.format;
        EXPECT_EQ(((v >> 7) & 1) != 0, c.progressive) << c.format;
        EXPECT_EQ(rate2, c.rate) << c.format;
        EXPECT_EQ(code2, c.code) << c.format;
        EXPECT_EQ(((v >> 15) & 1) != 0, c.progressive) << c.format;
        EXPECT_EQ(raw.Reg(10273), c.format);
        EXPECT_EQ(raw.Reg(10272), c.format);
    }
    // Input 2 shows in register 232 with bits 1 and 0 on this model.
    EXPECT_EQ(raw.Reg(232), 0x3u);
    ASSERT_TRUE(sim().SetInput(card, 2, Input(2, true)));
    EXPECT_EQ(raw.Reg(232), 0x103u);
    ASSERT_TRUE(sim().SetNoSignal(card, 1));
    ASSERT_TRUE(sim().SetNoSignal(card, 2));
    EXPECT_EQ(raw.Reg(22), 0u);
    EXPECT_EQ(raw.Reg(232), 0u);
    EXPECT_EQ(raw.Reg(10273), 0u);
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2, true)));
    EXPECT_EQ(raw.Reg(232), 0x1u);
    EXPECT_FALSE(sim().SetInput(card, 3, Input(2, false)));
    EXPECT_FALSE(sim().SetInput(card, 1, Input(31, false)));
}

TEST_F(Registers, ConfiguredDriverRegistersIgnoreWrites) {
    for (uint32_t reg : {10002u, 10100u, 10121u, 10169u, 10269u, 10272u, 10273u, 10367u}) {
        const uint32_t before = raw.Reg(reg);
        EXPECT_TRUE(raw.WriteReg(reg, before + 1)) << reg;
        EXPECT_EQ(raw.Reg(reg), before) << reg;
        ASSERT_TRUE(sim().SetVReg(card, reg, 0x77));
        EXPECT_EQ(raw.Reg(reg), 0x77u) << reg;
    }
    EXPECT_FALSE(sim().SetVReg(card, 10001, 1));
    // Storage the card SDK reads back.
    for (uint32_t reg : {10020u, 10021u, 10054u, 10260u, 10270u, 10371u, 10374u}) {
        EXPECT_TRUE(raw.WriteReg(reg, 0xDB07)) << reg;
        EXPECT_EQ(raw.Reg(reg), 0xDB07u) << reg;
        EXPECT_EQ(sim().Reg(card, reg), 0xDB07u) << reg;
    }
}

// The card SDK reads which interrupt types are on before a bitfile switch
// turns them all off, to turn them on again afterwards.
TEST_F(Registers, EnabledInterruptTypesReadBack) {
    RawCard other;
    ASSERT_TRUE(other.Open(256, 0));
    EXPECT_EQ(raw.Reg(10010), 0u);
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(other.ConfigureInterrupt(true, 15));
    ASSERT_TRUE(other.ConfigureInterrupt(true, 31));
    // Enabling is the card's, whichever handle did it.
    EXPECT_EQ(raw.Reg(10010), 1u << 0 | 1u << 15 | 1u << 31);
    EXPECT_EQ(other.Reg(10010), raw.Reg(10010));
    ASSERT_TRUE(raw.ConfigureInterrupt(false, 15));
    EXPECT_EQ(raw.Reg(10010), 1u << 0 | 1u << 31);
    EXPECT_EQ(sim().Reg(card, 10010), 1u << 0 | 1u << 31);

    // It reports; it cannot be set.
    EXPECT_TRUE(sim().StrictNotes(card).empty());
    EXPECT_TRUE(raw.WriteReg(10010, 0));
    EXPECT_EQ(raw.Reg(10010), 1u << 0 | 1u << 31);
    EXPECT_FALSE(sim().StrictNotes(card).empty());
    EXPECT_FALSE(sim().SetVReg(card, 10010, 0));
    SimCardConfig config;
    config.virtualRegisters[10010] = 1;
    EXPECT_EQ(sim().AddCard(config), 0);

    ASSERT_TRUE(raw.WriteReg(10050, 3));
    EXPECT_EQ(raw.Reg(10010), 0u);
}

TEST_F(Registers, BitfileSwitch) {
    // A restore that misses a register is caught: the new design comes up
    // from reset values. Interrupts are off; the driver's registers stay.
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(raw.WriteReg(1, 0x13));
    ASSERT_TRUE(raw.WriteReg(14, 0x09001100));
    ASSERT_TRUE(raw.WriteReg(10270, 1));
    ASSERT_TRUE(raw.WriteReg(24, 1u << 20, 1u << 20, 0));
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 15));
    ASSERT_TRUE(raw.WriteReg(10050, 3));
    EXPECT_EQ(sim().DesignNumber(card), 3u);
    EXPECT_EQ(raw.Reg(10050), 3u);
    EXPECT_EQ(raw.Reg(0), 0u);
    EXPECT_EQ(raw.Reg(1), 0u);
    EXPECT_EQ(raw.Reg(14), 0x08001000u);
    EXPECT_EQ(raw.Reg(24) & (1u << 16 | 1u << 20), 1u << 16);
    EXPECT_EQ(raw.Reg(50), 0x10266400u);
    EXPECT_EQ(raw.Reg(10270), 1u);
    EXPECT_FALSE(sim().InterruptEnabled(card, 0));
    EXPECT_FALSE(sim().InterruptEnabled(card, 15));
    // With register 0 at reset no interrupts come until it is restored.
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    EXPECT_FALSE(sim().Advance(1, card));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    EXPECT_TRUE(sim().Advance(1, card));
    EXPECT_EQ(sim().InterruptCount(card, 0), 1u);

    // Forbidden by register 10100: refused, nothing changes.
    ASSERT_TRUE(sim().SetVReg(card, 10100, 0x40000000));
    EXPECT_FALSE(raw.WriteReg(10050, 4));
    EXPECT_EQ(DriverPort::LastError(), kDriverNotSupported);
    EXPECT_EQ(sim().DesignNumber(card), 3u);
    EXPECT_EQ(raw.Reg(0), kReg0_1080i2997);
    EXPECT_TRUE(sim().InterruptEnabled(card, 0));
}

TEST_F(Registers, BitfileInformationRecord) {
    SimCardConfig brio;
    ASSERT_TRUE(SimCardConfig::Preset("brio", &brio));
    brio.bitfile.designName = "brio_design_name_longer_than_twenty";
    brio.bitfile.partName = "xc5vlx50t";
    brio.bitfile.date = "2011/09/08";
    brio.bitfile.time = "07:06:05";
    brio.bitfile.dataLength = 0x00123456;
    brio.bitfile.designNumber = 4;
    const SimCardId b = sim().AddCard(brio);
    ASSERT_NE(b, 0);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 1));

    auto fetch = [&](std::vector<uint8_t>* record) {
        std::vector<uint8_t> block = r.Block(17, 1, 1056);
        if (!r.Send(&block)) return false;
        record->assign(block.begin() + 24, block.begin() + 24 + 1028);
        return true;
    };
    std::vector<uint8_t> rec;
    ASSERT_TRUE(fetch(&rec));
    auto text = [&](size_t offset, size_t width) {
        return std::string(reinterpret_cast<const char*>(rec.data() + offset), width);
    };
    EXPECT_EQ(Get32(rec, 0), 0u);
    EXPECT_EQ(Get32(rec, 4), 0u);
    EXPECT_EQ(Get32(rec, 8), 1028u);
    EXPECT_EQ(Get32(rec, 12), 0x00123456u);
    EXPECT_EQ(text(16, 16), std::string("2011/09/08") + std::string(6, '\0'));
    EXPECT_EQ(text(32, 16), std::string("07:06:05") + std::string(8, '\0'));
    EXPECT_EQ(text(48, 20), "brio_design_name_lon");  // cut to its field, unterminated
    EXPECT_EQ(Get32(rec, 68), 4u);
    EXPECT_EQ(text(72, 16), std::string("xc5vlx50t") + std::string(7, '\0'));
    EXPECT_EQ(Get32(rec, 88), 0u);

    // The design number is the one switched to last.
    ASSERT_TRUE(r.WriteReg(10050, 12));
    ASSERT_TRUE(fetch(&rec));
    EXPECT_EQ(Get32(rec, 68), 12u);

    std::vector<uint8_t> set = r.Block(17, 2, 1056);
    EXPECT_FALSE(r.Send(&set));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);
}

}  // namespace
