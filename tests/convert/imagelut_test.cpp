// The transfer curves: reference points of each operation, and that no
// parameters, however wrong, leave an entry that is not a number or outside
// its range (the exports index tables with them).
#include "convert/imagelut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// An ASSERT in a void helper returns from the helper alone, so the first differing entry ends this
// comparison while the calling test goes on. The 0.01 allowance takes up float rounding in
// operations that compute a neutral result instead of skipping the work.
void ExpectIdentity(const StreamsLut& lut, const char* what) {
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < StreamsLut::kSize; ++i) {
            ASSERT_NEAR(float(i), lut.Curve(c)[i], 0.01f) << what << " channel " << c << " entry " << i;
        }
    }
}

// Both ends of the range are allowed, since 1023 is the index of the last of 1024 entries.
// Infinities and not-a-number values fail at the isfinite test.
void ExpectSane(const StreamsLut& lut, const char* what) {
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < StreamsLut::kSize; ++i) {
            const float v = lut.Curve(c)[i];
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1023.0f) << what << ": entry " << i << " is " << v;
        }
    }
}

// Compress squeezes the full range between the two points: entry 0 becomes 64, which is 64 / 4 =
// 16 in eight bits, and the top entry becomes 940, which is 940 / 4 = 235.
TEST(LutTest, RangeReferencePoints) {
    StreamsLut lut;
    lut.SetBlack(64);
    lut.SetWhite(940);
    lut.Compress();
    uint8_t bytes[256];
    lut.ExportBytes(bytes, nullptr, nullptr);
    EXPECT_EQ(16, bytes[0]);
    EXPECT_EQ(235, bytes[255]);

    // Only white is set again here, yet entry 64 must read 0, so the expectations need a black
    // point of 64 to be in force after Reset. Entry 10 lies below black and is held at 0.
    lut.Reset();
    lut.SetWhite(960);
    lut.Stretch();
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(1)[64]);
    EXPECT_FLOAT_EQ(1023.0f, lut.Curve(1)[960]);  // 1024, limited
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(2)[10]);

    // Equal points divide by 1: a step.
    lut.Reset();
    // With the divisor taken as 1, entry 100 gives (100 - 100) x 1024 = 0 and entry 101 gives 1 x
    // 1024, limited to 1023.
    lut.SetBlack(100);
    lut.SetWhite(100);
    lut.Stretch();
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(0)[100]);
    EXPECT_FLOAT_EQ(1023.0f, lut.Curve(0)[101]);
}

TEST(LutTest, PointsAreLimited) {
    StreamsLut lut;
    lut.SetWhite(2000);
    lut.SetBlack(-5);
    EXPECT_FLOAT_EQ(1023.0f, lut.GetWhite());
    EXPECT_FLOAT_EQ(0.0f, lut.GetBlack());
    // Comparisons with a not-a-number value are false, so a limit made of plain comparisons could
    // let it through. It must end up as 0.
    lut.SetWhite(std::nanf(""));
    EXPECT_FLOAT_EQ(0.0f, lut.GetWhite());
}

TEST(LutTest, Exports) {
    StreamsLut lut;
    // The packed form takes 3 curves x 1024 entries x 2 bytes = 6144 bytes. With one byte less the
    // export must leave the buffer alone, which the 0xAB fill reveals.
    std::vector<uint8_t> packed(6144, 0xAB);
    lut.ExportPacked(packed.data(), 6143);
    EXPECT_EQ(0xAB, packed[0]);
    lut.ExportPacked(packed.data(), 6144);
    uint16_t last;
    // Entries are stored with the 10-bit value in the upper bits of 16, so 1023 reads back as 1023
    // x 64 = 65472.
    std::memcpy(&last, &packed[2 * 1023], 2);
    EXPECT_EQ(1023 << 6, last);
    std::memcpy(&last, &packed[2 * (2 * 1024 + 5)], 2);  // B curve, entry 5
    EXPECT_EQ(5 << 6, last);

    int32_t ints[1024], ints8[1024], ints256[256];
    uint16_t shorts[1024];
    // A null pointer skips that channel. The calls ask for different channels, so that null is
    // tried in each of the three places.
    lut.ExportInts(ints, nullptr, nullptr);
    lut.ExportInts8(nullptr, ints8, nullptr);
    lut.ExportInts256(nullptr, nullptr, ints256);
    lut.ExportShorts(shorts, nullptr, nullptr);
    EXPECT_EQ(1023, ints[1023]);
    EXPECT_EQ(255, ints8[1023]);
    EXPECT_EQ(513, ints256[128]);  // trunc (128 x 1023 / 255) = 513
    EXPECT_EQ(700, shorts[700]);
}

TEST(LutTest, InvertAndGamma) {
    StreamsLut lut;
    // Selector 1 must turn over curve 1 alone; the other two still begin at 0. The second value is
    // a percentage that weakens the effect: 0 inverts fully and 100 leaves the curve as it was.
    lut.Invert({1, 0.0f});
    EXPECT_FLOAT_EQ(1023.0f, lut.Curve(1)[0]);
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(0)[0]);
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(2)[0]);
    lut.Reset();
    lut.Invert({3, 100.0f});
    ExpectIdentity(lut, "invert by 100 %");

    lut.Gamma(10.0f);
    ExpectIdentity(lut, "gamma 10");
    // The exponent is the parameter divided by 10. For 20 that gives 1024 x (512 / 1024)^2 = 256,
    // and for 5 it gives 1024 x (256 / 1024)^0.5 = 512. No Reset is needed before this call
    // because gamma 10 left the identity.
    lut.Gamma(20.0f);
    EXPECT_NEAR(256.0f, lut.Curve(0)[512], 0.01f);
    lut.Reset();
    lut.Gamma(5.0f);
    EXPECT_NEAR(1024.0f * std::sqrt(0.25f), lut.Curve(2)[256], 0.01f);
}

// The bit operations and the difference use the whole number 511: 511 & 600 = 88, 511 ^ 600 = 935
// and 600 - 511 = 89. Op 3 passes the top, as 600 + 511 = 1111, and is limited to 1023, while op
// 11 scales, 600 x 0.5 = 300.
TEST(LutTest, ArithmeticOperations) {
    // On entry 600 of R with 50 %: G = 511.5, H = 511.
    const struct {
        int op;
        float expected;
    } cases[] = {{0, float(511 & 600)}, {1, float(511 | 600)}, {2, float(511 ^ 600)}, {3, 1023.0f}, {4, 89.0f},
                 {5, 511.5f},           {6, 511.5f},           {7, 600.0f},           {8, 600.0f},  {9, 0.0f},
                 {10, 600.0f},          {11, 300.0f},          {12, 600.0f}};
    // A fresh table per case keeps one operation's result out of the next one's input.
    for (const auto& c : cases) {
        StreamsLut lut;
        lut.Arithmetic({c.op, 50.0f, 100.0f, 0.0f});
        EXPECT_NEAR(c.expected, lut.Curve(0)[600], 0.01f) << "op " << c.op;
    }
}

TEST(LutTest, NeutralGradesLeaveTheCurves) {
    StreamsLut lut;
    LutZoneParams zone{};
    lut.ZoneGain(zone);
    ExpectIdentity(lut, "zone gain 0 %");

    // Zeros are not neutral for a gamma, so the factors are set to 1 in every block and channel
    // before the call.
    LutGradeParams grade{};
    for (auto& b : grade.block) {
        b.a = b.b = 1.0f;
        for (auto& ch : b.channel) ch.a = ch.b = 1.0f;
    }
    lut.ZoneGamma(grade);
    ExpectIdentity(lut, "zone gamma 1");

    // ZoneOffsetContrast has other neutral values than ZoneGamma, hence a second record that
    // starts from zeros.
    LutGradeParams offset{};
    for (auto& b : offset.block) {
        b.c = 0.5f;
        for (auto& ch : b.channel) ch.c = 0.5f;
    }
    lut.ZoneOffsetContrast(offset);
    ExpectIdentity(lut, "zone offset 0, contrast 0");

    lut.BrightnessContrast({0.0f, 0.0f});
    ExpectIdentity(lut, "brightness and contrast 0");
    lut.ScaleChannels(100.0f, 100.0f, 100.0f);
    ExpectIdentity(lut, "channels at 100 %");

    // The neutral calls above left the identity, so this gain works on it directly: 400 x (1 + 100
    // / 100) = 800.
    zone.zone[0].all = 100.0f;  // every zone doubled
    lut.ZoneGain(zone);
    EXPECT_NEAR(800.0f, lut.Curve(1)[400], 0.01f);
}

// Mode 0 converts log to linear and mode 1 linear to log. The channels repeat the master's points
// and film gamma, but have a display gamma of 1.
LutLogLinParams Cineon(float mode) {
    // Reference black 95, white 685, film gamma 0.6, display gamma 1.7.
    LutLogLinParams p{};
    p.mode = mode;
    p.masterBlack = 95, p.masterWhite = 685, p.masterDisplayGamma = 1.7f, p.masterFilmGamma = 0.6f;
    for (auto& ch : p.channel) ch.black = 95, ch.white = 685, ch.displayGamma = 1.0f, ch.filmGamma = 0.6f;
    return p;
}

TEST(LutTest, LogToLinearMapsTheReferencePoints) {
    StreamsLut lut;
    lut.LogLin(Cineon(0.0f));
    EXPECT_NEAR(0.0f, lut.Curve(0)[95], 0.01f);      // reference black
    EXPECT_NEAR(1023.0f, lut.Curve(1)[685], 0.01f);  // reference white
    EXPECT_FLOAT_EQ(0.0f, lut.Curve(2)[40]);         // below black, limited
    // The curve must rise strictly between the reference points. Two equal entries there could not
    // be told apart again by the way back.
    for (int i = 96; i < 685; ++i) ASSERT_GT(lut.Curve(0)[i], lut.Curve(0)[i - 1]) << i;

    // Linear to log undoes it.
    lut.LogLin(Cineon(1.0f));
    // There is no Reset in between, so the second conversion works on the first one's output and
    // must return each entry to its own index. Codes below black were limited to 0 and cannot come
    // back, so the check starts above it, at 100.
    for (int i = 100; i <= 685; i += 5) EXPECT_NEAR(float(i), lut.Curve(2)[i], 0.5f) << i;
}

TEST(LutTest, LogLinWithoutARangeLeavesTheCurve) {
    // A film or display gamma of 0, or black at white, would divide by zero.
    LutLogLinParams noFilm = Cineon(0.0f);
    noFilm.masterFilmGamma = 0.0f;
    LutLogLinParams noDisplay = Cineon(1.0f);
    noDisplay.masterDisplayGamma = 0.0f;
    LutLogLinParams noRange = Cineon(0.0f);
    noRange.masterWhite = 95;  // reference white 95 = reference black
    // Each record spoils a single value, so every guard is tried on its own.
    for (const LutLogLinParams& p : {noFilm, noDisplay, noRange}) {
        StreamsLut lut;
        lut.LogLin(p);
        ExpectIdentity(lut, "log/lin without a range");
    }
}

TEST(LutTest, AnyParametersLeaveFiniteEntriesInRange) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> any(-300.0f, 300.0f);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 100.0f, -100.0f, 1e30f, -1e30f};
    // Every third index draws from the special values. Adding the round number to the index moves
    // them to other fields from round to round.
    auto value = [&](int i) { return i % 3 == 0 ? special[random() % 8] : any(random); };
    for (int round = 0; round < 60; ++round) {
        StreamsLut lut;
        lut.SetWhite(value(round));
        lut.SetBlack(value(round + 1));
        LutGradeParams grade;
        // The record is filled as a plain run of floats, so new float fields are covered without a
        // change here. A field of another type would receive a float's bits.
        float* g = reinterpret_cast<float*>(grade.block);
        for (size_t i = 0; i < (sizeof grade.block) / (sizeof(float)); ++i) g[i] = value(int(i) + round);
        LutZoneParams zone;
        float* z = reinterpret_cast<float*>(zone.zone);
        for (size_t i = 0; i < (sizeof zone.zone) / (sizeof(float)); ++i) z[i] = value(int(i) + round);
        LutLogLinParams log;
        float* l = reinterpret_cast<float*>(&log);
        for (size_t i = 0; i < (sizeof log) / (sizeof(float)); ++i) l[i] = value(int(i) + round);
        // The operations follow one another without a Reset, so each one also has to cope with the
        // curve left by the one before.
        lut.Stretch();
        lut.Compress();
        lut.LogLin(log);
        lut.ZoneGamma(grade);
        lut.ZoneOffsetContrast(grade);
        lut.ZoneGain(zone);
        lut.BrightnessContrast({value(round), value(round + 2)});
        lut.Gamma(value(round + 3));
        lut.ScaleChannels(value(round), value(round + 1), value(round + 2));
        lut.Arithmetic({int(random() % 14), value(round), value(round + 1), value(round + 2)});
        lut.Invert({int(random() % 5), value(round)});
        ExpectSane(lut, "after every operation");
        uint8_t bytes[256];
        // The values are not compared. The call makes the export work from curves produced by
        // extreme parameters.
        lut.ExportBytes(bytes, bytes, bytes);
    }
}

// The arguments are the value, the contrast, the pivot and the upper limit. At contrast 50 the
// line is 2 x (value - 255.75): 400 gives 288.5 and the pivot 511.5 maps to itself.
TEST(LutTest, ContrastCurveShapes) {
    EXPECT_FLOAT_EQ(300.0f, LutContrastCurve(300.0f, 0.0f, 511.5f, 1023.0f));
    EXPECT_FLOAT_EQ(0.0f, LutContrastCurve(300.0f, 100.0f, 511.5f, 1023.0f));  // a step at the pivot
    EXPECT_FLOAT_EQ(1023.0f, LutContrastCurve(600.0f, 100.0f, 511.5f, 1023.0f));
    EXPECT_FLOAT_EQ(511.5f, LutContrastCurve(10.0f, -100.0f, 511.5f, 1023.0f));  // flat at the pivot
    // Half contrast doubles the slope around a quarter of the pivot.
    EXPECT_FLOAT_EQ(2.0f * (400.0f - 255.75f), LutContrastCurve(400.0f, 50.0f, 511.5f, 1023.0f));
    // A pivot at 0 divides by nothing.
    EXPECT_TRUE(std::isfinite(LutContrastCurve(400.0f, 50.0f, 0.0f, 1023.0f)));
}

// The gamma moves entry 512 to 256, so a copy that took no curves would fail the last check.
// Assigning null must leave what the first call copied.
TEST(LutTest, AssignTakesCurvesAndWhiteNotBlack) {
    StreamsLut a, b;
    a.SetWhite(900);
    a.SetBlack(30);
    a.Gamma(20.0f);
    b.Assign(&a);
    b.Assign(nullptr);
    EXPECT_FLOAT_EQ(900.0f, b.GetWhite());
    EXPECT_FLOAT_EQ(0.0f, b.GetBlack());
    EXPECT_FLOAT_EQ(a.Curve(1)[512], b.Curve(1)[512]);
}

}  // namespace
