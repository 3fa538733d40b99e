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
    } defaults[] = {
        {StreamsDataBlip::Samples, 0},        {StreamsDataBlip::Size, 0},           {StreamsDataBlip::Position, 0},
        {StreamsDataBlip::SampleRate, 48000}, {StreamsDataBlip::BytesPerSample, 2}, {StreamsDataBlip::Channels, 0},
        {StreamsDataBlip::BigEndian, 0},      {StreamsDataBlip::Float, 0},          {StreamsDataBlip::Interleaved, 0},
    };
    for (const auto& d : defaults) EXPECT_EQ(d.value, blip.GetType64(d.index)) << d.index;
    EXPECT_TRUE(blip.GetTypeAudioBase(StreamsDataBlip::Audio) == QOVAudioBase());
    EXPECT_TRUE(blip.GetTypeTimeBase(StreamsDataBlip::TimeBase) == QOVTimeBase());
}

TEST(BlipTest, SettersAndWidths) {
    struct Case {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    };
    const Case cases[] = {
        {StreamsDataBlip::Size, 6404, STREAMS_OK, 6404},
        {StreamsDataBlip::Size, StreamsDataBlip::kMaxSize + 1, STREAMS_NO_ROOM, 0},
        {StreamsDataBlip::Size, -1, STREAMS_NO_ROOM, 0},
        {StreamsDataBlip::Position, -48000, STREAMS_OK, -48000},
        {StreamsDataBlip::SampleRate, 96000, STREAMS_OK, 96000},
        {StreamsDataBlip::SampleRate, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},  // zero-extended
        {StreamsDataBlip::BytesPerSample, 4, STREAMS_OK, 4},
        {StreamsDataBlip::BytesPerSample, -1, STREAMS_OK, 0xFFFFFFFF},
        {StreamsDataBlip::Channels, 16, STREAMS_OK, 16},
        {StreamsDataBlip::BigEndian, 2, STREAMS_OK, 1},
        {StreamsDataBlip::Float, -1, STREAMS_OK, 1},
        {StreamsDataBlip::Interleaved, 7, STREAMS_OK, 1},
        {StreamsDataBlip::Samples, 5, STREAMS_NOT_SUPPORTED, 0},  // read only
        {StreamsDataBlip::Audio, 5, STREAMS_NOT_SUPPORTED, -9},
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
    blip.SetTypeAudioBase(StreamsDataBlip::Audio, QOVAudioBase(44100, 3, 6, 1, 0, 1));
    EXPECT_EQ(44100, blip.GetType64(StreamsDataBlip::SampleRate));
    EXPECT_EQ(3, blip.GetType64(StreamsDataBlip::BytesPerSample));
    EXPECT_EQ(6, blip.GetType64(StreamsDataBlip::Channels));
    EXPECT_EQ(1, blip.GetType64(StreamsDataBlip::BigEndian));
    EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Float));
    EXPECT_EQ(1, blip.GetType64(StreamsDataBlip::Interleaved));
    blip.SetType64(StreamsDataBlip::Float, 1);
    EXPECT_EQ(1, blip.GetTypeAudioBase(StreamsDataBlip::Audio).GetFloat());
}

TEST(BlipTest, SamplesGrowOnlyAndCopiesOwnTheirBytes) {
    StreamsDataBlip blip;
    ASSERT_EQ(STREAMS_OK, blip.SetType64(StreamsDataBlip::Size, 3200));
    auto* samples = reinterpret_cast<uint8_t*>(blip.GetTypePointer(StreamsDataBlip::Samples));
    ASSERT_NE(nullptr, samples);
    for (int i = 0; i < 3200; ++i) samples[i] = uint8_t(i);
    ASSERT_EQ(STREAMS_OK, blip.SetType64(StreamsDataBlip::Size, 1600));
    EXPECT_EQ(samples, reinterpret_cast<uint8_t*>(blip.GetTypePointer(StreamsDataBlip::Samples)));  // same block
    blip.SetType64(StreamsDataBlip::Position, 96096);
    blip.SetTypeTimeBase(StreamsDataBlip::TimeBase, QOVTimeBase(30000, 1001));
    blip.SetType64(StreamsDataBlip::Channels, 2);

    StreamsDataBlip copied(blip);
    StreamsDataBlip queried;
    ASSERT_EQ(STREAMS_OK, blip.Query(&queried));
    StreamsDataBlip byProperty;
    ASSERT_EQ(STREAMS_OK, byProperty.CopyProperties(&blip, &byProperty));
    for (StreamsDataBlip* c : {&copied, &queried, &byProperty}) {
        EXPECT_EQ(1600, c->GetType64(StreamsDataBlip::Size));
        EXPECT_NE(blip.GetType64(StreamsDataBlip::Samples), c->GetType64(StreamsDataBlip::Samples));
        EXPECT_EQ(0, std::memcmp(samples, reinterpret_cast<void*>(c->GetTypePointer(StreamsDataBlip::Samples)), 1600));
        EXPECT_EQ(96096, c->GetType64(StreamsDataBlip::Position));
        EXPECT_EQ(2, c->GetType64(StreamsDataBlip::Channels));
        EXPECT_TRUE(c->GetTypeTimeBase(StreamsDataBlip::TimeBase) == QOVTimeBase(30000, 1001));
    }

    StreamsDataBlip request;
    request.CopyRequest(&blip, &request);
    EXPECT_EQ(96096, request.GetType64(StreamsDataBlip::Position));
    EXPECT_EQ(0, request.GetType64(StreamsDataBlip::Size));
}

TEST(BlipTest, StampResetsEverythingAndFreesTheSamples) {
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Size, 4096);
    blip.SetType64(StreamsDataBlip::Position, 5);
    blip.SetType64(StreamsDataBlip::Channels, 2);
    blip.Stamp();
    EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Samples));
    EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Size));
    EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Position));
    EXPECT_EQ(0, blip.GetType64(StreamsDataBlip::Channels));
    EXPECT_EQ(48000, blip.GetType64(StreamsDataBlip::SampleRate));
}

TEST(BlipTest, DumpNamesTheBlock) {
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Size, 640);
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
        {StreamsDataAncillary::Value1, INT64_MIN, STREAMS_OK, INT64_MIN},
        {StreamsDataAncillary::Frame, 1234567890123, STREAMS_OK, 1234567890123},
        {StreamsDataAncillary::TimecodeOffset, -2, STREAMS_OK, -2},
        {StreamsDataAncillary::Captions, StreamsDataAncillary::kNoCaption, STREAMS_OK, 0x80808080},
        {StreamsDataAncillary::Timecode, 0x7FFFFFFFFFFF, STREAMS_OK, 0x7FFFFFFFFFFF},
        {StreamsDataAncillary::DropFrame, 1, STREAMS_OK, 1},
        {StreamsDataAncillary::RawSize, 16384, STREAMS_OK, 16384},
        {StreamsDataAncillary::RawSize, 16385, STREAMS_NO_ROOM, 0},
        {StreamsDataAncillary::RawSize, -1, STREAMS_NO_ROOM, 0},
        {StreamsDataAncillary::RawBytes, 1, STREAMS_NOT_SUPPORTED, 0},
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
    ASSERT_EQ(STREAMS_OK, anc.SetType64(StreamsDataAncillary::RawSize, 300));
    std::memset(reinterpret_cast<void*>(anc.GetTypePointer(StreamsDataAncillary::RawBytes)), 0x61, 300);

    StreamsDataAncillary copied(anc);
    StreamsDataAncillary queried;
    ASSERT_EQ(STREAMS_OK, anc.Query(&queried));
    StreamsDataAncillary byProperty;
    byProperty.CopyProperties(&anc, &byProperty);
    for (StreamsDataAncillary* c : {&copied, &queried, &byProperty}) {
        for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) EXPECT_EQ(anc.GetType64(i), c->GetType64(i)) << i;
        EXPECT_NE(anc.GetType64(StreamsDataAncillary::RawBytes), c->GetType64(StreamsDataAncillary::RawBytes));
        EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(anc.GetTypePointer(StreamsDataAncillary::RawBytes)),
                                 reinterpret_cast<void*>(c->GetTypePointer(StreamsDataAncillary::RawBytes)), 300));
    }

    StreamsDataAncillary request;
    request.CopyRequest(&anc, &request);
    EXPECT_EQ(1002, request.GetType64(StreamsDataAncillary::Frame));
    EXPECT_EQ(0, request.GetType64(StreamsDataAncillary::Captions));

    anc.Stamp();
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(0, anc.GetType64(i)) << i;
}

}  // namespace
