// The card object against the simulated driver: video formats as the
// simulator decodes them, VANC, frame-buffer formats, channel fields, output
// timing, input detection, the bitfile choice and the Ringfeed commands.
#include "card/card.h"
#include "card/devicefeatures.h"
#include "card/formattables.h"
#include "driver/sim/simformat.h"
#include "tests/card/support/cardsim.h"

namespace {

using namespace CJUX2DeviceID;

// An input carrying a video format.
SimInputConfig Signal(int format) {
    // The other members keep the defaults of SimInputConfig.
    SimInputConfig input;
    input.format = uint32_t(format);
    return input;
}

class CardObject : public CardSimTest {
protected:
    // A fresh machine with one card of the configuration.
    SimCardId Machine(const SimCardConfig& config) {
        // Cards from an earlier pass of a loop go away here, so the new card is found at index 0
        // again, the index the tests open.
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        const SimCardId id = sim().AddCard(config);
        // Not an ASSERT: fatal assertions return without a value and cannot stand in a function
        // that has a result. The same holds for Preset.
        EXPECT_NE(id, 0);
        return id;
    }
    static SimCardConfig Preset(const char* name) {
        SimCardConfig config;
        EXPECT_TRUE(SimCardConfig::Preset(name, &config)) << name;
        return config;
    }
};

TEST_F(CardObject, EveryFormatReadsBackAsTheSimulatorDecodesIt) {
    for (const char* preset : {"heron", "crest", "oem", "brio"}) {
        const SimCardId id = Machine(Preset(preset));
        // 0x108 joins the bits 256 and 8, both used as board types in the output timing cases, so
        // one constant opens all four presets.
        CJUX2Card card(0, false, 0x108, nullptr);
        ASSERT_TRUE(card.IsOpen()) << preset;
        const bool quadModel = CJUX2IsModelInGroup(card.GetDeviceID(), kJUX2GroupQuad);
        int tried = 0;
        for (int format = 0; format < kJUX2VideoFormatSlots; ++format) {
            const CJUX2VideoFormatInfo& info = CJUX2GetVideoFormatInfo(format);
            // The format numbers have gaps; a slot without a standard is one of them.
            if (info.standard == kJUX2StandardNone) continue;
            SCOPED_TRACE(testing::Message() << preset << " format " << format);
            SimFormatRow row{};
            ASSERT_TRUE(SimLookupFormat(uint32_t(format), &row));
            // Geometries 16 and 17 mark the formats made of four quadrants. They are taken from
            // the simulator's table, so the card's own table is not used to judge itself.
            const bool quadFormat = row.geometry == 16 || row.geometry == 17;
            const uint32_t before = sim().Reg(id, 0);
            // A model outside the quad group must refuse such a format and leave register 0 as it
            // was, not set part of it.
            if (quadFormat && !quadModel) {
                EXPECT_FALSE(card.SetVideoFormat(format));
                EXPECT_EQ(sim().Reg(id, 0), before);
                continue;
            }
            ASSERT_TRUE(card.SetVideoFormat(format));
            ++tried;
            const SimVideoTiming timing = sim().Timing(id);
            EXPECT_TRUE(timing.valid);
            EXPECT_EQ(timing.standard, row.standard);
            // The simulator reports the geometry of one quadrant and sets quad beside it: 16 comes
            // out as 0 and 17 as 10.
            EXPECT_EQ(timing.geometry, row.geometry == 16 ? 0u : row.geometry == 17 ? 10u : row.geometry);
            EXPECT_EQ(timing.rateCode, row.rateCode);
            EXPECT_EQ(timing.bit15, row.bit15 != 0);
            EXPECT_EQ(timing.quad, quadFormat);
            // The format mode has a register of its own. Formats can agree in the timing fields
            // above and differ just in this.
            EXPECT_EQ(sim().Reg(id, 10260), row.formatMode);
            // -1 is no format, so a call that returns true without filling in its result is
            // caught.
            int back = -1;
            EXPECT_TRUE(card.GetVideoFormat(&back));
            EXPECT_EQ(back, format);
        }
        // Keeps the loop honest: if the tables lost their entries, every pass would be skipped and
        // nothing above would fail.
        EXPECT_GE(tried, 46) << preset;  // every format of one picture
        // Numbers without a format are refused before anything is written.
        const uint32_t before = sim().Reg(id, 0);
        for (int format : {0, 31, 38, 63, 106, 115, 116, -1}) EXPECT_FALSE(card.SetVideoFormat(format)) << format;
        EXPECT_EQ(sim().Reg(id, 0), before);
    }
}

TEST_F(CardObject, VideoFormatFromRawRegisters) {
    AddPreset("heron");
    TextKeepingCard card;
    ASSERT_TRUE(card.Open(0, true, 256, nullptr));
    struct Case {
        uint32_t standard, geometry, rate, bit15;
        int format;         // 0: none
        const char* text;  // shown when there is none
    };
    const Case cases[] = {
        {0, 10, 5, 0, 27, nullptr},
        {0, 10, 5, 1, 18, nullptr},  // bit 15 wins over the geometry
        {0, 0, 5, 1, 18, nullptr},
        {0, 13, 7, 0, 15, nullptr},  // the VANC form of 2048 x 1080
        {3, 3, 1, 0, 33, nullptr},   // 625 lines at any rate code
        {0, 0, 1, 0, 0, "Unsupported standard 1080 frame rate requested."},
        {1, 1, 3, 0, 0, "Unsupported 720 frame rate requested."},
        {2, 2, 5, 0, 0, "Unsupported 525 frame rate requested."},
        {4, 0, 13, 0, 0, "Unsupported 1080p frame rate requested."},
        {5, 11, 1, 0, 0, "Unsupported 2K frame rate requested."},
        {6, 0, 5, 0, 0, "Unsupported video standard requested."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard << " rate " << c.rate);
        // Standard sits from bit 7, geometry from bit 3, and the four-bit rate code is split: its
        // low three bits at 0 and its top bit at 22. Standard 4 with geometry 0 and rate 13
        // (binary 1101) gives 0x200 | 5 | 0x400000 = 0x400205.
        const uint32_t reg0 = c.standard << 7 | c.geometry << 3 | (c.rate & 7) | (c.rate >> 3) << 22 | c.bit15 << 15;
        ASSERT_TRUE(card.WriteRegister(0, reg0));
        // Drops texts from opening the card and from earlier rows, so that exactly one text per
        // failing row can be demanded.
        card.texts.clear();
        int format = -1;
        EXPECT_EQ(card.GetVideoFormat(&format), c.format != 0);
        // On failure the result is set to 0; it does not keep the -1 it came in with.
        EXPECT_EQ(format, c.format);
        if (c.text) {
            EXPECT_EQ(card.texts, std::vector<std::string>{c.text});
        }
    }
}

TEST_F(CardObject, VancGeometries) {
    struct Case {
        const char* preset;
        int format;
        bool enable, taller;
        uint32_t geometry;  // as the simulator decodes register 0
        uint32_t vancLines;
    };
    // Format 27 has geometry 10 without VANC, 13 with 32 extra lines and 5 with the taller 34.
    // Taller without enable changes nothing, as in the row for format 2 with geometry 0. Format 4
    // has a single VANC form, so asking for the taller one still gives geometry 9 and 20 lines.
    const Case cases[] = {
        {"heron", 27, true, false, 13, 32}, {"heron", 27, true, true, 5, 34},  {"heron", 27, false, false, 10, 0},
        {"heron", 2, true, false, 8, 32},   {"heron", 2, true, true, 4, 34},   {"heron", 2, false, true, 0, 0},
        {"heron", 8, true, false, 8, 32},   {"heron", 4, true, true, 9, 20},   {"heron", 4, false, false, 1, 0},
        {"heron", 32, true, false, 6, 22},  {"heron", 32, true, true, 14, 28}, {"heron", 33, true, false, 7, 22},
        {"heron", 33, true, true, 15, 36},  {"heron", 68, true, false, 12, 32}, {"heron", 68, false, false, 11, 0},
        {"crest", 80, true, false, 0, 0},  // four quadrants have no VANC form: kept
        {"oem", 2, true, false, 8, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " format " << c.format << " enable " << c.enable
                                        << " taller " << c.taller);
        const SimCardId id = Machine(Preset(c.preset));
        CJUX2Card card(0, false, 0x108, nullptr);
        ASSERT_TRUE(card.SetVideoFormat(c.format));
        // From the other state, so that each case changes something.
        ASSERT_TRUE(card.SetEnableVANCData(!c.enable, c.taller));
        ASSERT_TRUE(card.SetEnableVANCData(c.enable, c.taller));
        const SimVideoTiming timing = sim().Timing(id);
        EXPECT_TRUE(timing.valid);
        EXPECT_EQ(timing.geometry, c.geometry);
        EXPECT_EQ(timing.vancLines, c.vancLines);
        bool enabled = !c.enable, taller = false;
        ASSERT_TRUE(card.GetEnableVANCData(&enabled, &taller));
        // The state read back follows the geometry in use, not the request. For format 80 both
        // calls succeed, yet VANC reads as off because the geometry was kept.
        EXPECT_EQ(enabled, c.vancLines != 0);
        // 34, 28 and 36 are the line counts of the taller forms. Format 4 asked for taller has 20
        // lines and must read back as not taller.
        EXPECT_EQ(taller, c.vancLines == 34 || c.vancLines == 28 || c.vancLines == 36);
        int format = 0;
        EXPECT_TRUE(card.GetVideoFormat(&format));
        // A VANC geometry still stands for the same video format, so switching VANC must not
        // change what is reported.
        EXPECT_EQ(format, c.format);
        // Register 9's VANC mode belongs to the models outside the timing group.
        const uint32_t mode = sim().Reg(id, 9) >> 11 & 3;
        // Bits 11 and 12 of register 9. Among these presets just "oem" uses them, with 1 while
        // VANC is on; the others show it through the geometry alone.
        EXPECT_EQ(mode, std::string(c.preset) == "oem" && c.enable ? 1u : 0u);
    }
}

TEST_F(CardObject, FrameBufferFormatBits) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    // Pairs of channel and control register. Channel 3 has no register of its own in this table
    // and lands in that of channel 1.
    const std::pair<int, uint32_t> channels[] = {{1, 1}, {2, 5}, {9, 257}, {10, 260}, {3, 1}};
    for (const auto& [channel, reg] : channels) {
        // Sets the lowest and the highest bit, so a write that touches more than the format field
        // is noticed.
        ASSERT_TRUE(card.WriteRegister(reg, 0x80000001));  // bits around the field stay
        for (int format = 0; format < kJUX2FrameBufferFormatCount; ++format) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " format " << format);
            // Channel 2 refuses this format; that is tested after the loop.
            if (channel == 2 && format == 10) continue;
            ASSERT_TRUE(card.SetFrameBufferFormat(channel, format, true));
            // The field is split: the low four bits of the format go to bits 1 to 4 and the fifth
            // to bit 6. A format of 17 gives 1 << 1 | 1 << 6 = 0x42, so the register reads
            // 0x80000043.
            EXPECT_EQ(sim().Reg(id, reg), 0x80000001u | uint32_t(format & 15) << 1 | uint32_t(format >> 4) << 6);
            int back = -1;
            EXPECT_TRUE(card.GetFrameBufferFormat(channel, &back));
            EXPECT_EQ(back, format);
        }
    }
    // Leaves channel 2 with a known accepted format, against which the refused call is compared.
    ASSERT_TRUE(card.SetFrameBufferFormat(2, 1, true));
    const uint32_t before = sim().Reg(id, 5);
    EXPECT_FALSE(card.SetFrameBufferFormat(2, 10, true));  // channel 2 cannot take it
    // One number above the range and one below it; both must be refused before they are split into
    // bits.
    EXPECT_FALSE(card.SetFrameBufferFormat(1, 23, true));
    EXPECT_FALSE(card.SetFrameBufferFormat(1, -1, true));
    EXPECT_EQ(sim().Reg(id, 5), before);
}

TEST_F(CardObject, ChannelFieldsLandInTheirRegisters) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    struct Channel {
        int channel;
        uint32_t control, audio, selector, timecodeRegister, timecodeBit;
    };
    // Channels 1 and 2 share register 0 for their timecode bits, 28 and 29, and channels 9 and 10
    // share register 267 in the same way. A write that did not keep the neighbour's bit would
    // disturb the other channel.
    const Channel channels[] = {
        {1, 1, 24, 29, 0, 28}, {2, 5, 240, 64, 0, 29}, {9, 257, 278, 268, 267, 28}, {10, 260, 279, 273, 267, 29},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.channel);
        ASSERT_TRUE(card.SetChannelMode(c.channel, 1, true));
        EXPECT_EQ(sim().Reg(id, c.control) & 1, 1u);
        int mode = 0;
        EXPECT_TRUE(card.GetChannelMode(c.channel, &mode));
        EXPECT_EQ(mode, 1);
        ASSERT_TRUE(card.SetChannelControlBit12(c.channel, 1));
        EXPECT_EQ(sim().Reg(id, c.control) >> 12 & 1, 1u);
        ASSERT_TRUE(card.SetAudioCaptureFlag(c.channel, true));
        ASSERT_TRUE(card.SetAudioEnable(c.channel, true));
        // The two calls before this own one of these bits each. Checking both at once shows that
        // the second call keeps what the first one set.
        EXPECT_EQ(sim().Reg(id, c.audio) & (1u << 3 | 1u << 31), 1u << 3 | 1u << 31);
        // 8 comes last on purpose: the checks after the loop expect the bits for 8 channels, bit
        // 16 set and bit 20 clear, and then that the refused 7 leaves them alone.
        for (int count : {16, 6, 8}) {
            ASSERT_TRUE(card.SetAudioChannels(c.channel, count));
            int back = 0;
            EXPECT_TRUE(card.GetAudioChannels(c.channel, &back));
            EXPECT_EQ(back, count);
        }
        EXPECT_EQ(sim().Reg(id, c.audio) & (1u << 16 | 1u << 20), 1u << 16);
        EXPECT_FALSE(card.SetAudioChannels(c.channel, 7));
        EXPECT_EQ(sim().Reg(id, c.audio) & (1u << 16 | 1u << 20), 1u << 16);
        ASSERT_TRUE(card.SetTimecodeSelector(c.channel, 255));
        // The selector is the top byte of its register; 255 fills all eight bits.
        EXPECT_EQ(sim().Reg(id, c.selector) >> 24, 255u);
        ASSERT_TRUE(card.SetTimecodeEnable(c.channel, true));
        EXPECT_EQ(sim().Reg(id, c.timecodeRegister) >> c.timecodeBit & 1, 1u);
        ASSERT_TRUE(card.SetTimecodeEnable(c.channel, false));
        EXPECT_EQ(sim().Reg(id, c.timecodeRegister) >> c.timecodeBit & 1, 0u);
    }
}

TEST_F(CardObject, OutputTimingOffsets) {
    struct Case {
        uint32_t model, boardType;
        int format, horizontal, vertical;
        uint32_t hPosition, vPosition;  // in register 14
        int hBack, vBack;               // offsets read back (clamped)
    };
    // On a Heron with format 2 the defaults are 4096 and 2048 and the offset is added: 4096 + 100
    // = 4196, 2048 - 50 = 1998. Offsets are cut to the model's limits, 5000 to 2048 and -5000 to
    // -1024, which gives 6144 and 1024. Models outside the timing group subtract: 4096 - 100 =
    // 3996. There the sign turns the limits round, so 1000 vertical on OemPellA stops at position
    // 1 and reads back as 524. QuillonA takes -5000 in full: 4096 + 5000 = 9096.
    const Case cases[] = {
        {VeskHeron, 256, 2, 100, -50, 4196, 1998, 100, -50},      // timing group: default + offset
        {VeskHeron, 256, 2, 5000, -5000, 6144, 1024, 2048, -1024},  // clamped
        {OemRookA, 8, 2, 100, 100, 3996, 1948, 100, 100},          // others: default - offset
        {VeskEgret, 256, 2, 0, 0, 1975, 1, 0, 0},
        {VeskEgret, 256, 1, 0, 0, 2392, 1, 0, 0},
        {VeskEgret, 256, 33, -10, 5, 1627, 308, -10, 5},
        {VeskDunlin, 256, 33, 0, 0, 1592, 313, 0, 0},
        {VeskDunlin, 256, 2, 0, 0, 1600, 266, 0, 0},
        {VeskCalder, 256, 4, 1000, 0, 263, 745, 1000, 0},
        {OemPellA, 4, 32, 0, 1000, 1440, 1, 0, 524},
        {QuillonA, 256, 2, -5000, 0, 9096, 2048, -5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CJUX2GetModelName(c.model) << "format " << c.format);
        const SimCardId id = Machine(SimCardConfig::ForModel(c.model, c.boardType));
        CJUX2Card card(0, false, c.boardType, nullptr);
        ASSERT_TRUE(card.IsOpen());
        ASSERT_TRUE(card.SetVideoFormat(c.format));
        ASSERT_TRUE(card.SetHorizontalTimingOffset(c.horizontal));
        ASSERT_TRUE(card.SetVerticalTimingOffset(c.vertical));
        // The vertical position is the upper half of register 14 and the horizontal one the lower
        // half, so the comparison also shows that setting one keeps the other.
        EXPECT_EQ(sim().Reg(id, 14), c.vPosition << 16 | c.hPosition);
        // A value that no row expects, so a result left unfilled is noticed.
        int h = 12345, v = 12345;
        EXPECT_TRUE(card.GetHorizontalTimingOffset(&h));
        EXPECT_TRUE(card.GetVerticalTimingOffset(&v));
        EXPECT_EQ(h, c.hBack);
        EXPECT_EQ(v, c.vBack);
        // A new format starts from offset 0 again.
        ASSERT_TRUE(card.SetVideoFormat(c.format));
        EXPECT_TRUE(card.GetHorizontalTimingOffset(&h));
        EXPECT_EQ(h, 0);
    }
    // A model without limits moves nothing.
    const SimCardId id = Machine(SimCardConfig::ForModel(Dunmore, 256));
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.SetVideoFormat(2));
    EXPECT_FALSE(card.SetHorizontalTimingOffset(10));
    EXPECT_FALSE(card.SetVerticalTimingOffset(10));
    // 0x0800 is 2048 and 0x1000 is 4096: the default positions, untouched by the two refused
    // calls.
    EXPECT_EQ(sim().Reg(id, 14), 0x08001000u);
}

// Keeps what is written to register 14; can make register 18 restless.
class TimingProbeCard : public CJUX2Card {
public:
    using CJUX2Card::CJUX2Card;
    // Notes the horizontal half of each value before passing it on. The simulated register keeps
    // just the last value, so an intermediate position could not be seen there afterwards.
    bool WriteRegister(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) override {
        if (reg == 14) positions.push_back(value & 0xFFFF);
        return CJUX2Card::WriteRegister(reg, value, mask, shift);
    }
    // While restless is set, reads of register 18 never reach the simulated card. The count goes
    // up with each one, so two reads in a row cannot agree and a wait for a steady value cannot
    // end.
    bool ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) override {
        if (reg == 18 && restless) {
            *value = ++m_changing;
            return true;
        }
        return CJUX2Card::ReadRegister(reg, value, mask, shift);
    }
    std::vector<uint32_t> positions;
    bool restless = false;

private:
    uint32_t m_changing = 0;
};

TEST_F(CardObject, HorizontalStepOfOneGoesPastAndBack) {
    struct Case {
        uint32_t model;
        int from, to;
        std::vector<uint32_t> writes;
    };
    // A step of one on a Heron first goes two beyond the target: from 4196 to 4197 by way of 4199,
    // and back from 4197 to 4196 by way of 4194. A step of two is written directly, and no step
    // writes nothing. TarnAlba goes straight to 4096 - 101 = 3995.
    const Case cases[] = {
        {VeskHeron, 100, 101, {4199, 4197}},
        {VeskHeron, 101, 100, {4194, 4196}},
        {VeskHeron, 100, 102, {4198}},
        {VeskHeron, 100, 100, {}},
        {TarnAlba, 100, 101, {3995}},  // default - offset, and no detour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CJUX2GetModelName(c.model) << c.from << " to " << c.to);
        const SimCardId id = Machine(SimCardConfig::ForModel(c.model, 256));
        TimingProbeCard card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.SetVideoFormat(2));
        ASSERT_TRUE(card.SetHorizontalTimingOffset(c.from));
        // Setting the format and the starting offset writes register 14 as well; those writes are
        // not part of the step under test.
        card.positions.clear();
        EXPECT_TRUE(card.SetHorizontalTimingOffset(c.to));
        EXPECT_EQ(card.positions, c.writes);
        int back = 0;
        EXPECT_TRUE(card.GetHorizontalTimingOffset(&back));
        EXPECT_EQ(back, c.to);
        // 2048 is the default vertical position. Both the detour and the final write must carry it
        // along.
        EXPECT_EQ(sim().Reg(id, 14) >> 16, 2048u);  // the vertical half is kept
    }
}

TEST_F(CardObject, TimingReadbackThatNeverSettlesTimesOut) {
    const SimCardId id = AddPreset("heron");
    TimingProbeCard card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.SetVideoFormat(2));
    // Switched on after the format is set, so the preparation runs with normal reads.
    card.restless = true;
    const Stopwatch watch;
    // From offset 0 to 1 is a step of one and takes the detour, and the wait on register 18 then
    // fails. The call reports that as false.
    EXPECT_FALSE(card.SetHorizontalTimingOffset(1));
    // The lower bound shows that the card kept trying for a while, the upper one that it gave up.
    // The gap is wide so that a slow machine does not fail the test.
    EXPECT_GE(watch.Ms(), 90.0);
    EXPECT_LT(watch.Ms(), 2000.0);
    // The card is not left at the detour position.
    EXPECT_EQ(sim().Reg(id, 14) & 0xFFFF, 4097u);
}

TEST_F(CardObject, InputFormatsAsTheSimulatorSignalsThem) {
    SimCardConfig heron = Preset("heron");
    const SimCardId id = Machine(heron);
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    for (int format = 1; format < kJUX2VideoFormatSlots; ++format) {
        SimFormatRow row{};
        if (!SimLookupFormat(uint32_t(format), &row)) continue;
        SCOPED_TRACE(format);
        for (int input : {1, 2}) {
            ASSERT_TRUE(sim().SetInput(id, input, Signal(format)));
            const int detected = input == 1 ? card.GetInputVideoFormat1() : card.GetInputVideoFormat2();
            // Some formats share a signal (the format mode is not on the
            // wire); what is detected must carry the same signal. 720p25 is
            // no format the detection knows, and 2048-wide interlaced
            // pictures at 29.97 and 30 have no single-picture format of
            // their own: they are taken as the 1920-wide ones.
            if (format == 22) {
                EXPECT_EQ(detected, 0);
            } else if (format == 98 || format == 99) {
                // 98 is detected as 2 and 99 as 3.
                EXPECT_EQ(detected, format == 98 ? 2 : 3);
            } else {
                // Fatal, because the next line looks up the detected format, and 0 is none.
                ASSERT_NE(detected, 0) << "input " << input;
                // Compares signals, not format numbers: where several formats share a signal,
                // detection may name another of them and still be right.
                EXPECT_EQ(SimInputStatusBits(uint32_t(detected), input), SimInputStatusBits(uint32_t(format), input));
            }
            // Clears the input again, so a format left from this pass cannot pass for a detection
            // in the next.
            ASSERT_TRUE(sim().SetNoSignal(id, input));
            EXPECT_EQ(input == 1 ? card.GetInputVideoFormat1() : card.GetInputVideoFormat2(), 0);
        }
    }
    // A Heron counts its second input only with both level bits.
    heron.input2SetsBit0 = false;
    const SimCardId plain = Machine(heron);
    CJUX2Card other(0, false, 0x100, nullptr);
    ASSERT_TRUE(sim().SetInput(plain, 2, Signal(2)));
    EXPECT_EQ(other.GetInputVideoFormat2(), 0);
    EXPECT_EQ(other.GetInputVideoFormat1(), 2);
}

TEST_F(CardObject, BitfileChoiceByModelAndFormat) {
    struct Case {
        const char* what;
        uint32_t model;
        int from, to;
        int other = 0;       // virtual register 10021
        bool forced = false;  // control mode 1
        bool capture = false;
        int input = 2;        // on input 1
        int frameBuffer = 1;  // of channel 1
        bool locked = false;  // virtual register 10100
        uint32_t design = 7;  // afterwards; 7 is the design loaded at first
    };
    // On a Brio 2 to 32 loads design 4 and 32 to 2 loads design 3, both under control mode 1
    // alone; capturing with format 2 on input 1 turns the 4 into 3. A Fulmar also looks at the
    // format in register 10021: with 32 there 9 is loaded, with two HD formats 11 or 12 by
    // direction. Calder, Calder Duo and Egret switch between HD and SD without control mode 1, and
    // on an Egret frame buffer format 10 on channel 1 makes it 13 instead of 6.
    const Case cases[] = {
        {"brio to fewer lines", VeskBrio, 2, 32, 2, true, false, 2, 1, false, 4},
        {"brio to more lines", VeskBrio, 32, 2, 32, true, false, 2, 1, false, 3},
        {"brio unforced", VeskBrio, 2, 32, 2, false, false, 2, 1, false, 7},
        {"brio capturing the other format", VeskBrio, 2, 32, 2, true, true, 2, 1, false, 3},
        {"brio capturing another input", VeskBrio, 2, 32, 2, true, true, 33, 1, false, 4},
        {"brio both standard definition", VeskBrio, 32, 32, 32, true, false, 2, 1, false, 3},
        {"brio equal high definition", VeskBrio, 4, 4, 4, true, false, 2, 1, false, 7},
        {"brio switching forbidden", VeskBrio, 2, 32, 2, true, false, 2, 1, true, 7},
        {"fulmar both HD, fewer lines", VeskFulmar, 2, 4, 2, true, false, 2, 1, false, 12},
        {"fulmar both HD, more lines", VeskFulmar, 4, 2, 4, true, false, 2, 1, false, 11},
        {"fulmar SD beside", VeskFulmar, 2, 2, 32, true, false, 2, 1, false, 9},
        {"fulmar SD wanted", VeskFulmar, 2, 33, 2, true, false, 2, 1, false, 10},
        {"calder HD to SD", VeskCalder, 2, 32, 0, false, false, 2, 1, false, 1},
        {"calder SD to HD", VeskCalder, 32, 2, 0, false, false, 2, 1, false, 2},
        {"calder HD to HD", VeskCalder, 2, 4, 0, false, false, 2, 1, false, 7},
        {"calder duo HD to SD", VeskCalderDuo, 2, 33, 0, false, false, 2, 1, false, 15},
        {"calder duo SD to HD", VeskCalderDuo, 33, 2, 0, false, false, 2, 1, false, 16},
        {"egret SD to HD", VeskEgret, 32, 2, 0, false, false, 2, 1, false, 6},
        {"egret SD to HD, quarter size", VeskEgret, 32, 2, 0, false, false, 2, 10, false, 13},
        {"egret HD to SD", VeskEgret, 2, 32, 0, false, false, 2, 1, false, 5},
        {"heron has one bitfile", VeskHeron, 2, 32, 0, true, false, 2, 1, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimCardConfig config = SimCardConfig::ForModel(c.model, 256);
        // No row loads design 7 as the result of a switch, so finding 7 at the end means that none
        // took place.
        config.bitfile.designNumber = 7;
        const SimCardId id = Machine(config);
        CJUX2Card card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        ASSERT_TRUE(card.SetVideoFormat(c.from));
        // The starting format is set before the conditions of the row, and it must not have
        // switched already. Otherwise the final design would not tell what the second
        // SetVideoFormat did.
        ASSERT_EQ(sim().DesignNumber(id), 7u);
        ASSERT_TRUE(sim().SetVReg(id, 10021, uint32_t(c.other)));
        // Bit 30 of this virtual register forbids switching, even where control mode 1 would call
        // for it.
        ASSERT_TRUE(sim().SetVReg(id, 10100, c.locked ? 0x40000000 : 0));
        ASSERT_TRUE(sim().SetInput(id, 1, Signal(c.input)));
        ASSERT_TRUE(card.SetFrameBufferFormat(1, c.frameBuffer, true));
        // The last argument is true here. With false, as in the next test, a change of channel
        // mode can load a bitfile by itself, before the step under test.
        ASSERT_TRUE(card.SetChannelMode(1, c.capture ? 1 : 0, true));
        ASSERT_TRUE(card.SetControlMode(c.forced ? 1 : 0));
        ASSERT_TRUE(card.SetVideoFormat(c.to));
        EXPECT_EQ(sim().DesignNumber(id), c.design);
        // Whatever was switched, the card shows the format asked for.
        int format = 0;
        EXPECT_TRUE(card.GetVideoFormat(&format));
        EXPECT_EQ(format, c.to);
    }
}

TEST_F(CardObject, EgretSwitchesForTheCurrentFormatWhenNoneIsGiven) {
    SimCardConfig config = SimCardConfig::ForModel(VeskEgret, 256);
    config.bitfile.designNumber = 7;
    const SimCardId id = Machine(config);
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.SetVideoFormat(2));
    // Format 0 stands for the one the card shows now, here 2, for which an Egret wants design 6.
    // With true as the last argument the answer is 0, which means no switch.
    EXPECT_EQ(card.GetBitfileForFormat(VeskEgret, 0, false), 6);
    EXPECT_EQ(card.GetBitfileForFormat(VeskEgret, 0, true), 0);
    // Changing the channel direction lets the card pick its bitfile.
    ASSERT_TRUE(card.SetChannelMode(1, 0, false));
    EXPECT_EQ(sim().DesignNumber(id), 6u);
    // The new design comes up without a format; once it has one again, the
    // loaded bitfile is no reason to switch.
    ASSERT_TRUE(card.SetVideoFormat(2));
    EXPECT_EQ(sim().DesignNumber(id), 6u);
    // Same question as before the switch, but 6 is now the loaded design, so there is nothing to
    // load.
    EXPECT_EQ(card.GetBitfileForFormat(VeskEgret, 0, false), 0);
    // False also when there is simply nothing to switch; it need not mean that a load failed.
    EXPECT_FALSE(card.SwitchBitfileForFormat(0));
}

// A card whose Ringfeed requests are answered by the test, for the card
// object's own logic (the waits still go to the simulated card).
class ScriptedRingfeedCard : public CJUX2Card {
public:
    using CJUX2Card::CJUX2Card;
    // Notes the command before answering, so a refused one is in the list too. A stop or status
    // request is answered as the test has set it, and any other command succeeds without doing
    // anything.
    bool Ringfeed(JUX2RingfeedCommand* command) override {
        commands.push_back(command->command);
        // A copy of the record, but its pointers still lead to the caller's objects. After the
        // call they are good for comparing addresses, not for reading through.
        last = *command;
        if (command->command == kJUX2RingfeedStop) return stopAnswers;
        if (command->command == kJUX2RingfeedStatus) {
            if (!statusAnswers) return false;
            // The answer goes where a real one would: into the status structure the caller named
            // in pointer1.
            static_cast<JUX2RingfeedStatus*>(command->pointer1)->state = state;
        }
        return true;
    }
    std::vector<uint32_t> commands;
    JUX2RingfeedCommand last;
    bool stopAnswers = true;
    bool statusAnswers = true;
    uint32_t state = 0;
};

TEST_F(CardObject, StopRingfeedAbortsARingThatDidNotComeToRest) {
    const SimCardId id = AddPreset("heron");
    struct Case {
        const char* what;
        bool stopAnswers, statusAnswers;
        uint32_t state;
        bool result;
        std::vector<uint32_t> commands;
    };
    // 2 is the stop request, 4 the status request and 9 the abort. State 0 after the waits ends
    // the matter. Any doubt leads to the abort, be it state 4 or a status that cannot be read, and
    // the result is still true. A refused stop returns false at once, with no waiting and no
    // further command.
    const Case cases[] = {
        {"idle after the waits", true, true, 0, true, {2, 4}},
        {"still stopping", true, true, 4, true, {2, 4, 9}},
        {"status unreadable", true, false, 0, true, {2, 4, 9}},
        {"stop refused", false, true, 0, false, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRingfeedCard card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        // No format, so no interrupt ever comes.
        ASSERT_FALSE(sim().Timing(id).valid);
        // The waits need the interrupt enabled and subscribed to. As none ever arrives, they run
        // until they time out, which gives the lower bound on the time below.
        ASSERT_TRUE(card.EnableVerticalInterrupt());
        ASSERT_TRUE(card.SubscribeVerticalEvent());
        card.stopAnswers = c.stopAnswers;
        card.statusAnswers = c.statusAnswers;
        card.state = c.state;
        const Stopwatch watch;
        EXPECT_EQ(card.StopRingfeed(2), c.result);
        EXPECT_EQ(card.commands, c.commands);
        if (c.stopAnswers) {
            EXPECT_GE(watch.Ms(), 95.0);  // two vertical waits
        }
        // The last command, which is the abort in two of the rows, must name the same channel as
        // the stop.
        EXPECT_EQ(card.last.channel, 2u);
    }
}

TEST_F(CardObject, RingfeedCommandRecords) {
    AddPreset("heron");
    ScriptedRingfeedCard card(0, false, 0x100, nullptr);
    // An uneven pattern, so flags that were shifted, reversed or left out would not compare equal.
    const uint8_t flags[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(card.InitRingfeed(2, 0, -1, flags, 5));
    // Command 0 is the initialisation. The frame range goes into words 0 and 1, where the last
    // frame of -1 has become 10.
    EXPECT_EQ(card.last.command, 0u);
    EXPECT_EQ(card.last.channel, 2u);
    EXPECT_EQ(card.last.words[0], 0u);
    EXPECT_EQ(card.last.words[1], 10u);  // a negative last frame
    EXPECT_EQ(card.last.words[2], 1u);
    EXPECT_EQ(card.last.form, 1u);
    // Copied into vectors because two arrays would be compared by address.
    EXPECT_EQ(std::vector<uint8_t>(card.last.flags, card.last.flags + 8), std::vector<uint8_t>(flags, flags + 8));
    ASSERT_TRUE(card.PauseRingfeed(0, true));
    // Pausing and resuming are the same call with a different flag; the first flag byte tells them
    // apart.
    EXPECT_EQ(card.last.flags[0], 1u);
    ASSERT_TRUE(card.PauseRingfeed(0, false));
    EXPECT_EQ(card.last.flags[0], 0u);
    JUX2RingfeedStatus status{};
    ASSERT_TRUE(card.GetRingfeedStatus(3, &status));
    // The scripted card fills in the state and nothing else, so the channel must have been put
    // there by GetRingfeedStatus itself.
    EXPECT_EQ(status.channel, 3u);
    EXPECT_EQ(card.last.pointer1, &status);
    JUX2FrameStamp stamp{};
    ASSERT_TRUE(card.GetFrameStamp(1, 6, &stamp));
    // The scripted card does not touch the stamp, so channel and frame were set by GetFrameStamp.
    // The frame also travels in word 0 of the command.
    EXPECT_EQ(stamp.channel, 1u);
    EXPECT_EQ(stamp.frame, 6u);
    EXPECT_EQ(card.last.words[0], 6u);
    // The pointer is handed on in the command and the scripted card writes through it, so null has
    // to be refused before anything is sent.
    EXPECT_FALSE(card.GetRingfeedStatus(0, nullptr));
}

}  // namespace
