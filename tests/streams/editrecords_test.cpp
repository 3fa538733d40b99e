// The edit settings, the edit status and the edit list: clamps, the
// frame-rate code, the track bits, the entry and event lists and their
// limits, equality, copies.
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "tests/streams/support/recordcases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataEdit -------------------------------------------------------

TEST(DataEditTest, DefaultsClampsAndTheRateCode) {
    ExpectDefaults<StreamsDataEdit>("edit", {{1, 5},  {2, 0},  {3, 0},  {4, 1},  {5, 0},  {6, 0},  {7, 0},  {10, 5},
                                             {11, 0}, {12, 0}, {13, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}});
    ExpectRecordCases<StreamsDataEdit>(
        "edit", {
                    // Clamped, answering 0.
                    {1, -1, STREAMS_OK, 0},
                    {1, 30, STREAMS_OK, 30},
                    {3, 9, STREAMS_OK, 5},
                    {3, -4, STREAMS_OK, 0},
                    {3, 4, STREAMS_OK, 4},
                    {15, -1, STREAMS_OK, 0},
                    {18, INT64_MIN, STREAMS_OK, 0},
                    {17, k2p32 * 9, STREAMS_OK, k2p32 * 9},
                    // The frame-rate code: the only property that answers 8.
                    {5, 16, STREAMS_OK, 16},
                    {5, 17, STREAMS_OUT_OF_RANGE, 0},
                    {5, -1, STREAMS_OUT_OF_RANGE, 0},
                    {5, k2p32 + 3, STREAMS_OUT_OF_RANGE, 0},
                    // Flags.
                    {2, 5, STREAMS_OK, 1},
                    {4, 0, STREAMS_OK, 0},
                    {19, -9, STREAMS_OK, 1},
                    // The time in seconds, as an integer.
                    {10, 3, STREAMS_OK, 3},
                    {10, -2, STREAMS_OK, -2},
                    // Read-only, other kinds and unknown indexes.
                    {13, 4, STREAMS_NOT_SUPPORTED, 0},
                    {8, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                    {14, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                    {20, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                    {21, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                });
}

TEST(DataEditTest, TimeInSecondsIsADouble) {
    StreamsDataEdit e;
    double d = 0;
    ASSERT_EQ(STREAMS_OK, e.QueryTypeDouble(10, d));
    EXPECT_EQ(5.0, d);
    ASSERT_EQ(STREAMS_OK, e.SetType64(10, 3));
    ASSERT_EQ(STREAMS_OK, e.QueryTypeDouble(10, d));
    EXPECT_EQ(3.0, d);

    // Through a plain record reference, the value reaches the record; the
    // integer view truncates towards zero.
    StreamsData& plain = e;
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(10, 2.75));
    EXPECT_EQ(2, e.GetType64(10));
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(10, -2.75));
    EXPECT_EQ(-2, e.GetType64(10));
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(10, 1e300));
    EXPECT_EQ(INT64_MAX, e.GetType64(10));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeDouble(9, 1.0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.QueryTypeDouble(1, d));
}

TEST(DataEditTest, TimeBaseFollowsTheRateCode) {
    StreamsDataEdit e;
    QOVTimeBase tb(25, 1);
    tb.SetAudioRate(44100);
    ASSERT_EQ(STREAMS_OK, e.QueryTypeTimeBase(20, tb));
    EXPECT_EQ(30000, tb.GetFrameTimeScale());  // code 0
    EXPECT_EQ(1001, tb.GetFrameDuration());
    EXPECT_EQ(44100, tb.GetAudioRate());  // applied to the caller's time base
    for (int code = 1; code <= 16; ++code) {
        ASSERT_EQ(STREAMS_OK, e.SetType64(5, code));
        ASSERT_EQ(STREAMS_OK, e.QueryTypeTimeBase(20, tb));
        EXPECT_EQ(code, tb.GetFrameRateCode()) << code;
    }
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.QueryTypeTimeBase(5, tb));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.SetTypeTimeBase(20, tb));
}

TEST(DataEditTest, TrackBits) {
    StreamsDataEdit e;
    int64_t v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.QueryType64N(14, v, 0));
    EXPECT_EQ(-99, v);

    ASSERT_EQ(STREAMS_OK, e.SetType64N(14, 1, 3));
    EXPECT_EQ(4, e.GetType64(13));
    const int64_t expected[] = {0, 0, 0, 1};
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(STREAMS_OK, e.QueryType64N(14, v, n));
        EXPECT_EQ(expected[n], v) << n;
    }
    ASSERT_EQ(STREAMS_OK, e.SetType64N(14, 0, 3));
    ASSERT_EQ(STREAMS_OK, e.QueryType64N(14, v, 3));
    EXPECT_EQ(0, v);
    EXPECT_EQ(4, e.GetType64(13));
    ASSERT_EQ(STREAMS_OK, e.SetType64N(14, k2p32, 1));  // any non-zero value
    ASSERT_EQ(STREAMS_OK, e.QueryType64N(14, v, 1));
    EXPECT_EQ(1, v);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.QueryType64N(14, v, 4));

    EXPECT_EQ(STREAMS_OK, e.SetType64N(14, 1, 1023));
    EXPECT_EQ(1024, e.GetType64(13));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.SetType64N(14, 1, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.SetType64N(14, 1, -1));
    EXPECT_EQ(1024, e.GetType64(13));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.SetType64N(13, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.QueryType64N(15, v, 0));
}

void FillEdit(StreamsDataEdit& e) {
    e.SetType64(0, 9876);
    for (int i : {1, 15, 16, 17, 18}) e.SetType64(i, 100 + i);
    for (int i : {2, 6, 7, 11, 12, 19}) e.SetType64(i, 1);
    e.SetType64(3, 2);
    e.SetType64(4, 0);
    e.SetType64(5, 7);
    e.SetTypePath(8, StreamsPath("/clips/take 3.mov"));
    e.SetTypePath(9, StreamsPath("mov"));
    e.SetTypeDouble(10, 2.5);
    e.SetType64N(14, 1, 0);
    e.SetType64N(14, 1, 5);
}

void ExpectSameEdit(StreamsDataEdit& a, StreamsDataEdit& b) {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 15, 16, 17, 18, 19}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    }
    for (int n = 0; n < a.GetType64(13); ++n) {
        int64_t x = -1, y = -2;
        a.QueryType64N(14, x, n);
        b.QueryType64N(14, y, n);
        EXPECT_EQ(x, y) << n;
    }
    double x = 0, y = 1;
    a.QueryTypeDouble(10, x);
    b.QueryTypeDouble(10, y);
    EXPECT_EQ(x, y);
    EXPECT_TRUE(a.GetTypePath(8) == b.GetTypePath(8));
    EXPECT_TRUE(a.GetTypePath(9) == b.GetTypePath(9));
}

TEST(DataEditTest, CopiesCarryTheTrackBitsAndTheFraction) {
    StreamsDataEdit source;
    FillEdit(source);
    StreamsDataEdit byQuery;
    StreamsDataEdit assigned;
    StreamsDataEdit byProperties;
    byQuery.SetType64N(14, 1, 9);  // longer than the source's list
    assigned.SetType64N(14, 1, 9);
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    assigned = source;
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataEdit* c : {&byQuery, &assigned, &byProperties}) ExpectSameEdit(source, *c);
    EXPECT_EQ(6, byQuery.GetType64(13));
}

// ---- StreamsDataEditStatus -------------------------------------------------

TEST(DataEditStatusTest, EntriesGrowUpTo1024) {
    StreamsDataEditStatus s;
    EXPECT_EQ(-1, s.GetType64(3));
    EXPECT_EQ(0, s.GetType64(4));
    EXPECT_TRUE(s.GetTypePath(0).IsEmpty());

    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(2, StreamsPath("Cueing"), 1));
    EXPECT_EQ(2, s.GetType64(4));
    int64_t v = -99;
    StreamsPath p("untouched");
    ASSERT_EQ(STREAMS_OK, s.QueryType64N(1, v, 0));
    EXPECT_EQ(0, v);
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(2, p, 0));
    EXPECT_TRUE(p.IsEmpty());
    ASSERT_EQ(STREAMS_OK, s.SetType64N(1, -42, 1));
    ASSERT_EQ(STREAMS_OK, s.QueryType64N(1, v, 1));
    EXPECT_EQ(-42, v);

    p.Set("untouched");
    v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.QueryTypePathN(2, p, 2));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.QueryType64N(1, v, -1));
    EXPECT_TRUE(p == "untouched");
    EXPECT_EQ(-99, v);

    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(2, StreamsPath("last"), 1023));
    EXPECT_EQ(1024, s.GetType64(4));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetTypePathN(2, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64N(1, 1, 1024));
    EXPECT_EQ(1024, s.GetType64(4));

    // The entry operations themselves.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.ReserveEntry(3, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.ReserveEntry(3, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.CheckEntry(3, 0));
    EXPECT_EQ(STREAMS_OK, s.CheckEntry(1, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.CheckEntry(2, 1024));
    // Other indexes of the list accessors are not lists here.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.SetType64N(2, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.SetTypePathN(1, StreamsPath("x"), 0));
}

TEST(DataEditStatusTest, ValuesAndTheStatusText) {
    ExpectRecordCases<StreamsDataEditStatus>("edit status", {
                                                                {3, 7, STREAMS_OK, 7},
                                                                {3, k2p32 * 2, STREAMS_OK, k2p32 * 2},
                                                                {4, 9, STREAMS_NOT_SUPPORTED, 0},  // read only
                                                                {1, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                                {5, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                            });
    StreamsDataEditStatus s;
    StreamsData& plain = s;
    ASSERT_EQ(STREAMS_OK, plain.SetTypePath(0, StreamsPath("Recording")));
    EXPECT_TRUE(s.GetTypePath(0) == "Recording");
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypePath(1, StreamsPath("x")));
    // Property 0 of the 64-bit accessors stays the time stamp.
    ASSERT_EQ(STREAMS_OK, s.SetType64(0, 31337));
    EXPECT_EQ(31337, s.GetType64(0));

    s.SetType64(3, 4);
    s.SetTypePathN(2, StreamsPath("a"), 2);
    s.Reset();
    EXPECT_TRUE(s.GetTypePath(0).IsEmpty());
    EXPECT_EQ(-1, s.GetType64(3));
    EXPECT_EQ(0, s.GetType64(4));
}

TEST(DataEditStatusTest, EqualityAndCopies) {
    StreamsDataEditStatus a;
    a.SetTypePath(0, StreamsPath("Cueing"));
    a.SetType64(3, 12);
    a.SetType64N(1, 1, 0);
    a.SetTypePathN(2, StreamsPath("Preroll"), 0);
    a.SetTypePathN(2, StreamsPath("Edit"), 1);

    StreamsDataEditStatus b;
    b.SetTypePathN(2, StreamsPath("stale"), 5);  // replaced by the copy
    ASSERT_EQ(STREAMS_OK, b.Set(&a));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(2, b.GetType64(4));

    StreamsDataEditStatus c;
    c.CopyProperties(&a, &c);
    EXPECT_TRUE(a == c);

    // Each part of the status counts.
    const struct {
        const char* what;
        void (*change)(StreamsDataEditStatus&);
    } changes[] = {
        {"text", [](StreamsDataEditStatus& s) { s.SetTypePath(0, StreamsPath("Done")); }},
        {"value", [](StreamsDataEditStatus& s) { s.SetType64(3, 13); }},
        {"entry value", [](StreamsDataEditStatus& s) { s.SetType64N(1, 2, 0); }},
        {"entry text", [](StreamsDataEditStatus& s) { s.SetTypePathN(2, StreamsPath("edit"), 1); }},
        {"entry count", [](StreamsDataEditStatus& s) { s.SetType64N(1, 0, 2); }},
    };
    for (const auto& change : changes) {
        StreamsDataEditStatus d;
        d.Set(&a);
        change.change(d);
        EXPECT_TRUE(a != d) << change.what;
    }
    // The time stamp does not.
    StreamsDataEditStatus e;
    e.Set(&a);
    e.SetType64(0, a.GetType64(0) + 1);
    EXPECT_TRUE(a == e);
}

// ---- StreamsDataEdl --------------------------------------------------------

TEST(DataEdlTest, EventsAndPairs) {
    StreamsDataEdl edl;
    ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(9, StreamsPath("TAPE 001"), 0));
    EXPECT_EQ(1, edl.GetType64(2));
    EXPECT_EQ(0, edl.GetType64(20));
    StreamsPath p("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.QueryTypePathN(21, p, 0));
    EXPECT_TRUE(p == "untouched");

    // Every text of the new event but the tape is empty; values are 0.
    for (int i : {3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 17, 18}) {
        ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(i, p, 0)) << i;
        EXPECT_TRUE(p.IsEmpty()) << i;
    }
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(9, p, 0));
    EXPECT_TRUE(p == "TAPE 001");
    for (int i : {13, 16, 19}) {
        int64_t v = -1;
        ASSERT_EQ(STREAMS_OK, edl.QueryType64N(i, v, 0)) << i;
        EXPECT_EQ(0, v) << i;
    }

    // Each text property lands in a field of its own.
    for (int i : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18}) {
        ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(i, StreamsPath(std::to_string(i).c_str()), 1)) << i;
    }
    for (int i : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18}) {
        ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(i, p, 1)) << i;
        EXPECT_TRUE(p == std::to_string(i).c_str()) << i;
    }

    // Pairs are a list of their own.
    ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(22, StreamsPath("value"), 2));
    EXPECT_EQ(3, edl.GetType64(20));
    EXPECT_EQ(2, edl.GetType64(2));
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(22, p, 2));
    EXPECT_TRUE(p == "value");
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(21, p, 2));
    EXPECT_TRUE(p.IsEmpty());
}

TEST(DataEdlTest, EventValues) {
    const struct {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    } cases[] = {
        {13, 0x1FF, STREAMS_OK, 0x1FF},  // video and eight audio tracks
        {13, k2p32 * 3 + 1, STREAMS_OK, k2p32 * 3 + 1},
        {16, 16, STREAMS_OK, 16},
        {16, 17, STREAMS_OUT_OF_RANGE, 0},
        {16, -1, STREAMS_OUT_OF_RANGE, 0},
        {16, k2p32 + 2, STREAMS_OUT_OF_RANGE, 0},
        {19, 7, STREAMS_OK, 1},
        {19, 0, STREAMS_OK, 0},
    };
    for (const auto& c : cases) {
        StreamsDataEdl edl;
        edl.SetType64N(c.index, 1, 0);
        EXPECT_EQ(c.answer, edl.SetType64N(c.index, c.value, 0)) << c.index << " " << c.value;
        int64_t v = -99;
        ASSERT_EQ(STREAMS_OK, edl.QueryType64N(c.index, v, 0));
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }
    // A fresh list: an out-of-range code still creates the event.
    StreamsDataEdl edl;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetType64N(16, 17, 0));
    EXPECT_EQ(1, edl.GetType64(2));
}

TEST(DataEdlTest, LimitsKindsAndRecordValues) {
    StreamsDataEdl edl;
    EXPECT_EQ(STREAMS_OK, edl.SetTypePathN(4, StreamsPath("last"), 1023));
    EXPECT_EQ(1024, edl.GetType64(2));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetTypePathN(4, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetType64N(13, 1, 1024));
    EXPECT_EQ(STREAMS_OK, edl.SetTypePathN(21, StreamsPath("k"), 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetTypePathN(21, StreamsPath("k"), 1024));
    EXPECT_EQ(1024, edl.GetType64(20));

    // Wrong kinds change nothing, not even the list's length.
    StreamsDataEdl empty;
    int64_t v = -99;
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(13, StreamsPath("x"), 4));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64N(9, 1, 4));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(20, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(2, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryType64N(21, v, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryTypePathN(16, p, 0));
    EXPECT_EQ(0, empty.GetType64(2));

    // The record's own values.
    EXPECT_EQ(STREAMS_OK, empty.SetType64(1, 5));
    EXPECT_EQ(0, empty.GetType64(1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64(2, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64(20, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryType64(3, v));

    // The event operations.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.ReserveEvent(2, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.ReserveEvent(2, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEvent(1, 0));
    EXPECT_EQ(STREAMS_OK, empty.ReserveEvent(19, 0));
    EXPECT_EQ(STREAMS_OK, empty.CheckEvent(3, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEvent(22, 0));
}

TEST(DataEdlTest, CopyReplacesBothLists) {
    StreamsDataEdl source;
    source.SetTypePathN(4, StreamsPath("clip A"), 0);
    source.SetTypePathN(10, StreamsPath("01:00:00:00"), 0);
    source.SetType64N(13, 0x7, 0);
    source.SetType64N(16, 5, 1);
    source.SetType64N(19, 1, 1);
    source.SetTypePathN(21, StreamsPath("TITLE"), 0);
    source.SetTypePathN(22, StreamsPath("Reel list"), 0);

    StreamsDataEdl copy;
    copy.SetTypePathN(5, StreamsPath("stale"), 7);
    copy.SetTypePathN(21, StreamsPath("stale"), 3);
    StreamsDataEdl byProperties;
    ASSERT_EQ(STREAMS_OK, source.Query(&copy));
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataEdl* c : {&copy, &byProperties}) {
        EXPECT_EQ(2, c->GetType64(2));
        EXPECT_EQ(1, c->GetType64(20));
        StreamsPath p;
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(4, p, 0));
        EXPECT_TRUE(p == "clip A");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(10, p, 0));
        EXPECT_TRUE(p == "01:00:00:00");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(22, p, 0));
        EXPECT_TRUE(p == "Reel list");
        int64_t v = 0;
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(13, v, 0));
        EXPECT_EQ(7, v);
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(16, v, 1));
        EXPECT_EQ(5, v);
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(19, v, 1));
        EXPECT_EQ(1, v);
    }
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(2));
    EXPECT_EQ(0, copy.GetType64(20));
}

}  // namespace
