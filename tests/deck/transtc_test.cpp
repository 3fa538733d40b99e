/*
 * Pins down the arithmetic of the deck's speed, position and transport timecode types, in which
 * 65520 units make one whole frame. Fixed cases cover signs, zero divisors, saturation, wrapping
 * and clamping. Seeded random runs then compare multiply-divide and floor splitting with
 * references computed in 128 bits, wide enough that no product here overflows.
 */
#include "deck/transtc.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Exact references in 128 bits, written from the definitions rather than
// from the code under test.
__int128 FloorDiv128(__int128 a, __int128 b) {
    // Integer division in C++ cuts toward zero, so a negative inexact quotient is one too high: -1
    // / 65520 gives 0 and is lowered to -1.
    __int128 q = a / b;
    if (q * b != a && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Rounds to nearest with halves away from zero by doubling before dividing: 65520 x 1 / 131040 is
// (131040 + 131040) / 262080 = 1. A quotient outside 32 bits answers -1, and d must not be zero.
int64_t MulDivReference(int64_t a, int64_t b, int64_t d) {
    const __int128 p = __int128(a) * b;
    const __int128 magnitude = ((p < 0 ? -p : p) * 2 + (d < 0 ? -d : d)) / (__int128(d < 0 ? -d : d) * 2);
    const __int128 q = ((p < 0) != (d < 0)) ? -magnitude : magnitude;
    if (q > INT32_MAX || q < INT32_MIN) {
        return -1;
    }
    return int64_t(q);
}

}  // namespace

TEST(DeckTransport, SpeedsAndPositions) {
    const struct {
        int32_t n, d, speed;
    } speeds[] = {{1, 2, 32760}, {1, 0, 0x7fffffff}, {2, 3, 43680}, {1, 3, 21840}, {-1, 3, -21840}, {1, 131040, 1}};
    for (const auto& s : speeds) {
        EXPECT_EQ(CBQWSpeed(s.n, s.d).Get(), s.speed) << s.n << "/" << s.d;
    }
    CBQWSpeed speed;
    EXPECT_EQ(speed.Get(), 65520);
    speed = -0.25;
    EXPECT_EQ(speed.Get(), -16380);
    speed = 1e12;
    EXPECT_EQ(speed.Get(), INT32_MAX) << "out of range saturates";
    CBQWSpeed back(-98280);
    // Whole and Frac cut toward zero, so -98280 is -1 and -32760. Fractionalize floors instead: it
    // returns -2 and leaves the rest, 32760, in the object.
    EXPECT_EQ(back.Whole(), -1);
    EXPECT_EQ(back.Frac(), -32760);
    EXPECT_EQ(back.Abs(), 98280);
    EXPECT_EQ(back.Fractionalize(), -2);
    EXPECT_EQ(back.Get(), 32760);

    CBQWPos pos(0, -1);
    EXPECT_EQ(pos.floor(), -1);
    EXPECT_EQ(pos.frac(), 65519);
    EXPECT_TRUE(pos.IsNeg());
    EXPECT_EQ(CBQWPos(5, 0).ceil(), 5);
    EXPECT_EQ(CBQWPos(5, 1).ceil(), 6);
    EXPECT_EQ(CBQWPos(5, 0).fracbar(), 65519);
    EXPECT_TRUE(CBQWPos().IsZero());
    EXPECT_TRUE(CBQWPos(0, 1).IsPlus());
    CBQWPos half;
    half.SetAsFrac(-1, 2);
    EXPECT_EQ(half.floor(), -1);
    EXPECT_EQ(half.frac(), 32760);
    half.SetAsFrac(100000, 65536);
    EXPECT_EQ(half.floor(), 1);
    EXPECT_EQ(half.frac(), 34455) << "(34464 x 65520) / 65536 in 64 bits";
    half.SetAsFrac(3, 0);
    EXPECT_EQ(half.floor(), 1) << "a zero divisor changes nothing";
    EXPECT_EQ(CBQWPos(CBQWSpeed(-32760)).floor(), -1);
}

TEST(DeckTransport, TransportTimecode) {
    CBQWTransTC tc;
    tc.SetRange(200, 100);
    EXPECT_EQ(tc.GetIn(), 100);
    EXPECT_EQ(tc.GetOut(), 200);
    EXPECT_EQ(tc.GetDur(), 100u);

    tc.SetSpeed(CBQWSpeed(65520));
    tc.SetTC(199);
    // The out point is exclusive: 199 is the last frame of 100 to 200.
    EXPECT_EQ(++tc, 100) << "past the out point to the in point";
    EXPECT_EQ(tc.GetIndex(), 1);
    // Back below the in point the wrap goes through an unsigned remainder:
    // 99 - 100 is 2^32 - 1, whose remainder by 100 is 95.
    EXPECT_EQ(--tc, 195);
    EXPECT_EQ(tc.GetIndex(), 0);
    EXPECT_EQ(tc += 3, 198) << "three frames";
    EXPECT_EQ(tc.GetIndex(), 1) << "one step";

    CBQWTransTC zero;
    zero.SetRange(0, 100);
    zero.SetTC(-1);
    // The near-zero rule gives the last frame, 99; the unsigned remainder would have given 95.
    EXPECT_EQ(zero.GetTC(), 99);
    CBQWTransTC far;
    far.SetRange(1000, 1100);
    far.SetTC(999);
    EXPECT_EQ(far.GetTC(), 1095) << "below in, past the near-zero rule: the unsigned remainder";

    CBQWTransTC slow;
    slow.SetSpeed(CBQWSpeed(16380));
    int32_t repeat = 0;
    EXPECT_EQ(slow.GetTC(repeat), 0);
    EXPECT_EQ(repeat, 2);
    ++slow;
    CBQWPos p;
    slow.GetCPos(p);
    // From half a frame, one step of two repeats moves 32760: onto frame 1.
    EXPECT_EQ(p.floor(), 1);
    EXPECT_EQ(p.frac(), 0);

    CBQWTransTC open;
    open.SetRange(10, -1);
    // These ends are not swapped as 200 and 100 were: -1 - 10 is -11, which is 4294967285
    // unsigned.
    EXPECT_EQ(open.GetDur(), 4294967285u);

    CBQWTransTC2 clip;
    clip.SetRange(100, 200);
    clip.SetClipTCLimit(150);
    // Clip positions count from the in point, and 150 lies past the clip's 100 frames, so the
    // limit holds it at 199 instead of wrapping.
    EXPECT_EQ(clip.GetTC(), 199);
    clip.SetClipTC(5);
    EXPECT_EQ(clip.GetClipTC(), 5u);
    clip.SetTCLimit(50);
    EXPECT_EQ(clip.GetTC(), 100);
    clip.SetTCLimit(500);
    EXPECT_EQ(clip.GetTC(), 199);
    clip.SetSpeedZero(CBQWSpeed(100));
    clip.GetCPos(p);
    EXPECT_EQ(p.frac(), 0) << "kept";
    EXPECT_EQ(clip.GetLastPlayCount(), 1);
    // 65519 / 100 + 1 is 656 steps before the fraction leaves the frame.
    EXPECT_EQ(clip.GetRepeat(), uint32_t((65519 - 0) / 100 + 1));

    CBKProjectToXML a, b;
    a = b;
}

TEST(DeckTransport, MulDivAgainstExactArithmetic) {
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-200000, 200000);
    for (int i = 0; i < 200000; ++i) {
        // The low two bits of i pair small and full-range operands in all four ways, so both
        // ordinary quotients and overflowing ones, answered by -1, come up.
        const int32_t n = (i & 1) ? any(random) : small(random);
        int32_t d = (i & 2) ? any(random) : small(random);
        if (d == 0) {
            // The reference would divide by zero; that case is checked after the loop.
            d = 7;
        }
        ASSERT_EQ(BQWMulDiv(65520, n, d), MulDivReference(65520, n, d)) << n << "/" << d;
        ASSERT_EQ(CBQWSpeed(n, d).Get(), int32_t(MulDivReference(65520, n, d)));
    }
    EXPECT_EQ(BQWMulDiv(1, 1, 0), -1);
}

TEST(DeckTransport, FloorRulesAgainstExactArithmetic) {
    std::mt19937_64 random(1116);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> near(-1000000, 1000000);
    for (int i = 0; i < 200000; ++i) {
        const int32_t v = (i & 1) ? any(random) : near(random);
        CBQWSpeed s(v);
        const __int128 whole = FloorDiv128(v, 65520);
        // Fractionalize must run before Get, which then reads the remainder: v = -1 gives -1 and
        // 65519.
        ASSERT_EQ(s.Fractionalize(), int32_t(whole)) << v;
        ASSERT_EQ(s.Get(), int32_t(__int128(v) - whole * 65520)) << v;

        const int32_t w = near(random);
        const CBQWPos p(w, v);
        const __int128 total = __int128(w) * 65520 + v;
        ASSERT_EQ(p.floor(), int32_t(FloorDiv128(total, 65520))) << w << " " << v;
        ASSERT_EQ(p.frac(), int32_t(total - FloorDiv128(total, 65520) * 65520)) << w << " " << v;
    }
}
