// The simulated deck's label arithmetic against libavutil's timecode
// functions: every tape format over a day, and every frame of the minutes
// around drop-frame boundaries.
#include "driver/vtr/vtrtimecode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <cstdio>
#include <string>

namespace {

std::string Text(const VtrLabel& l, bool drop) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", l.hours, l.minutes, l.seconds, drop ? ';' : ':', l.frames);
    return text;
}

AVTimecode Oracle(VtrFormat format) {
    const VtrRate rate = VtrRateOf(format);
    AVTimecode tc;
    const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (rate.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
    EXPECT_EQ(av_timecode_init(&tc, AVRational{int(rate.num), int(rate.den)}, flags, 0, nullptr), 0);
    return tc;
}

// Our label of a count equals libavutil's text, and libavutil reads that
// text back to our count.
void ExpectCount(VtrFormat format, AVTimecode& tc, uint32_t count) {
    const VtrRate rate = VtrRateOf(format);
    char expected[AV_TIMECODE_STR_SIZE];
    av_timecode_make_string(&tc, expected, int(count));
    const VtrLabel label = VtrLabelOfCount(count, format);
    ASSERT_EQ(Text(label, rate.drop), expected) << VtrFormatName(format) << " count " << count;
    uint32_t back = 0;
    ASSERT_TRUE(VtrCountOfLabel(label, format, &back)) << expected;
    ASSERT_EQ(back, count) << expected;
    AVTimecode parsed;
    ASSERT_EQ(av_timecode_init_from_string(&parsed, AVRational{int(rate.num), int(rate.den)}, expected, nullptr), 0);
    ASSERT_EQ(uint32_t(parsed.start), count) << expected;
}

TEST(VtrTimecode, EveryFormatOverADayAgainstLibavutil) {
    for (VtrFormat format : kVtrFormats) {
        SCOPED_TRACE(VtrFormatName(format));
        AVTimecode tc = Oracle(format);
        const uint32_t day = VtrLabelsPerDay(format);
        EXPECT_EQ(day, VtrRateOf(format).drop ? 2589408u : VtrRateOf(format).fps * 86400u);
        for (uint32_t count = 0; count < day; count += 997) ExpectCount(format, tc, count);
        ExpectCount(format, tc, day - 1);
        // A day later the labels start again.
        EXPECT_EQ(VtrLabelOfCount(day + 5, format), VtrLabelOfCount(5, format));
    }
}

TEST(VtrTimecode, EveryFrameAroundDropFrameMinutes) {
    for (VtrFormat format : {VtrFormat::k2997Drop, VtrFormat::k2997}) {
        SCOPED_TRACE(VtrFormatName(format));
        AVTimecode tc = Oracle(format);
        // Minutes that drop, tenth minutes that do not, the hour and the day.
        for (const char* at : {"00:00:59;00", "00:01:59;00", "00:09:59;00", "00:10:59;00", "00:58:59;00",
                               "00:59:59;00", "09:59:59;00", "23:59:59;00"}) {
            AVTimecode start;
            ASSERT_EQ(av_timecode_init_from_string(&start, AVRational{30000, 1001}, at, nullptr), 0);
            // Two minutes of frames from there (the last wraps past midnight).
            for (uint32_t i = 0; i < 2 * 1800; ++i) {
                ExpectCount(format, tc, (uint32_t(start.start) + i) % VtrLabelsPerDay(format));
            }
        }
    }
}

TEST(VtrTimecode, LabelsThatCannotExistAreRefused) {
    struct Case {
        VtrFormat format;
        VtrLabel label;
        bool exists;
    };
    const Case cases[] = {
        {VtrFormat::k2997Drop, {0, 59, 0, 0}, false},   // skipped at the minute
        {VtrFormat::k2997Drop, {0, 59, 0, 1}, false},
        {VtrFormat::k2997Drop, {0, 59, 0, 2}, true},
        {VtrFormat::k2997Drop, {1, 0, 0, 0}, true},     // a tenth minute keeps ;00
        {VtrFormat::k2997Drop, {0, 50, 0, 1}, true},
        {VtrFormat::k2997, {0, 59, 0, 0}, true},
        {VtrFormat::k25, {0, 0, 0, 25}, false},         // frames at the rate
        {VtrFormat::k25, {0, 0, 0, 24}, true},
        {VtrFormat::k24, {0, 0, 0, 24}, false},
        {VtrFormat::k23976, {0, 0, 0, 24}, false},
        {VtrFormat::k30, {0, 0, 0, 29}, true},
        {VtrFormat::k30, {0, 0, 60, 0}, false},
        {VtrFormat::k30, {24, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        uint32_t count = 0;
        EXPECT_EQ(VtrCountOfLabel(c.label, c.format, &count), c.exists)
            << VtrFormatName(c.format) << " " << Text(c.label, false);
    }
}

TEST(VtrTimecode, BcdBytesAndTheirMasks) {
    uint8_t bytes[4];
    VtrLabelToBcd(VtrLabel{23, 59, 58, 29}, true, bytes);
    EXPECT_EQ(bytes[0], 0x69) << "frames 29 with the drop-frame bit";
    EXPECT_EQ(bytes[1], 0x58);
    EXPECT_EQ(bytes[2], 0x59);
    EXPECT_EQ(bytes[3], 0x23);
    VtrLabelToBcd(VtrLabel{1, 2, 3, 4}, false, bytes);
    EXPECT_EQ(bytes[0], 0x04);

    struct Case {
        uint8_t in[4];
        bool ok;
        VtrLabel label;
    };
    const Case cases[] = {
        {{0xC4, 0x83, 0x82, 0xC1}, true, {1, 2, 3, 4}},  // flags and colour-frame bits are masked off
        {{0x0A, 0x00, 0x00, 0x00}, false, {}},           // a units digit above 9
        {{0x00, 0x00, 0x00, 0x0F}, false, {}},
        {{0x00, 0x00, 0x6A, 0x00}, false, {}},
        {{0x29, 0x59, 0x59, 0x23}, true, {23, 59, 59, 29}},
    };
    for (const Case& c : cases) {
        VtrLabel label;
        ASSERT_EQ(VtrLabelFromBcd(c.in, &label), c.ok) << int(c.in[0]);
        if (c.ok) {
            EXPECT_EQ(label, c.label);
        }
    }
}

}  // namespace
