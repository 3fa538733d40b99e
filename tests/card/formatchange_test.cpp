// A channel set up again for another format, on the models that carry
// several bitfiles and switch when a format calls for another one. A new
// bitfile comes up with its own register values, and most of these models
// keep none of the old ones across the switch: the channel's direction,
// timecode and audio settings must still be in force once the set-up is
// done, so that a capture starts and a playout carries its timecode.
#include "card/device2jux2.h"
#include "card/devicefeatures.h"
#include "card/devicejux2.h"
#include "streams/records/datacontrol.h"
#include "system/mediaformat.h"
#include "tests/card/support/devicesim.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace CJUX2DeviceID;

constexpr int64_t kFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;
constexpr int64_t kSecondNodeRoles = kDeviceRoleOwner | kDeviceRoleFeatures | kDeviceRoleComponentA | kDeviceRoleVideo;
constexpr int kPixel2vuy = 2;
constexpr int kFormat1080i2997 = 17;
constexpr int kFormat525i2997 = 2;
// The design a card comes up with, so that any switch shows.
constexpr uint32_t kFirstDesign = 7;
// The other channel's format, which the two-channel models weigh against
// the one asked for.
constexpr uint32_t kOtherFormatRegister = 10021;
constexpr uint32_t kOtherChannel720p5994 = 4;

// What the set-up of channel 1 leaves in the card's registers.
constexpr uint32_t kFormatRegister = 0;
constexpr uint32_t kTimecodeOutBit = 1u << 28;
constexpr uint32_t kChannelControlRegister = 1;
constexpr uint32_t kCaptureBit = 1u << 0;
constexpr uint32_t kAudioControlRegister = 24;
constexpr uint32_t kAudioCaptureBit = 1u << 3;
constexpr uint32_t kTimecodeSelectorRegister = 29;

// A model that switches, with the bitfile it loads for each family of
// formats (beside the other channel's 720p where that matters).
struct SwitchingModel {
    const char* name;
    uint32_t model;
    uint32_t hdDesign;  // after a change to 1080i
    uint32_t sdDesign;  // after a change to 525i
};
const SwitchingModel kModels[] = {
    {"Calder", VeskCalder, 2, 1},
    {"Calder Duo", VeskCalderDuo, 16, 15},
    {"Egret", VeskEgret, 6, 5},
    {"Brio", VeskBrio, 3, 4},
    {"Fulmar, which keeps its channel registers", VeskFulmar, 11, 10},
};

// The two device nodes, each set up for a format as it is asked to: the
// card device node by command 34 on the node it opened once, the second
// node by opening it again with its video role.
enum class Node { kFirst, kSecond };

const char* NodeName(Node node) { return node == Node::kFirst ? "card device node" : "second node"; }

class FormatChange : public CardSimTest {
protected:
    // A fresh card of the model, the paced clock (real time until a ring
    // runs, so that the set-ups' waits for a ring to come to rest see their
    // fields) and a node of that kind set up for 1080i.
    void Begin(uint32_t model, Node kind, int direction) {
        sim().Reset();
        ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
        SimCardConfig config = SimCardConfig::ForModel(model, 256);
        config.bitfile.designNumber = kFirstDesign;
        m_card = sim().AddCard(config);
        ASSERT_NE(m_card, 0);
        ASSERT_TRUE(sim().SetVReg(m_card, kOtherFormatRegister, kOtherChannel720p5994));
        m_kind = kind;
        m_direction = direction;
        m_node.reset();
        SetUpFor(kFormat1080i2997);
    }

    // The node set up again for another format, which loads that design.
    void SwitchTo(int format, uint32_t design) {
        const uint32_t before = sim().DesignNumber(m_card);
        SetUpFor(format);
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim().DesignNumber(m_card), design);
        ASSERT_NE(design, before) << "no bitfile switch";
    }

    static int Command(StreamsDevice* node, int command) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        return node->Write(&control);
    }

    // The node of the kind set up for a format, opened first if need be.
    void SetUpFor(int format) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, m_direction, kFeatures, kPixel2vuy, format);
        if (m_kind == Node::kFirst) {
            if (!m_node) {
                m_node = std::make_unique<StreamsDevice2Jux2>();
                ASSERT_EQ(m_node->Set(&device), STREAMS_OK);
                ASSERT_EQ(m_node->OpenDevice(1), STREAMS_OK);
            }
            ASSERT_EQ(m_node->Set(&device), STREAMS_OK);
            ASSERT_EQ(Command(m_node.get(), kCommandStartDevice), STREAMS_OK);
            return;
        }
        if (!m_node) m_node = std::make_unique<StreamsDeviceJux2>();
        m_node->Close();
        device.SetType64(StreamsDataDevice::Roles, kSecondNodeRoles);
        ASSERT_EQ(m_node->Set(&device), STREAMS_OK);
        ASSERT_EQ(m_node->OpenDevice(1), STREAMS_OK);
    }

    // The channel's own settings are in force on the card.
    void ExpectChannelSettings() const {
        const bool capture = m_direction == kDeviceDirectionCapture;
        EXPECT_EQ((sim().Reg(m_card, kChannelControlRegister) & kCaptureBit) != 0, capture) << "direction";
        EXPECT_EQ((sim().Reg(m_card, kAudioControlRegister) & kAudioCaptureBit) != 0, capture) << "audio capture";
        EXPECT_EQ((sim().Reg(m_card, kFormatRegister) & kTimecodeOutBit) != 0, !capture) << "timecode out";
        EXPECT_EQ(sim().Reg(m_card, kTimecodeSelectorRegister) >> 24, 255u) << "timecode selector";
    }

    SimCardId m_card = 0;
    Node m_kind = Node::kFirst;
    int m_direction = kDeviceDirectionCapture;
    std::unique_ptr<StreamsDevice> m_node;
};

// 1080i, then 525i, then 1080i again: the last two set-ups switch bitfiles.
// After each, 60 frames on the paced clock, read as the capture engine
// reads them (an empty ring answered with a wait for the next frame): the
// input's frame-number codes follow one another and none is dropped.
TEST_F(FormatChange, CaptureAfterAFormatChangeThatSwitchesBitfiles) {
    struct Step {
        int format;                        // framework format
        int cardFormat;                    // the input's signal
        uint32_t SwitchingModel::*design;  // the bitfile it loads
    };
    const Step steps[] = {
        {kFormat525i2997, 32, &SwitchingModel::sdDesign},
        {kFormat1080i2997, 2, &SwitchingModel::hdDesign},
    };
    constexpr int kFrames = 60;
    constexpr uint32_t kFirstCode = 5000;
    for (Node kind : {Node::kFirst, Node::kSecond}) {
        for (const SwitchingModel& m : kModels) {
            SCOPED_TRACE(std::string(NodeName(kind)) + " on " + m.name);
            Begin(m.model, kind, kDeviceDirectionCapture);
            ASSERT_FALSE(HasFatalFailure());
            for (const Step& step : steps) {
                SCOPED_TRACE(step.format);
                SwitchTo(step.format, m.*step.design);
                ASSERT_FALSE(HasFatalFailure());
                ExpectChannelSettings();
                EXPECT_TRUE(sim().InterruptEnabled(m_card, 0));
                // The card device node's serial port, which it set up at open.
                if (kind == Node::kFirst) {
                    EXPECT_TRUE(sim().InterruptEnabled(m_card, 15));
                }

                ASSERT_EQ(Command(m_node.get(), kCommandPlay), STREAMS_OK);
                SimInputConfig input;
                input.format = uint32_t(step.cardFormat);
                input.firstFrame = kFirstCode;
                ASSERT_TRUE(sim().SetInput(m_card, 1, input));
                const uint64_t interruptsBefore = sim().InterruptCount(m_card, 0);
                const Stopwatch watch;
                auto frame = MakeFrame(true, true, false);
                // A wait that began after the paced clock already raised
                // the fields it wanted times out; the engine, like this
                // loop, asks again.
                CaptureWaits waits;
                for (int n = 0; n < kFrames; ++n) {
                    SCOPED_TRACE(n);
                    RequestFrame(frame.get(), n);
                    ASSERT_EQ(ReadCapturedFrame(m_node.get(), frame.get(), 200, &waits), STREAMS_OK);
                    ASSERT_EQ(ReadFrameCode(VideoOf(frame.get())), int64_t(kFirstCode) + n);
                }
                const double ms = watch.Ms();
                std::printf("%s on %s, format %d: %d frames in %.0f ms, %d waits for the next frame, %d timed out\n",
                            NodeName(kind), m.name, step.format, kFrames, ms, waits.waits, waits.timedOut);
                // The card's fields reach the node after the switch.
                EXPECT_GE(sim().InterruptCount(m_card, 0) - interruptsBefore, uint64_t(2 * kFrames));
                StreamsDataDevice query;
                ASSERT_EQ(m_node->Query(&query), STREAMS_OK);
                EXPECT_EQ(query.GetType64(StreamsDataDevice::DroppedFrames), 0);
                EXPECT_EQ(sim().RingState(m_card, 2).dropped, 0u);
                EXPECT_EQ(Command(m_node.get(), kCommandStop), STREAMS_OK);
            }
        }
    }
}

// A playout set up for 1080i and then for 525i, which switches bitfiles:
// 30 frames go on air in order, each with the timecode it was written with.
TEST_F(FormatChange, PlayoutAfterAFormatChangeThatSwitchesBitfiles) {
    constexpr int kFrames = 30;
    constexpr uint32_t kFirstSequence = 700;
    const uint32_t firstTimecode = DropFrameCount("10:00:59;25");
    const QOVVideoFormat format(kFormat525i2997);
    for (Node kind : {Node::kFirst, Node::kSecond}) {
        for (const SwitchingModel& m : kModels) {
            SCOPED_TRACE(std::string(NodeName(kind)) + " on " + m.name);
            Begin(m.model, kind, kDeviceDirectionPlayout);
            ASSERT_FALSE(HasFatalFailure());
            SwitchTo(kFormat525i2997, m.sdDesign);
            ASSERT_FALSE(HasFatalFailure());
            ExpectChannelSettings();

            SimSinkConfig sink;
            sink.keepFrames = 0;
            ASSERT_TRUE(sim().ConfigureSink(m_card, 0, sink));
            ASSERT_EQ(Command(m_node.get(), kCommandPlay), STREAMS_OK);
            auto frame = MakeFrame(true, false, false);
            StreamsDataVideoImage* video = VideoOf(frame.get());
            Describe2vuyPicture(video, format.GetWidth(), format.GetHeight(), QOVTimeBase(30000, 1001), true);
            for (int n = 0; n < kFrames; ++n) {
                video->SetType64(StreamsDataVideoImage::Timecode, firstTimecode + uint32_t(n));
                frame->SetSequence(kFirstSequence + n);
                ASSERT_EQ(WritePlayoutFrame(m_node.get(), frame.get()), STREAMS_OK) << n;
            }
            ASSERT_TRUE(WaitUntilShown(m_card, 0, kFrames)) << sim().RingState(m_card, 0).processed;
            ASSERT_EQ(Command(m_node.get(), kCommandStop), STREAMS_OK);

            const std::vector<SimSinkRecord> records = sim().SinkRecords(m_card, 0);
            ASSERT_EQ(records.size(), size_t(kFrames));
            EXPECT_EQ(CheckShownInOrder(records, kFirstSequence, firstTimecode), "");
        }
    }
}

}  // namespace
