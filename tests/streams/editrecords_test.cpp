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

// Added to a small number, this shows whether a value was cut to 32 bits: 2^32 + 3 would turn into
// 3 and pass as a valid code.
constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataEdit -------------------------------------------------------

TEST(DataEditTest, DefaultsClampsAndTheRateCode) {
    // Each row pairs a property with what a new record holds. Flag4 is the one flag that starts
    // set, and Count and Seconds both start at 5.
    ExpectDefaults<StreamsDataEdit>("edit", {
                                                {StreamsDataEdit::Count, 5},
                                                {StreamsDataEdit::Flag2, 0},
                                                {StreamsDataEdit::EditMode, 0},
                                                {StreamsDataEdit::Flag4, 1},
                                                {StreamsDataEdit::RateCode, 0},
                                                {StreamsDataEdit::Flag6, 0},
                                                {StreamsDataEdit::Flag7, 0},
                                                {StreamsDataEdit::Seconds, 5},
                                                {StreamsDataEdit::Flag11, 0},
                                                {StreamsDataEdit::Flag12, 0},
                                                {StreamsDataEdit::TrackCount, 0},
                                                {StreamsDataEdit::Frame15, 0},
                                                {StreamsDataEdit::Frame16, 0},
                                                {StreamsDataEdit::Frame17, 0},
                                                {StreamsDataEdit::Frame18, 0},
                                                {StreamsDataEdit::Flag19, 0},
                                            });
    // A row gives the property, the value written, the answer and what reads back afterwards.
    // EditMode is held between 0 and 5, so 9 becomes 5 and -4 becomes 0, both with STREAMS_OK. A
    // rate code out of range is refused instead of clamped. kNoProperty stands in the rows whose
    // property has no 64-bit value to read.
    ExpectRecordCases<StreamsDataEdit>("edit", {
                                                   // Clamped, answering 0.
                                                   {StreamsDataEdit::Count, -1, STREAMS_OK, 0},
                                                   {StreamsDataEdit::Count, 30, STREAMS_OK, 30},
                                                   {StreamsDataEdit::EditMode, 9, STREAMS_OK, 5},
                                                   {StreamsDataEdit::EditMode, -4, STREAMS_OK, 0},
                                                   {StreamsDataEdit::EditMode, 4, STREAMS_OK, 4},
                                                   {StreamsDataEdit::Frame15, -1, STREAMS_OK, 0},
                                                   {StreamsDataEdit::Frame18, INT64_MIN, STREAMS_OK, 0},
                                                   {StreamsDataEdit::Frame17, k2p32 * 9, STREAMS_OK, k2p32 * 9},
                                                   // The frame-rate code: the only property that answers 8.
                                                   {StreamsDataEdit::RateCode, 16, STREAMS_OK, 16},
                                                   {StreamsDataEdit::RateCode, 17, STREAMS_OUT_OF_RANGE, 0},
                                                   {StreamsDataEdit::RateCode, -1, STREAMS_OUT_OF_RANGE, 0},
                                                   {StreamsDataEdit::RateCode, k2p32 + 3, STREAMS_OUT_OF_RANGE, 0},
                                                   // Flags.
                                                   {StreamsDataEdit::Flag2, 5, STREAMS_OK, 1},
                                                   {StreamsDataEdit::Flag4, 0, STREAMS_OK, 0},
                                                   {StreamsDataEdit::Flag19, -9, STREAMS_OK, 1},
                                                   // The time in seconds, as an integer.
                                                   {StreamsDataEdit::Seconds, 3, STREAMS_OK, 3},
                                                   {StreamsDataEdit::Seconds, -2, STREAMS_OK, -2},
                                                   // Read-only, other kinds and unknown indexes.
                                                   {StreamsDataEdit::TrackCount, 4, STREAMS_NOT_SUPPORTED, 0},
                                                   {StreamsDataEdit::ClipName, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                   {StreamsDataEdit::Tracks, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                   {StreamsDataEdit::TimeBase, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                   {21, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                               });
}

// The record keeps the time as a double; the integer accessors are a second view of the same
// value.
TEST(DataEditTest, TimeInSecondsIsADouble) {
    StreamsDataEdit e;
    double d = 0;
    ASSERT_EQ(STREAMS_OK, e.QueryTypeDouble(StreamsDataEdit::Seconds, d));
    EXPECT_EQ(5.0, d);
    ASSERT_EQ(STREAMS_OK, e.SetType64(StreamsDataEdit::Seconds, 3));
    ASSERT_EQ(STREAMS_OK, e.QueryTypeDouble(StreamsDataEdit::Seconds, d));
    EXPECT_EQ(3.0, d);

    // Through a plain record reference, the value reaches the record; the
    // integer view truncates towards zero.
    StreamsData& plain = e;
    // Going through the base class shows that the call is dispatched to the derived record.
    // Rounding down would turn -2.75 into -3, so the negative case is the one that tells
    // truncation from flooring.
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(StreamsDataEdit::Seconds, 2.75));
    EXPECT_EQ(2, e.GetType64(StreamsDataEdit::Seconds));
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(StreamsDataEdit::Seconds, -2.75));
    EXPECT_EQ(-2, e.GetType64(StreamsDataEdit::Seconds));
    // Far beyond the 64-bit range, where a plain cast is undefined in C++. The integer view must
    // stop at INT64_MAX instead.
    ASSERT_EQ(STREAMS_OK, plain.SetTypeDouble(StreamsDataEdit::Seconds, 1e300));
    EXPECT_EQ(INT64_MAX, e.GetType64(StreamsDataEdit::Seconds));
    // SecondName holds a path and Count an integer, so the double accessors refuse both.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeDouble(StreamsDataEdit::SecondName, 1.0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.QueryTypeDouble(StreamsDataEdit::Count, d));
}

TEST(DataEditTest, TimeBaseFollowsTheRateCode) {
    StreamsDataEdit e;
    // Starts at 25/1, which differs from the expected rate, so the query must really have changed
    // it.
    QOVTimeBase tb(25, 1);
    tb.SetAudioRate(44100);
    ASSERT_EQ(STREAMS_OK, e.QueryTypeTimeBase(StreamsDataEdit::TimeBase, tb));
    // 30000 over 1001 is about 29.97 frames a second, the rate of a record whose code was never
    // set.
    EXPECT_EQ(30000, tb.GetFrameTimeScale());  // code 0
    EXPECT_EQ(1001, tb.GetFrameDuration());
    EXPECT_EQ(44100, tb.GetAudioRate());  // applied to the caller's time base
    // Each code must survive the way through the time base and back. Code 0 is checked above by
    // its scale and duration.
    for (int code = 1; code <= 16; ++code) {
        ASSERT_EQ(STREAMS_OK, e.SetType64(StreamsDataEdit::RateCode, code));
        ASSERT_EQ(STREAMS_OK, e.QueryTypeTimeBase(StreamsDataEdit::TimeBase, tb));
        EXPECT_EQ(code, tb.GetFrameRateCode()) << code;
    }
    // The time base is derived from the rate code and can only be read. To change it, set
    // RateCode.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.QueryTypeTimeBase(StreamsDataEdit::RateCode, tb));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.SetTypeTimeBase(StreamsDataEdit::TimeBase, tb));
}

// The tracks form a list of 0 and 1 that grows when a higher index is written and never shrinks
// when a bit is cleared.
TEST(DataEditTest, TrackBits) {
    StreamsDataEdit e;
    // -99 is a value no track can hold, so it shows that a refused query leaves the caller's
    // variable alone.
    int64_t v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.QueryType64N(StreamsDataEdit::Tracks, v, 0));
    EXPECT_EQ(-99, v);

    // Writing index 3 of an empty list makes four tracks; 0 to 2 are filled with 0.
    ASSERT_EQ(STREAMS_OK, e.SetType64N(StreamsDataEdit::Tracks, 1, 3));
    EXPECT_EQ(4, e.GetType64(StreamsDataEdit::TrackCount));
    const int64_t expected[] = {0, 0, 0, 1};
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(STREAMS_OK, e.QueryType64N(StreamsDataEdit::Tracks, v, n));
        EXPECT_EQ(expected[n], v) << n;
    }
    // Clearing the last track keeps the count at 4, so the count tells how far the list was
    // written, not how many bits are set.
    ASSERT_EQ(STREAMS_OK, e.SetType64N(StreamsDataEdit::Tracks, 0, 3));
    ASSERT_EQ(STREAMS_OK, e.QueryType64N(StreamsDataEdit::Tracks, v, 3));
    EXPECT_EQ(0, v);
    EXPECT_EQ(4, e.GetType64(StreamsDataEdit::TrackCount));
    // Cut to 32 bits this value would be 0, so the test for non-zero has to be made on the full 64
    // bits.
    ASSERT_EQ(STREAMS_OK, e.SetType64N(StreamsDataEdit::Tracks, k2p32, 1));  // any non-zero value
    ASSERT_EQ(STREAMS_OK, e.QueryType64N(StreamsDataEdit::Tracks, v, 1));
    EXPECT_EQ(1, v);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.QueryType64N(StreamsDataEdit::Tracks, v, 4));

    // 1023 is the last index allowed. The refused writes at 1024 and -1 must not change the count.
    EXPECT_EQ(STREAMS_OK, e.SetType64N(StreamsDataEdit::Tracks, 1, 1023));
    EXPECT_EQ(1024, e.GetType64(StreamsDataEdit::TrackCount));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.SetType64N(StreamsDataEdit::Tracks, 1, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, e.SetType64N(StreamsDataEdit::Tracks, 1, -1));
    EXPECT_EQ(1024, e.GetType64(StreamsDataEdit::TrackCount));
    // TrackCount and Frame15 are single values, so the indexed accessors refuse them even at index
    // 0.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.SetType64N(StreamsDataEdit::TrackCount, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, e.QueryType64N(StreamsDataEdit::Frame15, v, 0));
}

// Moves the properties away from their defaults, so a field forgotten by a copy shows up. Most
// flags go to 1, but Flag4 goes to 0 because it starts at 1. The time gets a fraction, and tracks
// 0 and 5 make a list of six: 1, 0, 0, 0, 0, 1.
void FillEdit(StreamsDataEdit& e) {
    e.SetType64(0, 9876);
    for (int i : {1, 15, 16, 17, 18}) e.SetType64(i, 100 + i);
    for (int i : {2, 6, 7, 11, 12, 19}) e.SetType64(i, 1);
    e.SetType64(StreamsDataEdit::EditMode, 2);
    e.SetType64(StreamsDataEdit::Flag4, 0);
    e.SetType64(StreamsDataEdit::RateCode, 7);
    e.SetTypePath(StreamsDataEdit::ClipName, StreamsPath("/clips/take 3.mov"));
    e.SetTypePath(StreamsDataEdit::SecondName, StreamsPath("mov"));
    e.SetTypeDouble(StreamsDataEdit::Seconds, 2.5);
    e.SetType64N(StreamsDataEdit::Tracks, 1, 0);
    e.SetType64N(StreamsDataEdit::Tracks, 1, 5);
}

// Compares the integer properties by index, then uses the matching accessor for those an integer
// can't fully show: the track list, the paths and the time, whose integer view would hide a lost
// fraction.
void ExpectSameEdit(StreamsDataEdit& a, StreamsDataEdit& b) {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 15, 16, 17, 18, 19}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    }
    for (int n = 0; n < a.GetType64(StreamsDataEdit::TrackCount); ++n) {
        // The two start values differ, so if both queries fail the comparison fails too, instead
        // of passing on equal leftovers. The doubles below do the same.
        int64_t x = -1, y = -2;
        a.QueryType64N(StreamsDataEdit::Tracks, x, n);
        b.QueryType64N(StreamsDataEdit::Tracks, y, n);
        EXPECT_EQ(x, y) << n;
    }
    double x = 0, y = 1;
    a.QueryTypeDouble(StreamsDataEdit::Seconds, x);
    b.QueryTypeDouble(StreamsDataEdit::Seconds, y);
    EXPECT_EQ(x, y);
    EXPECT_TRUE(a.GetTypePath(StreamsDataEdit::ClipName) == b.GetTypePath(StreamsDataEdit::ClipName));
    EXPECT_TRUE(a.GetTypePath(StreamsDataEdit::SecondName) == b.GetTypePath(StreamsDataEdit::SecondName));
}

// Three ways of copying must agree: Query into another record, assignment, and CopyProperties.
TEST(DataEditTest, CopiesCarryTheTrackBitsAndTheFraction) {
    StreamsDataEdit source;
    FillEdit(source);
    StreamsDataEdit byQuery;
    StreamsDataEdit assigned;
    StreamsDataEdit byProperties;
    // Track 9 gives the target ten tracks. A copy that only wrote over the source's six would
    // leave four stale ones behind.
    byQuery.SetType64N(StreamsDataEdit::Tracks, 1, 9);  // longer than the source's list
    assigned.SetType64N(StreamsDataEdit::Tracks, 1, 9);
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    assigned = source;
    // Called on the target itself, with the source first and the target second.
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataEdit* c : {&byQuery, &assigned, &byProperties}) ExpectSameEdit(source, *c);
    // Checks the length by number as well: the ten tracks set beforehand have shrunk to the
    // source's six.
    EXPECT_EQ(6, byQuery.GetType64(StreamsDataEdit::TrackCount));
}

// ---- StreamsDataEditStatus -------------------------------------------------

TEST(DataEditStatusTest, EntriesGrowUpTo1024) {
    // Value starts at -1, so 0 can be a real value; the list and the text start empty.
    StreamsDataEditStatus s;
    EXPECT_EQ(-1, s.GetType64(StreamsDataEditStatus::Value));
    EXPECT_EQ(0, s.GetType64(StreamsDataEditStatus::EntryCount));
    EXPECT_TRUE(s.GetTypePath(StreamsDataEditStatus::StatusText).IsEmpty());

    // Writing a text at index 1 creates entries 0 and 1. Entry 0 gets an empty text and the value
    // 0.
    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("Cueing"), 1));
    EXPECT_EQ(2, s.GetType64(StreamsDataEditStatus::EntryCount));
    int64_t v = -99;
    StreamsPath p("untouched");
    ASSERT_EQ(STREAMS_OK, s.QueryType64N(StreamsDataEditStatus::EntryValues, v, 0));
    EXPECT_EQ(0, v);
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(StreamsDataEditStatus::EntryTexts, p, 0));
    EXPECT_TRUE(p.IsEmpty());
    // Texts and values are two fields of the same entry, so this joins the text "Cueing" written
    // at index 1.
    ASSERT_EQ(STREAMS_OK, s.SetType64N(StreamsDataEditStatus::EntryValues, -42, 1));
    ASSERT_EQ(STREAMS_OK, s.QueryType64N(StreamsDataEditStatus::EntryValues, v, 1));
    EXPECT_EQ(-42, v);

    // Both outputs get recognisable contents again, to show that a query outside the list changes
    // neither.
    p.Set("untouched");
    v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.QueryTypePathN(StreamsDataEditStatus::EntryTexts, p, 2));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.QueryType64N(StreamsDataEditStatus::EntryValues, v, -1));
    EXPECT_TRUE(p == "untouched");
    EXPECT_EQ(-99, v);

    // Fills the list to its limit in one write, from 2 entries to 1024. Any later write past it
    // must leave the count as it is.
    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("last"), 1023));
    EXPECT_EQ(1024, s.GetType64(StreamsDataEditStatus::EntryCount));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64N(StreamsDataEditStatus::EntryValues, 1, 1024));
    EXPECT_EQ(1024, s.GetType64(StreamsDataEditStatus::EntryCount));

    // The entry operations themselves.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.ReserveEntry(3, 0));
    // ReserveEntry tests the limit before the property: property 3 has no entries, yet entry 1024
    // answers out of range, while entry 0 above answers not supported.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.ReserveEntry(3, 1024));
    // CheckEntry differs from ReserveEntry here: for a property without entries it answers out of
    // range, although entry 0 exists. The next two lines show the last valid index and the first
    // one past the end.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.CheckEntry(3, 0));
    EXPECT_EQ(STREAMS_OK, s.CheckEntry(1, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.CheckEntry(2, 1024));
    // Other indexes of the list accessors are not lists here.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.SetType64N(StreamsDataEditStatus::EntryTexts, 1, 0));
    // A list property must also match the accessor's type: values are refused as paths, just as
    // texts are refused as integers above.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, s.SetTypePathN(StreamsDataEditStatus::EntryValues, StreamsPath("x"), 0));
}

TEST(DataEditStatusTest, ValuesAndTheStatusText) {
    // 2^33 reads back whole, so Value is kept in 64 bits. The entry count follows from the list
    // and can't be set.
    ExpectRecordCases<StreamsDataEditStatus>(
        "edit status", {
                           {StreamsDataEditStatus::Value, 7, STREAMS_OK, 7},
                           {StreamsDataEditStatus::Value, k2p32 * 2, STREAMS_OK, k2p32 * 2},
                           {StreamsDataEditStatus::EntryCount, 9, STREAMS_NOT_SUPPORTED, 0},  // read only
                           {StreamsDataEditStatus::EntryValues, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                           {5, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                       });
    // Written through the base class and read through the derived one, so both must reach the same
    // field.
    StreamsDataEditStatus s;
    StreamsData& plain = s;
    ASSERT_EQ(STREAMS_OK, plain.SetTypePath(StreamsDataEditStatus::StatusText, StreamsPath("Recording")));
    EXPECT_TRUE(s.GetTypePath(StreamsDataEditStatus::StatusText) == "Recording");
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypePath(StreamsDataEditStatus::EntryValues, StreamsPath("x")));
    // Property 0 of the 64-bit accessors stays the time stamp.
    ASSERT_EQ(STREAMS_OK, s.SetType64(0, 31337));
    EXPECT_EQ(31337, s.GetType64(0));

    // Gives the value and the list something to lose first: a text at index 2 alone makes three
    // entries. Reset must bring back -1, not 0, for Value.
    s.SetType64(StreamsDataEditStatus::Value, 4);
    s.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("a"), 2);
    s.Reset();
    EXPECT_TRUE(s.GetTypePath(StreamsDataEditStatus::StatusText).IsEmpty());
    EXPECT_EQ(-1, s.GetType64(StreamsDataEditStatus::Value));
    EXPECT_EQ(0, s.GetType64(StreamsDataEditStatus::EntryCount));
}

// Equality covers the text, the value and the entries, and leaves the time stamp out.
TEST(DataEditStatusTest, EqualityAndCopies) {
    StreamsDataEditStatus a;
    a.SetTypePath(StreamsDataEditStatus::StatusText, StreamsPath("Cueing"));
    a.SetType64(StreamsDataEditStatus::Value, 12);
    a.SetType64N(StreamsDataEditStatus::EntryValues, 1, 0);
    a.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("Preroll"), 0);
    a.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("Edit"), 1);

    StreamsDataEditStatus b;
    // Index 5 makes six entries, so the count of 2 checked below proves that the old list was
    // replaced and not merged.
    b.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("stale"), 5);  // replaced by the copy
    ASSERT_EQ(STREAMS_OK, b.Set(&a));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(2, b.GetType64(StreamsDataEditStatus::EntryCount));

    StreamsDataEditStatus c;
    c.CopyProperties(&a, &c);
    EXPECT_TRUE(a == c);

    // Each part of the status counts.
    const struct {
        // Each row alters one thing in a copy of a. "edit" against "Edit" shows that case matters.
        // The last row adds an empty entry with value 0, so the length is the only difference.
        const char* what;
        void (*change)(StreamsDataEditStatus&);
    } changes[] = {
        {"text",
         [](StreamsDataEditStatus& s) { s.SetTypePath(StreamsDataEditStatus::StatusText, StreamsPath("Done")); }},
        {"value", [](StreamsDataEditStatus& s) { s.SetType64(StreamsDataEditStatus::Value, 13); }},
        {"entry value", [](StreamsDataEditStatus& s) { s.SetType64N(StreamsDataEditStatus::EntryValues, 2, 0); }},
        {"entry text",
         [](StreamsDataEditStatus& s) { s.SetTypePathN(StreamsDataEditStatus::EntryTexts, StreamsPath("edit"), 1); }},
        {"entry count", [](StreamsDataEditStatus& s) { s.SetType64N(StreamsDataEditStatus::EntryValues, 0, 2); }},
    };
    // A fresh copy for each change, so that one difference can't cover up a comparison that misses
    // the next.
    for (const auto& change : changes) {
        StreamsDataEditStatus d;
        d.Set(&a);
        change.change(d);
        EXPECT_TRUE(a != d) << change.what;
    }
    // The time stamp does not.
    StreamsDataEditStatus e;
    e.Set(&a);
    // One more than the original's stamp, so the two stamps differ whatever a holds.
    e.SetType64(0, a.GetType64(0) + 1);
    EXPECT_TRUE(a == e);
}

// ---- StreamsDataEdl --------------------------------------------------------

TEST(DataEdlTest, EventsAndPairs) {
    // Writing any field of an event creates it, so this first text is enough to raise the event
    // count to 1 while the pairs stay empty.
    StreamsDataEdl edl;
    ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(StreamsDataEdl::Tape, StreamsPath("TAPE 001"), 0));
    EXPECT_EQ(1, edl.GetType64(StreamsDataEdl::EventCount));
    EXPECT_EQ(0, edl.GetType64(StreamsDataEdl::PairCount));
    StreamsPath p("untouched");
    // There is an event 0 but no pair 0, so this also shows that a pair query is checked against
    // the pair list.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.QueryTypePathN(StreamsDataEdl::PairFirst, p, 0));
    EXPECT_TRUE(p == "untouched");

    // Every text of the new event but the tape is empty; values are 0.
    for (int i : {3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 17, 18}) {
        // Index 9 is left out of this list because it is the tape, the one text that was set.
        ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(i, p, 0)) << i;
        EXPECT_TRUE(p.IsEmpty()) << i;
    }
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(StreamsDataEdl::Tape, p, 0));
    EXPECT_TRUE(p == "TAPE 001");
    // These three are the integer fields of an event. v is reset to -1 each time, so a query that
    // wrote nothing would be noticed.
    for (int i : {13, 16, 19}) {
        int64_t v = -1;
        ASSERT_EQ(STREAMS_OK, edl.QueryType64N(i, v, 0)) << i;
        EXPECT_EQ(0, v) << i;
    }

    // Each text property lands in a field of its own.
    for (int i : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18}) {
        // Each property gets its own number as text, and all are written before any is read. If
        // two shared a field, the earlier one would read back the later one's number. Writing to
        // index 1 also adds the second event.
        ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(i, StreamsPath(std::to_string(i).c_str()), 1)) << i;
    }
    for (int i : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18}) {
        ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(i, p, 1)) << i;
        EXPECT_TRUE(p == std::to_string(i).c_str()) << i;
    }

    // Pairs are a list of their own.
    ASSERT_EQ(STREAMS_OK, edl.SetTypePathN(StreamsDataEdl::PairSecond, StreamsPath("value"), 2));
    // Writing pair 2 makes three pairs and leaves the two events from above untouched.
    EXPECT_EQ(3, edl.GetType64(StreamsDataEdl::PairCount));
    EXPECT_EQ(2, edl.GetType64(StreamsDataEdl::EventCount));
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(StreamsDataEdl::PairSecond, p, 2));
    EXPECT_TRUE(p == "value");
    ASSERT_EQ(STREAMS_OK, edl.QueryTypePathN(StreamsDataEdl::PairFirst, p, 2));
    EXPECT_TRUE(p.IsEmpty());
}

// 0x1FF has nine bits set. The large track mask checks that bits above 32 are kept, and the rate
// code 2^32 + 2 that it isn't cut down to a valid 2.
TEST(DataEdlTest, EventValues) {
    const struct {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    } cases[] = {
        {StreamsDataEdl::Tracks, 0x1FF, STREAMS_OK, 0x1FF},  // video and eight audio tracks
        {StreamsDataEdl::Tracks, k2p32 * 3 + 1, STREAMS_OK, k2p32 * 3 + 1},
        {StreamsDataEdl::RateCode, 16, STREAMS_OK, 16},
        {StreamsDataEdl::RateCode, 17, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataEdl::RateCode, -1, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataEdl::RateCode, k2p32 + 2, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataEdl::Flag19, 7, STREAMS_OK, 1},
        {StreamsDataEdl::Flag19, 0, STREAMS_OK, 0},
    };
    for (const auto& c : cases) {
        StreamsDataEdl edl;
        // Starts the field at 1, so an expected 0 can't be a mere default. A refused rate code
        // therefore also replaces the earlier code with 0; it does not keep it.
        edl.SetType64N(c.index, 1, 0);
        EXPECT_EQ(c.answer, edl.SetType64N(c.index, c.value, 0)) << c.index << " " << c.value;
        int64_t v = -99;
        ASSERT_EQ(STREAMS_OK, edl.QueryType64N(c.index, v, 0));
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }
    // A fresh list: an out-of-range code still creates the event.
    StreamsDataEdl edl;
    // The event is reserved before the value is checked, so a refused write still makes the list
    // longer.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetType64N(StreamsDataEdl::RateCode, 17, 0));
    EXPECT_EQ(1, edl.GetType64(StreamsDataEdl::EventCount));
}

TEST(DataEdlTest, LimitsKindsAndRecordValues) {
    StreamsDataEdl edl;
    // Events and pairs have the same limit of 1024 each, counted separately.
    EXPECT_EQ(STREAMS_OK, edl.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("last"), 1023));
    EXPECT_EQ(1024, edl.GetType64(StreamsDataEdl::EventCount));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetType64N(StreamsDataEdl::Tracks, 1, 1024));
    EXPECT_EQ(STREAMS_OK, edl.SetTypePathN(StreamsDataEdl::PairFirst, StreamsPath("k"), 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, edl.SetTypePathN(StreamsDataEdl::PairFirst, StreamsPath("k"), 1024));
    EXPECT_EQ(1024, edl.GetType64(StreamsDataEdl::PairCount));

    // Wrong kinds change nothing, not even the list's length.
    StreamsDataEdl empty;
    int64_t v = -99;
    StreamsPath p;
    // Index 4 would have made five events, so the count of 0 checked below proves that the type of
    // the property is tested before anything is reserved.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(StreamsDataEdl::Tracks, StreamsPath("x"), 4));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64N(StreamsDataEdl::Tape, 1, 4));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(StreamsDataEdl::PairCount, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(StreamsDataEdl::EventCount, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryType64N(StreamsDataEdl::PairFirst, v, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryTypePathN(StreamsDataEdl::RateCode, p, 0));
    EXPECT_EQ(0, empty.GetType64(StreamsDataEdl::EventCount));

    // The record's own values.
    EXPECT_EQ(STREAMS_OK, empty.SetType64(StreamsDataEdl::Value1, 5));
    // Value1 accepts the write but still reads 0, so the answer STREAMS_OK alone does not mean
    // that the number was kept.
    EXPECT_EQ(0, empty.GetType64(StreamsDataEdl::Value1));
    // Both counts follow from their lists and change only when entries are written.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64(StreamsDataEdl::EventCount, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64(StreamsDataEdl::PairCount, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.QueryType64(StreamsDataEdl::Value3, v));

    // The event operations.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.ReserveEvent(2, 0));
    // The limit is tested before the property: entry 1024 answers out of range, while the same
    // property with entry 0 answers not supported.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.ReserveEvent(2, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEvent(1, 0));
    // Reserving through one property creates the whole event, so CheckEvent then finds it under
    // property 3 too.
    EXPECT_EQ(STREAMS_OK, empty.ReserveEvent(19, 0));
    EXPECT_EQ(STREAMS_OK, empty.CheckEvent(3, 0));
    // Event 0 exists by now, so it is property 22 that is refused: it isn't a field of an event.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEvent(22, 0));
}

// The source has two events and one pair, with fields spread over both events, so a copy that took
// only the first would fail.
TEST(DataEdlTest, CopyReplacesBothLists) {
    StreamsDataEdl source;
    source.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("clip A"), 0);
    source.SetTypePathN(StreamsDataEdl::In, StreamsPath("01:00:00:00"), 0);
    source.SetType64N(StreamsDataEdl::Tracks, 0x7, 0);
    source.SetType64N(StreamsDataEdl::RateCode, 5, 1);
    source.SetType64N(StreamsDataEdl::Flag19, 1, 1);
    source.SetTypePathN(StreamsDataEdl::PairFirst, StreamsPath("TITLE"), 0);
    source.SetTypePathN(StreamsDataEdl::PairSecond, StreamsPath("Reel list"), 0);

    StreamsDataEdl copy;
    // Index 7 makes eight events and index 3 makes four pairs, both more than the source has, so
    // leftovers would show in the counts.
    copy.SetTypePathN(StreamsDataEdl::Name, StreamsPath("stale"), 7);
    copy.SetTypePathN(StreamsDataEdl::PairFirst, StreamsPath("stale"), 3);
    StreamsDataEdl byProperties;
    ASSERT_EQ(STREAMS_OK, source.Query(&copy));
    byProperties.CopyProperties(&source, &byProperties);
    // One copy started with stale lists and the other empty, yet both must end up the same.
    for (StreamsDataEdl* c : {&copy, &byProperties}) {
        EXPECT_EQ(2, c->GetType64(StreamsDataEdl::EventCount));
        EXPECT_EQ(1, c->GetType64(StreamsDataEdl::PairCount));
        StreamsPath p;
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(StreamsDataEdl::ClipName, p, 0));
        EXPECT_TRUE(p == "clip A");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(StreamsDataEdl::In, p, 0));
        EXPECT_TRUE(p == "01:00:00:00");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(StreamsDataEdl::PairSecond, p, 0));
        EXPECT_TRUE(p == "Reel list");
        int64_t v = 0;
        // Tracks belongs to event 0; the rate code and the flag belong to event 1, so these reads
        // cover both events.
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(StreamsDataEdl::Tracks, v, 0));
        EXPECT_EQ(7, v);
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(StreamsDataEdl::RateCode, v, 1));
        EXPECT_EQ(5, v);
        ASSERT_EQ(STREAMS_OK, c->QueryType64N(StreamsDataEdl::Flag19, v, 1));
        EXPECT_EQ(1, v);
    }
    // Reset must empty the two lists, not just one of them.
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(StreamsDataEdl::EventCount));
    EXPECT_EQ(0, copy.GetType64(StreamsDataEdl::PairCount));
}

}  // namespace
