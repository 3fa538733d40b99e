// The requests the card device node sends through its life, as the
// simulated card traces them: open and take, capture set-up, start, one
// captured frame, one played frame, the queries the engines make per
// frame, and close.
#include "card/device2jux2.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datastamp.h"
#include "system/osutil.h"
#include "tests/card/support/devicesim.h"
#include "tests/card/support/tracetext.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

Texts Join(std::initializer_list<Texts> parts) {
    Texts all;
    for (const Texts& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What the card SDK reads of a card when it opens it.
const Texts kOpenReads = {"R 50", "R 0 &0x78>>3", "R 1 &0x1e>>1", "R 1 &0x40>>6", "W 10371=0"};
// One card of a scan: opened, identified, closed.
const Texts kScan = Join({kOpenReads, {"R 50", "R 54", "R 55", "R 24"}});
// The card's present video format.
const Texts kFormatReads = {"R 0 &0x380>>7",      "R 0 &0x78>>3",      "R 0 &0x7>>0",
                            "R 0 &0x400000>>22", "R 0 &0x8000>>15", "R 10260"};
// The vertical interrupts counted so far (the event request's count query).
const Texts kCountQuery = {"R 10002", "E11 sub 12"};

class Device2Jux2Trace : public CardSimTest {
protected:
    void SetUp() override {
        CardSimTest::SetUp();
        m_card = AddPreset("heron");
        sim().SetTracing(m_card, true);
    }
    // The requests since the last call.
    Texts Requests() {
        const Texts texts = TraceTexts(sim().Trace(m_card));
        sim().ClearTrace(m_card);
        return texts;
    }
    int Command(StreamsDevice* node, int command) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        return node->Write(&control);
    }
    void Open(StreamsDevice2Jux2* node, int direction) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, direction, kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode,
                         2, 17);
        ASSERT_EQ(node->Set(&device), STREAMS_OK);
        ASSERT_EQ(node->OpenDevice(1), STREAMS_OK);
    }

    SimCardId m_card = 0;
    const std::string m_pid = std::to_string(QOVGetProcessId());
};

TEST_F(Device2Jux2Trace, CaptureFromOpenToClose) {
    StreamsDevice2Jux2 node;
    const uint32_t serial = sim().Reg(m_card, 72);
    Open(&node, kDeviceDirectionCapture);
    const Texts take = {"R 10185", "R 10184", "R 10185", "R 10184", "W 10185=" + std::to_string(kTestKey),
                        "W 10055=0", "W 10055=1", "W 10184=" + m_pid, "R 10185", "R 10184"};
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Join({
                                kScan, kOpenReads, take,
                                {"R 10270", "W 10270=1", "W 10374=1", "R 72", "W 72=" + std::to_string(serial | 0xC9),
                                 "I3 on 15", "R 10002", "E11 sub 15", "I3 on 0", "R 10002", "E11 sub 0"},
                                kScan,
                            })));

    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    const Texts setup = Requests();
    const Texts head = {"W 5 &0x80>>7=0",       "R 10270",           "W 1 &0x1>>0=1",    "W 0 &0x10000000>>28=0",
                        "W 29 &0xff000000>>24=255", "W 1 &0x1000>>12=0", "W 24 &0x8>>3=1"};
    const Texts tail = {"R 10121",     "W 1 &0x400>>10=0", "RF6 c2 ch2",
                        "RF7 ch2",     "RF6 c0 ch2",       "W 24 &0x80000000>>31=1",
                        "W 24 &0x110000>>0=65536"};
    ASSERT_GT(setup.size(), head.size() + tail.size());
    EXPECT_THAT(Texts(setup.begin(), setup.begin() + long(head.size())), testing::ElementsAreArray(head));
    EXPECT_THAT(Texts(setup.end() - long(tail.size()), setup.end()), testing::ElementsAreArray(tail));
    // Between them the card gets its video format and the channel its
    // frame-buffer format, in that order.
    const Texts formatWrites = {"W 0 &0x380>>7=0", "W 0 &0x7>>0=4", "W 10260=0", "W 1 &0x1e>>1=1", "W 1 &0x40>>6=0"};
    auto at = setup.begin() + long(head.size());
    for (const std::string& write : formatWrites) {
        at = std::find(at, setup.end() - long(tail.size()), write);
        EXPECT_NE(at, setup.end() - long(tail.size())) << write;
    }

    // Start: waiting for the next frame reads the format, the interrupt
    // count (a late wake must not wait a frame more) and the field, then
    // the ring starts.
    ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Join({kFormatReads, kCountQuery,
                                                             {"R 21 &0x800000>>23", "RF6 c1 ch2"}})));

    ASSERT_TRUE(sim().Advance(4, m_card));
    auto frame = MakeFrame();
    ASSERT_EQ(node.Read(frame.get()), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Join({{"R 1 &0x1e>>1", "R 1 &0x40>>6"}, kFormatReads,
                                                             {"R 24", "RF7 ch2", "RF9 ch2"}})));

    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Join({kFormatReads,
                                                             {"R 1 &0x1e>>1", "R 1 &0x40>>6", "R 10367", "R 10269",
                                                              "R 10273", "R 10169", "RF7 ch2"}})));

    // Close on the stepped clock: the ring cannot come to rest by itself
    // and is aborted.
    node.Close();
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Texts{
                                "R 72", "W 72=0", "I3 off 15", "R 10002", "E11 unsub 15", "RF6 c2 ch2", "RF7 ch2",
                                "RF6 c9 ch2", "W 10270=0", "W 10374=0", "R 10002", "E11 unsub 0", "R 10185",
                                "R 10184", "R 10055", "W 10186=" + m_pid, "W 10055=0"}));
}

TEST_F(Device2Jux2Trace, PlayedFrameAndTheScreensStamp) {
    StreamsDevice2Jux2 node;
    Open(&node, kDeviceDirectionPlayout);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
    Requests();

    auto frame = MakeFrame(true, false, false);
    StreamsDataVideoImage* video = VideoOf(frame.get());
    video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
    video->SetType64(StreamsDataVideoImage::RowBytes, 3840);
    video->SetType64(StreamsDataVideoImage::Size, 3840 * 1080);
    ASSERT_EQ(node.Write(frame.get()), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAre("RF7 ch0", "RF9 ch0"));

    StreamsDataStamp stamp;
    ASSERT_EQ(node.Query(&stamp), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAre("RF7 ch0", "RF8 ch0"));

    // Stop: the next frame, the ring stopped and flushed.
    ASSERT_EQ(Command(&node, kCommandStop), STREAMS_OK);
    EXPECT_THAT(Requests(), testing::ElementsAreArray(Join({kFormatReads, kCountQuery,
                                                             {"R 21 &0x800000>>23", "RF6 c2 ch0", "RF7 ch0",
                                                              "RF6 c9 ch0", "RF6 c6 ch0"}})));
}

}  // namespace
