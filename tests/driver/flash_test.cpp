// The bitfile header in the card's flash, read as the card SDK reads it.
#include "tests/driver/support/rawcard.h"

#include <chrono>
#include <cstring>

namespace {

// The card SDK's read: per word, address to 59, command 11 to 58, wait for
// bit 0x100 of 58 to clear, the word from 61. False when the busy bit does
// not clear within the time.
bool ReadFlash(const RawCard& r, std::vector<uint8_t>* bytes, std::chrono::milliseconds limit) {
    bytes->clear();
    const auto end = std::chrono::steady_clock::now() + limit;
    for (uint32_t i = 0; i < 64; ++i) {
        if (!r.WriteReg(59, 4 * i) || !r.WriteReg(58, 11)) return false;
        uint32_t status = 0;
        do {
            if (!r.ReadReg(58, &status)) return false;
            if (std::chrono::steady_clock::now() > end) return false;
        } while (status & 0x100);
        uint32_t word = 0;
        if (!r.ReadReg(61, &word)) return false;
        for (int b = 0; b < 4; ++b) bytes->push_back(uint8_t(word >> (8 * b)));
    }
    return true;
}

class Flash : public SimTest {};

TEST_F(Flash, HeaderAsConfigured) {
    SimCardConfig c;
    c.bitfile.designName = "d1";
    c.bitfile.partName = "7k1";
    c.bitfile.date = "2020/01/01";
    c.bitfile.time = "01:02:03";
    c.bitfile.dataLength = 0x01020304;
    ASSERT_NE(sim().AddCard(c), 0);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 0));

    // Written out by hand: preamble, 'a' to 'e' with big-endian lengths that
    // count the terminating NUL, FF filler, and the sync word 48 bytes after
    // the data length field of a "7k" part.
    std::vector<uint8_t> want = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01,
                                 'a', 0x00, 0x03, 'd', '1', 0,
                                 'b', 0x00, 0x04, '7', 'k', '1', 0,
                                 'c', 0x00, 0x0B, '2', '0', '2', '0', '/', '0', '1', '/', '0', '1', 0,
                                 'd', 0x00, 0x09, '0', '1', ':', '0', '2', ':', '0', '3', 0,
                                 'e', 0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(want.size(), 57u);
    want.resize(57 + 48, 0xFF);
    for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66}) want.push_back(b);
    want.resize(256, 0xFF);

    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadFlash(r, &got, std::chrono::seconds(5)));
    EXPECT_EQ(got, want);

    // The same on a running clock, where the busy bit takes its time.
    sim().SetClockMode(SimClockMode::kRealTime);
    ASSERT_TRUE(ReadFlash(r, &got, std::chrono::seconds(5)));
    EXPECT_EQ(got, want);
    // Bytes beyond the image read as erased flash.
    ASSERT_TRUE(r.WriteReg(59, 254));
    ASSERT_TRUE(r.WriteReg(58, 11));
    uint32_t status = 0x100;
    while (status & 0x100) ASSERT_TRUE(r.ReadReg(58, &status));
    EXPECT_EQ(r.Reg(61), 0xFFFFFFFFu);
}

TEST_F(Flash, DataWordIsStaleWhileBusy) {
    ASSERT_NE(sim().AddCard(SimCardConfig()), 0);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 0));
    ASSERT_TRUE(r.WriteReg(59, 0));
    ASSERT_TRUE(r.WriteReg(58, 11));
    EXPECT_EQ(r.Reg(61), 0xF00F0900u);  // manual clock: at once
    ASSERT_TRUE(sim().StallFlash(1, 1000000));  // 1 ms of stepped time
    ASSERT_TRUE(r.WriteReg(59, 4));
    ASSERT_TRUE(r.WriteReg(58, 11));
    EXPECT_EQ(r.Reg(58) & 0x100, 0x100u);
    EXPECT_EQ(r.Reg(61), 0xF00F0900u);  // still the previous word
    ASSERT_TRUE(sim().AdvanceTime(1000000));
    EXPECT_EQ(r.Reg(58) & 0x100, 0u);
    EXPECT_EQ(r.Reg(61), 0xF00FF00Fu);
}

TEST_F(Flash, SyncWordDistanceByPartFamily) {
    struct Case {
        const char* part;
        size_t gap;
    };
    const Case cases[] = {{"5vlx50t", 48}, {"6vlx240t", 48}, {"7k325t", 48}, {"6slx45", 16},
                          {"7a100t", 16},  {"xc3s500", 4},   {"", 4}};
    for (const Case& c : cases) {
        SimBitfileInfo info;
        info.designName = "x";
        info.partName = c.part;
        info.date = "d";
        info.time = "t";
        std::vector<uint8_t> image;
        ASSERT_TRUE(SimMakeFlashImage(info, &image)) << c.part;
        ASSERT_EQ(image.size(), 256u);
        // preamble 13, 'a' 5, 'b' 4 + part, 'c' 5, 'd' 5, 'e' 5
        const size_t end = 13 + 5 + 4 + std::strlen(c.part) + 5 + 5 + 5;
        const uint8_t sync[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
        EXPECT_EQ(std::memcmp(image.data() + end + c.gap, sync, 8), 0) << c.part;
        for (size_t i = end; i < end + c.gap; ++i) EXPECT_EQ(image[i], 0xFF) << c.part << " " << i;
    }
}

TEST_F(Flash, CorruptLengthVariant) {
    SimCardConfig c;
    ASSERT_TRUE(SimMakeCorruptFlashImage(c.bitfile, &c.flashImage));
    ASSERT_NE(sim().AddCard(c), 0);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 0));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadFlash(r, &got, std::chrono::seconds(5)));
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[13], 'a');
    const uint32_t length = uint32_t(got[14]) << 8 | got[15];
    EXPECT_GT(13 + 3 + length, 256u);  // a parser that trusts it runs off the flash
}

TEST_F(Flash, StalledBusyBit) {
    const SimCardId card = sim().AddCard(SimCardConfig());
    RawCard r;
    ASSERT_TRUE(r.Open(256, 0));
    ASSERT_TRUE(sim().StallFlash(card, -1));
    std::vector<uint8_t> got;
    EXPECT_FALSE(ReadFlash(r, &got, std::chrono::milliseconds(50)));
    ASSERT_TRUE(sim().AdvanceTime(10000000000));
    EXPECT_EQ(r.Reg(58) & 0x100, 0x100u);
    ASSERT_TRUE(sim().StallFlash(card, 0));
    EXPECT_TRUE(ReadFlash(r, &got, std::chrono::seconds(5)));
}

TEST_F(Flash, CardsWithoutFlashBitfileReadErased) {
    ASSERT_NE(sim().AddCard("brio"), 0);
    RawCard r;
    ASSERT_TRUE(r.Open(256, 0));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadFlash(r, &got, std::chrono::seconds(5)));
    EXPECT_EQ(got, std::vector<uint8_t>(256, 0xFF));
}

}  // namespace
