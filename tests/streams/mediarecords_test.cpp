// The file request, the media description and the clip settings: defaults,
// the range rule, widths, the raster views, the pair lists and copies.
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "tests/streams/support/recordcases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataFile -------------------------------------------------------

TEST(DataFileTest, ValuesFlagsAndUnknownIndexes) {
    ExpectDefaults<StreamsDataFile>("file", {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}});
    ExpectRecordCases<StreamsDataFile>("file", {
                                                   {2, 5, STREAMS_OK, 1},
                                                   {2, 0, STREAMS_OK, 0},
                                                   {3, -1, STREAMS_OK, 1},
                                                   {7, k2p32, STREAMS_OK, 1},  // no bit of the low half set
                                                   {8, 2, STREAMS_OK, 1},
                                                   {10, 9, STREAMS_OK, 1},
                                                   {4, 1700000000, STREAMS_OK, 1700000000},
                                                   {5, -3, STREAMS_OK, -3},
                                                   {6, 0x1234567890AB, STREAMS_OK, 0x1234567890AB},
                                                   {9, INT64_MIN, STREAMS_OK, INT64_MIN},
                                                   {1, 1, STREAMS_NOT_SUPPORTED, kNoProperty},  // the path
                                                   {11, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                               });
    StreamsDataFile f;
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePath(2, StreamsPath("/x")));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryTypePath(0, p));
}

TEST(DataFileTest, ResetAndCopies) {
    StreamsDataFile source;
    ASSERT_EQ(STREAMS_OK, source.SetTypePath(1, StreamsPath("/media/clip 01.mov")));
    for (int i = 2; i <= 10; ++i) source.SetType64(i, 100 + i);
    source.SetType64(0, 4242);

    StreamsDataFile byQuery;
    StreamsDataFile byProperties;
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataFile* copy : {&byQuery, &byProperties}) {
        EXPECT_TRUE(copy->GetTypePath(1) == "/media/clip 01.mov");
        for (int i = 0; i <= 10; ++i) EXPECT_EQ(source.GetType64(i), copy->GetType64(i)) << i;
    }

    source.Reset();
    EXPECT_TRUE(source.GetTypePath(1).IsEmpty());
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(0, source.GetType64(i)) << i;
}

// ---- StreamsDataMedia ------------------------------------------------------

TEST(DataMediaTest, Defaults) {
    ExpectDefaults<StreamsDataMedia>("media", {{2, kFourccUnknown},
                                               {3, 0},
                                               {4, kFourccUnknown},
                                               {5, 0},
                                               {9, 0},
                                               {10, 0},
                                               {12, 0},
                                               {13, 0},
                                               {14, 0},
                                               {15, 48000},
                                               {16, 0},
                                               {17, 0},
                                               {18, 3276800},
                                               {19, 0},
                                               {20, 0},
                                               {21, 0}});
    StreamsDataMedia m;
    const StreamsRect r = m.GetTypeRect(1);
    EXPECT_EQ(0, r.GetRight());
    EXPECT_EQ(0, m.GetTypeRect(8).GetBottom());
    EXPECT_TRUE(m.GetTypeTimeBase(6) == QOVTimeBase());
    EXPECT_TRUE(m.GetTypeAudioBase(7) == QOVAudioBase());
    EXPECT_TRUE(m.GetTypeMetadata(11) == StreamsMetadata());
}

TEST(DataMediaTest, RangesWidthsAndKinds) {
    ExpectRecordCases<StreamsDataMedia>(
        "media", {
                     // Row bytes and frame counts: 0 or more.
                     {3, 7680, STREAMS_OK, 7680},
                     {3, -1, STREAMS_OUT_OF_RANGE, 0},
                     {3, k2p32 * 3, STREAMS_OK, k2p32 * 3},
                     {5, -100, STREAMS_OUT_OF_RANGE, 0},
                     {5, INT64_MAX, STREAMS_OK, INT64_MAX},
                     // Field order, tested on the whole value.
                     {9, 2, STREAMS_OK, 2},
                     {9, 3, STREAMS_OUT_OF_RANGE, 0},
                     {9, -1, STREAMS_OUT_OF_RANGE, 0},
                     {9, k2p32 + 1, STREAMS_OUT_OF_RANGE, 0},
                     // Width and height must fit a raster edge.
                     {13, 1920, STREAMS_OK, 1920},
                     {13, -1, STREAMS_OUT_OF_RANGE, 0},
                     {13, k2p32 / 2, STREAMS_OUT_OF_RANGE, 0},
                     {14, 2160, STREAMS_OK, 2160},
                     {14, -1080, STREAMS_OUT_OF_RANGE, 0},
                     // Four-character codes: the low 32 bits, zero-extended.
                     {2, 0xFFFFFFFF, STREAMS_OK, 4294967295},
                     {2, k2p32 + StreamsFourccCode("v210"), STREAMS_OK, StreamsFourccCode("v210")},
                     {4, StreamsFourccCode("sowt"), STREAMS_OK, StreamsFourccCode("sowt")},
                     // Sample rate: 32 bits, zero-extended.
                     {15, 0xFFFFFFFF, STREAMS_OK, 4294967295},
                     {15, k2p32 + 44100, STREAMS_OK, 44100},
                     // Flags.
                     {16, 7, STREAMS_OK, 1},
                     {20, -1, STREAMS_OK, 1},
                     {21, 0, STREAMS_OK, 0},
                     {21, 2, STREAMS_OK, 1},
                     // Any value.
                     {10, -5, STREAMS_OK, -5},
                     {12, 1700000000, STREAMS_OK, 1700000000},
                     {17, k2p32 * 5, STREAMS_OK, k2p32 * 5},
                     {18, 0, STREAMS_OK, 0},
                     {19, -7, STREAMS_OK, -7},
                     // Other kinds and unknown indexes.
                     {1, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     {6, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     {7, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     {8, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     {11, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     {22, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                 });
    StreamsDataMedia m;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeRect(2, StreamsRect(0, 0, 1, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeTimeBase(7, QOVTimeBase(25, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeAudioBase(6, QOVAudioBase()));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeMetadata(1, StreamsMetadata()));
}

TEST(DataMediaTest, WidthAndHeightAreViewsOfTheRaster) {
    StreamsDataMedia m;
    ASSERT_EQ(STREAMS_OK, m.SetType64(13, 1920));
    ASSERT_EQ(STREAMS_OK, m.SetType64(14, 1080));
    StreamsRect r = m.GetTypeRect(1);
    EXPECT_EQ(0, r.GetLeft());
    EXPECT_EQ(0, r.GetTop());
    EXPECT_EQ(1920, r.GetRight());
    EXPECT_EQ(1080, r.GetBottom());

    // A raster away from the origin reads its extent; setting a width puts
    // it back to 0 horizontally and leaves the vertical edges.
    ASSERT_EQ(STREAMS_OK, m.SetTypeRect(1, StreamsRect(10, 20, 110, 220)));
    EXPECT_EQ(100, m.GetType64(13));
    EXPECT_EQ(200, m.GetType64(14));
    ASSERT_EQ(STREAMS_OUT_OF_RANGE, m.SetType64(13, -4));
    r = m.GetTypeRect(1);
    EXPECT_EQ(0, r.GetLeft());
    EXPECT_EQ(0, r.GetRight());
    EXPECT_EQ(20, r.GetTop());
    EXPECT_EQ(220, r.GetBottom());
}

TEST(DataMediaTest, SampleRateIsTheAudioFormatsRate) {
    StreamsDataMedia m;
    ASSERT_EQ(STREAMS_OK, m.SetTypeAudioBase(7, QOVAudioBase(96000, 3, 8, 0, 0)));
    EXPECT_EQ(96000, m.GetType64(15));
    ASSERT_EQ(STREAMS_OK, m.SetType64(15, 44100));
    const QOVAudioBase a = m.GetTypeAudioBase(7);
    EXPECT_EQ(44100u, a.GetSampleRate());
    EXPECT_EQ(3, a.GetBytesPerSample());
    EXPECT_EQ(8, a.GetChannels());
}

TEST(DataMediaTest, AuthorLongerThanTheBufferIsCutTerminatedAndReportedThroughTheRecord) {
    StreamsMetadata texts;
    const std::string author(40, 'a');
    ASSERT_TRUE(texts.SetText(author.c_str(), 1));
    ASSERT_TRUE(texts.SetText("(c) 2024", 2));
    EXPECT_FALSE(texts.SetText("x", 7));
    StreamsDataMedia m;
    ASSERT_EQ(STREAMS_OK, m.SetTypeMetadata(11, texts));

    const StreamsMetadata read = m.GetTypeMetadata(11);
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_FALSE(read.GetText(buffer, sizeof buffer, 1));
    EXPECT_EQ(std::string(31, 'a'), std::string(buffer));
    char rights[32];
    EXPECT_TRUE(read.GetText(rights, sizeof rights, 2));
    EXPECT_STREQ("(c) 2024", rights);
    EXPECT_FALSE(read.HasText(0));
    EXPECT_FALSE(read.HasText(7));
}

// Every property set to a non-default value, kinds included.
void FillMedia(StreamsDataMedia& m) {
    StreamsMetadata texts;
    texts.SetText("Author", 1);
    texts.SetText("Reel 7", 4);
    m.SetTypeRect(1, StreamsRect(8, 4, 1928, 1084));  // not at the origin
    m.SetType64(2, StreamsFourccCode("v210"));
    m.SetType64(3, 5120);
    m.SetType64(4, StreamsFourccCode("twos"));
    m.SetType64(5, 1234);
    m.SetTypeTimeBase(6, QOVTimeBase(24000, 1001));
    m.SetTypeAudioBase(7, QOVAudioBase(48000, 4, 16, 1, 0, 1));
    m.SetTypeRect(8, StreamsRect(0, 0, 16, 9));
    m.SetType64(9, 2);
    m.SetType64(10, 107892);
    m.SetTypeMetadata(11, texts);
    for (int i = 16; i <= 21; ++i) m.SetType64(i, 1000 + i);
    m.SetType64(12, 1700000001);
    m.SetType64(0, 777);
}

void ExpectSameMedia(StreamsDataMedia& a, StreamsDataMedia& b) {
    for (int i : {0, 2, 3, 4, 5, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    }
    for (int i : {1, 8}) {
        const StreamsRect ra = a.GetTypeRect(i);
        const StreamsRect rb = b.GetTypeRect(i);
        EXPECT_EQ(ra.GetLeft(), rb.GetLeft()) << i;
        EXPECT_EQ(ra.GetTop(), rb.GetTop()) << i;
        EXPECT_EQ(ra.GetRight(), rb.GetRight()) << i;
        EXPECT_EQ(ra.GetBottom(), rb.GetBottom()) << i;
    }
    EXPECT_TRUE(a.GetTypeTimeBase(6) == b.GetTypeTimeBase(6));
    EXPECT_TRUE(a.GetTypeAudioBase(7) == b.GetTypeAudioBase(7));
    EXPECT_TRUE(a.GetTypeMetadata(11) == b.GetTypeMetadata(11));
}

TEST(DataMediaTest, EveryWayOfCopyingGivesTheSameRecord) {
    StreamsDataMedia source;
    FillMedia(source);

    StreamsDataMedia byQuery;
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    ExpectSameMedia(source, byQuery);

    StreamsDataMedia bySet;
    ASSERT_EQ(STREAMS_OK, bySet.Set(&source));
    ExpectSameMedia(source, bySet);

    StreamsDataMedia constructed(source);
    ExpectSameMedia(source, constructed);
    EXPECT_TRUE(constructed.IsName("StreamsDataMedia"));

    StreamsDataMedia assigned;
    assigned = source;
    ExpectSameMedia(source, assigned);

    // Property by property: the width and height views must not move the
    // raster, which does not start at the origin.
    StreamsDataMedia byProperties;
    byProperties.CopyProperties(&source, &byProperties);
    ExpectSameMedia(source, byProperties);
    EXPECT_EQ(8, byProperties.GetTypeRect(1).GetLeft());

    // A single width copied on its own is a width: left goes to 0.
    StreamsDataMedia widthOnly;
    widthOnly.SetTypeRect(1, StreamsRect(5, 5, 6, 6));
    EXPECT_EQ(STREAMS_OK, widthOnly.CopyPropertyFrom(&source, 13));
    EXPECT_EQ(0, widthOnly.GetTypeRect(1).GetLeft());
    EXPECT_EQ(1920, widthOnly.GetTypeRect(1).GetRight());

    // Records of another class are refused and left alone.
    StreamsDataFile other;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Query(&other));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Copy(&source, &other));
}

TEST(DataMediaTest, KindsReachTheRecordThroughAPlainRecordReference) {
    StreamsDataMedia m;
    StreamsData& plain = m;
    StreamsMetadata texts;
    texts.SetText("x", 3);
    EXPECT_EQ(STREAMS_OK, plain.SetTypeRect(8, StreamsRect(0, 0, 4, 3)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(6, QOVTimeBase(25, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeAudioBase(7, QOVAudioBase(32000, 2, 2, 0, 0)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeMetadata(11, texts));
    EXPECT_EQ(4, m.GetTypeRect(8).GetRight());
    EXPECT_EQ(25, m.GetTypeTimeBase(6).GetFrameTimeScale());
    EXPECT_EQ(32000, m.GetType64(15));
    EXPECT_TRUE(m.GetTypeMetadata(11).HasText(3));
}

// ---- StreamsDataClip -------------------------------------------------------

TEST(DataClipTest, DefaultsWidthsAndKinds) {
    ExpectDefaults<StreamsDataClip>("clip", {{1, 8}, {2, 1}, {3, 1}, {4, 0}, {8, 0}, {9, 0}, {10, 0}, {12, 0}});
    StreamsDataClip c;
    const StreamsRect aspect = c.GetTypeRect(13);
    EXPECT_EQ(0, aspect.GetLeft());
    EXPECT_EQ(0, aspect.GetTop());
    EXPECT_EQ(1, aspect.GetRight());
    EXPECT_EQ(1, aspect.GetBottom());
    EXPECT_TRUE(c.GetTypeTimeBase(11) == QOVTimeBase());
    EXPECT_TRUE(c.GetTypePath(5).IsEmpty());

    ExpectRecordCases<StreamsDataClip>("clip",
                                       {
                                           {1, 4, STREAMS_OK, 4},
                                           {1, 0xFFFFFFFF, STREAMS_OK, -1},  // sign-extended
                                           {1, k2p32 + 6, STREAMS_OK, 6},
                                           {2, 0, STREAMS_OK, 0},
                                           {3, 3, STREAMS_OK, 1},
                                           {4, -2, STREAMS_OK, 1},
                                           {10, 9, STREAMS_OK, 1},
                                           {12, 0xFFFFFFFE, STREAMS_OK, 4294967294},  // zero-extended
                                           {12, k2p32 + 2, STREAMS_OK, 2},
                                           {9, 0xF, STREAMS_OK, 0xF},
                                           {8, -1, STREAMS_OUT_OF_RANGE, 0},  // empty lists are the default
                                           {8, 1025, STREAMS_OUT_OF_RANGE, 0},
                                           {8, 1024, STREAMS_OK, 1024},
                                           {5, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                           {6, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                           {7, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                           {11, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                           {13, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                           {14, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                       },
                                       /*prior=*/3);
}

TEST(DataClipTest, PairsGrowTogetherUpTo1024) {
    StreamsDataClip c;
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(6, StreamsPath("StreamsFileMov"), 0));
    EXPECT_EQ(1, c.GetType64(8));
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(7, StreamsPath("mov"), 0));
    EXPECT_EQ(1, c.GetType64(8));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(6, p, 0));
    EXPECT_TRUE(p == "StreamsFileMov");
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(7, p, 0));
    EXPECT_TRUE(p == "mov");

    // Beyond the end: 8, the output untouched.
    p.Set("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(7, p, 1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(6, p, -1));
    EXPECT_TRUE(p == "untouched");

    // Growing to element 3 adds empty pairs and keeps pair 0.
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(7, StreamsPath("dpx"), 3));
    EXPECT_EQ(4, c.GetType64(8));
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(6, p, 2));
    EXPECT_TRUE(p.IsEmpty());
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(6, p, 0));
    EXPECT_TRUE(p == "StreamsFileMov");

    // Limits: element 1023 is the last one.
    EXPECT_EQ(STREAMS_OK, c.SetTypePathN(6, StreamsPath("last"), 1023));
    EXPECT_EQ(1024, c.GetType64(8));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.SetTypePathN(6, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.SetTypePathN(7, StreamsPath("x"), -1));
    EXPECT_EQ(1024, c.GetType64(8));

    // The count resizes both lists, keeping the first pairs.
    ASSERT_EQ(STREAMS_OK, c.SetType64(8, 2));
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(7, p, 0));
    EXPECT_TRUE(p == "mov");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(6, p, 2));
    ASSERT_EQ(STREAMS_OK, c.SetType64(8, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(7, p, 0));

    // Lists of other indexes do not exist.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetTypePathN(5, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.QueryTypePathN(8, p, 0));
}

TEST(DataClipTest, TimeBaseAndAspectReachTheRecordThroughAPlainRecordReference) {
    StreamsDataClip c;
    StreamsData& plain = c;
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(11, QOVTimeBase(50, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeRect(13, StreamsRect(0, 0, 40, 33)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeTimeBase(13, QOVTimeBase(50, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeRect(11, StreamsRect()));
    EXPECT_EQ(50, c.GetTypeTimeBase(11).GetFrameTimeScale());
    EXPECT_EQ(33, c.GetTypeRect(13).GetBottom());
}

TEST(DataClipTest, ListsTravelWithCopyButNotPropertyByProperty) {
    StreamsDataClip source;
    source.SetType64(1, 6);
    source.SetType64(2, 0);
    source.SetType64(4, 1);
    source.SetTypePath(5, StreamsPath("/out/shot_000001.dpx"));
    source.SetTypePathN(6, StreamsPath("StreamsFileDpx"), 0);
    source.SetTypePathN(7, StreamsPath("dpx"), 0);
    source.SetType64(9, 0xF);
    source.SetType64(10, 1);
    source.SetTypeTimeBase(11, QOVTimeBase(25, 1));
    source.SetType64(12, 2);
    source.SetTypeRect(13, StreamsRect(0, 0, 59, 54));

    StreamsDataClip copy;
    ASSERT_EQ(STREAMS_OK, source.Query(&copy));
    StreamsDataClip byProperties;
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataClip* c : {&copy, &byProperties}) {
        for (int i : {1, 2, 3, 4, 9, 10, 12}) EXPECT_EQ(source.GetType64(i), c->GetType64(i)) << i;
        EXPECT_TRUE(c->GetTypePath(5) == "/out/shot_000001.dpx");
        EXPECT_TRUE(c->GetTypeTimeBase(11) == QOVTimeBase(25, 1));
        EXPECT_EQ(59, c->GetTypeRect(13).GetRight());
    }
    EXPECT_EQ(1, copy.GetType64(8));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(6, p, 0));
    EXPECT_TRUE(p == "StreamsFileDpx");
    EXPECT_EQ(0, byProperties.GetType64(8));
    for (int i : {6, 7, 8}) EXPECT_EQ(STREAMS_NOT_SUPPORTED, byProperties.CopyPropertyFrom(&source, i)) << i;
}

}  // namespace
