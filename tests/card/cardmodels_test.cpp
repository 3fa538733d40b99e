// The card SDK's model tables beside the simulator's own model values, which
// were written independently, and each simulator preset as the card object
// sees it.
#include "card/devicefeatures.h"
#include "tests/card/support/cardsim.h"

namespace {

using namespace CJUX2DeviceID;

const uint32_t kAllModels[] = {
    OemMarl,     VeskLark,      OemPellA,      OemPellAX,    OemPellB,      VeskWren,       VeskWrenDuo,
    OemPellC,    OemRookB,      OemRookA,      OemRookAX,    OemRookD,      OemRookC,       OemMarlDuo,
    OemPellD,    OemMarlDuoP,   VeskBrio,      VeskCalder,   VeskCalderDuo, VeskDunlin,     VeskEgret,
    VeskFulmar,  VeskGannetAlt, QuillonA,      VeskGannet,   VeskGannetDuo, TarnAlba,       Dunmore,
    SalixAsh,    VeskHeron,     VeskHeronPlus, VeskHeronDesk, VeskTarnSwift, SalixBirch,    VeskIbis,
    SalixCedar,  QuillonB,      VeskIbisArray, DunmorePocket, VeskJacana,   DunmoreShelf,   TarnBolt,
    SalixDogwood, Wicket,       TarnCrest,     TarnCrestMorph, VeskKestrel,  VeskKestrelMorph,
};

TEST(CardModels, SimulatorModelValuesAgreeWithTheTables) {
    for (uint32_t id : kAllModels) {
        SCOPED_TRACE(CJUX2GetModelName(id));
        const SimCardConfig sim = SimCardConfig::ForModel(id, 256);
        EXPECT_EQ(sim.flashBitfile, CJUX2IsModelInGroup(id, kJUX2GroupFlashBitfile));
        EXPECT_EQ(sim.variableFrameSize, CJUX2IsModelInGroup(id, kJUX2GroupVariableFrameSize));
        EXPECT_EQ(sim.quad, CJUX2IsModelInGroup(id, kJUX2GroupQuad));
        // The simulator gives models without a figure of their own 6
        // channels and 16 units of memory.
        const int channels = CJUX2GetDefaultAudioChannels(id);
        EXPECT_EQ(int(sim.defaultAudioChannels), channels ? channels : 6);
        const int units = CJUX2GetFrameBufferMemoryUnits(id);
        EXPECT_EQ(int(sim.memoryUnits), units ? units : 16);
        // Second inputs counted only with both level bits: the Heron family.
        EXPECT_EQ(sim.input2SetsBit0, id == VeskHeron || id == VeskHeronPlus || id == VeskHeronDesk);
    }
}

class CardPresets : public CardSimTest {};

TEST_F(CardPresets, EachPresetAsTheCardObjectSeesIt) {
    struct Want {
        const char* preset;
        uint32_t boardType;
        uint32_t id;
        int channels;
        bool variableFrameSize;
        uint32_t design;  // flash models: by model; the others: the driver's
    };
    const Want wants[] = {
        {"heron", 256, VeskHeron, 8, false, 27},
        {"crest", 256, TarnCrest, 16, true, 37},
        {"oem", 8, OemRookA, 6, false, 1},
        {"brio", 256, VeskBrio, 6, false, 1},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.preset);
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        const SimCardId card = AddPreset(w.preset);
        CJUX2Card object(0, false, 0x108, nullptr);
        ASSERT_TRUE(object.IsOpen());
        EXPECT_EQ(object.GetBoardType(), w.boardType);
        EXPECT_EQ(object.GetDeviceID(), w.id);
        std::string name;
        object.GetModelName(&name);
        EXPECT_EQ(name, CJUX2GetModelName(w.id));
        int channels = 0;
        EXPECT_TRUE(object.GetAudioChannels(1, &channels));
        EXPECT_EQ(channels, w.channels);
        EXPECT_EQ(object.HasVariableFrameSize(), w.variableFrameSize);
        JUX2BitFileInformation info{};
        ASSERT_TRUE(object.DriverGetBitFileInformation(&info, 0));
        EXPECT_EQ(info.designNumber, w.design);
        // What the model supports, the card takes.
        for (int format = 1; format < 116; ++format) {
            if (!CJUX2CanDoVideoFormat(w.id, format)) continue;
            EXPECT_TRUE(object.SetVideoFormat(format)) << format;
            EXPECT_TRUE(sim().Timing(card).valid) << format;
        }
        // The variable-frame-size bit survives the open.
        if (w.variableFrameSize) {
            EXPECT_NE(sim().Reg(card, 1) & (1u << 29), 0u);
        }
        EXPECT_TRUE(sim().StrictNotes(card).empty());
    }
}

}  // namespace
