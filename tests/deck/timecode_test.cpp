/*
 * Checks the conversions between frame counts and timecode, as text, BCD and plain bytes. For the
 * types libavutil has a rate for, that library is the independent judge: each sampled count is
 * converted, compared with its answer and converted back. The samples are a sparse walk over a
 * whole day, the frames around each minute turn, and a dense run at both ends. Types and flags the
 * library does not know are covered by tables of expected results, along with count limits, frame
 * rates and time base codes.
 */
#include "deck/bqwnames.h"
#include "deck/bqwtimecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

namespace {

struct Kind {
    const char* label;
    uint32_t type;
    int rateNum, rateDen;
    bool drop;
};

// Every type libavutil has a rate for.
const Kind kKinds[] = {
    {"24", kTcType24, 24, 1, false},
    {"30", kTcType30, 30, 1, false},
    {"29.97 DF", kTcType2997Drop, 30000, 1001, true},
    {"25", kTcType25, 25, 1, false},
    {"50", kTcType50, 50, 1, false},
    {"59.94 DF", kTcType5994Drop, 60000, 1001, true},
    {"60", kTcType60, 60, 1, false},
    {"23.976", kTcType23976, 24000, 1001, false},
};

// Shares no factor with the frame rates, so the samples run through different frame numbers: at 30
// they start 0, 29, 28.
constexpr int32_t kPrimeStep = 89;

struct Judge {
    AVTimecode tc;
    explicit Judge(const Kind& k) {
        av_log_set_level(AV_LOG_QUIET);
        // Drop frame has to be asked for; the rate alone does not turn it on.
        const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (k.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(av_timecode_init(&tc, AVRational{k.rateNum, k.rateDen}, flags, 0, nullptr), 0);
    }
    std::string Text(int32_t count) const {
        char text[AV_TIMECODE_STR_SIZE];
        return av_timecode_make_string(&tc, text, count);
    }
    // Digits only: flag bits (drop, colour, field of odd frames) masked.
    uint32_t SmpteDigits(int32_t count) const {
        // The frames are in the top byte, then seconds, minutes and hours. The mask leaves two
        // bits for the tens of frames and hours and three for those of seconds and minutes.
        return av_timecode_get_smpte_from_framenum(&tc, count) & 0x3F7F7F3Fu;
    }
};

int64_t LibavParse(const Kind& k, const std::string& text) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, AVRational{k.rateNum, k.rateDen}, text.c_str(), nullptr) < 0) {
        // No tested count is negative, so a refused text cannot pass for a match.
        return -1;
    }
    return tc.start;
}

uint32_t TextFlags(const Kind& k) {
    // libavutil writes a semicolon before drop-frame frames and a colon before others, so the
    // colon is requested for the non-drop types alone.
    return k.type | kTcTextSeparators | kTcTextAllFields | (k.drop ? 0u : uint32_t(kTcTextColonFrames));
}

// At these rates frame numbers pass 39, the most that two bits of BCD tens can hold, so the BCD
// form has to count frames in pairs.
bool HighRate(uint32_t type) { return type == kTcType50 || type == kTcType5994Drop || type == kTcType60; }

// One count judged every way: text both ways, BCD digits in the 9-pin
// order against libavutil's SMPTE word, and BCD back to the count.
void CheckCount(const Kind& k, const Judge& judge, int32_t count) {
    // An ASSERT in here leaves this function and not the test, so the callers' loops go on with
    // the next count after a failure.
    char text[kTcTextSize];
    BQWConvertTimecode(count, TextFlags(k), text);
    const std::string expected = judge.Text(count);
    ASSERT_EQ(text, expected) << k.label << " count " << count;
    int32_t back = -2;
    ASSERT_EQ(BQWTimecodeToFrames(text, k.type, &back), count) << k.label << " " << text;
    ASSERT_EQ(LibavParse(k, text), count) << k.label << " " << text;

    const uint32_t bcdFlags = k.type | kTcFormBcd | kTcFramesFirst | kTcBcdDropFlag | (HighRate(k.type) ? uint32_t(kTcFramePairs) : 0u);
    uint8_t bytes[4];
    BQWConvertTimecode(count, bcdFlags, bytes);
    // Byte 0 holds the frames and goes on top to match libavutil's word. In 29.97 drop frame,
    // count 1800 is 00:01:00;02 and gives 0x42000100; the mask removes the drop flag and leaves
    // 0x02000100.
    const uint32_t word = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    ASSERT_EQ(word & 0x3F7F7F3Fu, judge.SmpteDigits(count)) << k.label << " count " << count;
    // Frame pairs drop the odd frame: the read gives the even count.
    const int32_t even = HighRate(k.type) ? count - count % 2 : count;
    // At 60, count 101 is frame 41 of its second, stored as pair 20 and read back as 100. Drop
    // frame at 59.94 skips four numbers at a time, so an odd count is an odd frame there too.
    ASSERT_EQ(BQWTimecodeToFrames(bytes, bcdFlags, &back), even) << k.label << " count " << count;
}

}  // namespace

class DeckTimecodeDay : public testing::TestWithParam<Kind> {};

TEST_P(DeckTimecodeDay, AgainstLibavutil) {
    const Kind& k = GetParam();
    const Judge judge(k);
    // Rounded up to the nominal rate: 30000/1001 gives 30 and 24000/1001 gives 24.
    const int32_t fps = (k.rateNum + k.rateDen - 1) / k.rateDen;
    // Nine minutes in ten skip numbers: 18000 - 9 * 2 is 17982, and 36000 - 9 * 4 is 35964.
    const int32_t tenMinutes = k.drop ? (fps == 30 ? 17982 : 35964) : fps * 600;
    const int32_t fullMinute = fps * 60;
    const int32_t dropped = k.drop ? (fps == 30 ? 2 : 4) : 0;
    const int32_t day = tenMinutes * 144;

    for (int32_t count = 0; count < day; count += kPrimeStep) {
        CheckCount(k, judge, count);
    }
    // Frames on both sides of every minute turn of the day, where drop
    // frame skips numbers.
    for (int32_t minute = 1; minute < 1440; ++minute) {
        const int32_t inTen = minute % 10;
        // The first minute of each ten is full and the other nine are short by the skipped
        // numbers. Minute 12 of 29.97 drop frame starts at 17982 + 1800 + 1798 = 21580. For
        // non-drop types this comes to minute * fullMinute.
        const int32_t turn = (minute / 10) * tenMinutes + (inTen == 0 ? 0 : fullMinute + (inTen - 1) * (fullMinute - dropped));
        for (int32_t count = turn - 8; count < turn + 8; ++count) {
            CheckCount(k, judge, count);
        }
    }
    // Every frame of the first and the last eleven minutes.
    for (int32_t count = 0; count < 11 * fullMinute; ++count) {
        CheckCount(k, judge, count);
        CheckCount(k, judge, day - 1 - count);
    }
}

// The name is made from the type number because gtest does not allow the spaces and dots of the
// labels in test names, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Types, DeckTimecodeDay, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return "type" + std::to_string(info.param.type); });

TEST(DeckTimecode, ConversionEdgeCases) {
    struct Text {
        int32_t count;
        uint32_t flags;
        const char* text;
    };
    // Among the cases: at 30, count 2592000 still shows as 24:00:00:00, one more is held at the
    // last frame of the day, and a negative count shows as zero. Double rate halves the count
    // first, so 3601 shows as 1800 would. Frame pairs halve just the frame field: 100 at 60 is one
    // second and frame 40, shown as 20. The pull-down count 1199 shows as 50+00, where plain 24
    // would give 49 seconds and 23 frames. Time of day is not a count but packed fields, with
    // hours from bit 26, minutes from 20 and seconds from 14.
    const Text texts[] = {
        {17982, kTcType2997Drop | 0x30000, "00:10:00;00"},
        {1800, kTcType2997Drop | 0x30000, "00:01:00;02"},
        {17981, kTcType2997Drop | 0x30000, "00:09:59;29"},
        {35962, kTcType5994Drop | 0x30000, "00:09:59;58"},
        {3600, kTcType5994Drop | 0x30000, "00:01:00;04"},
        {0, kTcType30, "0"},
        {0, kTcType30 | kTcTextSeparators, "0"},
        {0, kTcType2997Drop | 0x30000, "00:00:00;00"},
        {0, kTcType25 | 0x70000, "00:00:00.00 P"},
        {0, kTcType5994Drop2 | 0x70000, "00:00:00;00  "},
        {1800, kTcType30 | kTcTextSeparators, "1:00:00"},
        {1805, kTcType30, "10005"},
        {2592000, kTcType30 | 0x30000, "24:00:00:00"},
        {2592001, kTcType30 | 0x30000, "23:59:59:29"},
        {-5, kTcType30 | 0x30000, "00:00:00:00"},
        // The 99-hour limit of 30 non-drop is that of 29.97 drop frame.
        {99 * 108000, kTcType30 | kTcLimit99Hours | 0x30000, "99:53:59:29"},
        {8639999, kTcType23976Pulldown | 0x70000, "99:59:59+23 t"},
        {98 * 108000, kTcType30 | kTcLimit99Hours | 0x30000, "98:00:00:00"},
        {100 * 107892, kTcType24 | kTcLimit99Hours | 0x30000, "99:59:59-23"},
        {2 * 1800 + 1, kTcType30 | kTcDoubleRate | 0x30000, "00:01:00:00"},
        {3600 * 100 + 50, kTcType100 | 0x70000, "01:00:00^50 0"},
        {1199, kTcType23976Pulldown | 0x70000, "00:00:50+00 t"},
        {int32_t((12u << 26) | (30u << 20) | (15u << 14) | 123u), kTcTypeTimeOfDay | 0x70000, "12:30:15.12 I"},
        {int32_t((12u << 26) | (30u << 20) | (15u << 14) | 123u), kTcTypeTimeOfDay | 0x1070000, "12:30:15.00 I"},
        {int32_t((12u << 26) | (30u << 20) | (15u << 14) | 123u), kTcTypeTimeOfDay | 0x5070000, "12:30:15.12 I"},
        {100, kTcType60 | kTcFramePairs | 0x30000, "00:00:01:20"},
    };
    for (const Text& t : texts) {
        char text[kTcTextSize];
        EXPECT_EQ(BQWConvertTimecode(t.count, t.flags, text), 0);
        EXPECT_STREQ(text, t.text) << t.count << " flags 0x" << std::hex << t.flags;
    }

    struct Bytes {
        int32_t count;
        uint32_t flags;
        uint8_t bytes[4];
    };
    // One minute at 30 shows the byte order: the 1 is third with frames first and second with
    // hours first. Asking for the drop flag sets 0x40 for a drop-frame type (0x02 becomes 0x42)
    // and does nothing for plain 30, where the colour flag alone gives 0x80.
    const Bytes bytes[] = {
        {1800, kTcType30 | 0x1200, {0x00, 0x00, 0x01, 0x00}},
        {1800, kTcType30 | 0x0200, {0x00, 0x01, 0x00, 0x00}},
        {1800, kTcType2997Drop | 0x1200 | kTcBcdDropFlag, {0x42, 0x00, 0x01, 0x00}},
        {1800, kTcType30 | 0x1200 | kTcBcdDropFlag | kTcBcdColourFlag, {0x80, 0x00, 0x01, 0x00}},
        {3723 * 30 + 4, kTcType30 | kTcFormBytes, {1, 2, 3, 4}},
        {8639999, kTcType23976Pulldown | 0x1200, {0x23, 0x59, 0x59, 0x99}},
    };
    for (const Bytes& b : bytes) {
        uint8_t out[4] = {};
        BQWConvertTimecode(b.count, b.flags, out);
        EXPECT_EQ(std::memcmp(out, b.bytes, 4), 0) << b.count << " flags 0x" << std::hex << b.flags;
    }

    struct Read {
        const char* what;
        const void* in;
        uint32_t flags;
        int32_t count;
    };
    const uint8_t dropFlagged[4] = {0x42, 0x00, 0x01, 0x00};
    const uint8_t plain[4] = {0x02, 0x00, 0x01, 0x00};
    // With frame pairs the 02 stands for frame 4, so this is 00:01:00;04, which is count 3600 at
    // 59.94.
    const uint8_t pairsWithDrop[4] = {0x42, 0x00, 0x01, 0x00};
    const uint8_t bytesIn[4] = {1, 2, 3, 4};
    // Reading stops at the 70 and keeps the hour before it: 3600 * 30 frames.
    const uint8_t bytesEnd[4] = {1, 70, 3, 4};
    Read reads[] = {
        {"text with type 0 takes its type", "01:00:00;00", 0, 107892},
        {"text without a type letter is 30", "00:00:01:00", 0, 30},
        {"letters choose the type", "00:00:01-00", 0, 24},
        {"24-frame pull-down", "00:00:50+00", 0, 1199},
        {"the flags' type wins", "00:00:01;00", kTcType25, 25},
        {"drop flag ignored", dropFlagged, kTcType2997Drop | 0x1200, 1800},
        {"same without it", plain, kTcType2997Drop | 0x1200, 1800},
        {"drop flag beside frame pairs", pairsWithDrop, kTcType5994Drop | 0x1200 | kTcFramePairs, 3600},
        {"plain bytes", bytesIn, kTcType30 | kTcFormBytes, 3723 * 30 + 4},
        {"a byte above 60 ends plain bytes", bytesEnd, kTcType30 | kTcFormBytes, 3600 * 30},
        {"double rate", "00:00:01:00", kTcType30 | kTcDoubleRate, 60},
        {"no input", nullptr, kTcType30, 0},
        {"type without a rule", "00:00:01:00", kTcTypeTimeOfDay, -1},
    };
    for (const Read& r : reads) {
        // A value no case expects, so an output left unwritten fails, including the case that
        // answers -1.
        int32_t count = 12345;
        EXPECT_EQ(BQWTimecodeToFrames(r.in, r.flags, &count), r.count) << r.what;
        EXPECT_EQ(count, r.count) << r.what;
    }
}

TEST(DeckTimecode, PulldownCountsRoundTrip) {
    const uint32_t flags = kTcType23976Pulldown | 0x30000;
    // Runs over two days of 24-frame counts, so the hours go past 24 without wrapping.
    for (int32_t count = 0; count < 24 * 86400 * 2; count += 997) {
        char text[kTcTextSize];
        BQWConvertTimecode(count, flags, text);
        // The null output pointer checks that the count can be taken from the return value alone.
        ASSERT_EQ(BQWTimecodeToFrames(text, kTcType23976Pulldown, nullptr), count) << text;
    }
}

TEST(DeckTimecode, LimitsAndRates) {
    // Each limit is the last count, not the number of counts: 25 * 86400 - 1 is 2159999, and 144 *
    // 17982 - 1 is 2589407 for drop frame. Type 24 has the limit of 30, while the pull-down type
    // runs to 100 hours of 24 frames. Double rate doubles the limit of 30 to 5183998 but leaves
    // that of 60 unchanged.
    const struct {
        uint32_t flags;
        int32_t limit;
    } limits[] = {
        {kTcType24, 2591999}, {kTcType30, 2591999}, {kTcType23976, 2591999}, {kTcType25, 2159999},
        {kTcType50, 4319999}, {kTcType5994Drop, 5178815}, {kTcType60, 5183999}, {kTcType100, 8639999},
        {kTcType23976Pulldown, 8639999}, {kTcType2997Drop, 2589407}, {3, 2589407},
        {kTcType30 | kTcDoubleRate, 5183998}, {kTcType60 | kTcDoubleRate, 5183999},
    };
    for (const auto& l : limits) {
        EXPECT_EQ(BQWMaxFrames(l.flags), l.limit) << std::hex << l.flags;
    }
    EXPECT_DOUBLE_EQ(BQWTimecodeFps(kTcType5994Drop), 60000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(BQWTimecodeFps(kTcType23976Pulldown), 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(BQWTimecodeFps(kTcType2997Drop), 30000.0 / 1001.0);
    // Type 30 lasts 1001/30 ms, the frame time of 29.97, although its labels count 30 to the
    // second.
    EXPECT_DOUBLE_EQ(BQWFrameDurationMs(kTcType30), 1001.0 / 30.0);
    EXPECT_DOUBLE_EQ(BQWFrameDurationMs(kTcType25), 40.0);

    const struct {
        uint32_t code;
        int answer;
        int32_t num, den;
    } bases[] = {
        {0x1120421D, 0, 30000, 1001}, {0x1380B218, 0, 24, 1}, {0x00000077, 0, 120000, 1001},
        {0x00000100, -1, 0, 0}, {0xF0000000, -1, 0, 0}, {0x00000032, 0, 50, 1},
    };
    for (const auto& b : bases) {
        // For a code that answers -1, both must still read zero afterwards.
        int32_t num = 0, den = 0;
        EXPECT_EQ(BQWRateOfTimeBase(b.code, &num, &den), b.answer) << std::hex << b.code;
        EXPECT_EQ(num, b.num);
        EXPECT_EQ(den, b.den);
    }
    // An explicit rate wins over the code, zeros leave the choice to the code, and a code without
    // a rate falls back to 30000/1001.
    EXPECT_DOUBLE_EQ(BQWFrameRate(0x1120421D, 0, 0), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(BQWFrameRate(0x1120421D, 25, 1), 25.0);
    EXPECT_DOUBLE_EQ(BQWFrameRate(0xF0000000, 0, 0), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(BQWFrameRate(0, 0, 0), 30000.0 / 1001.0) << "a code without a rate";
    EXPECT_DOUBLE_EQ(BQWFrameMs(0x00000019, 0, 0), 40.0);
}
