/*
 * Checks that a rectangle keeps left <= right and top <= bottom whatever order its edges arrive
 * in, and that clipping cuts a second rectangle down to the frame. Both tests are tables: each row
 * gets a newly built rectangle, applies one operation and hands the result to ExpectEdges, so rows
 * do not depend on one another.
 */
#include "streams/values/rect.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Edges {
    int32_t l, t, r, b;
};

// The what text goes into each failure message, because these line numbers are the same for all
// table rows.
void ExpectEdges(const StreamsRect& rect, Edges e, const char* what) {
    EXPECT_EQ(rect.GetLeft(), e.l) << what;
    EXPECT_EQ(rect.GetTop(), e.t) << what;
    EXPECT_EQ(rect.GetRight(), e.r) << what;
    EXPECT_EQ(rect.GetBottom(), e.b) << what;
}

}  // namespace

TEST(StreamsRect, KeptNormalised) {
    StreamsRect r(10, 20, 0, 5);
    ExpectEdges(r, {0, 5, 10, 20}, "constructor");
    EXPECT_EQ(r.GetWidth(), 10);
    EXPECT_EQ(r.GetHeight(), 15);

    struct Case {
        const char* what;
        void (*op)(StreamsRect&);
        Edges expected;
    };
    // Each row starts from {0, 5, 10, 20}. In the wrapping row left becomes INT32_MAX, while
    // right, 10 + INT32_MAX, wraps to INT32_MIN + 9; the two then change places to restore the
    // order.
    const Case cases[] = {
        {"Set", [](StreamsRect& x) { x.Set(5, 6, 1, 2); }, {1, 2, 5, 6}},
        {"SetHorizontal", [](StreamsRect& x) { x.SetHorizontal(1920, 0); }, {0, 5, 1920, 20}},
        {"SetVertical", [](StreamsRect& x) { x.SetVertical(1080, 40); }, {0, 40, 10, 1080}},
        {"SetHorizontal 64", [](StreamsRect& x) { x.SetHorizontal(int64_t(0x100000005), int64_t(-1)); },
         {-1, 5, 5, 20}},  // low 32 bits: 5 and -1
        {"SetVertical 64", [](StreamsRect& x) { x.SetVertical(int64_t(1) << 32, int64_t(7)); }, {0, 0, 10, 7}},
        {"Offset", [](StreamsRect& x) { x.Offset(-3, 100); }, {-3, 105, 7, 120}},
        {"OffsetVertical", [](StreamsRect& x) { x.OffsetVertical(-5); }, {0, 0, 10, 15}},
        {"Offset wraps", [](StreamsRect& x) { x.Offset(INT32_MAX, 0); }, {INT32_MIN + 9, 5, INT32_MAX, 20}},
    };
    for (const Case& c : cases) {
        StreamsRect x(10, 20, 0, 5);
        c.op(x);
        ExpectEdges(x, c.expected, c.what);
    }
    // The width is 2^32 - 1, which no int32_t holds, so GetWidth has to subtract in 64 bits.
    EXPECT_EQ(StreamsRect(INT32_MIN, 0, INT32_MAX, 1).GetWidth(), int64_t(UINT32_MAX));
    ExpectEdges(StreamsRect(), {0, 0, 0, 0}, "default");
}

TEST(StreamsRect, ClipRect) {
    struct Case {
        Edges other;
        Edges expected;
        bool result;
    };
    const StreamsRect frame(0, 0, 20, 10);
    // Edges are clamped one by one: for {30, 0, 40, 10} left and right both become 20. The clipped
    // edges are written even when the answer is false, and touching the frame, as top 10 does,
    // counts as empty.
    const Case cases[] = {
        {{-5, -5, 50, 50}, {0, 0, 20, 10}, true},
        {{30, 0, 40, 10}, {20, 0, 20, 10}, false},  // wholly to the right: no width left
        {{5, 2, 15, 8}, {5, 2, 15, 8}, true},
        {{5, 10, 15, 30}, {5, 10, 15, 10}, false},
    };
    for (const Case& c : cases) {
        StreamsRect other(c.other.l, c.other.t, c.other.r, c.other.b);
        EXPECT_EQ(frame.ClipRect(&other), c.result);
        ExpectEdges(other, c.expected, "clip");
    }
    EXPECT_FALSE(frame.ClipRect(nullptr));
}
