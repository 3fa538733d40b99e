// The request and parameter records: tone, ring status, scaling, test
// pattern, audio analysis; and the metadata value type.
#include "streams/records/dataanalyze.h"
#include "streams/records/datapattern.h"
#include "streams/records/datascale.h"
#include "streams/records/datastamp.h"
#include "streams/records/datawave.h"
#include "streams/values/metadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One write to a new record and the read that follows it. A readBack of -99 says that the query
// must not have touched its output.
struct ValueCase {
    int index;
    int64_t value;
    int answer;
    int64_t readBack;
};

// Builds a new Record for every case, so a value left by one row cannot make the next one pass.
template <class Record>
void RunValueCases(const char* what, std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
        Record r;
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << what << " " << c.index << " " << c.value;
        // A start value that no supported property in the tables returns. When the index is
        // refused, v must still hold it.
        int64_t v = -99;
        r.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << what << " " << c.index << " " << c.value;
    }
}

TEST(SmallRecordsTest, WaveClampsAndAlwaysAnswersZero) {
    StreamsDataWave wave;
    EXPECT_EQ(1, wave.GetType64(StreamsDataWave::Generator));
    EXPECT_EQ(128, wave.GetType64(StreamsDataWave::Amplitude));
    EXPECT_EQ(48000, wave.GetType64(StreamsDataWave::Period));
    // A value outside the range is moved to the nearest limit and still answered with STREAMS_OK:
    // generator 3 becomes 2, amplitude 70000 becomes 65536, period 0 becomes 1. Callers therefore
    // learn of the clamp only by reading back. An index that is no property is the one case
    // answered differently.
    RunValueCases<StreamsDataWave>("wave", {
                                               {StreamsDataWave::Generator, 2, STREAMS_OK, 2},
                                               {StreamsDataWave::Generator, 3, STREAMS_OK, 2},
                                               {StreamsDataWave::Generator, -4, STREAMS_OK, 0},
                                               {StreamsDataWave::Amplitude, 70000, STREAMS_OK, 65536},
                                               {StreamsDataWave::Amplitude, -1, STREAMS_OK, 0},
                                               {StreamsDataWave::Period, 0, STREAMS_OK, 1},
                                               {StreamsDataWave::Period, -100, STREAMS_OK, 1},
                                               {StreamsDataWave::Period, 1000, STREAMS_OK, 1000},
                                               {4, 1, STREAMS_NOT_SUPPORTED, -99},
                                           });
}

TEST(SmallRecordsTest, StampWidths) {
    // Both properties keep the low 32 bits but read them differently. Sequence is unsigned, so
    // 0x1'0000'0005 comes back as 5 and 0xFFFFFFFF stays positive; TransferState is signed, so
    // 0xFFFFFFFE comes back as -2.
    RunValueCases<StreamsDataStamp>("stamp", {
                                                 {StreamsDataStamp::Sequence, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},
                                                 {StreamsDataStamp::Sequence, 0x1'0000'0005, STREAMS_OK, 5},
                                                 {StreamsDataStamp::TransferState, 0xFFFFFFFE, STREAMS_OK, -2},
                                                 {3, 1, STREAMS_NOT_SUPPORTED, -99},
                                             });
    StreamsDataStamp a, b;
    a.SetType64(StreamsDataStamp::Sequence, 7);
    a.SetType64(StreamsDataStamp::TransferState, -3);
    ASSERT_EQ(STREAMS_OK, a.Query(&b));
    EXPECT_EQ(7, b.GetType64(StreamsDataStamp::Sequence));
    EXPECT_EQ(-3, b.GetType64(StreamsDataStamp::TransferState));
}

TEST(SmallRecordsTest, ScaleFlagsRectanglesAndReset) {
    // A flag stores whether the value was nonzero, not the value itself, so 5 and -1 both read
    // back as 1. The two rectangle properties refuse the integer accessors, just as SetTypeRect
    // refuses a flag further down.
    RunValueCases<StreamsDataScale>("scale",
                                    {
                                        {StreamsDataScale::KeepFieldOrder, 5, STREAMS_OK, 1},
                                        {StreamsDataScale::KeepBottomUp, -1, STREAMS_OK, 1},
                                        {StreamsDataScale::UseSource, 0, STREAMS_OK, 0},
                                        {StreamsDataScale::UseTarget, 1, STREAMS_OK, 1},
                                        {StreamsDataScale::OneField, 1, STREAMS_OK, 1},
                                        {StreamsDataScale::Flag8, 1, STREAMS_OK, 1},
                                        {StreamsDataScale::Source, 1, STREAMS_NOT_SUPPORTED, -99},  // a rectangle
                                        {StreamsDataScale::Target, 1, STREAMS_NOT_SUPPORTED, -99},
                                        {9, 1, STREAMS_NOT_SUPPORTED, -99},
                                    });
    StreamsDataScale scale;
    ASSERT_EQ(STREAMS_OK, scale.SetTypeRect(StreamsDataScale::Source, StreamsRect(10, 20, 110, 220)));
    ASSERT_EQ(STREAMS_OK, scale.SetTypeRect(StreamsDataScale::Target, StreamsRect(0, 0, 640, 360)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scale.SetTypeRect(StreamsDataScale::UseTarget, StreamsRect(0, 0, 1, 1)));
    // These are the raw indexes of the six flags. Numbers 4 and 6 are left out of the loop, and 9
    // was refused above as no property.
    for (int i : {1, 2, 3, 5, 7, 8}) scale.SetType64(i, 1);

    StreamsDataScale copy;
    ASSERT_EQ(STREAMS_OK, scale.Query(&copy));
    for (int i : {1, 2, 3, 5, 7, 8}) EXPECT_EQ(1, copy.GetType64(i)) << i;
    // Derived from the edges set above: 110 - 10 is 100 wide, and 360 - 0 is 360 high.
    EXPECT_EQ(100, copy.GetTypeRect(StreamsDataScale::Source).GetWidth());
    EXPECT_EQ(360, copy.GetTypeRect(StreamsDataScale::Target).GetHeight());

    // Reset clears the flags but keeps both rectangles, so code that reuses a record must set new
    // rectangles itself if the old ones no longer apply.
    scale.Reset();
    for (int i : {1, 2, 3, 5, 7, 8}) EXPECT_EQ(0, scale.GetType64(i)) << i;
    EXPECT_EQ(10, scale.GetTypeRect(StreamsDataScale::Source).GetLeft());
    EXPECT_EQ(640, scale.GetTypeRect(StreamsDataScale::Target).GetWidth());
    EXPECT_TRUE(scale.IsName("StreamsDataScale"));
}

// Compares all four components after asking both colours for them in the same colour space,
// kColorRgb8. The comparison is exact, with no tolerance for rounding.
bool SameColor(const StreamsColor& a, const StreamsColor& b) {
    double a0, a1, a2, a3, b0, b1, b2, b3;
    a.Get(&a0, &a1, &a2, &a3, kColorRgb8);
    b.Get(&b0, &b1, &b2, &b3, kColorRgb8);
    return a0 == b0 && a1 == b1 && a2 == b2 && a3 == b3;
}

TEST(SmallRecordsTest, PatternIdColoursAndValues) {
    StreamsDataPattern pattern;
    EXPECT_EQ(16, pattern.GetType64(StreamsDataPattern::PatternId));
    EXPECT_EQ(0, pattern.GetType64(StreamsDataPattern::FirstValue));
    EXPECT_EQ(0, pattern.GetType64(StreamsDataPattern::SecondValue));
    // GetColor has no error answer: an index that is no colour gives a default StreamsColor, which
    // looks the same as a colour property that was never set.
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(7)));
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(StreamsDataPattern::FirstColor)));

    // PatternId is a signed 32-bit value, so 0xFFFFFFFF reads back as -1, while the two values
    // keep 64 bits and return 1 << 40 unchanged.
    RunValueCases<StreamsDataPattern>(
        "pattern", {
                       {StreamsDataPattern::PatternId, 8, STREAMS_OK, 8},
                       {StreamsDataPattern::PatternId, 0xFFFFFFFF, STREAMS_OK, -1},
                       {StreamsDataPattern::FirstValue, -30, STREAMS_OK, -30},
                       {StreamsDataPattern::SecondValue, int64_t(1) << 40, STREAMS_OK, int64_t(1) << 40},
                       {StreamsDataPattern::FirstColor, 1, STREAMS_NOT_SUPPORTED, -99},
                   });

    const StreamsColor red(255, 0, 0, kColorRgb8);
    const StreamsColor grey(128, 128, 128, kColorRgb8);
    ASSERT_EQ(STREAMS_OK, pattern.SetTypeColor(StreamsDataPattern::FirstColor, red));
    ASSERT_EQ(STREAMS_OK, pattern.SetTypeColor(StreamsDataPattern::SecondColor, grey));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pattern.SetTypeColor(StreamsDataPattern::FirstValue, red));
    StreamsColor out;
    // The query form is refused even for a colour that was just set; the colours of this record
    // are read through GetColor.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pattern.QueryTypeColor(StreamsDataPattern::FirstColor, out));
    EXPECT_TRUE(SameColor(red, pattern.GetColor(StreamsDataPattern::FirstColor)));
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(7)));

    pattern.SetType64(StreamsDataPattern::PatternId, 3);
    pattern.SetType64(StreamsDataPattern::FirstValue, 25);
    StreamsDataPattern copy;
    ASSERT_EQ(STREAMS_OK, pattern.Query(&copy));
    EXPECT_EQ(3, copy.GetType64(StreamsDataPattern::PatternId));
    EXPECT_EQ(25, copy.GetType64(StreamsDataPattern::FirstValue));
    EXPECT_TRUE(SameColor(red, copy.GetColor(StreamsDataPattern::FirstColor)));
    EXPECT_TRUE(SameColor(grey, copy.GetColor(StreamsDataPattern::SecondColor)));
}

TEST(SmallRecordsTest, AnalyzeLevelList) {
    StreamsDataAnalyze analysis;
    EXPECT_EQ(0, analysis.GetType64(StreamsDataAnalyze::LevelCount));
    // Writing level 3 into an empty list grows it to four entries. The skipped levels 0 to 2
    // become 0.0, and the level given lands at the end.
    ASSERT_EQ(STREAMS_OK, analysis.SetTypeFloatN(StreamsDataAnalyze::Levels, 0.5f, 3));
    EXPECT_EQ(4, analysis.GetType64(StreamsDataAnalyze::LevelCount));
    for (int n = 0; n < 3; ++n) {
        float level = -1;
        EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, n));
        EXPECT_EQ(0.0f, level) << n;
    }
    float level = -1;
    EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 3));
    EXPECT_EQ(0.5f, level);
    // A value no level here has, so the next check can tell a refused query from one that wrote a
    // zero.
    level = -7;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 4));
    EXPECT_EQ(-7, level);  // untouched
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, -1));

    // A channel index no card has is refused rather than allocated.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.SetTypeFloatN(StreamsDataAnalyze::Levels, 1.0f, 1024));
    // 1023 is the highest index accepted, which makes 1024 entries the largest list that
    // SetTypeFloatN can grow.
    EXPECT_EQ(STREAMS_OK, analysis.SetTypeFloatN(StreamsDataAnalyze::Levels, 1.0f, 1023));
    EXPECT_EQ(1024, analysis.GetType64(StreamsDataAnalyze::LevelCount));

    ASSERT_EQ(STREAMS_OK, analysis.SetType64(StreamsDataAnalyze::LevelCount, 2));  // keeps the first two
    EXPECT_EQ(2, analysis.GetType64(StreamsDataAnalyze::LevelCount));
    // Growing by count fills with zeros as growing by index does: the list goes from two entries
    // to five, and level 4 must read 0.0.
    ASSERT_EQ(STREAMS_OK, analysis.SetType64(StreamsDataAnalyze::LevelCount, 5));
    analysis.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 4);
    EXPECT_EQ(0.0f, level);
    // A negative count is refused but still has an effect: the list is emptied, as the next check
    // shows.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.SetType64(StreamsDataAnalyze::LevelCount, -1));
    EXPECT_EQ(0, analysis.GetType64(StreamsDataAnalyze::LevelCount));

    // Property 0 as a float.
    ASSERT_EQ(STREAMS_OK, analysis.SetTypeFloatN(StreamsDataAnalyze::TimeStamp, 1234.75f, 0));
    EXPECT_EQ(1234, analysis.GetType64(0));
    EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(StreamsDataAnalyze::TimeStamp, level, 0));
    EXPECT_EQ(1234.0f, level);

    // The list is empty at this point, so writing level 1 makes two entries, and the copy must
    // report the same count.
    analysis.SetTypeFloatN(StreamsDataAnalyze::Levels, -3.0f, 1);
    StreamsDataAnalyze copy;
    ASSERT_EQ(STREAMS_OK, analysis.Query(&copy));
    EXPECT_EQ(2, copy.GetType64(StreamsDataAnalyze::LevelCount));
    copy.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 1);
    EXPECT_EQ(-3.0f, level);
    EXPECT_EQ(1234, copy.GetType64(0));
}

TEST(MetadataTest, ItemsAndBoundedCopies) {
    StreamsMetadata metadata;
    // Seven items exist, with indexes 0 to 6. An index outside them is answered with false by the
    // setter and by the query alike.
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(metadata.HasText(i)) << i;
    EXPECT_TRUE(metadata.SetText("Ann Author", 1));
    EXPECT_FALSE(metadata.SetText("x", 7));
    EXPECT_FALSE(metadata.SetText("x", -1));
    EXPECT_FALSE(metadata.HasText(7));
    EXPECT_TRUE(metadata.HasText(1));

    char buffer[32];
    // The buffer starts full of 'x', so a zero in its last byte proves that GetText cleared the
    // tail and did not just end the string.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_TRUE(metadata.GetText(buffer, sizeof(buffer), 1));
    EXPECT_STREQ("Ann Author", buffer);
    EXPECT_EQ(0, buffer[31]);  // the rest zero-filled

    const std::string longAuthor(40, 'a');
    // 40 characters do not fit in 32 bytes: 31 are copied and the last byte holds the terminator.
    // The answer is false, yet the buffer holds a usable, shortened text.
    metadata.SetText(longAuthor.c_str(), 1);
    EXPECT_FALSE(metadata.GetText(buffer, sizeof(buffer), 1));  // cut: not a success
    EXPECT_EQ(std::string(31, 'a'), std::string(buffer));

    // The buffer still holds the 31 letters from the call before, so an empty string shows that a
    // bad index clears the output instead of leaving old text in it.
    EXPECT_FALSE(metadata.GetText(buffer, sizeof(buffer), 9));
    EXPECT_STREQ("", buffer);

    StreamsMetadata copy;
    copy = metadata;
    EXPECT_TRUE(copy == metadata);
    // Null text removes the item. Only the copy changes, and the two then differ, so the
    // assignment gave the copy a text of its own.
    copy.SetText(nullptr, 1);
    EXPECT_FALSE(copy.HasText(1));
    EXPECT_TRUE(copy != metadata);
}

}  // namespace
