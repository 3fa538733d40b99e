/*
 * Checks frame rate arithmetic and the clock and sleep helpers. Rate tests go both ways between
 * codes and scale/duration pairs, then cover comparison and zero terms. Scaling is checked first
 * on hand-worked values, then on random ones against libavutil. The clock tests measure a sleep
 * with the counter and assert only lower bounds on it, because a loaded machine may oversleep.
 */
#include "system/qovtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

extern "C" {
#include <libavutil/mathematics.h>
}

TEST(QOVTimeBase, RateCodes) {
    struct Case { int code; int64_t scale, duration; };
    const Case cases[] = {
        {10, 30000, 1001}, {14, 50000, 1000}, {0, 30000, 1001}, {17, 30000, 1001}, {-3, 30000, 1001},
        {1, 15000, 1001}, {16, 60000, 1000}, {7, 24000, 1001},
    };
    // Codes 0, 17 and -3 are expected to fall back to 30000/1001, the same pair as code 10.
    for (const Case& c : cases) {
        QOVTimeBase tb(c.code);
        EXPECT_EQ(tb.GetFrameTimeScale(), c.scale) << c.code;
        EXPECT_EQ(tb.GetFrameDuration(), c.duration) << c.code;
        EXPECT_EQ(tb.GetAudioRate(), 48000);
    }
    for (const auto& row : QOVTimeBase::kRateTable) {
        EXPECT_EQ(QOVTimeBase(row.scale, row.duration).GetFrameRateCode(), row.code);
    }
}

TEST(QOVTimeBase, RateLookupAndCloseness) {
    EXPECT_EQ(QOVTimeBase(30000, 1001).GetFrameRateCode(), 10);
    // The lookup goes by ratio, so 60000/2002 finds the code of 30000/1001, while 30000/1003,
    // about 29.91, matches no row and gives 0.
    EXPECT_EQ(QOVTimeBase(60000, 2002).GetFrameRateCode(), 10);
    EXPECT_EQ(QOVTimeBase(30000, 1003).GetFrameRateCode(), 0);
    EXPECT_EQ(QOVTimeBase(12000, 1000).GetFrameRateCode(), 0);
    // 29.97 and 29.97003 count as close, but 30 and 29.97003 do not.
    EXPECT_TRUE(QOVTimeBase(2997, 100).IsCloseTo(QOVTimeBase(30000, 1001)));
    EXPECT_FALSE(QOVTimeBase(30000, 1000).IsCloseTo(QOVTimeBase(30000, 1001)));
    EXPECT_FALSE(QOVTimeBase(0, 1001).IsCloseTo(QOVTimeBase(30000, 1001)));
    // A zero term is close to nothing, not even to an identical time base.
    EXPECT_FALSE(QOVTimeBase(30000, 0).IsCloseTo(QOVTimeBase(30000, 0)));
    EXPECT_TRUE(QOVTimeBase(30000, 1001).IsNonIntegralRate());
    EXPECT_FALSE(QOVTimeBase(25000, 1000).IsNonIntegralRate());
}

TEST(QOVTimeBase, EqualityComparesEveryMember) {
    QOVTimeBase a, b;
    EXPECT_EQ(a, b);
    b.SetAudioRate(44100);
    EXPECT_NE(a, b);
    // Equality compares the stored terms, not the ratio, so two pairs with the same rate code can
    // differ.
    EXPECT_NE(QOVTimeBase(60000, 2002), QOVTimeBase(30000, 1001));
    EXPECT_EQ(QOVTimeBase(0, 0).GetFramesPerSecond(), 0.0f);
    EXPECT_EQ(QOVTimeBase(25, 0).GetFramesPerSecondDouble(), 0.0);
}

TEST(QOVTimeBase, ScaleValueEdgeCases) {
    // One frame is 1001 * 1000000 / 30000 = 33366.67 microseconds; the fraction is dropped with
    // either flag value.
    EXPECT_EQ(QOVTimeBase(30000, 1001).FramesToMicroseconds(1, false), 33366);
    EXPECT_EQ(QOVTimeBase(30000, 1001).FramesToMicroseconds(1, true), 33366);
    // The result is value * B * C / (A * D), so 3 / 2 = 1.5 rounds to 2 and -1.5 to -2, away from
    // zero.
    EXPECT_EQ(QOVTimeBase::ScaleValue(3, 2, 1, 1, 1, true, true), 2);
    EXPECT_EQ(QOVTimeBase::ScaleValue(-3, 2, 1, 1, 1, true, true), -2);
    EXPECT_EQ(QOVTimeBase::ScaleValue(5, 0, 1, 1, 1, true, true), 0);
    EXPECT_EQ(QOVTimeBase::ScaleValue(5, 1, 0, 1, 1, true, true), 0);
}

// Without rounding, ScaleValue is a truncating rescale: libavutil's
// av_rescale_rnd with AV_ROUND_ZERO is the outside judge.
TEST(QOVTimeBase, ScaleValueAgreesWithLibavutil) {
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937_64 rng(1234);
    std::uniform_int_distribution<int64_t> values(-(int64_t(1) << 40), int64_t(1) << 40);
    std::uniform_int_distribution<int64_t> factors(1, 100000);
    for (int i = 0; i < 5000; ++i) {
        const int64_t v = values(rng);
        const int64_t A = factors(rng), B = factors(rng), C = factors(rng), D = factors(rng) % 8 + 1;
        for (bool split : {true, false}) {
            // Keep w * value inside 64 bits for the unsplit form.
            const __int128 product = __int128(v) * B * C;
            if (!split && (product > INT64_MAX || product < INT64_MIN)) continue;
            if (split) {
                // Computed in 128 bits so that the range check itself cannot overflow. With v =
                // 2^40, B = C = 100000 and A = D = 1 the result is about 1.1e22, and the case is
                // skipped.
                const __int128 rw = __int128(A * D) * B * C;
                const __int128 result = product / (A * D);
                if (rw > INT64_MAX || result > INT64_MAX / 2 || result < INT64_MIN / 2) continue;
            }
            const int64_t expected = av_rescale_rnd(v, B * C, A * D, AV_ROUND_ZERO);
            EXPECT_EQ(QOVTimeBase::ScaleValue(v, A, B, C, D, false, split), expected)
                << v << " " << A << " " << B << " " << C << " " << D << " split " << split;
        }
    }
}

TEST(QOVTime, CountersAreMonotonicAndConsistent) {
    const int64_t a = QOVTime::GetCounter();
    QOVTime::SleepMilliseconds(5);
    const int64_t b = QOVTime::GetCounter();
    // Frequency is counts per second, so this turns 5 ms into counts.
    EXPECT_GE(b - a, 5 * QOVTime::GetCounterFrequency() / 1000);
    const int64_t us = QOVTime::GetCounterMicroseconds();
    const int64_t ms = QOVTime::GetCounterMilliseconds();
    // The two clocks are read one after the other, hence the 50 ms tolerance.
    EXPECT_NEAR(double(us / 1000), double(ms), 50.0);
    EXPECT_LE(QOVTime::GetTickMilliseconds(), int64_t(UINT32_MAX));
}

TEST(QOVTime, SleepMicrosecondsSleepsWholeMilliseconds) {
    // 2500 us sleeps 2 ms: never less (the lower bound holds under any load).
    const int64_t t0 = QOVTime::GetCounter();
    QOVTime::SleepMicroseconds(2500);
    EXPECT_GE(QOVTime::GetCounter() - t0, 2 * QOVTime::GetCounterFrequency() / 1000);
}
