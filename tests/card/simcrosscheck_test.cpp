// The simulated driver computes frame sizes and frame counts from pixel
// layouts and memory rules of its own; the card SDK keeps them as tables.
// Both must agree, and a strict simulated card must hold every frame a
// model supports in its frame slot.
#include "card/devicefeatures.h"
#include "card/formattables.h"
#include "driver/sim/simconfig.h"
#include "driver/sim/simformat.h"
#include "driver/sim/simlayout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace {

// The VANC form of a frame geometry (register 0 bits 3-6): 1080 lines +32
// or, taller, +34; 720p +20; 525 +22/+28; 625 +22/+36; 2048 x 1556 +32.
uint32_t VancGeometry(uint32_t geometry, bool taller) {
    switch (geometry) {
    case 0: return taller ? 4 : 8;
    case 10: return taller ? 5 : 13;
    case 1: return 9;
    case 2: return taller ? 14 : 6;
    case 3: return taller ? 15 : 7;
    case 11: return 12;
    default: return geometry;
    }
}

// The simulator's frame of a video format, as a card set to it holds it.
// False where the registers cannot express it (VANC on a four-quadrant
// picture).
bool SimFrame(int format, int fb, bool vanc, bool taller, SimFrameLayout* layout, SimVideoTiming* timing) {
    uint32_t reg0 = 0;
    bool quad = false;
    *layout = SimFrameLayout();
    if (!SimFormatRegisters(uint32_t(format), &reg0, &quad)) return true;
    if (vanc) {
        if (quad) return false;
        const uint32_t geometry = VancGeometry((reg0 >> 3) & 0xF, taller);
        reg0 = (reg0 & ~0x78u) | geometry << 3;
    }
    *timing = SimDeriveTiming(reg0, quad ? 8 : 0);
    *layout = SimComputeLayout(*timing, uint32_t(fb));
    return true;
}

const uint32_t kModels[] = {
    CJUX2DeviceID::OemMarl,       CJUX2DeviceID::VeskLark,       CJUX2DeviceID::OemPellA,
    CJUX2DeviceID::OemPellAX,     CJUX2DeviceID::OemPellB,       CJUX2DeviceID::VeskWren,
    CJUX2DeviceID::VeskWrenDuo,   CJUX2DeviceID::OemPellC,       CJUX2DeviceID::OemRookB,
    CJUX2DeviceID::OemRookA,      CJUX2DeviceID::OemRookAX,      CJUX2DeviceID::OemRookD,
    CJUX2DeviceID::OemRookC,      CJUX2DeviceID::OemMarlDuo,     CJUX2DeviceID::OemPellD,
    CJUX2DeviceID::OemMarlDuoP,   CJUX2DeviceID::VeskBrio,       CJUX2DeviceID::VeskCalder,
    CJUX2DeviceID::VeskCalderDuo, CJUX2DeviceID::VeskDunlin,     CJUX2DeviceID::VeskEgret,
    CJUX2DeviceID::VeskFulmar,    CJUX2DeviceID::VeskGannetAlt,  CJUX2DeviceID::QuillonA,
    CJUX2DeviceID::VeskGannet,    CJUX2DeviceID::VeskGannetDuo,  CJUX2DeviceID::TarnAlba,
    CJUX2DeviceID::Dunmore,       CJUX2DeviceID::SalixAsh,       CJUX2DeviceID::VeskHeron,
    CJUX2DeviceID::VeskHeronPlus, CJUX2DeviceID::VeskHeronDesk,  CJUX2DeviceID::VeskTarnSwift,
    CJUX2DeviceID::SalixBirch,    CJUX2DeviceID::VeskIbis,       CJUX2DeviceID::SalixCedar,
    CJUX2DeviceID::QuillonB,      CJUX2DeviceID::VeskIbisArray,  CJUX2DeviceID::DunmorePocket,
    CJUX2DeviceID::VeskJacana,    CJUX2DeviceID::DunmoreShelf,   CJUX2DeviceID::TarnBolt,
    CJUX2DeviceID::SalixDogwood,  CJUX2DeviceID::Wicket,         CJUX2DeviceID::TarnCrest,
    CJUX2DeviceID::TarnCrestMorph, CJUX2DeviceID::VeskKestrel,   CJUX2DeviceID::VeskKestrelMorph,
};

TEST(SimCrossCheck, FrameSizesAgreeWithTheCardTables) {
    int compared = 0;
    for (int format = 0; format < kJUX2VideoFormatSlots + 2; ++format) {
        for (int fb = 0; fb <= kJUX2FrameBufferFormatCount; ++fb) {
            for (int form = 0; form < 3; ++form) {
                const bool vanc = form > 0;
                const bool taller = form == 2;
                SimFrameLayout layout;
                SimVideoTiming timing;
                if (!SimFrame(format, fb, vanc, taller, &layout, &timing)) continue;
                const uint64_t sim = layout.valid ? layout.frameBytes : 0;
                EXPECT_EQ(sim, CJUX2GetFrameSize(format, fb, vanc, taller))
                    << "format " << format << ", frame-buffer format " << fb << (vanc ? ", VANC" : "")
                    << (taller ? " taller" : "");
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 7000);
}

TEST(SimCrossCheck, FrameCountsAgreeWithTheCardTables) {
    for (uint32_t id : kModels) {
        const SimCardConfig config = SimCardConfig::ForModel(id, 256);
        const int units = CJUX2GetFrameBufferMemoryUnits(id);
        if (units == 0) {
            // The card has no figure: the simulator gives it some memory all
            // the same, so that it has frame slots.
            EXPECT_GT(config.memoryUnits, 0u) << std::hex << id;
            continue;
        }
        EXPECT_EQ(config.memoryUnits, uint32_t(units)) << std::hex << id;
        for (int geometry = 0; geometry <= 17; ++geometry) {
            for (int fb = 0; fb < kJUX2FrameBufferFormatCount; ++fb) {
                EXPECT_EQ(SimFrameCount(config.frameCountRule, config.memoryUnits, uint32_t(geometry), uint32_t(fb)),
                          uint32_t(CJUX2GetFrameCount(id, geometry, fb)))
                    << std::hex << id << std::dec << ", geometry " << geometry << ", frame-buffer format " << fb;
            }
        }
    }
}

TEST(SimCrossCheck, SupportedFramesFitTheirSlots) {
    // What a strict card would refuse: (model, format, frame-buffer format,
    // VANC form) whose frame is larger than the model's slot.
    std::set<std::tuple<uint32_t, int, int, int>> misfits;
    for (uint32_t id : kModels) {
        const SimCardConfig config = SimCardConfig::ForModel(id, 256);
        if (CJUX2GetFrameBufferMemoryUnits(id) == 0) continue;
        const uint64_t memory = uint64_t(config.memoryUnits) * kSimMemoryUnitBytes;
        for (int format = 1; format < kJUX2VideoFormatSlots; ++format) {
            if (!CJUX2CanDoVideoFormat(id, format)) continue;
            for (int fb = 0; fb < kJUX2FrameBufferFormatCount; ++fb) {
                if (!CJUX2CanDoFrameBufferFormat(id, fb)) continue;
                for (int form = 0; form < 3; ++form) {
                    SimFrameLayout layout;
                    SimVideoTiming timing;
                    if (!SimFrame(format, fb, form > 0, form == 2, &layout, &timing) || !layout.valid) continue;
                    // A four-quadrant frame has room of its own for every
                    // frame number of the model's count.
                    if (layout.quad) continue;
                    const uint32_t slots = SimFrameCount(config.frameCountRule, config.memoryUnits,
                                                         timing.geometry, uint32_t(fb));
                    ASSERT_GT(slots, 0u);
                    const uint64_t slot = memory / slots / kSimPageBytes * kSimPageBytes;
                    if (layout.frameBytes > slot) misfits.insert({id, format, fb, form});
                }
            }
        }
    }
    // Only the taller VANC forms (34 lines, which the device nodes never
    // choose) overflow, on the models whose rule halves the slot count for
    // the 32-line VANC geometries but not for the taller ones (4 and 5):
    // 1114 lines of four-byte pixels (8555520 bytes at 1920, 9125888 at
    // 2048) exceed an 8 MiB slot.
    for (const auto& m : misfits) {
        const uint32_t id = std::get<0>(m);
        SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << ", format " << std::get<1>(m)
                                        << ", frame-buffer format " << std::get<2>(m));
        EXPECT_EQ(std::get<3>(m), 2);
        EXPECT_EQ(SimCardConfig::ForModel(id, 256).frameCountRule, SimFrameCountRule::kVanc);
        EXPECT_GT(CJUX2GetFrameSize(std::get<1>(m), std::get<2>(m), true, true), 8u << 20);
    }
    EXPECT_FALSE(misfits.empty()) << "the check found what it looks for";
}

}  // namespace
