// The card device node against the simulated card: opening and taking the
// card, the channel set-up, the ring's refusals, the serial port, the
// queries and the format slots. The long capture and playout runs are in
// device2jux2_capture_test.cpp and device2jux2_playout_test.cpp.
#include "card/device2jux2.h"
#include "card/devicefeatures.h"
#include "driver/sim/simserialpeer.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datastamp.h"
#include "system/osutil.h"
#include "tests/card/support/devicesim.h"
#include "tests/card/support/tracetext.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Drives the card device node through its public calls and checks the answers against the
// simulated card's registers, rings, interrupts and request trace. Open fills a settings record,
// hands it to the node with Set and then opens the card; Command wraps a command number in a
// control record and writes it to the node. The order matters: the record is set before the open,
// the start-device command sets up the channel, and play or pause comes after that. Time moves
// when a test calls Advance, and two steps make one 1080i frame. Rings are checked by number, 2
// for capture and 0 for playout.
constexpr int64_t kCaptureFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;
constexpr int kFormat1080i2997 = 17;
constexpr int kPixel2vuy = 2;
constexpr int kPixelV210 = 1;

class Device2Jux2 : public CardSimTest {
protected:
    // Sets the record and opens the node, taking the card.
    static int Open(StreamsDevice2Jux2* node, int board, uint32_t key = kTestKey,
                    int direction = kDeviceDirectionCapture, int64_t features = kCaptureFeatures,
                    int pixel = kPixel2vuy, int video = kFormat1080i2997) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, board, key, direction, features, pixel, video);
        // A refused record fails the test here, while the answer of the open goes back to the
        // caller, since several tests expect the open itself to be refused.
        EXPECT_EQ(node->Set(&device), STREAMS_OK);
        return node->OpenDevice(1);
    }
    static int Command(StreamsDevice* node, int command) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        return node->Write(&control);
    }
    // The value expected in register 10184 while a node of this process holds the card; 0 there
    // means that nobody does.
    static uint32_t Pid() { return uint32_t(QOVGetProcessId()); }
};

// A node whose card object never opens, as when the card went away between
// the scan and the open.
class UnopenedCardNode : public StreamsDevice2Jux2 {
protected:
    // Stands in for the node's own way of making its card object. The default-built card has
    // opened nothing, whatever board and type the scan found.
    CJUX2Card* NewCard(uint32_t, uint32_t) override { return new CJUX2Card(); }
};

TEST_F(Device2Jux2, OpenRefusesWithoutACard) {
    AddPreset("heron");
    struct Case {
        int board;
        int answer;
    };
    // With one card present only index 0 exists: -1 lies below the range, 1 is the first index
    // past it and 7 is well past it.
    const Case cases[] = {{-1, STREAMS_NOT_SUPPORTED}, {1, STREAMS_NOT_SUPPORTED}, {7, STREAMS_NOT_SUPPORTED}};
    for (const Case& c : cases) {
        StreamsDevice2Jux2 node;
        EXPECT_EQ(Open(&node, c.board), c.answer) << c.board;
        StreamsDataDevice query;
        // A refused open leaves the node as if it had not been opened, so queries and commands are
        // turned down too.
        EXPECT_EQ(node.Query(&query), STREAMS_NOT_SUPPORTED) << "no card object after board " << c.board;
        EXPECT_EQ(Command(&node, kCommandPlay), STREAMS_NOT_SUPPORTED);
    }
}

TEST_F(Device2Jux2, ACardThatDidNotOpenIsNeverSuccess) {
    AddPreset("heron");
    // Key 0 skips taking the card, so this round shows that the failed open is noticed on its own
    // and not only when the take fails.
    for (const uint32_t key : {kTestKey, 0u}) {
        UnopenedCardNode node;
        EXPECT_EQ(Open(&node, 0, key), STREAMS_NOT_OPEN) << key;
        StreamsDataDevice query;
        EXPECT_EQ(node.Query(&query), STREAMS_NOT_SUPPORTED);
    }
}

TEST_F(Device2Jux2, OpensTheScannedCardByItsTypeAndNumber) {
    // Scan order: board type 8 before 256, so the OEM card is index 0 and
    // the two 256-type cards are indexes 1 and 2, numbers 0 and 1 of their
    // type. Opening index 1 by the index as a board number would reach the
    // crest.
    const SimCardId oem = AddPreset("oem");
    const SimCardId heron = AddPreset("heron");
    const SimCardId crest = AddPreset("crest");
    const SimCardId byIndex[] = {oem, heron, crest};
    const char* names[] = {"OEM Rook A - 0", "VESK Heron - 0", "Tarn Crest - 1"};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(names[index]);
        StreamsDevice2Jux2 node;
        ASSERT_EQ(Open(&node, index), STREAMS_OK);
        // Looks at all three cards, not only the chosen one, so that an open which also took a
        // neighbour would show.
        for (SimCardId card : byIndex) {
            EXPECT_EQ(sim().Reg(card, 10184), card == byIndex[index] ? Pid() : 0u);
        }
        StreamsDataDeviceFeatures features;
        ASSERT_EQ(node.Query(&features), STREAMS_OK);
        EXPECT_EQ(PathText(features.GetTypePath(StreamsDataDeviceFeatures::Name)), names[index]);
        // Closing gives the card back; otherwise its owner register would still hold this process
        // in the next round, where 0 is expected.
        node.Close();
    }
}

TEST_F(Device2Jux2, TakesTheCardAndGivesItBackAsFound) {
    const SimCardId card = AddPreset("heron");
    // The open sets this register to 1. Starting from 5 tells a true restore on Close apart from a
    // plain reset to 0.
    ASSERT_TRUE(sim().SetVReg(card, 10270, 5));
    const uint32_t serialBefore = sim().Reg(card, 72);
    ASSERT_TRUE(serialBefore & 0x100) << "the preset has a serial port";

    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    EXPECT_EQ(sim().Reg(card, 10184), Pid());
    EXPECT_EQ(sim().Reg(card, 10185), kTestKey);
    EXPECT_EQ(sim().Reg(card, 10270), 1u);
    EXPECT_EQ(sim().Reg(card, 10374), 1u);
    // The serial port's enable bits, all of them set while the node holds the card.
    EXPECT_EQ(sim().Reg(card, 72) & 0xC9, 0xC9u);
    EXPECT_TRUE(sim().InterruptEnabled(card, 0));
    // Interrupt 15 belongs to the serial port and comes once for each byte received.
    EXPECT_TRUE(sim().InterruptEnabled(card, 15));
    EXPECT_EQ(sim().Subscribers(card, 0), 1u);
    EXPECT_EQ(sim().Subscribers(card, 15), 1u);

    EXPECT_EQ(node.Close(), STREAMS_OK);
    EXPECT_EQ(sim().Reg(card, 10184), 0u);
    EXPECT_EQ(sim().Reg(card, 10270), 5u);
    EXPECT_EQ(sim().Reg(card, 10374), 0u);
    // Only the low byte has to be clear: bit 0x100, checked above, tells that the card has a
    // serial port and is no part of what the open switched on.
    EXPECT_EQ(sim().Reg(card, 72) & 0xFF, 0u);
    EXPECT_EQ(sim().Subscribers(card, 0), 0u);
    EXPECT_EQ(sim().Subscribers(card, 15), 0u);

    // Opened again, the node makes a new card object.
    EXPECT_EQ(Open(&node, 0), STREAMS_OK);
    EXPECT_EQ(sim().Reg(card, 10184), Pid());
}

TEST_F(Device2Jux2, WithoutAKeyTheCardIsOpenedButNotTaken) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    // Tracing starts before the open, so that the writes of the open itself are caught as well.
    sim().SetTracing(card, true);
    ASSERT_EQ(Open(&node, 0, 0), STREAMS_OK);
    StreamsDataDevice query;
    EXPECT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::CardStatus), 1);
    node.Close();
    for (const std::string& request : TraceTexts(sim().Trace(card))) {
        // A request that starts with "W " is a register write. The one write allowed without a key
        // is "W 10371=0"; any other would change a card that the node did not take.
        EXPECT_EQ(request.rfind("W ", 0) == 0 && request != "W 10371=0", false) << request;
    }
    EXPECT_EQ(sim().Reg(card, 10184), 0u);
}

TEST_F(Device2Jux2, ACardOwnedElsewhereIsNotTaken) {
    const SimCardId card = AddPreset("heron");
    constexpr uint32_t kOther = 424242;
    // The other owner is entered in the simulated process table before it takes the card, so that
    // its process id is a known one when the node looks at the card.
    sim().SetProcessTable({{kOther, true}});
    // Board type 256, number 0 is the same heron that the node reaches as scan index 0.
    CJUX2Card other(0, false, 256, nullptr);
    ASSERT_TRUE(other.AcquireForProcess(0x4F544852, kOther));

    StreamsDevice2Jux2 node;
    EXPECT_EQ(Open(&node, 0), STREAMS_ALREADY);
    EXPECT_EQ(sim().Reg(card, 10184), kOther);
    EXPECT_EQ(sim().Reg(card, 10270), 0u) << "the owner's control mode is left alone";
    // The node closes after a take that failed. It must leave the owner register alone, or it
    // would free a card that another process holds.
    node.Close();
    EXPECT_EQ(sim().Reg(card, 10184), kOther) << "what was not taken is not given back";
}

TEST_F(Device2Jux2, ChannelSetUpRefusesWhatItCannotRun) {
    const SimCardId card = AddPreset("heron");
    struct Case {
        const char* why;
        int direction;
        int64_t features;
        int pixel;
        int video;
    };
    const Case cases[] = {
        {"disabled", kDeviceDirectionCapture, kJUX2FeatureAudio | kJUX2FeatureTimecode, kPixel2vuy, kFormat1080i2997},
        {"no direction", 0, kCaptureFeatures, kPixel2vuy, kFormat1080i2997},
        {"a pixel format without a card form", kDeviceDirectionCapture, kCaptureFeatures, 24, kFormat1080i2997},
        {"525p59.94, which the card could only run as 525i29.97", kDeviceDirectionPlayout, kCaptureFeatures, kPixel2vuy,
         3},
        {"a format without a row", kDeviceDirectionPlayout, kCaptureFeatures, kPixel2vuy, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        StreamsDevice2Jux2 node;
        // Every case opens without complaint: the settings are judged only when the channel is set
        // up.
        ASSERT_EQ(Open(&node, 0, kTestKey, c.direction, c.features, c.pixel, c.video), STREAMS_OK);
        sim().SetTracing(card, true);
        // The open has already written registers, so the trace is emptied here and holds only what
        // the set-up asks for.
        sim().ClearTrace(card);
        const uint32_t format = sim().Reg(card, 0);
        EXPECT_EQ(Command(&node, kCommandStartDevice), STREAMS_NOT_SUPPORTED);
        for (const std::string& request : TraceTexts(sim().Trace(card))) {
            // A refusal has to come before the first register write, so that a card is not left
            // half set up. Register 0 is compared below for the same reason.
            EXPECT_NE(request[0], 'W') << request;
            EXPECT_NE(request.rfind("RF6", 0), 0u) << request;
        }
        EXPECT_EQ(sim().Reg(card, 0), format);
        sim().SetTracing(card, false);
    }
    // A node that was never opened gives the same answer as one whose settings cannot run.
    StreamsDevice2Jux2 closed;
    EXPECT_EQ(Command(&closed, kCommandStartDevice), STREAMS_NOT_SUPPORTED);
}

TEST_F(Device2Jux2, ChannelSetUpTakesThePresentFormatsWhenAskedForNone) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    // A capture takes the input's format, and the channel's pixel format.
    ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionCapture, kCaptureFeatures, 0, 0), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    StreamsDataDevice held;
    // The qualified call goes past the node's own Query to the base class, so it shows the
    // settings record as the set-up filled it in, not values read from the card for the query.
    ASSERT_EQ(node.StreamsDevice::Query(&held), STREAMS_OK);
    EXPECT_EQ(held.GetType64(StreamsDataDevice::VideoFormat), kFormat1080i2997);
    EXPECT_EQ(held.GetType64(StreamsDataDevice::PixelFormat), kPixelV210) << "the card's channel starts in v210";
    EXPECT_EQ(node.GetVideoFormat(), kFormat1080i2997);
    // Slots 0 to 6, so the ordinary ring has seven frames.
    EXPECT_EQ(sim().RingState(card, 2).last, 6u);
    node.Close();

    // A playout keeps the card's format; a short ring has three frames.
    ASSERT_EQ(
        Open(&node, 0, kTestKey, kDeviceDirectionPlayout, kCaptureFeatures | kJUX2FeatureTwoPictures, kPixel2vuy, 0),
        STREAMS_OK);
    // The two-pictures feature shortens the ring to slots 0 to 2, and format 0 again means that
    // none was asked for.
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(node.StreamsDevice::Query(&held), STREAMS_OK);
    EXPECT_EQ(held.GetType64(StreamsDataDevice::VideoFormat), kFormat1080i2997);
    const SimRingInfo ring = sim().RingState(card, 0);
    EXPECT_TRUE(ring.initialised);
    EXPECT_EQ(ring.first, 0u);
    EXPECT_EQ(ring.last, 2u);
}

TEST_F(Device2Jux2, CaptureWaitsForACompleteFrame) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    auto frame = MakeFrame();
    // Before play the answer is a refusal, not an empty ring, so a caller can tell a capture that
    // was not started from one that has no frame yet.
    EXPECT_EQ(node.Read(frame.get()), STREAMS_REFUSED) << "set up, not started";
    ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
    // The first frame boundary starts the ring and the first frame.
    ASSERT_TRUE(sim().Advance(2, card));
    // The one frame in the ring is still being filled, so level 1 counts as empty for a reader.
    EXPECT_EQ(node.Read(frame.get()), STREAMS_RING_EMPTY);
    EXPECT_EQ(sim().RingState(card, 2).level, 1u);
    ASSERT_TRUE(sim().Advance(2, card));
    EXPECT_EQ(node.Read(frame.get()), STREAMS_OK);
    // Two frame times brought two frames into the ring. The read took the complete one and left
    // the one in progress.
    EXPECT_EQ(sim().RingState(card, 2).level, 1u);
    const int64_t code = ReadFrameCode(VideoOf(frame.get()));
    EXPECT_GE(code, 0);

    // A bare picture is read the same way and stays the caller's; bare
    // audio has no picture to go with.
    ASSERT_TRUE(sim().Advance(2, card));
    StreamsDataVideoImage picture;
    EXPECT_EQ(node.Read(&picture), STREAMS_OK);
    // One more frame time and one more read: the code goes up by one, so the bare picture came
    // from the next frame, with none skipped or read twice.
    EXPECT_EQ(ReadFrameCode(&picture), code + 1);
    ASSERT_TRUE(sim().Advance(2, card));
    StreamsDataBlip sound;
    EXPECT_EQ(node.Read(&sound), STREAMS_NO_VIDEO);

    // Stopping the device throws away what the ring holds.
    ASSERT_TRUE(sim().Advance(6, card));
    // Three more frame times with no successful read pile up frames, so that the stop below has
    // something to throw away.
    EXPECT_GE(sim().RingState(card, 2).level, 3u);
    EXPECT_EQ(Command(&node, kCommandStopDevice), STREAMS_OK);
    // At most the slot of a frame in progress may remain, and a read answers empty instead of
    // handing out an old picture.
    EXPECT_LE(sim().RingState(card, 2).level, 1u);
    EXPECT_EQ(node.Read(frame.get()), STREAMS_RING_EMPTY);
}

TEST_F(Device2Jux2, VancCaptureKeepsThePictureWhole) {
    // With VANC the card's frame carries 32 lines above the picture; the
    // frame read must hold them and all 1080 picture lines below.
    const SimCardId card = AddPreset("heron");
    SimInputConfig input;
    // The simulated input numbers its formats differently from the node: 2 here is the 1080i29.97
    // that the node calls 17.
    input.format = 2;
    input.firstFrame = 4242;
    ASSERT_TRUE(sim().SetInput(card, 1, input));
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionCapture, kCaptureFeatures | kJUX2FeatureVanc), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(sim().Advance(4, card));
    auto frame = MakeFrame();
    ASSERT_EQ(node.Read(frame.get()), STREAMS_OK);
    StreamsDataVideoImage* video = VideoOf(frame.get());
    EXPECT_EQ(video->GetType64(StreamsDataVideoImage::VancLines), 32);
    EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Height), 1080 + 32);
    // 1112 lines of 3840 bytes make 4270080. A size worked out from 1080 lines would lose the
    // bottom 32 lines of the picture.
    EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Size), 3840 * (1080 + 32));
    const int64_t code = ReadFrameCode(video);
    // Four fields are two frame times, so the code read can be only slightly above the input's
    // first number.
    EXPECT_GE(code, 4242);
    EXPECT_LT(code, 4242 + 4);
}

TEST_F(Device2Jux2, PlayoutStopsAtTheRingsRoom) {
    AddPreset("heron");
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionPlayout), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK) << "a paused ring takes frames";
    auto frame = MakeFrame(true, false, false);
    StreamsDataVideoImage* video = VideoOf(frame.get());
    video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
    video->SetType64(StreamsDataVideoImage::RowBytes, 3840);
    video->SetType64(StreamsDataVideoImage::Size, 3840 * 1080);
    // Seven slots, one kept for the frame on air.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(node.Write(frame.get()), STREAMS_OK) << i;
    // The ring answer is shared by both directions: for a capture it means no frame to read, for a
    // playout no slot to write.
    EXPECT_EQ(node.Write(frame.get()), STREAMS_RING_EMPTY);
    // The bare picture goes the same way, and stays the caller's.
    EXPECT_EQ(node.Write(video), STREAMS_RING_EMPTY);
    ASSERT_EQ(Command(&node, kCommandStopRing), STREAMS_OK);
    // Stopping the ring frees its slots, so the picture refused just before is now taken.
    EXPECT_EQ(node.Write(video), STREAMS_OK);
}

TEST_F(Device2Jux2, FramesWithoutAPictureAnswerNoVideo) {
    const SimCardId card = AddPreset("heron");
    for (int direction : {kDeviceDirectionPlayout, kDeviceDirectionCapture}) {
        SCOPED_TRACE(direction == kDeviceDirectionPlayout ? "playout" : "capture");
        StreamsDevice2Jux2 node;
        ASSERT_EQ(Open(&node, 0, kTestKey, direction), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
        // Two frame times give the capture ring a complete frame; without one, the read could
        // answer that the ring is empty before the missing picture mattered.
        ASSERT_TRUE(sim().Advance(4, card));
        // This frame carries audio but no picture, while the empty one below carries nothing at
        // all. A playout answers both alike; a capture tells them apart.
        auto frame = MakeFrame(false, true, false);
        EXPECT_EQ(direction == kDeviceDirectionPlayout ? node.Write(frame.get()) : node.Read(frame.get()),
                  STREAMS_NO_VIDEO);
        StreamsDataFrame empty;
        EXPECT_EQ(direction == kDeviceDirectionPlayout ? node.Write(&empty) : node.Read(&empty),
                  direction == kDeviceDirectionPlayout ? STREAMS_NO_VIDEO : STREAMS_NOT_SUPPORTED);
    }
}

TEST_F(Device2Jux2, AFailedTransferIsNeverSuccess) {
    const SimCardId card = AddPreset("heron");
    // Two pictures a frame: the first moves through capture ring 2, the
    // second through ring 3, which nothing set up.
    {
        StreamsDevice2Jux2 node;
        ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionCapture, kCaptureFeatures | kJUX2FeatureTwoPictures),
                  STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(sim().Advance(4, card));
        auto frame = MakeFrame();
        // The second picture makes the read go on to ring 3, whose failure has to decide the
        // answer although the first picture had a ring that works.
        frame->AddData(new StreamsDataVideoImage, false);
        EXPECT_EQ(node.Read(frame.get()), STREAMS_REFUSED);
        EXPECT_EQ(sim().RingState(card, 2).processed, 2u);
    }
    // The driver refuses the one transfer of a playout.
    {
        StreamsDevice2Jux2 node;
        ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionPlayout), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK);
        auto frame = MakeFrame(true, false, false);
        StreamsDataVideoImage* video = VideoOf(frame.get());
        video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
        video->SetType64(StreamsDataVideoImage::RowBytes, 3840);
        video->SetType64(StreamsDataVideoImage::Size, 3840 * 1080);
        // Fails the next request of kind 9, once; the requests after it go through again.
        ASSERT_TRUE(sim().FailRequest(card, 9, 1, kDriverNotReady));
        EXPECT_EQ(node.Write(frame.get()), STREAMS_REFUSED);
        // The same frame goes out on the second try, so one refused transfer does not leave the
        // node or the ring stuck.
        EXPECT_EQ(node.Write(frame.get()), STREAMS_OK);
    }
}

// Sends every byte back.
class EchoPeer : public SimSerialPeer {
public:
    void OnByte(uint8_t byte, int64_t time, SimSerialLink& link) override {
        {
            // The lock covers only the list. It is released before the byte is sent back, so
            // nothing the link does during Send can wait on it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.push_back(byte);
        }
        link.Send(&byte, 1, time);
    }
    // Returns a copy made under the lock, so a caller can compare it while more bytes arrive.
    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    // Guards m_bytes, which OnByte adds to and Bytes copies.
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
};

TEST_F(Device2Jux2, SerialBytesOutAndBack) {
    const SimCardId card = AddPreset("heron");
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    StreamsDevice2Jux2 node;
    uint8_t command[] = {0x20, 0x01, 0x21};
    // The buffer record is built around the test's own array, and GetTransferred then tells how
    // many of its bytes the last call moved.
    StreamsDataBuffer out(command, sizeof(command));
    EXPECT_EQ(node.Write(&out), STREAMS_REFUSED) << "no card";

    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    EXPECT_EQ(node.Write(&out), STREAMS_OK);
    EXPECT_EQ(out.GetTransferred(), 3);
    EXPECT_EQ(peer.Bytes(), std::vector<uint8_t>(command, command + 3));

    // A reader asking for more than came gets what came.
    uint8_t reply[8] = {};
    StreamsDataBuffer in(reply, sizeof(reply));
    EXPECT_EQ(node.Read(&in), STREAMS_OK);
    EXPECT_EQ(in.GetTransferred(), 3);
    EXPECT_EQ(std::memcmp(reply, command, 3), 0);

    // Nothing waiting: one short wait.
    const Stopwatch watch;
    // No data is not an error: the read answers OK with 0 bytes. The time limits show that it
    // waited a moment, so a polling caller does not spin, and did not hang.
    EXPECT_EQ(node.Read(&in), STREAMS_OK);
    EXPECT_EQ(in.GetTransferred(), 0);
    EXPECT_GE(watch.Ms(), 4.0);
    EXPECT_LT(watch.Ms(), 200.0);

    // A null pointer with a length of 4 is bad data in both directions, even though the port is
    // open and working.
    StreamsDataBuffer none(nullptr, 4);
    EXPECT_EQ(node.Read(&none), STREAMS_BAD_DATA);
    EXPECT_EQ(node.Write(&none), STREAMS_BAD_DATA);
    node.Close();
    // The peer is a local object and the simulated card still points to it, so it is detached
    // before it goes out of scope.
    sim().AttachSerialPeer(card, nullptr);
}

// A new bitfile comes up with the RS-422 port off: a deck on it would lose
// its link. The switch leaves the port on, and moves no byte of its own.
TEST_F(Device2Jux2, SerialPortWorksAfterABitfileSwitch) {
    const SimCardId card = AddPreset("heron");
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    const uint32_t onBits = CJUX2DriverInterface::kSerialOnBits;
    // Kept from before the switch, so the whole register can be compared afterwards and not just
    // the enable bits.
    const uint32_t control = sim().Reg(card, CJUX2DriverInterface::kSerialControlRegister);
    ASSERT_EQ(control & onBits, onBits);

    // A second card object makes the switch while the node stays open, so the node has to go on
    // working without being opened again.
    CJUX2Card other(0, false, 0x100, nullptr);
    ASSERT_TRUE(other.IsOpen());
    ASSERT_TRUE(other.SwitchBitfile(other.GetDeviceID(), 5));
    ASSERT_EQ(sim().DesignNumber(card), 5u);
    EXPECT_EQ(sim().Reg(card, CJUX2DriverInterface::kSerialControlRegister), control);

    uint8_t command[] = {0x20, 0x01, 0x21};
    StreamsDataBuffer out(command, sizeof(command));
    ASSERT_EQ(node.Write(&out), STREAMS_OK);
    EXPECT_EQ(out.GetTransferred(), 3);
    uint8_t reply[8] = {};
    StreamsDataBuffer in(reply, sizeof(reply));
    // The echo may take a while to arrive. An empty read answers OK after a short wait, so the
    // loop tries up to 100 times and ends with the first read that brings something.
    for (int i = 0; i < 100 && in.GetTransferred() == 0; ++i) ASSERT_EQ(node.Read(&in), STREAMS_OK);
    EXPECT_EQ(in.GetTransferred(), 3);
    EXPECT_EQ(std::memcmp(reply, command, 3), 0);
    EXPECT_EQ(peer.Bytes(), std::vector<uint8_t>(command, command + 3)) << "only the bytes written went out";
    other.Close();
    node.Close();
    sim().AttachSerialPeer(card, nullptr);
}

// Two nodes of one process on one card, as the capture set-up page's node
// beside the bridge's: the second take counts, but the RS-422 port, the
// modes and the ring stay the first node's, running until it closes.
TEST_F(Device2Jux2, OnlyTheNodeThatTookTheCardLetsItGo) {
    const SimCardId card = AddPreset("heron");
    // A value the node does not set itself. It has to survive both rounds, since the second relies
    // on the first node having put 5 back.
    ASSERT_TRUE(sim().SetVReg(card, 10270, 5));
    const uint32_t serialControl = CJUX2DriverInterface::kSerialControlRegister;
    const uint32_t onBits = CJUX2DriverInterface::kSerialOnBits;
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    // The first node's serial link: bytes out, the echo back.
    const auto linkWorks = [](StreamsDevice2Jux2* node) {
        uint8_t command[] = {0x61, 0x0C, 0x01, 0x6E};
        StreamsDataBuffer out(command, sizeof(command));
        // Fewer than 4 bytes sent counts as a broken link, without waiting for an echo that cannot
        // be complete.
        if (node->Write(&out) != STREAMS_OK || out.GetTransferred() != 4) return false;
        uint8_t reply[8] = {};
        StreamsDataBuffer in(reply, sizeof(reply));
        // Ends as soon as one read has brought all 4 bytes, and gives up after 100 reads.
        for (int i = 0; i < 100 && in.GetTransferred() < 4; ++i) {
            if (node->Read(&in) != STREAMS_OK) return false;
        }
        return in.GetTransferred() == 4 && std::memcmp(reply, command, 4) == 0;
    };

    for (const int direction : {kDeviceDirectionCapture, kDeviceDirectionPlayout}) {
        const bool capture = direction == kDeviceDirectionCapture;
        SCOPED_TRACE(capture ? "capturing" : "playing out");
        const uint32_t ring = capture ? 2 : 0;
        StreamsDevice2Jux2 first;
        ASSERT_EQ(Open(&first, 0, kTestKey, direction), STREAMS_OK);
        ASSERT_EQ(Command(&first, kCommandStartDevice), STREAMS_OK);
        ASSERT_EQ(Command(&first, kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(sim().Advance(4, card));
        ASSERT_EQ(sim().RingState(card, ring).state, uint32_t(kSimRingRunning));
        ASSERT_TRUE(linkWorks(&first));

        {
            // The inner block ends the second node's life before the checks below, so they cover
            // both its Close and its destruction.
            StreamsDevice2Jux2 second;
            ASSERT_EQ(Open(&second, 0, kTestKey, direction), STREAMS_OK);
            // Register 10055 counts the takes: 2 with both nodes open, 1 after the second closes
            // and 0 after the first.
            EXPECT_EQ(sim().Reg(card, 10055), 2u) << "two takes";
            EXPECT_EQ(second.Close(), STREAMS_OK);
        }
        EXPECT_EQ(sim().Reg(card, 10055), 1u);
        // From here on, each check is for something that a closing node gives back when it is the
        // one that took the card. After the second node's Close all of it still has to be in
        // place.
        EXPECT_EQ(sim().Reg(card, 10184), Pid());
        EXPECT_EQ(sim().Reg(card, 10270), 1u);
        EXPECT_EQ(sim().Reg(card, 10374), 1u);
        EXPECT_EQ(sim().Reg(card, serialControl) & onBits, onBits);
        EXPECT_TRUE(sim().InterruptEnabled(card, 15));
        EXPECT_EQ(sim().RingState(card, ring).state, uint32_t(kSimRingRunning));
        EXPECT_TRUE(linkWorks(&first));
        if (capture) {
            // A capture has to go on delivering frames too, which the ring's running state alone
            // would not show.
            auto frame = MakeFrame();
            ASSERT_TRUE(sim().Advance(2, card));
            EXPECT_EQ(first.Read(frame.get()), STREAMS_OK) << "the capture goes on";
        }

        // The first node gives the card back as it found it.
        EXPECT_EQ(first.Close(), STREAMS_OK);
        EXPECT_EQ(sim().Reg(card, 10184), 0u);
        EXPECT_EQ(sim().Reg(card, 10055), 0u);
        EXPECT_EQ(sim().Reg(card, 10270), 5u);
        EXPECT_EQ(sim().Reg(card, 10374), 0u);
        EXPECT_EQ(sim().Reg(card, serialControl) & 0xFF, 0u);
        // Closing the first node also ends its ring, so the card is not left capturing or playing
        // with nobody to serve it.
        EXPECT_NE(sim().RingState(card, ring).state, uint32_t(kSimRingRunning));
    }
    sim().AttachSerialPeer(card, nullptr);
}

// A register request the card does not answer is a failure of the serial
// port in both directions, never an empty or complete transfer.
TEST_F(Device2Jux2, SerialRegisterFailureIsRefused) {
    // Register reads and writes are one driver request.
    constexpr uint32_t kRegisterRequest = 0;
    const SimCardId card = AddPreset("heron");
    EchoPeer peer;
    ASSERT_TRUE(sim().AttachSerialPeer(card, &peer));
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    uint8_t command[] = {0x20, 0x01, 0x21};
    StreamsDataBuffer out(command, sizeof(command));
    uint8_t reply[8] = {};
    StreamsDataBuffer in(reply, sizeof(reply));

    struct Case {
        const char* what;
        bool read;
        uint64_t nth;  // the failing register request, counted from the call
        int64_t moved;
    };
    // With the echo waiting, a read asks for register 72, then 71 and 72
    // for each byte: the fourth request is the second byte's data.
    const Case cases[] = {{"read, first request", true, 1, 0},
                          {"read, second byte", true, 4, 1},
                          {"write, first byte", false, 1, 0}};
    for (const Case& c : cases) {
        if (c.read) {
            // The count is taken before the write, so the wait below sees only this echo's
            // interrupts, three for three bytes.
            const uint64_t before = sim().InterruptCount(card, 15);
            ASSERT_EQ(node.Write(&out), STREAMS_OK) << c.what;
            // The echo back at the card: interrupt 15 for each byte.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (sim().InterruptCount(card, 15) - before < sizeof(command) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The whole echo has to be at the card first. With fewer bytes waiting the read would
            // make fewer requests, and the fourth would not be the second byte's data.
            ASSERT_EQ(sim().InterruptCount(card, 15) - before, sizeof(command)) << c.what << ": the echo";
        }
        // Armed right before the call under test, because the count starts here and any register
        // request in between would shift it.
        ASSERT_TRUE(sim().FailRequest(card, kRegisterRequest, c.nth, kDriverNotReady)) << c.what;
        StreamsDataBuffer* buffer = c.read ? &in : &out;
        EXPECT_EQ(c.read ? node.Read(buffer) : node.Write(buffer), STREAMS_REFUSED) << c.what;
        // Request 4 fails after one byte was delivered, so the refusal still reports 1 byte moved.
        // The caller can keep that byte.
        EXPECT_EQ(buffer->GetTransferred(), c.moved) << c.what;
        if (c.read) {
            // What the echo still holds is left for nobody.
            EXPECT_EQ(node.Read(&in), STREAMS_OK) << c.what;
            // A failed request does not use up its byte: after 1 of 3 was moved the next read
            // brings the other 2, and after 0 it brings all 3. This also empties the port for the
            // next case.
            EXPECT_EQ(in.GetTransferred(), 3 - c.moved) << c.what;
        }
    }
    node.Close();
    sim().AttachSerialPeer(card, nullptr);
}

TEST_F(Device2Jux2, DeviceQueryReportsTheCardAndItsDroppedFrames) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandPlay), STREAMS_OK);
    // Nobody reads: the ring of 7 fills, then the card drops frames.
    ASSERT_TRUE(sim().Advance(2 * 20, card));
    // 20 frame times went into a ring of 7. The state is taken after the last step of the clock,
    // so the query has to report the very same counts.
    const SimRingInfo ring = sim().RingState(card, 2);
    ASSERT_GT(ring.dropped, 0u);

    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::Board), 0) << "the held settings";
    EXPECT_EQ(query.GetType64(StreamsDataDevice::AppKey), kTestKey);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::VideoFormat), kFormat1080i2997);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::PixelFormat), kPixel2vuy);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::RingCounter), ring.processed);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::DroppedFrames), ring.dropped);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::FramesWaiting), ring.level);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::RingFrames), 7);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::ProgressiveKind), 1) << "virtual register 10367 reads 0";
    EXPECT_EQ(query.GetType64(StreamsDataDevice::AudioLayout), 3) << "audio layout 1";
    EXPECT_EQ(query.GetType64(StreamsDataDevice::InputFormat), kFormat1080i2997) << "the input";
    EXPECT_EQ(query.GetType64(StreamsDataDevice::CardStatus), 1);

    // The layout codes and the usable flag as the card has them.
    struct Layout {
        uint32_t reg;
        int layout;
        int channels;
    };
    // Register value, layout code, channel count. 1 gives 8 channels, 2 gives 2 and 3 gives 4; 9
    // is none of these and gives layout 0 with a single channel.
    for (const Layout l : {Layout{1, 3, 8}, Layout{2, 1, 2}, Layout{3, 2, 4}, Layout{9, 0, 1}}) {
        ASSERT_TRUE(sim().SetVReg(card, 10269, l.reg));
        ASSERT_EQ(node.Query(&query), STREAMS_OK);
        EXPECT_EQ(query.GetType64(StreamsDataDevice::AudioLayout), l.layout) << l.reg;
        EXPECT_EQ(node.GetAudioChannelCount(), l.channels) << l.reg;
    }
    ASSERT_TRUE(sim().SetVReg(card, 10169, 0));
    // The reported kind is the reverse of the register: 0 read as 1 above, and 1 now reads as 0.
    ASSERT_TRUE(sim().SetVReg(card, 10367, 1));
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::CardStatus), 0);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::ProgressiveKind), 0);
    EXPECT_FALSE(node.IsRegister10367Clear());
}

TEST_F(Device2Jux2, StampQueryTellsTheFrameOnAir) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    StreamsDataStamp stamp;
    EXPECT_EQ(node.Query(&stamp), STREAMS_NOT_SUPPORTED);
    ASSERT_EQ(Open(&node, 0, kTestKey, kDeviceDirectionPlayout), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
    // Paused first, so that three frames can be queued before any of them goes on air.
    ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK);
    EXPECT_EQ(node.Query(&stamp), STREAMS_OK);
    EXPECT_EQ(stamp.GetType64(StreamsDataStamp::TransferState), 1) << "paused";

    auto frame = MakeFrame(true, false, false);
    StreamsDataVideoImage* video = VideoOf(frame.get());
    video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
    video->SetType64(StreamsDataVideoImage::RowBytes, 3840);
    video->SetType64(StreamsDataVideoImage::Size, 3840 * 1080);
    for (int64_t sequence = 500; sequence < 503; ++sequence) {
        // Sequences start at 500, so the query has to return the stamp written with the frame and
        // not a count of frames.
        frame->SetSequence(sequence);
        ASSERT_EQ(node.Write(frame.get()), STREAMS_OK);
    }
    ASSERT_EQ(Command(&node, kCommandResumeTransfer), STREAMS_OK);
    for (int64_t expected = 500; expected < 503; ++expected) {
        // Two fields are one frame: after the first pair 500 is on air, then 501, then 502.
        ASSERT_TRUE(sim().Advance(2, card));
        ASSERT_EQ(node.Query(&stamp), STREAMS_OK);
        EXPECT_EQ(stamp.GetType64(StreamsDataStamp::Sequence), expected);
        EXPECT_EQ(stamp.GetType64(StreamsDataStamp::TransferState), 2) << "running";
    }
}

TEST_F(Device2Jux2, FormatSlots) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    // Without a card the setter refuses and the getters answer 0, so a caller can ask before the
    // open.
    EXPECT_FALSE(node.SetVideoFormat(kFormat1080i2997));
    EXPECT_EQ(node.GetInputVideoFormat(), 0);
    EXPECT_EQ(node.GetAudioChannelCount(), 0);
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);

    EXPECT_TRUE(node.SetVideoFormat(16));
    EXPECT_EQ(node.GetVideoFormat(), 16);
    // Format 3 is refused here just as in the channel set-up, and 99 as well. Both leave the 16
    // set before in place.
    EXPECT_FALSE(node.SetVideoFormat(3)) << "525p59.94";
    EXPECT_FALSE(node.SetVideoFormat(99));
    EXPECT_EQ(node.GetVideoFormat(), 16);
    EXPECT_TRUE(node.SetPixelFormat(kPixel2vuy));
    EXPECT_EQ(node.GetPixelFormat(), kPixel2vuy);
    EXPECT_FALSE(node.SetPixelFormat(30));
    // The input is measured apart from the channel: it still reports 17 although the channel was
    // set to 16 above.
    EXPECT_EQ(node.GetInputVideoFormat(), kFormat1080i2997);
    EXPECT_EQ(node.GetAudioChannelCount(), 8);
    EXPECT_TRUE(node.IsRegister10367Clear());
    // Losing the signal turns the input format into 0, the same answer as without a card.
    ASSERT_TRUE(sim().SetNoSignal(card, 1));
    EXPECT_EQ(node.GetInputVideoFormat(), 0);
}

TEST_F(Device2Jux2, FeaturesOfTheCard) {
    AddPreset("heron");
    StreamsDevice2Jux2 node;
    ASSERT_EQ(Open(&node, 0), STREAMS_OK);
    StreamsDataDeviceFeatures features;
    ASSERT_EQ(node.Query(&features), STREAMS_OK);
    EXPECT_EQ(PathText(features.GetTypePath(StreamsDataDeviceFeatures::Name)), "VESK Heron - 0");
    EXPECT_EQ(features.GetType64(StreamsDataDeviceFeatures::Capabilities),
              kJUX2CapabilityCapture | kJUX2CapabilityPlay | kJUX2CapabilityDeckPort);
    const QOVAudioBase audio = features.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio);
    // 48000 Hz with 4-byte samples in 8 channels.
    EXPECT_EQ(audio, QOVAudioBase(48000, 4, 8, 0, 0, 1));
    std::vector<int64_t> formats;
    // The lists are read one entry at a time, up to the count that the card reports with them.
    for (int n = 0; n < features.GetType64(StreamsDataDeviceFeatures::VideoFormatCount); ++n) {
        int64_t v = 0;
        features.QueryType64N(StreamsDataDeviceFeatures::VideoFormats, v, n);
        formats.push_back(v);
    }
    EXPECT_NE(std::find(formats.begin(), formats.end(), kFormat1080i2997), formats.end());
    // 525p59.94 must not be offered, since both SetVideoFormat and the channel set-up refuse it.
    EXPECT_EQ(std::find(formats.begin(), formats.end(), 3), formats.end());
    std::vector<int64_t> pixels;
    for (int n = 0; n < features.GetType64(StreamsDataDeviceFeatures::PixelFormatCount); ++n) {
        int64_t v = 0;
        features.QueryType64N(StreamsDataDeviceFeatures::PixelFormats, v, n);
        pixels.push_back(v);
    }
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), kPixel2vuy), pixels.end());
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), kPixelV210), pixels.end());
}

}  // namespace
