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

struct ValueCase {
    int index;
    int64_t value;
    int answer;
    int64_t readBack;
};

template <class Record>
void RunValueCases(const char* what, std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
        Record r;
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << what << " " << c.index << " " << c.value;
        int64_t v = -99;
        r.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << what << " " << c.index << " " << c.value;
    }
}

TEST(SmallRecordsTest, WaveClampsAndAlwaysAnswersZero) {
    StreamsDataWave wave;
    EXPECT_EQ(1, wave.GetType64(1));
    EXPECT_EQ(128, wave.GetType64(2));
    EXPECT_EQ(48000, wave.GetType64(3));
    RunValueCases<StreamsDataWave>("wave", {
                                               {1, 2, STREAMS_OK, 2},
                                               {1, 3, STREAMS_OK, 2},
                                               {1, -4, STREAMS_OK, 0},
                                               {2, 70000, STREAMS_OK, 65536},
                                               {2, -1, STREAMS_OK, 0},
                                               {3, 0, STREAMS_OK, 1},
                                               {3, -100, STREAMS_OK, 1},
                                               {3, 1000, STREAMS_OK, 1000},
                                               {4, 1, STREAMS_NOT_SUPPORTED, -99},
                                           });
}

TEST(SmallRecordsTest, StampWidths) {
    RunValueCases<StreamsDataStamp>("stamp", {
                                                 {1, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},
                                                 {1, 0x1'0000'0005, STREAMS_OK, 5},
                                                 {2, 0xFFFFFFFE, STREAMS_OK, -2},
                                                 {3, 1, STREAMS_NOT_SUPPORTED, -99},
                                             });
    StreamsDataStamp a, b;
    a.SetType64(1, 7);
    a.SetType64(2, -3);
    ASSERT_EQ(STREAMS_OK, a.Query(&b));
    EXPECT_EQ(7, b.GetType64(1));
    EXPECT_EQ(-3, b.GetType64(2));
}

TEST(SmallRecordsTest, ScaleFlagsRectanglesAndReset) {
    RunValueCases<StreamsDataScale>("scale", {
                                                 {1, 5, STREAMS_OK, 1},
                                                 {2, -1, STREAMS_OK, 1},
                                                 {3, 0, STREAMS_OK, 0},
                                                 {5, 1, STREAMS_OK, 1},
                                                 {7, 1, STREAMS_OK, 1},
                                                 {8, 1, STREAMS_OK, 1},
                                                 {4, 1, STREAMS_NOT_SUPPORTED, -99},  // a rectangle
                                                 {6, 1, STREAMS_NOT_SUPPORTED, -99},
                                                 {9, 1, STREAMS_NOT_SUPPORTED, -99},
                                             });
    StreamsDataScale scale;
    ASSERT_EQ(STREAMS_OK, scale.SetTypeRect(4, StreamsRect(10, 20, 110, 220)));
    ASSERT_EQ(STREAMS_OK, scale.SetTypeRect(6, StreamsRect(0, 0, 640, 360)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scale.SetTypeRect(5, StreamsRect(0, 0, 1, 1)));
    for (int i : {1, 2, 3, 5, 7, 8}) scale.SetType64(i, 1);

    StreamsDataScale copy;
    ASSERT_EQ(STREAMS_OK, scale.Query(&copy));
    for (int i : {1, 2, 3, 5, 7, 8}) EXPECT_EQ(1, copy.GetType64(i)) << i;
    EXPECT_EQ(100, copy.GetTypeRect(4).GetWidth());
    EXPECT_EQ(360, copy.GetTypeRect(6).GetHeight());

    scale.Reset();
    for (int i : {1, 2, 3, 5, 7, 8}) EXPECT_EQ(0, scale.GetType64(i)) << i;
    EXPECT_EQ(10, scale.GetTypeRect(4).GetLeft());
    EXPECT_EQ(640, scale.GetTypeRect(6).GetWidth());
    EXPECT_TRUE(scale.IsName("StreamsDataScale"));
}

bool SameColor(const StreamsColor& a, const StreamsColor& b) {
    double a0, a1, a2, a3, b0, b1, b2, b3;
    a.Get(&a0, &a1, &a2, &a3, kColorRgb8);
    b.Get(&b0, &b1, &b2, &b3, kColorRgb8);
    return a0 == b0 && a1 == b1 && a2 == b2 && a3 == b3;
}

TEST(SmallRecordsTest, PatternIdColoursAndValues) {
    StreamsDataPattern pattern;
    EXPECT_EQ(16, pattern.GetType64(1));
    EXPECT_EQ(0, pattern.GetType64(4));
    EXPECT_EQ(0, pattern.GetType64(5));
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(7)));
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(2)));

    RunValueCases<StreamsDataPattern>("pattern", {
                                                     {1, 8, STREAMS_OK, 8},
                                                     {1, 0xFFFFFFFF, STREAMS_OK, -1},
                                                     {4, -30, STREAMS_OK, -30},
                                                     {5, int64_t(1) << 40, STREAMS_OK, int64_t(1) << 40},
                                                     {2, 1, STREAMS_NOT_SUPPORTED, -99},
                                                 });

    const StreamsColor red(255, 0, 0, kColorRgb8);
    const StreamsColor grey(128, 128, 128, kColorRgb8);
    ASSERT_EQ(STREAMS_OK, pattern.SetTypeColor(2, red));
    ASSERT_EQ(STREAMS_OK, pattern.SetTypeColor(3, grey));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pattern.SetTypeColor(4, red));
    StreamsColor out;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pattern.QueryTypeColor(2, out));
    EXPECT_TRUE(SameColor(red, pattern.GetColor(2)));
    EXPECT_TRUE(SameColor(StreamsColor(), pattern.GetColor(7)));

    pattern.SetType64(1, 3);
    pattern.SetType64(4, 25);
    StreamsDataPattern copy;
    ASSERT_EQ(STREAMS_OK, pattern.Query(&copy));
    EXPECT_EQ(3, copy.GetType64(1));
    EXPECT_EQ(25, copy.GetType64(4));
    EXPECT_TRUE(SameColor(red, copy.GetColor(2)));
    EXPECT_TRUE(SameColor(grey, copy.GetColor(3)));
}

TEST(SmallRecordsTest, AnalyzeLevelList) {
    StreamsDataAnalyze analysis;
    EXPECT_EQ(0, analysis.GetType64(2));
    ASSERT_EQ(STREAMS_OK, analysis.SetTypeFloatN(1, 0.5f, 3));
    EXPECT_EQ(4, analysis.GetType64(2));
    for (int n = 0; n < 3; ++n) {
        float level = -1;
        EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(1, level, n));
        EXPECT_EQ(0.0f, level) << n;
    }
    float level = -1;
    EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(1, level, 3));
    EXPECT_EQ(0.5f, level);
    level = -7;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.QueryTypeFloatN(1, level, 4));
    EXPECT_EQ(-7, level);  // untouched
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.QueryTypeFloatN(1, level, -1));

    // A channel index no card has is refused rather than allocated.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.SetTypeFloatN(1, 1.0f, 1024));
    EXPECT_EQ(STREAMS_OK, analysis.SetTypeFloatN(1, 1.0f, 1023));
    EXPECT_EQ(1024, analysis.GetType64(2));

    ASSERT_EQ(STREAMS_OK, analysis.SetType64(2, 2));  // keeps the first two
    EXPECT_EQ(2, analysis.GetType64(2));
    ASSERT_EQ(STREAMS_OK, analysis.SetType64(2, 5));
    analysis.QueryTypeFloatN(1, level, 4);
    EXPECT_EQ(0.0f, level);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, analysis.SetType64(2, -1));
    EXPECT_EQ(0, analysis.GetType64(2));

    // Property 0 as a float.
    ASSERT_EQ(STREAMS_OK, analysis.SetTypeFloatN(0, 1234.75f, 0));
    EXPECT_EQ(1234, analysis.GetType64(0));
    EXPECT_EQ(STREAMS_OK, analysis.QueryTypeFloatN(0, level, 0));
    EXPECT_EQ(1234.0f, level);

    analysis.SetTypeFloatN(1, -3.0f, 1);
    StreamsDataAnalyze copy;
    ASSERT_EQ(STREAMS_OK, analysis.Query(&copy));
    EXPECT_EQ(2, copy.GetType64(2));
    copy.QueryTypeFloatN(1, level, 1);
    EXPECT_EQ(-3.0f, level);
    EXPECT_EQ(1234, copy.GetType64(0));
}

TEST(MetadataTest, ItemsAndBoundedCopies) {
    StreamsMetadata metadata;
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(metadata.HasText(i)) << i;
    EXPECT_TRUE(metadata.SetText("Ann Author", 1));
    EXPECT_FALSE(metadata.SetText("x", 7));
    EXPECT_FALSE(metadata.SetText("x", -1));
    EXPECT_FALSE(metadata.HasText(7));
    EXPECT_TRUE(metadata.HasText(1));

    char buffer[32];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_TRUE(metadata.GetText(buffer, sizeof(buffer), 1));
    EXPECT_STREQ("Ann Author", buffer);
    EXPECT_EQ(0, buffer[31]);  // the rest zero-filled

    const std::string longAuthor(40, 'a');
    metadata.SetText(longAuthor.c_str(), 1);
    EXPECT_FALSE(metadata.GetText(buffer, sizeof(buffer), 1));  // cut: not a success
    EXPECT_EQ(std::string(31, 'a'), std::string(buffer));

    EXPECT_FALSE(metadata.GetText(buffer, sizeof(buffer), 9));
    EXPECT_STREQ("", buffer);

    StreamsMetadata copy;
    copy = metadata;
    EXPECT_TRUE(copy == metadata);
    copy.SetText(nullptr, 1);
    EXPECT_FALSE(copy.HasText(1));
    EXPECT_TRUE(copy != metadata);
}

}  // namespace
