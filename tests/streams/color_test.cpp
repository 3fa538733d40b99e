/*
 * Checks how a colour value is stored and converted between RGB and YCbCr ranges of several
 * depths. Components go in through Set or a constructor, which clamp them to the named range, and
 * come out through Get in the same or another range. The tests cover clamping, a table of
 * conversions, and range numbers that do not exist.
 */
#include "streams/values/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Four {
    double c[4];
};

Four GetIn(const StreamsColor& color, int range) {
    // Starts at -1, which lies outside the ranges tested, so a Get that writes nothing can be
    // recognised.
    Four f{{-1, -1, -1, -1}};
    color.Get(&f.c[0], &f.c[1], &f.c[2], &f.c[3], range);
    return f;
}

}  // namespace

TEST(StreamsColor, ClampedIntoItsRange) {
    StreamsColor c;
    Four f = GetIn(c, kColorRgb8);
    EXPECT_EQ(f.c[0] + f.c[1] + f.c[2], 0.0);
    EXPECT_EQ(f.c[3], 255.0);  // opaque black by default

    // 300 is cut to 255 and -1 is raised to 0, while the values inside the range stay as they are.
    c.Set(300, -1, 128, 255, kColorRgb8);
    f = GetIn(c, kColorRgb8);
    EXPECT_EQ(f.c[0], 255);
    EXPECT_EQ(f.c[1], 0);
    EXPECT_EQ(f.c[2], 128);
    EXPECT_EQ(f.c[3], 255);

    c.Set(1, 2, 3, 4, 11);  // an unknown range changes nothing
    c.Set(1, 2, 3, 4, -1);
    EXPECT_EQ(GetIn(c, kColorRgb8).c[0], 255);

    c.Set(std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5, 1, kColorYccUnit);
    EXPECT_EQ(GetIn(c, kColorYccUnit).c[0], 0.0);  // a NaN lands on the minimum

    // The integer constructor: alpha 255, clamped like Set.
    const StreamsColor unit(2, 0, 1, kColorRgbUnit);
    f = GetIn(unit, kColorRgbUnit);
    // The 2 is cut to the unit range's top, 1.
    EXPECT_EQ(f.c[0], 1.0);
    EXPECT_EQ(f.c[3], 1.0);
    const StreamsColor video(0, 0, 0, kColorYcc8Video);
    f = GetIn(video, kColorYcc8Video);
    // In this range 0 lies below the minimum and is raised to 16; alpha keeps the full scale up to
    // 255.
    EXPECT_EQ(f.c[0], 16);
    EXPECT_EQ(f.c[3], 255);
}

TEST(StreamsColor, ConversionsBetweenRanges) {
    struct Case {
        const char* what;
        double in[4];
        int from, to;
        double out[4];
    };
    // Going from 8 to 16 bits multiplies by 65535 / 255 = 257, so 51 becomes 13107. Results are
    // not rounded to whole steps, hence values such as 127.5.
    const Case cases[] = {
        {"white to 10-bit video RGB", {255, 255, 255, 255}, kColorRgb8, kColorRgb10Video, {939, 939, 939, 1023}},
        {"black to 10-bit video RGB", {0, 0, 0, 0}, kColorRgb8, kColorRgb10Video, {64, 64, 64, 0}},
        {"8 to 16 bit", {255, 0, 51, 255}, kColorRgb8, kColorRgb16, {65535, 0, 13107, 65535}},
        {"video 8-bit RGB top", {255, 255, 255, 255}, kColorRgb8, kColorRgb8Video, {239, 239, 239, 255}},
        {"red to unit YCbCr", {255, 0, 0, 255}, kColorRgb8, kColorYccUnit, {0.299, 0.352892, 1.0, 1.0}},
        {"grey to 8-bit YCbCr", {128, 128, 128, 255}, kColorRgb8, kColorYcc8, {128, 127.5, 127.5, 255}},
        {"white to 10-bit video YCbCr", {1, 1, 1, 1}, kColorRgbUnit, kColorYcc10Video, {959, 501.5, 501.5, 1023}},
        {"YCbCr 10 to 8 bit", {1023, 0, 511.5, 1023}, kColorYcc10, kColorYcc8, {255, 0, 127.5, 255}},
        {"unit YCbCr white to RGB", {1, 0.5, 0.5, 1}, kColorYccUnit, kColorRgb8, {255, 255, 255, 1 * 255.0}},
        {"same range copies", {12, 34, 56, 78}, kColorRgb8, kColorRgb8, {12, 34, 56, 78}},
    };
    for (const Case& c : cases) {
        StreamsColor color;
        color.Set(c.in[0], c.in[1], c.in[2], c.in[3], c.from);
        const Four f = GetIn(color, c.to);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(f.c[i], c.out[i], 1e-6) << c.what << " component " << i;
    }

    // Red's Cr is clamped at 1.0 in YCbCr, so it does not come back as red.
    StreamsColor ycc;
    ycc.Set(0.299, 0.352892, 1.0, 1.0, kColorYccUnit);
    const Four back = GetIn(ycc, kColorRgb8);
    // The clamped Cr loses some red and leaves a little green, so the round trip is not exact.
    EXPECT_LT(back.c[0], 250);
    EXPECT_GT(back.c[1], 0.5);

    // Out-of-table targets leave the outputs untouched; negative ones give
    // zeros through GetComponents.
    const StreamsColor white(255, 255, 255, kColorRgb8);
    EXPECT_EQ(GetIn(white, 11).c[0], -1);
    double a = -1, b = -1, d = -1, e = -1;
    white.GetComponents(-1, &a, &b, &d, &e);
    // All four started at -1, so a sum of 0 shows that they were written.
    EXPECT_EQ(a + b + d + e, 0);
    white.GetComponents(kColorRgb10, &a, &b, &d, &e);
    EXPECT_EQ(a, 1023);
    // Each output pointer may be null.
    white.Get(nullptr, nullptr, nullptr, nullptr, kColorRgb8);
}
