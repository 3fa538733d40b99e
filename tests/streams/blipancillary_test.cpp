// Audio blocks and ancillary records.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(BlipTest, DefaultsAndAudioFormatFields) {
    StreamsDataBlip blip;
    const struct {
        int index;
        int64_t value;
    } defaults[] = {{1, 0}, {2, 0}, {3, 0}, {6, 48000}, {7, 2}, {8, 0}, {9, 0}, {10, 0}, {11, 0}};
    for (const auto& d : defaults) EXPECT_EQ(d.value, blip.GetType64(d.index)) << d.index;
    EXPECT_TRUE(blip.GetTypeAudioBase(4) == QOVAudioBase());
    EXPECT_TRUE(blip.GetTypeTimeBase(5) == QOVTimeBase());
}

TEST(BlipTest, SettersAndWidths) {
    struct Case {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    };
    const Case cases[] = {
        {2, 6404, STREAMS_OK, 6404},
        {2, StreamsDataBlip::kMaxSize + 1, STREAMS_NO_ROOM, 0},
        {2, -1, STREAMS_NO_ROOM, 0},
        {3, -48000, STREAMS_OK, -48000},
        {6, 96000, STREAMS_OK, 96000},
        {6, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},  // zero-extended
        {7, 4, STREAMS_OK, 4},
        {7, -1, STREAMS_OK, 0xFFFFFFFF},
        {8, 16, STREAMS_OK, 16},
        {9, 2, STREAMS_OK, 1},
        {10, -1, STREAMS_OK, 1},
        {11, 7, STREAMS_OK, 1},
        {1, 5, STREAMS_NOT_SUPPORTED, 0},  // read only
        {4, 5, STREAMS_NOT_SUPPORTED, -9},
        {12, 5, STREAMS_NOT_SUPPORTED, -9},
    };
    for (const Case& c : cases) {
        StreamsDataBlip blip;
        EXPECT_EQ(c.answer, blip.SetType64(c.index, c.value)) << c.index << " " << c.value;
        int64_t v = -9;
        blip.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }
}

TEST(BlipTest, FieldsAndFormatAreOneValue) {
    StreamsDataBlip blip;
    blip.SetTypeAudioBase(4, QOVAudioBase(44100, 3, 6, 1, 0, 1));
    EXPECT_EQ(44100, blip.GetType64(6));
    EXPECT_EQ(3, blip.GetType64(7));
    EXPECT_EQ(6, blip.GetType64(8));
    EXPECT_EQ(1, blip.GetType64(9));
    EXPECT_EQ(0, blip.GetType64(10));
    EXPECT_EQ(1, blip.GetType64(11));
    blip.SetType64(10, 1);
    EXPECT_EQ(1, blip.GetTypeAudioBase(4).GetFloat());
}

TEST(BlipTest, SamplesGrowOnlyAndCopiesOwnTheirBytes) {
    StreamsDataBlip blip;
    ASSERT_EQ(STREAMS_OK, blip.SetType64(2, 3200));
    auto* samples = reinterpret_cast<uint8_t*>(blip.GetTypePointer(1));
    ASSERT_NE(nullptr, samples);
    for (int i = 0; i < 3200; ++i) samples[i] = uint8_t(i);
    ASSERT_EQ(STREAMS_OK, blip.SetType64(2, 1600));
    EXPECT_EQ(samples, reinterpret_cast<uint8_t*>(blip.GetTypePointer(1)));  // same block
    blip.SetType64(3, 96096);
    blip.SetTypeTimeBase(5, QOVTimeBase(30000, 1001));
    blip.SetType64(8, 2);

    StreamsDataBlip copied(blip);
    StreamsDataBlip queried;
    ASSERT_EQ(STREAMS_OK, blip.Query(&queried));
    StreamsDataBlip byProperty;
    ASSERT_EQ(STREAMS_OK, byProperty.CopyProperties(&blip, &byProperty));
    for (StreamsDataBlip* c : {&copied, &queried, &byProperty}) {
        EXPECT_EQ(1600, c->GetType64(2));
        EXPECT_NE(blip.GetType64(1), c->GetType64(1));
        EXPECT_EQ(0, std::memcmp(samples, reinterpret_cast<void*>(c->GetTypePointer(1)), 1600));
        EXPECT_EQ(96096, c->GetType64(3));
        EXPECT_EQ(2, c->GetType64(8));
        EXPECT_TRUE(c->GetTypeTimeBase(5) == QOVTimeBase(30000, 1001));
    }

    StreamsDataBlip request;
    request.CopyRequest(&blip, &request);
    EXPECT_EQ(96096, request.GetType64(3));
    EXPECT_EQ(0, request.GetType64(2));
}

TEST(BlipTest, StampResetsEverythingAndFreesTheSamples) {
    StreamsDataBlip blip;
    blip.SetType64(2, 4096);
    blip.SetType64(3, 5);
    blip.SetType64(8, 2);
    blip.Stamp();
    EXPECT_EQ(0, blip.GetType64(1));
    EXPECT_EQ(0, blip.GetType64(2));
    EXPECT_EQ(0, blip.GetType64(3));
    EXPECT_EQ(0, blip.GetType64(8));
    EXPECT_EQ(48000, blip.GetType64(6));
}

TEST(BlipTest, DumpNamesTheBlock) {
    StreamsDataBlip blip;
    blip.SetType64(2, 640);
    testing::internal::CaptureStderr();
    blip.Dump("after read");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, line.rfind("StreamsDataBlip tag=after read Buffer=0x", 0)) << line;
    EXPECT_NE(std::string::npos, line.find(" size=640 actualSize=640\r\n")) << line;
}

TEST(AncillaryTest, ValuesRawBytesAndLimits) {
    StreamsDataAncillary anc;
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(0, anc.GetType64(i)) << i;

    struct Case {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    };
    const Case cases[] = {
        {1, INT64_MIN, STREAMS_OK, INT64_MIN},
        {2, 1234567890123, STREAMS_OK, 1234567890123},
        {6, -2, STREAMS_OK, -2},
        {8, StreamsDataAncillary::kNoCaption, STREAMS_OK, 0x80808080},
        {11, 0x7FFFFFFFFFFF, STREAMS_OK, 0x7FFFFFFFFFFF},
        {12, 1, STREAMS_OK, 1},
        {10, 16384, STREAMS_OK, 16384},
        {10, 16385, STREAMS_NO_ROOM, 0},
        {10, -1, STREAMS_NO_ROOM, 0},
        {9, 1, STREAMS_NOT_SUPPORTED, 0},
        {13, 1, STREAMS_NOT_SUPPORTED, -9},
    };
    for (const Case& c : cases) {
        StreamsDataAncillary r;
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << c.index;
        int64_t v = -9;
        r.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << c.index;
    }
}

TEST(AncillaryTest, CopiesCarryValuesAndRawBytes) {
    StreamsDataAncillary anc;
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12}) anc.SetType64(i, 1000 + i);
    ASSERT_EQ(STREAMS_OK, anc.SetType64(10, 300));
    std::memset(reinterpret_cast<void*>(anc.GetTypePointer(9)), 0x61, 300);

    StreamsDataAncillary copied(anc);
    StreamsDataAncillary queried;
    ASSERT_EQ(STREAMS_OK, anc.Query(&queried));
    StreamsDataAncillary byProperty;
    byProperty.CopyProperties(&anc, &byProperty);
    for (StreamsDataAncillary* c : {&copied, &queried, &byProperty}) {
        for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) EXPECT_EQ(anc.GetType64(i), c->GetType64(i)) << i;
        EXPECT_NE(anc.GetType64(9), c->GetType64(9));
        EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(anc.GetTypePointer(9)),
                                 reinterpret_cast<void*>(c->GetTypePointer(9)), 300));
    }

    StreamsDataAncillary request;
    request.CopyRequest(&anc, &request);
    EXPECT_EQ(1002, request.GetType64(2));
    EXPECT_EQ(0, request.GetType64(8));

    anc.Stamp();
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(0, anc.GetType64(i)) << i;
}

}  // namespace
