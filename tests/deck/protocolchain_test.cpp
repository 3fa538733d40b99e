// The deck path as the application opens it: the deck control node, the
// status-polling protocol node, the deck core, the host callbacks, the
// serial node, its device node, the simulated card's port and the
// simulated VTR on it, at real time.
#include "deck/extinterface.h"
#include "deck/protocol/protocolnodes.h"
#include "streams/factory/protocolfactory.h"
#include "streams/factory/streamscontrol.h"
#include "streams/records/dataprotocolsetting.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/protocolrig.h"
#include "tests/deck/support/serialchainrig.h"
#include "tests/deck/support/testchannel.h"

#include <future>

namespace {

class ProtocolChain : public ::testing::Test, public ProtocolCalls {
protected:
    StreamsLib* Target() override { return control.get(); }
    VtrDeck& Deck() override { return rig.Vtr(); }

    void SetUp() override {
        FreshDeckStart();
        MapComPorts(0, "");
        ExtResetForTests();
        ClearStreamsProtocolClassesForTesting();
        RegisterProtocolNodes();
        VtrOptions options = rig.Vtr().Options();
        options.cueOverhead = 100000000;
        options.cueSpeed = 100.0;
        options.preroll = 30;
        options.postroll = 15;
        rig.Vtr().SetOptions(options);
    }
    void TearDown() override {
        if (control) {
            control->Close();
            control.reset();
        }
        rig.Stop();
        ExtResetForTests();
        ClearStreamsProtocolClassesForTesting();
    }
    void StartChain(const SerialChainRig::Options& options = SerialChainRig::Options()) {
        ASSERT_TRUE(rig.Start(options)) << rig.Failure();
    }
    int OpenControl(uint8_t flag, StreamsDataProtocolSetting* settings = nullptr) {
        control = std::make_unique<StreamsControl>(flag);
        EXPECT_EQ(control->SetConnection(&rig.Serial(), StreamsControl::Connection::Serial), STREAMS_OK);
        if (settings) {
            EXPECT_EQ(control->Set(settings), STREAMS_OK);
        }
        return control->Open();
    }
    void OpenPolling(StreamsDataProtocolSetting* settings = nullptr) {
        ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration, settings), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 3000));
        rig.Vtr().ClearLogs();
    }

    SerialChainRig rig;
    std::unique_ptr<StreamsControl> control;
};

TEST_F(ProtocolChain, OpensAndPlaysWithPositionsOfTheTapesTimecode) {
    StartChain();
    const auto start = Clock::now();
    ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 1500));
    EXPECT_LE(Ms(Clock::now() - start), 1500);
    EXPECT_EQ(Status().text, "Ok");

    ASSERT_EQ(Write(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitState(VtrState::kPlay, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const QOVTimeBase& timeBase : {QOVTimeBase(30000, 1001), QOVTimeBase(60000, 1001)}) {
        const int factor = timeBase.GetFramesPerSecondDouble() > 30.1 ? 2 : 1;
        const Answer a = Position(timeBase);
        ASSERT_EQ(a.result, STREAMS_OK);
        EXPECT_NEAR(double(a.position), double(factor * FramesOf(uint64_t(rig.Vtr().HeadFrame()))), factor * 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1001));
        rig.Vtr().ClearLogs();
        const Answer b = Position(timeBase);
        ASSERT_EQ(b.result, STREAMS_OK);
        EXPECT_NEAR(double(b.position - a.position), double(b.time - a.time) / 1e6 * factor * 30000.0 / 1001.0, factor * 1.0);
        int64_t sensed = -1;
        for (const VtrLogEntry& e : Packets()) {
            if (e.bytes.size() > 1 && e.bytes[0] == 0x61 && e.bytes[1] == 0x0C) sensed = e.first;
        }
        ASSERT_GE(sensed, 0);
        EXPECT_NEAR(double(b.time), double(sensed) / 1000.0, 33367.0);
    }
    // The vertical-interval wait goes to the card and ends with its frame.
    const auto wait = Clock::now();
    EXPECT_EQ(Write(kCommandWaitInputVertical), STREAMS_OK);
    EXPECT_LT(Ms(Clock::now() - wait), 45);
}

TEST_F(ProtocolChain, InsertEditRecordsExactlyItsPointsOnItsTracks) {
    StartChain();
    OpenPolling();
    const int64_t in = FramesOfLabel(0, 58, 10, 0);
    const int64_t out = FramesOfLabel(0, 58, 12, 0);
    SetEdit(2, 2, in, out, 0x1 | 0x2 | 0x4);
    ASSERT_EQ(Write(kCommandEditMode), STREAMS_OK);
    const uint64_t first = IndexOfLabel(0, 58, 10, 0), end = IndexOfLabel(0, 58, 12, 0);
    ASSERT_TRUE(WaitFor([&] { return rig.Vtr().RecordLog().size() >= end - first; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return rig.Vtr().State() != VtrState::kEditWriting; }, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto log = rig.Vtr().RecordLog();
    ASSERT_EQ(log.size(), end - first);
    for (size_t n = 0; n < log.size(); ++n) {
        EXPECT_EQ(log[n].index, first + n);
        EXPECT_EQ(log[n].tracks, kVtrVideo | 0x3u) << n;
    }
    // Ending the edit clears its points and preset.
    SetEdit(1);
    EXPECT_EQ(Write(kCommandEditMode), STREAMS_OK);
}

TEST_F(ProtocolChain, MatchingTheDeckGivesTheDecksTimeBase) {
    SerialChainRig::Options options;
    options.videoFormat = 16;
    options.tape.format = VtrFormat::k25;
    options.deviceType = 0x2125;
    StartChain(options);
    StreamsDataProtocolSetting settings;
    settings.SetType64(StreamsDataProtocolSetting::UseClipRate, 1);
    OpenPolling(&settings);
    StreamsDataProtocolSetting answer;
    ASSERT_EQ(control->Query(&answer), STREAMS_OK);
    EXPECT_TRUE(answer.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase) == QOVTimeBase(25, 1));
    EXPECT_FALSE(answer.GetTypeBool(StreamsDataProtocolSetting::DropFrame));
    ASSERT_EQ(Write(kCommandGoTo, FramesOfLabel(0, 58, 20, 24)), STREAMS_OK);
    EXPECT_TRUE(WaitFor([&] { return uint64_t(rig.Vtr().HeadFrame()) == IndexOfLabel(0, 58, 20, 24); }, 8000));
}

TEST_F(ProtocolChain, LineFaultsThroughTheCard) {
    StartChain();
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    rig.Vtr().ClearLogs();
    rig.Vtr().NakNext({0x20, 0x01}, 0x80);
    EXPECT_EQ(Write(kCommandPlay), STREAMS_OK);
    EXPECT_EQ(CountSent({0x20, 0x01}), 2);
    rig.Vtr().CorruptNextChecksum();
    EXPECT_EQ(Write(kCommandStop), kProtocolDeckRefused);
    EXPECT_EQ(Write(kCommandStop), STREAMS_OK);
    EXPECT_TRUE(WaitState(VtrState::kStopped, 1000));
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);

    rig.Vtr().SetLocal(true);
    EXPECT_TRUE(WaitFor([&] { return Status().text == "Device is local"; }, 1000));
    rig.Vtr().SetLocal(false);
    EXPECT_TRUE(WaitFor([&] { return Status().text == "Ok"; }, 1000));

    rig.Vtr().SetSilent(true);
    const auto silent = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOffline; }, 3000));
    EXPECT_LE(Ms(Clock::now() - silent), 3000);
    EXPECT_EQ(Status().text, "Device offline");
    EXPECT_EQ(Write(kCommandPlay), kProtocolDeckRefused);
    rig.Vtr().SetSilent(false);
    EXPECT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 3000));
}

TEST_F(ProtocolChain, FirstGenerationBuildsTheCoreBackedNode) {
    StartChain();
    ASSERT_EQ(OpenControl(0), STREAMS_OK);
    EXPECT_EQ(control->GetConnection(StreamsControl::Connection::Serial), &rig.Serial());
    // The core-backed node has no status thread to suspend.
    EXPECT_EQ(Write(kCommandSuspendPolling), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control->Close(), STREAMS_OK);
    EXPECT_EQ(ExtChannel(0), nullptr);
    EXPECT_EQ(Write(kCommandPlay), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(Status().result, STREAMS_NOT_SUPPORTED);
    control.reset();
}

TEST_F(ProtocolChain, ClosingWhileTheLinkComesUpAgainstALateDeck) {
    StartChain();
    for (bool destroy : {false, true}) {
        rig.Vtr().SetReplyLatency(40 * SerialChainRig::kMs);
        ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration), STREAMS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        if (destroy) {
            control.reset();
        } else {
            EXPECT_EQ(control->Close(), STREAMS_OK);
        }
        EXPECT_LT(Ms(Clock::now() - start), 3000) << destroy;
        EXPECT_EQ(ExtChannel(0), nullptr) << destroy;
        control.reset();
        rig.Vtr().SetReplyLatency(2 * SerialChainRig::kMs);
    }
}

}  // namespace
