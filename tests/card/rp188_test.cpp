#include "card/rp188.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

extern "C" {
#include <libavutil/timecode.h>
}

namespace {

// Our two timecode words folded into the 32-bit SMPTE 12M value libavutil
// builds (one byte each for frames, seconds, minutes and hours, from the
// top), so libavutil can judge every timecode and flag bit:
//   frames byte:  word 1 bits 0-3 units, 8-9 tens, 10 drop frame, 11 colour frame
//   seconds byte: word 1 bits 16-19 units, 24-26 tens, 27 field at 60
//   minutes byte: word 2 bits 0-3 units, 8-10 tens, 11 binary-group flag
//   hours byte:   word 2 bits 16-19 units, 24-25 tens, 26 binary-group flag,
//                 27 field at 50
uint32_t ToSmpte12M(const uint32_t words[3]) {
    const uint32_t w1 = words[1];
    const uint32_t w2 = words[2];
    const uint32_t frames = (w1 & 0xF) | ((w1 >> 8) & 0xF) << 4;
    const uint32_t seconds = ((w1 >> 16) & 0xF) | ((w1 >> 24) & 0xF) << 4;
    const uint32_t minutes = (w2 & 0xF) | ((w2 >> 8) & 0xF) << 4;
    const uint32_t hours = ((w2 >> 16) & 0xF) | ((w2 >> 24) & 0xF) << 4;
    return frames << 24 | seconds << 16 | minutes << 8 | hours;
}

std::string SmpteText(AVRational rate, uint32_t smpte) {
    char buf[AV_TIMECODE_STR_SIZE];
    av_timecode_make_smpte_tc_string2(buf, rate, smpte, 0, 0);
    char hex[16];
    snprintf(hex, sizeof hex, " (%08x)", smpte);
    return std::string(buf) + hex;
}

struct Rate {
    int code;
    AVRational rate;
    bool dropFrame;
    uint32_t rateValue;  // the two digits in word 1's binary-group bits
    const char* name;
};

const Rate kRates[] = {
    {4, {30000, 1001}, true, 0x30, "Drop2997"}, {7, {60000, 1001}, true, 0x60, "Drop5994"},
    {2, {25, 1}, false, 0x25, "Fps25"},         {5, {50, 1}, false, 0x50, "Fps50"},
    {1, {24, 1}, false, 0x24, "Fps24"},         {3, {30, 1}, false, 0x30, "Fps30"},
    {6, {60, 1}, false, 0x60, "Fps60"},
};

// Keeps the test names CTest lists readable and free of addresses.
void PrintTo(const Rate& rate, std::ostream* os) {
    *os << rate.name;
}

class RP188Day : public ::testing::TestWithParam<Rate> {};

// Every frame of a day, and the first frame of the next, against libavutil's
// own timecode of the same frame number: digits, drop-frame flag and the
// field bit of the 50 and 60 frame rates, plus the bits libavutil does not
// know (rate value, zero bits) and the text.
TEST_P(RP188Day, MatchesLibavutilForEveryFrame) {
    const Rate& r = GetParam();
    AVTimecode tc;
    const int flags = (r.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0) | AV_TIMECODE_FLAG_24HOURSMAX;
    ASSERT_EQ(av_timecode_init(&tc, r.rate, flags, 0, nullptr), 0);
    const int fps = int(tc.fps);
    const int droppedPerTenMinutes = r.dropFrame ? 9 * (fps / 15) : 0;
    const int day = fps * 86400 - 144 * droppedPerTenMinutes;

    int mismatches = 0;
    char avText[AV_TIMECODE_STR_SIZE] = "";
    for (int n = 0; n <= day; ++n) {
        const CRP188 ours(uint32_t(n), r.code);
        uint32_t words[3] = {1, 1, 1};
        const bool valid = ours.GetRP188Words(words);
        const uint32_t expected = av_timecode_get_smpte_from_framenum(&tc, n);
        const uint32_t got = ToSmpte12M(words);
        // The text comes from the same fields as the words; a sample of the
        // frames judges its formatting at a fraction of the cost.
        const bool checkText = n % 13 == 0;
        if (checkText) av_timecode_make_string(&tc, avText, n % day);

        const bool fixedBitsOk = valid && words[0] == 0 && (words[1] & 0x0000F0F0) == 0 &&
                                 (words[1] >> 20 & 0xF) == (r.rateValue & 0xF) &&
                                 words[1] >> 28 == r.rateValue >> 4 && (words[2] & 0xF0F0F0F0) == 0;
        if (got != expected || !fixedBitsOk || (checkText && std::strcmp(ours.GetText(), avText) != 0)) {
            if (++mismatches <= 5) {
                ADD_FAILURE() << "frame " << n << ": ours " << SmpteText(r.rate, got) << " text "
                              << ours.GetText() << ", libavutil " << SmpteText(r.rate, expected)
                              << (checkText ? std::string(" text ") + avText : std::string()) << std::hex
                              << ", words " << words[0] << ' ' << words[1] << ' ' << words[2];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, RP188Day, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<Rate>& info) {
                             return std::string(info.param.name);
                         });

TEST(RP188, WordsOfSelectedFrames) {
    struct Case {
        uint32_t count;
        int code;
        const char* text;
        uint32_t word1;
        uint32_t word2;
    };
    const Case cases[] = {
        // One minute into 29.97 drop frame starts at label 2.
        {1800, 4, "00:01:00;02", 0x30000402, 0x00000001},
        {17982, 4, "00:10:00;00", 0x30000400, 0x00000100},
        // 59.94 drop frame: the first label of a minute is 4, frame pair 2.
        {3600, 7, "00:01:00;04", 0x60000402, 0x00000001},
        {3601, 7, "00:01:00;05", 0x68000402, 0x00000001},
        // At 60 the field bit is bit 27 of word 1, at 50 bit 27 of word 2.
        {59, 6, "00:00:00:59", 0x68000209, 0x00000000},
        {1, 5, "00:00:00:01", 0x50000000, 0x08000000},
        {49, 5, "00:00:00:49", 0x50000204, 0x08000000},
        // 25 keeps no field bit.
        {24, 2, "00:00:00:24", 0x20500204, 0x00000000},
        {2073599, 1, "23:59:59:23", 0x25490203, 0x02030509},
        // Exactly 24 hours wraps to midnight.
        {2592000, 3, "00:00:00:00", 0x30000000, 0x00000000},
        {2589408, 4, "00:00:00;00", 0x30000400, 0x00000000},
        {5178816, 7, "00:00:00;00", 0x60000400, 0x00000000},
        // The largest count, taken modulo a day: 4294967295 % 2160000 = 887295.
        {0xFFFFFFFF, 2, "09:51:31:20", 0x23510200, 0x00090501},
        // Codes outside 1-7 count at 30 and carry no rate.
        {1800, 0, "00:01:00:00", 0x00000000, 0x00000001},
        {1801, 9, "00:01:00:01", 0x00000001, 0x00000001},
        {1800, -1, "00:01:00:00", 0x00000000, 0x00000001},
    };
    for (const Case& c : cases) {
        const CRP188 tc(c.count, c.code);
        uint32_t words[3] = {9, 9, 9};
        EXPECT_TRUE(tc.GetRP188Words(words)) << c.count;
        EXPECT_STREQ(tc.GetText(), c.text) << c.count << " code " << c.code;
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], c.word1) << std::hex << c.count << " code " << c.code;
        EXPECT_EQ(words[2], c.word2) << std::hex << c.count << " code " << c.code;
        EXPECT_STREQ(tc.GetUserText(), "");
    }
}

TEST(RP188, NullWordsPointerIsRefused) {
    const CRP188 tc(100, 2);
    EXPECT_FALSE(tc.GetRP188Words(nullptr));
}

}  // namespace
