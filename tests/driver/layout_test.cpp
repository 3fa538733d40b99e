// The simulator's frame sizes and frame counts against the rules the card
// SDK documents (the whole tables are compared with the SDK's own in the
// card tests).
#include "tests/driver/support/signal.h"

#include "driver/sim/simlayout.h"

namespace {

// Checks three things the simulator derives for a card: the bytes a frame takes, the number of
// frames its memory units yield, and the counting rule and units that come with a device ID. For
// the sizes, a test format is packed into a register 0 value, turned into a timing and then, with
// the frame-buffer format, into a layout; an invalid layout is reported as 0 bytes. A VANC
// geometry other than 0xFF replaces the format's own. The tests share no state and add no card, so
// each table row stands alone.
uint64_t FrameBytes(uint32_t format, uint32_t fb, uint32_t vancGeometry = 0xFF) {
    const TestFormat f = TestFormatOf(format);
    const uint32_t geometry = vancGeometry != 0xFF ? vancGeometry : f.geometry;
    // The rate is split: its low three bits go to bits 0-2 and its fourth to bit 22, so rate code
    // 8 leaves bits 0-2 at zero and sets bit 22. Geometry starts at bit 3 and the standard at bit
    // 7, so a geometry above 15 would spill into the standard.
    const uint32_t reg0 = f.standard << 7 | geometry << 3 | (f.rate & 7) | ((f.rate >> 3) & 1) << 22 |
                          uint32_t(f.bit15) << 15;
    const SimFrameLayout layout = SimComputeLayout(SimDeriveTiming(reg0, f.quad ? 8 : 0), fb);
    return layout.valid ? layout.frameBytes : 0;
}

TEST(FrameLayout, FrameSizeRule) {
    struct Case {
        const char* what;
        uint32_t format, fb, vancGeometry;
        uint64_t bytes;
    };
    // Sizes are lines times 32-bit words per line times 4, rounded up to whole 4096-byte pages.
    // 1080 x 960 x 4 is 4147200 bytes or 1012.5 pages, hence 1013, while 1080 x 1280 x 4 is
    // exactly 1350 pages.
    const Case cases[] = {
        {"1080i 2vuy: 1080 x 960 words, rounded up", 1, 1, 0xFF, 1013 * 4096},
        {"1080i v210: exactly 1080 x 1280 words", 1, 0, 0xFF, 1080 * 1280 * 4},
        {"4096 quad 2vuy", 86, 1, 0xFF, 1080ull * 1024 * 4 * 4},
        {"frame-buffer format 17 has no frame", 1, 17, 0xFF, 0},
        {"frame-buffer format 17, 720p", 4, 17, 0xFF, 0},
        {"frame-buffer format 23 is none", 1, 23, 0xFF, 0},
        {"1080 VANC: 1112 lines", 1, 0, 8, 1112 * 1280 * 4},
        {"1080 taller VANC: 1114 lines", 1, 1, 4, (1114ull * 960 * 4 + 4095) / 4096 * 4096},
        {"720p VANC: 740 lines", 4, 0, 9, (740ull * 864 * 4 + 4095) / 4096 * 4096},
        {"525 taller VANC: 514 lines", 32, 1, 14, (514ull * 360 * 4 + 4095) / 4096 * 4096},
        {"625 VANC: 598 lines", 33, 2, 7, (598ull * 720 * 4 + 4095) / 4096 * 4096},
        {"2K 1556 v210", 64, 0, 0xFF, (1556ull * 1376 * 4 + 4095) / 4096 * 4096},
        {"2K 1080 48-bit RGB", 13, 16, 0xFF, 1080 * 3072 * 4},
        {"squeezed 1280 of 1080i", 1, 9, 0xFF, (1080ull * 640 * 4 + 4095) / 4096 * 4096},
        {"squeezed 960 of 720p", 4, 11, 0xFF, (720ull * 480 * 4 + 4095) / 4096 * 4096},
        {"no squeeze for 525", 32, 9, 0xFF, 0},
        {"no squeeze for 2K", 13, 11, 0xFF, 0},
        {"half size 960 x 540", 1, 10, 0xFF, (540ull * 480 * 4 + 4095) / 4096 * 4096},
        {"format 8 has no 2K 1080 line", 13, 8, 0xFF, 0},
        {"format 8 on 2048 x 1556", 64, 8, 0xFF, (1556ull * 2048 * 4 + 4095) / 4096 * 4096},
        {"format 21 at 1280", 4, 21, 0xFF, (720ull * 1706 * 4 + 4095) / 4096 * 4096},
        {"3840 quad v210", 82, 0, 0xFF, 1080ull * 1280 * 4 * 4},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameBytes(c.format, c.fb, c.vancGeometry), c.bytes) << c.what;
}

TEST(FrameLayout, FrameCountRule) {
    struct Case {
        const char* what;
        SimFrameCountRule rule;
        uint32_t units, geometry, fb, frames;
    };
    using R = SimFrameCountRule;
    // Halvings add up and round down: 111 units give 55 frames for 2K and 27 once a 48-bit format
    // halves them again. Geometry 4 tells two rules apart: 32 units stay 32 under kVanc, but 64
    // become 32 under kLarge.
    const Case cases[] = {
        {"plain", R::kPlain, 16, 0, 1, 16},
        {"plain, 48-bit", R::kPlain, 16, 11, 16, 8},
        {"plain ignores the geometry", R::kPlain, 16, 11, 1, 16},
        {"VANC rule, 1080", R::kVanc, 32, 0, 0, 32},
        {"VANC rule, 1080 VANC", R::kVanc, 32, 8, 0, 16},
        {"VANC rule, 2K", R::kVanc, 32, 10, 1, 16},
        {"VANC rule, 2K 48-bit", R::kVanc, 32, 10, 16, 8},
        {"VANC rule, 720p 48-bit", R::kVanc, 32, 1, 16, 16},
        {"VANC rule, taller 1080 VANC", R::kVanc, 32, 4, 0, 32},
        {"large, 1080", R::kLarge, 111, 0, 0, 111},
        {"large, 1080 48-bit (final)", R::kLarge, 111, 0, 16, 55},
        {"large, 1080 format 22 (final)", R::kLarge, 111, 0, 22, 55},
        {"large, 2K", R::kLarge, 111, 10, 0, 55},
        {"large, 2K format 22 (final)", R::kLarge, 111, 10, 22, 27},
        {"large, 2K 48-bit", R::kLarge, 111, 10, 16, 27},
        {"large, taller 1080 VANC", R::kLarge, 64, 4, 1, 32},
        {"large, 720p", R::kLarge, 56, 1, 0, 56},
        {"large, 720p 48-bit", R::kLarge, 56, 1, 16, 28},
    };
    for (const Case& c : cases) EXPECT_EQ(SimFrameCount(c.rule, c.units, c.geometry, c.fb), c.frames) << c.what;
}

TEST(FrameLayout, ModelsCarryTheirRule) {
    struct Case {
        uint32_t deviceId;
        SimFrameCountRule rule;
        uint32_t units;
    };
    const Case cases[] = {
        {0x10266400, SimFrameCountRule::kVanc, 32},    // Heron
        {0x10196500, SimFrameCountRule::kVanc, 32},    // Fulmar
        {0x10378800, SimFrameCountRule::kVanc, 24},    // Tarn Bolt
        {0x10294700, SimFrameCountRule::kLarge, 56},   // Ibis
        {0x10478300, SimFrameCountRule::kLarge, 111},  // Crest
        {0x10133900, SimFrameCountRule::kPlain, 16},   // a model without memory figure
    };
    for (const Case& c : cases) {
        // A frame count needs both rule and units, so a model has to bring the matching pair: 111
        // units under kLarge are 111 frames in 1080 but 55 in 2K.
        const SimCardConfig config = SimCardConfig::ForModel(c.deviceId, 256);
        EXPECT_EQ(config.frameCountRule, c.rule) << std::hex << c.deviceId;
        EXPECT_EQ(config.memoryUnits, c.units) << std::hex << c.deviceId;
    }
}

}  // namespace
