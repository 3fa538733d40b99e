// The second card device node against the simulated card: its roles,
// taking the card, the VANC layout of a capture frame, the two-channel
// playout rings, their sizes, and wide pictures stored bottom-up.
#include "card/device2jux2.h"
#include "card/devicefeatures.h"
#include "card/devicejux2.h"
#include "card/formattables.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datastamp.h"
#include "system/mediaformat.h"
#include "system/osutil.h"
#include "tests/card/support/devicesim.h"

#include <cstring>

namespace {

// Drives a StreamsDeviceJux2 node against simulated cards and judges it by the card's registers,
// ring states, request trace and the frames that reach the sinks. The role bits in the device
// record decide which parts of the node come up, and calls that need an absent part are refused.
// Playout tests keep one order: open, pause, write frames, resume, then advance the simulated
// time, since frames are shown only as that time passes. Several tests also reach the same board
// through a second card object, to change or own it behind the node's back.
constexpr int64_t kVideoRoles = kDeviceRoleVideo | kDeviceRoleFeatures | kDeviceRoleOwner;
// The enable bit is required for video channels: OpenRefusals leaves it out and the open fails.
// Tests add the VANC or two-picture feature to this set as they need it.
constexpr int64_t kFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;

class DeviceJux2 : public CardSimTest {
protected:
    // Fills a record for board 0, then sets the roles and ring size, which FillDeviceRecord is not
    // given. Set must succeed here in any case; the code returned is that of OpenDevice, so a test
    // can expect a refusal. A node that is to be opened again is closed first, even after a
    // refused open.
    static int Open(StreamsDeviceJux2* node, int64_t roles, int direction, int64_t features, int pixel, int video,
                    uint32_t key = kTestKey, uint32_t ringFrames = 8) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, key, direction, features, pixel, video);
        device.SetType64(StreamsDataDevice::Roles, roles);
        device.SetType64(StreamsDataDevice::PlayoutFrames, ringFrames);
        EXPECT_EQ(node->Set(&device), STREAMS_OK);
        return node->OpenDevice(1);
    }
    // Commands travel as control records through Write, the same entry that takes frames and
    // serial bytes; the record's type tells them apart.
    static int Command(StreamsDevice* node, int command) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        return node->Write(&control);
    }
    // A picture of distinct lines, each line's bytes its own pattern.
    static void FillPicture(StreamsDataVideoImage* video, int width, int height, int rowBytes, uint32_t seed,
                            bool bottomUp) {
        video->SetType64(StreamsDataVideoImage::Width, width);
        video->SetType64(StreamsDataVideoImage::Height, height);
        video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
        video->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
        video->SetType64(StreamsDataVideoImage::BottomUp, bottomUp ? 1 : 0);
        video->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * height);
        // The loop below writes rowBytes * height bytes through this pointer, which is exactly the
        // Size set just before. Changing one without the other would break that match.
        uint8_t* p = video->GetPicture();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < rowBytes; ++x) p[size_t(y) * rowBytes + x] = uint8_t(seed + uint32_t(y) * 3 + uint32_t(x));
        }
    }
};

TEST_F(DeviceJux2, OpenRefusals) {
    AddPreset("heron");
    StreamsDeviceJux2 node;
    EXPECT_TRUE(node.IsName("StreamsDeviceJux2"));
    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::Board, -1);
    node.Set(&device);
    EXPECT_EQ(node.OpenDevice(1), STREAMS_NOT_SUPPORTED);
    // Video channels need the enable feature and a direction.
    EXPECT_EQ(Open(&node, kDeviceRoleVideo, kDeviceDirectionCapture, kJUX2FeatureAudio | kJUX2FeatureTimecode, 2, 17),
              STREAMS_NOT_SUPPORTED);
    node.Close();
    EXPECT_EQ(Open(&node, kDeviceRoleVideo, 0, kFeatures, 2, 17), STREAMS_NOT_SUPPORTED);
    node.Close();
    // Framework format 3 converts to card number 0, so there is no card format to open the channel
    // with.
    EXPECT_EQ(Open(&node, kDeviceRoleVideo, kDeviceDirectionPlayout, kFeatures, 2, 3), STREAMS_NOT_SUPPORTED)
        << "525p59.94";
    node.Close();
    // Without a features card there is nothing to ask.
    ASSERT_EQ(Open(&node, kDeviceRoleVideo, kDeviceDirectionCapture, kFeatures, 2, 17), STREAMS_OK);
    // The node was opened with the video role alone. The open itself succeeds, and only the calls
    // that need another role answer STREAMS_REFUSED, unlike the STREAMS_NOT_SUPPORTED of a failed
    // open.
    StreamsDataDevice query;
    EXPECT_EQ(node.Query(&query), STREAMS_REFUSED);
    StreamsDataStamp stamp;
    EXPECT_EQ(node.Query(&stamp), STREAMS_REFUSED);
    EXPECT_EQ(Command(&node, kCommandWaitInputVertical), STREAMS_REFUSED);
    EXPECT_EQ(Command(&node, kCommandWaitOutputVertical), STREAMS_REFUSED);
    uint8_t byte = 0;
    StreamsDataBuffer serial(&byte, 1);
    EXPECT_EQ(node.Write(&serial), STREAMS_REFUSED);
}

TEST_F(DeviceJux2, TakesAndGivesBackWithTheSameProcessId) {
    const SimCardId card = AddPreset("heron");
    // The register starts at 3 so that giving back can be told from clearing: the open changes it
    // to 1, and Close must bring back 3, not 0.
    ASSERT_TRUE(sim().SetVReg(card, 10270, 3));
    const uint32_t pid = uint32_t(QOVGetProcessId());
    struct Case {
        uint32_t key;
        uint32_t owner;
    };
    // The "auto" key takes the card without a process of its own.
    for (const Case c : {Case{kTestKey, pid}, Case{StreamsDeviceJux2::kAutoKey, 0}}) {
        SCOPED_TRACE(c.key);
        StreamsDeviceJux2 node;
        // The owner role is enough to take the card; no video channel is opened. Register 10185
        // then holds the key and 10184 the process id, which stays 0 for the auto key.
        ASSERT_EQ(Open(&node, kDeviceRoleOwner, kDeviceDirectionCapture, kFeatures, 2, 17, c.key), STREAMS_OK);
        EXPECT_EQ(sim().Reg(card, 10185), c.key);
        EXPECT_EQ(sim().Reg(card, 10184), c.owner);
        EXPECT_EQ(sim().Reg(card, 10055), 1u);
        EXPECT_EQ(sim().Reg(card, 10270), 1u);
        EXPECT_EQ(sim().Reg(card, 10374), 1u);
        node.Close();
        EXPECT_EQ(sim().Reg(card, 10055), 0u) << "given back";
        EXPECT_EQ(sim().Reg(card, 10184), 0u);
        EXPECT_EQ(sim().Reg(card, 10270), 3u);
        EXPECT_EQ(sim().Reg(card, 10374), 0u);
    }
}

TEST_F(DeviceJux2, ACardOwnedElsewhereIsNotTaken) {
    const SimCardId card = AddPreset("heron");
    constexpr uint32_t kOther = 515151;
    // The other process is entered in the simulated process table before it takes the card, so
    // that the node meets an owner the simulated system knows.
    sim().SetProcessTable({{kOther, true}});
    CJUX2Card other(0, false, 256, nullptr);
    ASSERT_TRUE(other.AcquireForProcess(0x4F544852, kOther));
    StreamsDeviceJux2 node;
    // The roles include the owner role, so the open tries to take the card and reports
    // STREAMS_ALREADY. It must do so before it writes 10270 or 10374, which belong to the present
    // owner's setup.
    EXPECT_EQ(Open(&node, kVideoRoles, kDeviceDirectionCapture, kFeatures, 2, 17), STREAMS_ALREADY);
    EXPECT_EQ(sim().Reg(card, 10270), 0u) << "the owner's modes stay";
    EXPECT_EQ(sim().Reg(card, 10374), 0u);
    // Close on a node that never got the card must not release it: the other process id and the 1
    // in register 10055 have to survive.
    node.Close();
    EXPECT_EQ(sim().Reg(card, 10184), kOther);
    EXPECT_EQ(sim().Reg(card, 10055), 1u);
}

TEST_F(DeviceJux2, StampQueryAnswersWhenItFilledTheRecord) {
    const SimCardId card = AddPreset("heron");
    StreamsDeviceJux2 node;
    ASSERT_EQ(Open(&node, kVideoRoles, kDeviceDirectionPlayout, kFeatures, 2, 17), STREAMS_OK);
    // Pausing first lets the frame be queued before anything is shown; the resume below starts the
    // output with it.
    ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK);
    auto frame = MakeFrame(true, false, false);
    FillPicture(VideoOf(frame.get()), 1920, 1080, 3840, 0, false);
    // The sequence number travels with the frame into the ring and comes back in the stamp query.
    // The stamp record is new, so the 77 can only come from the frame on the card.
    frame->SetSequence(77);
    ASSERT_EQ(node.Write(frame.get()), STREAMS_OK);
    ASSERT_EQ(Command(&node, kCommandResumeTransfer), STREAMS_OK);
    ASSERT_TRUE(sim().Advance(4, card));
    StreamsDataStamp stamp;
    EXPECT_EQ(node.Query(&stamp), STREAMS_OK);
    EXPECT_EQ(stamp.GetType64(StreamsDataStamp::Sequence), 77);

    // The same query is refused in OpenRefusals, where the features role is missing; kVideoRoles
    // includes it.
    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::InputFormat), 17);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::Level1080p), 0);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::CardFlag), 1) << "virtual register 10121";
    // The 8 is the default ring size that Open put into the device record.
    EXPECT_EQ(query.GetType64(StreamsDataDevice::RingFrames), 8) << "the playout ring";
}

TEST_F(DeviceJux2, VancLinesFollowTheFormatsGeometry) {
    AddPreset("heron");
    struct Case {
        int format;
        bool vancFeature;
        bool cardVanc;
        bool taller;
        int lines;
    };
    // VANC lines appear only when the node's feature and the card's own setting are both on; the
    // feature alone gives 0. The taller setting raises 525i29.97 from 22 to 28 lines and 625i25
    // from 22 to 36.
    const Case cases[] = {
        {17, true, true, false, 32},  {17, false, false, false, 0}, {17, true, false, false, 0},
        {14, true, true, false, 20},  {2, true, true, false, 22},   {2, true, true, true, 28},
        {7, true, true, false, 22},   {7, true, true, true, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << QOVVideoFormat(c.format).GetName() << " vanc " << c.vancFeature
                                        << c.cardVanc << " taller " << c.taller);
        StreamsDeviceJux2 node;
        const int64_t features = kFeatures | (c.vancFeature ? int64_t(kJUX2FeatureVanc) : 0);
        ASSERT_EQ(Open(&node, kVideoRoles, 2, features, 2, c.format), STREAMS_OK);
        // The VANC setting is changed through a second card object after the node has opened, so
        // the node has to take the layout from the card when it prepares a frame, not remember it
        // from the open.
        CJUX2Card direct(0, false, 256, nullptr);
        ASSERT_TRUE(direct.SetEnableVANCData(c.cardVanc, c.taller));
        auto frame = MakeFrame();
        ASSERT_EQ(node.PrepareCaptureFrame(frame.get()), STREAMS_OK);
        StreamsDataVideoImage* video = VideoOf(frame.get());
        const QOVVideoFormat format(c.format);
        EXPECT_EQ(video->GetType64(StreamsDataVideoImage::VancLines), c.lines);
        // The VANC lines are stored in addition to the picture: for 1080i29.97 the height becomes
        // 1080 + 32 = 1112, and a buffer sized for the picture alone would be too small.
        EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Height), format.GetHeight() + c.lines);
        int cardFormat = 0;
        ASSERT_TRUE(direct.GetVideoFormat(&cardFormat));
        // The 1 is the card's number for framework pixel format 2, as card pixel numbers are one
        // lower.
        EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Size),
                  CJUX2GetFrameSize(cardFormat, 1, c.lines > 0, c.taller));
        node.Close();
    }
}

TEST_F(DeviceJux2, TwoChannelPlayoutShareTheFrameMemory) {
    const SimCardId card = AddPreset("heron");
    StreamsDeviceJux2 node;
    ASSERT_EQ(Open(&node, kVideoRoles, kDeviceDirectionPlayout, kFeatures | kJUX2FeatureTwoPictures, 2, 17),
              STREAMS_OK);
    // Eight frames wanted, half for each channel.
    const SimRingInfo one = sim().RingState(card, 0);
    const SimRingInfo two = sim().RingState(card, 1);
    EXPECT_TRUE(one.initialised && two.initialised);
    EXPECT_EQ(one.first, 0u);
    EXPECT_EQ(one.last, 3u);
    EXPECT_EQ(two.first, 4u);
    EXPECT_EQ(two.last, 7u);
    EXPECT_EQ(sim().Reg(card, 1) & 1, 0u) << "channel 1 plays out";
    EXPECT_EQ(sim().Reg(card, 5) & 1, 0u) << "channel 2 plays out";

    SimSinkConfig keep;
    // The sinks must be told to keep frames before time advances. Four is enough for the three
    // frames that are written and compared.
    keep.keepFrames = 4;
    ASSERT_TRUE(sim().ConfigureSink(card, 0, keep));
    ASSERT_TRUE(sim().ConfigureSink(card, 1, keep));
    ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK);
    // Picture 1 goes to channel 1, picture 2 to channel 2.
    auto frame = MakeFrame(true, false, false);
    // A second image in the same frame object feeds the second channel; the position of the image
    // in the frame chooses the channel.
    frame->AddData(new StreamsDataVideoImage, false);
    for (int n = 0; n < 3; ++n) {
        // Channel 1 gets seeds 0, 10, 20 and channel 2 gets 5, 15, 25. No two pictures share a
        // seed, so swapped channels and swapped frames would both be noticed.
        FillPicture(VideoOf(frame.get(), 0), 1920, 1080, 3840, uint32_t(10 * n), false);
        FillPicture(VideoOf(frame.get(), 1), 1920, 1080, 3840, uint32_t(10 * n + 5), false);
        frame->SetSequence(100 + n);
        ASSERT_EQ(node.Write(frame.get()), STREAMS_OK) << n;
    }
    // While paused nothing leaves the ring, so the fourth write finds no free slot and is turned
    // away; the three frames already queued must stay as they are, which the compare below
    // confirms.
    EXPECT_EQ(node.Write(frame.get()), STREAMS_RING_EMPTY) << "three of four slots, one for the frame on air";
    ASSERT_EQ(Command(&node, kCommandResumeTransfer), STREAMS_OK);
    // The format is interlaced, so the count is two steps for each of five frames, enough to pass
    // the three that were queued.
    ASSERT_TRUE(sim().Advance(2 * 5, card));
    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<SimSinkFrame> shown = sim().SinkFrames(card, channel);
        // This has to be an assertion that ends the test, because the loop indexes the first three
        // entries. More than three are allowed, as time runs on past the last written frame.
        ASSERT_GE(shown.size(), 3u);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " frame " << n);
            EXPECT_EQ(shown[size_t(n)].record.stamp, uint32_t(100 + n));
            StreamsDataVideoImage expected;
            FillPicture(&expected, 1920, 1080, 3840, uint32_t(10 * n + 5 * int(channel)), false);
            // The sizes are compared first so that memcmp stays inside both buffers.
            ASSERT_EQ(shown[size_t(n)].video.size(), size_t(expected.GetPictureSize()));
            EXPECT_EQ(std::memcmp(shown[size_t(n)].video.data(), expected.GetPicture(), 3840 * 1080), 0);
        }
    }
    // Stopping stops both.
    EXPECT_EQ(Command(&node, kCommandStop), STREAMS_OK);
    EXPECT_NE(sim().RingState(card, 0).state, 3u);
    EXPECT_NE(sim().RingState(card, 1).state, 3u);
}

TEST_F(DeviceJux2, PlayoutRingSizes) {
    // A model of 16 frames at this geometry keeps more than half of them
    // free: 14 wanted give 7.
    constexpr uint32_t kJacana = CJUX2DeviceID::VeskJacana;
    // The ring sizes expected below hold only for a model with 16 frames at this geometry. If the
    // model table changes, the test stops here instead of failing with puzzling numbers.
    ASSERT_EQ(CJUX2GetFrameCount(kJacana, 0, 1), 16);
    const SimCardId card = AddModel(kJacana);
    struct Case {
        int command;
        uint32_t last;
    };
    StreamsDeviceJux2 node;
    ASSERT_EQ(Open(&node, kVideoRoles, kDeviceDirectionPlayout, kFeatures, 2, 17, kTestKey, 14), STREAMS_OK);
    // The last frame is an index counted from 0, so 7 frames end at 6. The 14 wanted would leave
    // only 2 of 16 free and are halved.
    EXPECT_EQ(sim().RingState(card, 0).last, 6u);
    // Reconfigured for output: 2 frames, 3 frames, the frames wanted.
    for (const Case c : {Case{kCommandApplyOutputMode2, 1}, Case{kCommandApplyOutputMode3, 2},
                         Case{kCommandApplyOutput, 6}}) {
        EXPECT_EQ(Command(&node, c.command), STREAMS_OK);
        EXPECT_EQ(sim().RingState(card, 0).first, 0u);
        EXPECT_EQ(sim().RingState(card, 0).last, c.last) << c.command;
    }
    node.Close();
    // A capture ring is always 8 frames; the node opens again after Close.
    ASSERT_EQ(Open(&node, kVideoRoles, kDeviceDirectionCapture, kFeatures, 2, 17), STREAMS_OK);
    // The capture ring is on channel index 2. Its 8 frames leave exactly half of the 16, not more,
    // so the limit on playout rings is not applied to it.
    EXPECT_EQ(sim().RingState(card, 2).last, 7u);
}

TEST_F(DeviceJux2, WideBottomUpPictureMatchesTheCardsOwnFlip) {
    // The same bottom-up 4096-wide picture, moved line by line by this
    // node on one card and turned by the card itself on another.
    const SimCardId lines = AddPreset("crest");
    const SimCardId flipped = AddPreset("crest");
    constexpr int k4Kp2398 = 70;
    const QOVVideoFormat format(k4Kp2398);
    const int width = format.GetWidth();
    const int height = format.GetHeight();
    const int rowBytes = width * 2;
    // The test is about pictures wider than 2048; with a narrower format the line-by-line move
    // would not be what is being compared.
    ASSERT_GT(width, 2048);

    SimSinkConfig keep;
    keep.keepFrames = 1;
    StreamsDeviceJux2 node;
    ASSERT_EQ(Open(&node, kVideoRoles, kDeviceDirectionPlayout, kFeatures, 2, k4Kp2398), STREAMS_OK);
    StreamsDevice2Jux2 reference;
    StreamsDataDevice device;
    FillDeviceRecord(&device, 1, kTestKey, 1, kFeatures, 2, k4Kp2398);
    ASSERT_EQ(reference.Set(&device), STREAMS_OK);
    ASSERT_EQ(reference.OpenDevice(1), STREAMS_OK);
    // The reference node is given an extra start command before it can play; the node under test
    // goes straight from open to pause.
    ASSERT_EQ(Command(&reference, kCommandStartDevice), STREAMS_OK);

    auto frame = MakeFrame(true, false, false);
    FillPicture(VideoOf(frame.get()), width, height, rowBytes, 7, true);
    // Tracing begins after both nodes are set up, so requests made while opening do not enter the
    // counts below.
    sim().SetTracing(lines, true);
    // Both nodes are handed the same frame object, so a difference in the output can only come
    // from how each moves it. The casts give the list a single element type.
    for (StreamsDevice* n : {static_cast<StreamsDevice*>(&node), static_cast<StreamsDevice*>(&reference)}) {
        ASSERT_EQ(Command(n, kCommandPause), STREAMS_OK);
        ASSERT_EQ(n->Write(frame.get()), STREAMS_OK);
        ASSERT_EQ(Command(n, kCommandResumeTransfer), STREAMS_OK);
    }
    // One Ringfeed transfer and a DMA transfer for every other line.
    size_t transfers = 0, dma = 0;
    for (const SimTraceEntry& e : sim().Trace(lines)) {
        transfers += e.requestId == 9;
        dma += e.requestId == 5;
    }
    EXPECT_EQ(transfers, 1u);
    // One line goes with the ring transfer and height - 1 lines follow by DMA, so each line is
    // moved exactly once.
    EXPECT_EQ(dma, size_t(height - 1));

    // Setting up the sinks this late is still in time, because no frame is shown until Advance is
    // called.
    ASSERT_TRUE(sim().ConfigureSink(lines, 0, keep));
    ASSERT_TRUE(sim().ConfigureSink(flipped, 0, keep));
    ASSERT_TRUE(sim().Advance(2, lines));
    ASSERT_TRUE(sim().Advance(2, flipped));
    const std::vector<SimSinkFrame> a = sim().SinkFrames(lines, 0);
    const std::vector<SimSinkFrame> b = sim().SinkFrames(flipped, 0);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].video.size(), size_t(rowBytes) * height);
    ASSERT_EQ(a[0].video.size(), b[0].video.size());
    EXPECT_TRUE(a[0].video == b[0].video);
    // And the card's first line is the picture's last.
    const uint8_t* last = VideoOf(frame.get())->GetPicture() + size_t(height - 1) * rowBytes;
    // Equal outputs would also result if both nodes ignored the bottom-up flag. Comparing the
    // first shown line with the last stored one proves that the picture was really turned.
    EXPECT_EQ(std::memcmp(a[0].video.data(), last, size_t(rowBytes)), 0);
}

TEST_F(DeviceJux2, WaitsAndSerialThroughTheirRoles) {
    const SimCardId card = AddPreset("heron");
    StreamsDeviceJux2 node;
    // Components A and B, the serial card; no video channels.
    ASSERT_EQ(Open(&node, kDeviceRoleComponentA | kDeviceRoleComponentB | kDeviceRoleSerial, kDeviceDirectionCapture,
                   kFeatures, 2, 17),
              STREAMS_OK);
    // The two waits are refused in OpenRefusals, where only the video role is given. Here they
    // work without a video channel, through the component roles.
    EXPECT_EQ(Command(&node, kCommandWaitInputVertical), STREAMS_OK);
    EXPECT_EQ(Command(&node, kCommandWaitOutputVertical), STREAMS_OK);
    EXPECT_EQ(Command(&node, kCommandPlay), STREAMS_OK) << "no video channel: nothing to report";
    // The mask picks out bits 0, 3, 6 and 7, which must be set while the serial role is open;
    // other bits are not judged. After Close the whole low byte must be 0.
    EXPECT_EQ(sim().Reg(card, 72) & 0xC9, 0xC9u);
    uint8_t bytes[2] = {0x20, 0x0F};
    StreamsDataBuffer out(bytes, 2);
    EXPECT_EQ(node.Write(&out), STREAMS_OK);
    // The node writes the number of bytes it sent back into the caller's buffer record.
    EXPECT_EQ(out.GetTransferred(), 2);
    auto frame = MakeFrame();
    // Without a video channel Play counts as done, but Read has to refuse, since there is no frame
    // it could deliver.
    EXPECT_EQ(node.Read(frame.get()), STREAMS_NOT_SUPPORTED) << "no video channel";
    node.Close();
    EXPECT_EQ(sim().Reg(card, 72) & 0xFF, 0u);
}

}  // namespace
