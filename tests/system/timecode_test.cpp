#include "system/timecode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

namespace {

struct Rate {
    const char* label;
    int64_t scale, duration;
    bool drop;
};

// Every rate a timecode is kept at, drop and non-drop where both exist.
const Rate kRates[] = {
    {"23.976", 24000, 1001, false}, {"24", 24000, 1000, false},    {"25", 25000, 1000, false},
    {"29.97 NDF", 30000, 1001, false}, {"29.97 DF", 30000, 1001, true}, {"30", 30000, 1000, false},
    {"50", 50000, 1000, false},     {"59.94 NDF", 60000, 1001, false}, {"59.94 DF", 60000, 1001, true},
    {"60", 60000, 1000, false},
};

// The three rates whose fields count frame pairs in QOVTimeCode2.
const Rate kPairRates[] = {
    {"50", 50000, 1000, false}, {"59.94 NDF", 60000, 1001, false}, {"59.94 DF", 60000, 1001, true},
    {"60", 60000, 1000, false},
};

// A prime step visits every position within minutes, seconds and ten-minute
// blocks over a day without lining up with any of them.
constexpr uint32_t kPrimeStep = 89;

AVTimecode LibavTimecode(int64_t scale, int64_t duration, bool drop) {
    av_log_set_level(AV_LOG_QUIET);
    AVTimecode tc;
    const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
    EXPECT_EQ(av_timecode_init(&tc, AVRational{int(scale), int(duration)}, flags, 0, nullptr), 0);
    return tc;
}

std::string LibavText(const AVTimecode& tc, uint32_t count) {
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, int(count));
}

int64_t LibavParse(int64_t scale, int64_t duration, const std::string& text) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, AVRational{int(scale), int(duration)}, text.c_str(), nullptr) < 0) {
        return -1;
    }
    return tc.start;
}

std::string Text(const QOVTimeCode& tc, const QOVTimeBase& tb, bool drop) {
    char text[256];
    EXPECT_TRUE(tc.QueryString(text, sizeof text, tb, drop));
    return text;
}

std::string Text(const QOVTimeCode2& tc, const QOVTimeBase& tb, bool drop) {
    char text[256];
    EXPECT_TRUE(tc.QueryString(text, sizeof text, tb, drop));
    return text;
}

uint32_t FramesPerDay(const AVTimecode& tc) {
    const uint32_t nominal = 24u * 3600u * tc.fps;
    // A drop-frame day loses D labels in 9 of every 10 minutes.
    const uint32_t drops = (tc.flags & AV_TIMECODE_FLAG_DROPFRAME) ? 24u * 54u * (tc.fps / 30u * 2u) : 0u;
    return nominal - drops;
}

}  // namespace

// libavutil makes and reads the text; our text and count must agree with it
// in both directions for every frame visited over a whole day and past it.
TEST(QOVTimeCode, TextAgreesWithLibavOverADay) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(r.label);
        const QOVTimeBase tb(r.scale, r.duration);
        const AVTimecode av = LibavTimecode(r.scale, r.duration, r.drop);
        const uint32_t day = FramesPerDay(av);
        int failures = 0;
        for (uint32_t count = 0; count < day + 10 * kPrimeStep && failures < 5; count += kPrimeStep) {
            const std::string expected = LibavText(av, count);
            const std::string ours = Text(QOVTimeCode(count), tb, r.drop);
            QOVTimeCode parsed;
            parsed.SetString(expected.c_str(), tb, r.drop);
            const bool ok = ours == expected && parsed.GetCount() == count % day &&
                            LibavParse(r.scale, r.duration, ours) == int64_t(count % day);
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "count " << count << ": ours " << ours << ", libav " << expected
                              << ", parsed back " << parsed.GetCount();
            }
        }
    }
}

// Every frame of the first twenty minutes at the drop-frame rates: each
// position within a ten-minute block, the dropped labels at every minute.
TEST(QOVTimeCode, DropFrameEveryFrameOfTwentyMinutes) {
    for (const Rate& r : kRates) {
        if (!r.drop) continue;
        SCOPED_TRACE(r.label);
        const QOVTimeBase tb(r.scale, r.duration);
        const AVTimecode av = LibavTimecode(r.scale, r.duration, true);
        int failures = 0;
        for (uint32_t count = 0; count < 20u * 60u * av.fps && failures < 5; ++count) {
            const std::string expected = LibavText(av, count);
            QOVTimeCode parsed;
            parsed.SetString(expected.c_str(), tb);
            if (Text(QOVTimeCode(count), tb, true) != expected || parsed.GetCount() != count) {
                ++failures;
                ADD_FAILURE() << "count " << count << " libav " << expected;
            }
        }
    }
}

// At 50 and 60 frames per second QOVTimeCode2 reads and writes frame pairs:
// its text is libavutil's text of half the count at half the rate.
TEST(QOVTimeCode2, HighRateFieldsAreFramePairs) {
    for (const Rate& r : kPairRates) {
        SCOPED_TRACE(r.label);
        const QOVTimeBase tb(r.scale, r.duration);
        const AVTimecode half = LibavTimecode(r.scale, 2 * r.duration, r.drop);
        const uint32_t day = 2 * FramesPerDay(half);
        int failures = 0;
        for (uint32_t count = 0; count < day && failures < 5; count += kPrimeStep) {
            const std::string expected = LibavText(half, count / 2);
            const std::string ours = Text(QOVTimeCode2(count), tb, r.drop);
            const QOVTimeCode2 parsed(expected.c_str(), tb, r.drop, 1);
            if (ours != expected || parsed.GetCount() != (count & ~1u)) {
                ++failures;
                ADD_FAILURE() << "count " << count << ": ours " << ours << ", libav " << expected;
            }
        }
    }
    // With the flag clear the fields run at the full rate, as QOVTimeCode.
    const QOVTimeBase tb(60000, 1001);
    EXPECT_EQ(QOVTimeCode2("00:00:01;10", tb, true, 1).GetCount(), 80u);
    EXPECT_EQ(QOVTimeCode2("00:00:01;10", tb, true, 0).GetCount(), 70u);
    EXPECT_EQ(Text(QOVTimeCode2(80), tb, true), "00:00:01;10");
    // Below rate code 12 the flag changes nothing.
    EXPECT_EQ(QOVTimeCode2("00:00:01:10", QOVTimeBase(25000, 1000), false, 1).GetCount(), 35u);
}

TEST(QOVTimeCode, KnownTexts) {
    struct Case {
        int64_t scale, duration;
        bool drop;
        uint32_t count;
        const char* text;
    };
    const Case cases[] = {
        {30000, 1001, false, 107892, "00:59:56:12"},
        {30000, 1001, true, 107892, "01:00:00;00"},
        {30000, 1001, true, 1800, "00:01:00;02"},
        {30000, 1001, true, 1799, "00:00:59;29"},
        {30000, 1001, true, 17982, "00:10:00;00"},
        {25000, 1000, false, 90000, "01:00:00:00"},
        {25000, 1000, false, 24 * 90000, "00:00:00:00"},
        {25000, 1000, false, 24 * 90000 - 1, "23:59:59:24"},
        {60000, 1001, true, 3600, "00:01:00;04"},
        {60000, 1001, true, 3599, "00:00:59;59"},
    };
    for (const Case& c : cases) {
        const QOVTimeBase tb(c.scale, c.duration);
        EXPECT_EQ(Text(QOVTimeCode(c.count), tb, c.drop), c.text) << c.count;
        wchar_t wide[12];
        ASSERT_TRUE(QOVTimeCode(c.count).QueryString(wide, 12, tb, c.drop));
        EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + 11));
    }
}

TEST(QOVTimeCode, Parsing) {
    const QOVTimeBase ntsc(30000, 1001);
    const QOVTimeBase pal(25000, 1000);
    struct Case {
        const char* text;
        const QOVTimeBase* tb;
        uint32_t count;
    };
    const Case cases[] = {
        {"00:01:00;00", &ntsc, 1800},  // drop frame from ";": label 00 of minute 1 does not exist
        {"00:01:00;02", &ntsc, 1800},
        {"00:01:00.01", &ntsc, 1800},  // "." means drop frame too
        {"00:01:00:00", &ntsc, 1800},  // non-drop
        {"00:10:00;00", &ntsc, 17982},
        {"12:34", &pal, 12 * 25 + 34},                // missing groups are 0
        {"1:2:3:4", &pal, (3600 + 120 + 3) * 25 + 4},  // single digits
        {"00:00:75:00", &pal, 75 * 25},                // fields are not range-checked
        {"01::05", &pal, 60 * 25 + 5},                 // an empty group (seconds) counts 0
        {"99:01:00:00:05", &pal, 3600 * 25 + 5},        // a fifth group is never read
        {"", &pal, 0},
        {"  10 ", &pal, 10 * 25},  // blanks separate too: "", "10", "" -> seconds 10
        {"00:00:00:99999999999999", &pal, 999999999},  // digits past the ninth are ignored
    };
    for (const Case& c : cases) {
        QOVTimeCode tc;
        tc.SetString(c.text, *c.tb);
        EXPECT_EQ(tc.GetCount(), c.count) << '"' << c.text << '"';
        QOVTimeCode2 tc2;
        tc2.SetString(c.text, *c.tb);
        EXPECT_EQ(tc2.GetCount(), c.count) << '"' << c.text << '"';
    }
    EXPECT_EQ(QOVTimeCode("00:01:00;02", ntsc).GetCount(), 1800u);
    QOVTimeCode wide;
    wide.SetString(L"00:01:00;02", ntsc);
    EXPECT_EQ(wide.GetCount(), 1800u);
    // A non-ASCII separator is one separator, not one per UTF-8 byte.
    wide.SetString(u8"00\u00b701\u00b700\u00b705", pal);
    EXPECT_EQ(wide.GetCount(), 60u * 25u + 5u);

    EXPECT_FALSE(QOVTimeCode2::IsDropFrameText("01.00"));
    EXPECT_TRUE(QOVTimeCode2::IsDropFrameText("01:00;00"));
    EXPECT_FALSE(QOVTimeCode2::IsDropFrameText(nullptr));
}

// Labels 00 to 03 of a dropping minute do not exist at 59.94: a text naming
// one means the minute's first frame, never a frame of the minute before.
TEST(QOVTimeCode, DroppedLabelsAt5994StayInTheirMinute) {
    const QOVTimeBase tb(60000, 1001);
    for (const char* text : {"00:01:00;00", "00:01:00;01", "00:01:00;02", "00:01:00;03", "00:01:00;04"}) {
        QOVTimeCode tc;
        tc.SetString(text, tb);
        EXPECT_EQ(tc.GetCount(), 3600u) << text;
    }
}

TEST(QOVTimeCode, TextBuffers) {
    const QOVTimeBase tb(25000, 1000);
    const QOVTimeCode tc(90000);
    char narrow[12];
    EXPECT_TRUE(tc.QueryString(narrow, sizeof narrow, tb, false));
    EXPECT_STREQ(narrow, "01:00:00:00");
    EXPECT_EQ(QOVTimeCode::QueryStringSize(), sizeof narrow);

    char small[11];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(tc.QueryString(small, sizeof small, tb, false));
    EXPECT_STREQ(small, "");
    wchar_t wide[11];
    EXPECT_FALSE(tc.QueryString(wide, 11, tb, false));
    EXPECT_EQ(wide[0], L'\0');
    EXPECT_FALSE(QOVTimeCode2(5).QueryString(small, sizeof small, tb, false));
    EXPECT_FALSE(tc.QueryString(static_cast<char*>(nullptr), 12, tb, false));
}

// Rates slower than a frame a second, or with a zero term, have no timecode.
TEST(QOVTimeCode, DegenerateTimeBases) {
    const QOVTimeBase cases[] = {QOVTimeBase(0, 1001), QOVTimeBase(30000, 0), QOVTimeBase(1, 2),
                                 QOVTimeBase(-30000, 1001), QOVTimeBase(30000, -1001)};
    for (const QOVTimeBase& tb : cases) {
        int h = -1, m = -1, s = -1, f = -1;
        QOVTimeCode(123456).QueryHmsf(&h, &m, &s, &f, tb, false);
        EXPECT_EQ(h + m + s + f, 0);
        QOVTimeCode tc(99);
        tc.SetHmsf(1, 2, 3, 4, tb, true);
        EXPECT_EQ(tc.GetCount(), 0u);
    }
    // Null outputs are skipped.
    QOVTimeCode(5).QueryHmsf(nullptr, nullptr, nullptr, nullptr, QOVTimeBase(), false);
}

// BCD bytes are the bytes of libavutil's SMPTE 12M word, frames byte first;
// above 30 frames per second both carry the frame pair and a field flag.
TEST(QOVTimeCode, BcdBytesAgreeWithLibavSmpteWord) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(r.label);
        const QOVTimeBase tb(r.scale, r.duration);
        const AVTimecode av = LibavTimecode(r.scale, r.duration, r.drop);
        const uint32_t day = FramesPerDay(av);
        int failures = 0;
        for (uint32_t count = 0; count < day && failures < 5; count += kPrimeStep) {
            uint8_t bytes[4];
            QOVTimeCode(count).QueryBcdBytes(bytes, tb, r.drop);
            const uint32_t word = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                  uint32_t(bytes[2]) << 8 | bytes[3];
            QOVTimeCode back;
            back.SetBcdBytes(bytes, tb);
            if (word != av_timecode_get_smpte_from_framenum(&av, int(count)) || back.GetCount() != count) {
                ++failures;
                ADD_FAILURE() << "count " << count << std::hex << " ours 0x" << word << " libav 0x"
                              << av_timecode_get_smpte_from_framenum(&av, int(count));
            }
        }
    }
}

TEST(QOVTimeCode, BcdBytesKnownValues) {
    const QOVTimeBase ntsc(30000, 1001);
    QOVTimeCode tc;
    tc.SetHmsf(0, 0, 45, 10, ntsc, true);
    uint8_t bytes[4];
    tc.QueryBcdBytes(bytes, ntsc, true);
    EXPECT_EQ(bytes[0], 0x50);
    EXPECT_EQ(bytes[1], 0x45);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
    QOVTimeCode back;
    back.SetBcdBytes(bytes, ntsc);
    int h, m, s, f;
    back.QueryHmsf(&h, &m, &s, &f, ntsc, true);
    EXPECT_EQ(s, 45);
    EXPECT_EQ(f, 10);
    EXPECT_EQ(back.GetCount(), tc.GetCount());

    // Frame 45 of a second at 60: pair 22, odd; never the drop-frame bit.
    const QOVTimeBase p60(60000, 1000);
    QOVTimeCode(45).QueryBcdBytes(bytes, p60, false);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[3], 0x00);
    // At 50 the odd-frame flag sits in the hours byte.
    const QOVTimeBase p50(50000, 1000);
    QOVTimeCode(45).QueryBcdBytes(bytes, p50, false);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[3], 0x80);
}

namespace {

// RP 188 carries the nibbles of the SMPTE word two to a byte: nibble i of
// the word (from the frames end) lands in bits 8i..8i+3 of the low and high
// words, with the drop and field flags where the card puts them.
void Rp188FromSmpte(uint32_t smpte, uint32_t* low, uint32_t* high) {
    auto nibble = [smpte](int byteFromTop, bool tens) {
        return (smpte >> (24 - 8 * byteFromTop + (tens ? 4 : 0))) & 0xF;
    };
    const uint32_t ff = nibble(0, false), ffTens = nibble(0, true) & 0x3;
    const uint32_t drop = (smpte >> 30) & 1;
    const uint32_t ss = nibble(1, false), ssTens = nibble(1, true) & 0x7;
    const uint32_t field60 = (smpte >> 23) & 1;
    const uint32_t mm = nibble(2, false), mmTens = nibble(2, true) & 0x7;
    const uint32_t hh = nibble(3, false), hhTens = nibble(3, true) & 0x3;
    const uint32_t field50 = (smpte >> 7) & 1;
    *low = ff | ffTens << 8 | drop << 10 | ss << 16 | ssTens << 24 | field60 << 27;
    *high = mm | mmTens << 8 | hh << 16 | hhTens << 24 | field50 << 27;
}

}  // namespace

// The words a card would deliver for each frame of a day (built from
// libavutil's SMPTE word) decode to that frame in both classes.
TEST(QOVTimeCode, RP188WordsGiveTheFullRateCount) {
    for (const Rate& r : kRates) {
        if (r.scale == 24000) continue;  // no field bit to check at the film rates
        SCOPED_TRACE(r.label);
        const QOVTimeBase tb(r.scale, r.duration);
        const AVTimecode av = LibavTimecode(r.scale, r.duration, r.drop);
        const uint32_t day = FramesPerDay(av);
        int failures = 0;
        for (uint32_t count = 0; count < day && failures < 5; count += kPrimeStep) {
            uint32_t low, high;
            Rp188FromSmpte(av_timecode_get_smpte_from_framenum(&av, int(count)), &low, &high);
            QOVTimeCode tc;
            tc.SetRP188(0, low, high, tb);
            QOVTimeCode2 tc2;
            tc2.SetRP188(0, low, high, tb);
            if (tc.GetCount() != count || tc2.GetCount() != count ||
                QOVTimeCode2::IsRP188DropFrame(0, low, high) != r.drop) {
                ++failures;
                ADD_FAILURE() << "count " << count << " gave " << tc.GetCount() << " / " << tc2.GetCount();
            }
        }
    }
    // Frame tens 1, units 5, field bit 1 at 59.94: full-rate frame 31.
    const QOVTimeBase tb(60000, 1001);
    const uint32_t low = 5 | 1u << 8 | 1u << 27;
    QOVTimeCode tc;
    tc.SetRP188(0, low, 0, tb);
    QOVTimeCode2 tc2;
    tc2.SetRP188(0, low, 0, tb);
    EXPECT_EQ(tc.GetCount(), 31u);
    EXPECT_EQ(tc2.GetCount(), 31u);
    // The field bit of 50 is in the high word; at 59.94 that bit is ignored.
    tc.SetRP188(0, 5 | 1u << 8, 1u << 27, QOVTimeBase(50000, 1000));
    EXPECT_EQ(tc.GetCount(), 31u);
    tc.SetRP188(0, 5 | 1u << 8, 1u << 27, tb);
    EXPECT_EQ(tc.GetCount(), 30u);
}

TEST(QOVTimeCode2, Arithmetic) {
    struct Case {
        const char* what;
        QOVTimeCode2 result;
        uint32_t expected;
    };
    const QOVTimeCode2 five(5), nine(9);
    QOVTimeCode2 sum(5);
    sum += 7;
    QOVTimeCode2 wrapped(0);
    wrapped += -1;
    const Case cases[] = {
        {"5 - 9", five - nine, 0},
        {"9 - 5", nine - five, 4},
        {"5 - 9u", five - 9u, 0},
        {"9 - 9u", nine - 9u, 0},
        {"5 + 9", five + nine, 14},
        {"5 + 3", five + 3, 8},
        {"5 + -2", five + -2, 3},
        {"5 += 7", sum, 12},
        {"0 += -1", wrapped, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result.GetCount(), c.expected) << c.what;

    // Assignment copies the count and keeps the target's own flag.
    const QOVTimeBase tb(60000, 1000);
    QOVTimeCode2 pairs(0);
    const QOVTimeCode2 full("00:00:00:00", tb, false, 0);
    QOVTimeCode2 target("00:00:00:00", tb, false, 0);
    target = QOVTimeCode2(70);
    EXPECT_EQ(target.GetCount(), 70u);
    EXPECT_EQ(Text(target, tb, false), "00:00:01:10");     // full-rate fields
    EXPECT_EQ(Text(full + 70, tb, false), "00:00:01:10");  // + keeps the flag
    pairs = target;
    EXPECT_EQ(Text(pairs, tb, false), "00:00:01:05");      // frame pairs
}

TEST(QOVTimeCode, RoundHalvesUp) {
    EXPECT_EQ(QOVTimeCode::Round(1.5), 2);
    EXPECT_EQ(QOVTimeCode::Round(1.49), 1);
    EXPECT_EQ(QOVTimeCode::Round(1.99798), 2);  // the drop count at 29.97
    EXPECT_EQ(QOVTimeCode::Round(3.99596), 4);  // and at 59.94
    EXPECT_EQ(QOVTimeCode::Round(1e300), INT_MAX);
}
