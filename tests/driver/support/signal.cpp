/*
 * Turns a format number into register writes that set a card up, and decodes what the card then
 * delivers. TestFormatOf supplies the fields that SetUpChannel packs into registers. On the
 * reading side, LumaAt brings the supported pixel layouts to one 10-bit scale, which lets
 * ReadFrameCode use the same thresholds for all of them.
 */
#include "tests/driver/support/signal.h"

#include "system/byteorder.h"

#include <cmath>
#include <cstdio>

TestFormat TestFormatOf(uint32_t format) {
    static const TestFormat kFormats[] = {
        {1, 0, 0, 5, false, false},   {2, 0, 0, 4, false, false},   {3, 0, 0, 3, false, false},
        {4, 1, 1, 2, false, false},   {5, 1, 1, 1, false, false},   {8, 4, 0, 4, false, false},
        {10, 4, 0, 5, false, false},  {13, 4, 10, 7, false, false}, {17, 1, 1, 8, false, false},
        {19, 0, 0, 4, true, false},   {24, 4, 0, 2, false, false},  {32, 2, 2, 4, false, false},
        {33, 3, 3, 5, false, false},  {64, 5, 11, 14, false, false}, {82, 0, 0, 5, false, true},
        {85, 4, 0, 5, false, true},   {86, 0, 10, 7, false, true},  {92, 4, 0, 4, false, true},
    };
    for (const TestFormat& f : kFormats) {
        if (f.number == format) return f;
    }
    // The failure is not fatal, so the test runs on with the placeholder below and still ends as
    // failed.
    ADD_FAILURE() << "no test format " << format;
    return TestFormat{0, 7, 0, 0, false, false};
}

void SetUpChannel(const RawCard& raw, uint32_t format, uint32_t fbChannel, uint32_t frameBuffer, bool capture,
                  uint32_t audioChannels) {
    const TestFormat f = TestFormatOf(format);
    // The rate code is split: its low three bits stay at the bottom and its fourth goes to bit 22.
    // Format 17 has rate 8, so it gives 0x400088, the same as kReg0_720p50.
    const uint32_t reg0 = f.standard << 7 | f.geometry << 3 | (f.rate & 7) | ((f.rate >> 3) & 1) << 22 |
                          uint32_t(f.bit15) << 15;
    ASSERT_TRUE(raw.WriteReg(0, reg0, 0x0040FFFFu));
    ASSERT_TRUE(raw.WriteReg(267, f.quad ? 1 : 0, 0x8, 3));
    // The frame-buffer format is split too, four bits at 1 to 4 and the fifth at 6: capturing in
    // format 16 gives 0x41. Mask 0x5F leaves out bit 5.
    const uint32_t control = (capture ? 1u : 0u) | (frameBuffer & 0xF) << 1 | ((frameBuffer >> 4) & 1) << 6;
    ASSERT_TRUE(raw.WriteReg(fbChannel == 2 ? 5 : 1, control, 0x5F));
    const uint32_t audio = audioChannels == 0    ? 0
                           : audioChannels == 16 ? (1u << 31 | 1u << 20)
                           : audioChannels == 8  ? (1u << 31 | 1u << 16)
                                                 : 1u << 31;
    ASSERT_TRUE(raw.WriteReg(fbChannel == 2 ? 240 : 24, audio, 1u << 31 | 1u << 20 | 1u << 16));
}

uint32_t TestPitch(uint32_t fb, uint32_t width) {
    switch (fb) {
    // 48 pixels take 128 bytes and a started group counts in full: 1280 pixels need 27 groups,
    // 3456 bytes.
    case 0: return (width + 47) / 48 * 128;
    case 1:
    case 5:
    case 9:
    case 11: return width * 2;
    case 12:
    case 13: return width * 3;
    case 16: return width * 6;
    default: return width * 4;
    }
}

uint32_t LumaAt(const uint8_t* line, uint32_t fb, uint32_t x) {
    switch (fb) {
    case 0: {
        // Luma of pixels 0..5 of a group: word 0 bits 10-19, word 1 bits 0-9
        // and 20-29, word 2 bits 10-19, word 3 bits 0-9 and 20-29.
        static const int kWord[6] = {0, 1, 1, 2, 3, 3};
        static const int kShift[6] = {10, 0, 20, 10, 0, 20};
        // Six pixels share 16 bytes. Pixel 8 is in the second group at place 2, so it is read from
        // word 1, shifted by 20.
        const uint8_t* group = line + x / 6 * 16;
        return (LoadLe32(group + 4 * kWord[x % 6]) >> kShift[x % 6]) & 0x3FF;
    }
    case 1:
    case 9:
    case 11: return uint32_t(line[2 * x + 1]) << 2;
    case 5: return uint32_t(line[2 * x]) << 2;
    case 2: return uint32_t(line[4 * x + 1]) << 2;  // B G R A
    case 3: return uint32_t(line[4 * x + 2]) << 2;  // A R G B
    case 6: return uint32_t(line[4 * x + 1]) << 2;  // R G B A
    case 7: return (LoadBe32(line + 4 * x) >> 12) & 0x3FF;
    case 15: return (LoadLe32(line + 4 * x) >> 12) & 0x3FF;
    case 12:
    case 13: return uint32_t(line[3 * x + 1]) << 2;
    case 16: return (uint32_t(line[6 * x + 2]) << 8 | line[6 * x + 3]) >> 6;
    // An unlisted layout reads as black, so ReadFrameCode answers 0 for it, not -1.
    default: return 0;
    }
}

// Samples the middle of each 16-pixel block, the last at pixel 504, so the line must be wider than
// that. The 64-bit result keeps -1 apart from every 32-bit code.
int64_t ReadFrameCode(const uint8_t* frame, uint32_t fb, uint32_t /*width*/, uint32_t pitch, uint32_t vancLines) {
    const uint8_t* line = frame + uint64_t(vancLines + 8) * pitch;
    uint32_t code = 0;
    for (uint32_t k = 0; k < 32; ++k) {
        const uint32_t y = LumaAt(line, fb, 16 * k + 8);
        uint32_t bit = 0;
        if (y > 700) {
            bit = 1;
        } else if (y > 300) {
            return -1;
        }
        code = code << 1 | bit;
    }
    return code;
}

std::string Rp188Text(const uint32_t w[3], bool highRate, bool fieldInWord2) {
    uint32_t frames = (w[1] & 0xF) + 10 * ((w[1] >> 8) & 0x3);
    // The digits count frame pairs: 12 with the field bit set becomes 25. The bit is number 27 of
    // either word, as the caller chooses.
    if (highRate) frames = 2 * frames + ((fieldInWord2 ? w[2] : w[1]) >> 27 & 1);
    const uint32_t seconds = ((w[1] >> 16) & 0xF) + 10 * ((w[1] >> 24) & 0x7);
    const uint32_t minutes = (w[2] & 0xF) + 10 * ((w[2] >> 8) & 0x7);
    const uint32_t hours = ((w[2] >> 16) & 0xF) + 10 * ((w[2] >> 24) & 0x3);
    char text[16];
    std::snprintf(text, sizeof(text), "%02u:%02u:%02u%c%02u", hours, minutes, seconds,
                  (w[1] >> 10) & 1 ? ';' : ':', frames);
    return text;
}

double ExpectedTone(uint32_t channel, uint64_t index) {
    const double pi = std::acos(-1.0);
    // The tones are whole numbers of hertz, so they repeat every 48000 samples; reducing the index
    // changes no value and keeps the sine's argument small.
    return 0.1 * 2147483647.0 * std::sin(2 * pi * (channel + 1) * 1000.0 * double(index % 48000) / 48000.0);
}
