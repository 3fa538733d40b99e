// The deck path as the application opens it: the deck control node, the
// status-polling protocol node, the deck core, the host callbacks, the
// serial node, its device node, the simulated card's port and the
// simulated VTR on it, at real time.
#include "tests/deck/support/protocolchain.h"
#include "tests/deck/support/protocolpace.h"

namespace {

TEST_F(ProtocolChain, OpensAndPlaysWithPositionsOfTheTapesTimecode) {
    StartChain();
    const auto start = Clock::now();
    ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 1500));
    EXPECT_LE(Ms(Clock::now() - start), 1500);
    EXPECT_EQ(Status().text, "Ok");

    protocolpace::ExpectPositionsWhilePlaying(*this);
    // The vertical-interval wait goes to the card and ends with its frame.
    const auto wait = Clock::now();
    EXPECT_EQ(Write(kCommandWaitInputVertical), STREAMS_OK);
    EXPECT_LT(Ms(Clock::now() - wait), 45);
}

TEST_F(ProtocolChain, InsertEditRecordsExactlyItsPointsOnItsTracks) {
    StartChain();
    OpenPolling();
    ExpectInsertEdit();
    // Ending the edit clears its points and preset.
    SetEdit(1);
    EXPECT_EQ(Write(kCommandEditMode), STREAMS_OK);
}

// Before each transaction the core drops what waits on the line. A quiet
// line must cost nothing (a read of it waits for a byte that never comes,
// which doubled a position read's time); a stale reply must still go.
TEST_F(ProtocolChain, ThePurgeBeforeATransactionDropsStaleBytesWithoutWaiting) {
    StartChain();
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    rig.Vtr().SetReplyLatency(2 * SerialChainRig::kMs);

    std::vector<double> ms;
    for (int n = 0; n < 21; ++n) {
        const auto start = Clock::now();
        ASSERT_EQ(Position().result, STREAMS_OK);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // 4 bytes out, 2 ms, 7 bytes back: about 5.2 ms on the line.
    std::printf("position read through the chain: median %.2f ms\n", ms[ms.size() / 2]);
    EXPECT_LT(ms[ms.size() / 2], 8.0);

    // A reply nobody read: the next transaction still gets its own answer
    // (the tape stands still).
    const Answer before = Position();
    ASSERT_EQ(before.result, STREAMS_OK);
    rig.Vtr().ClearLogs();
    Bytes request = SerialChainRig::WithChecksum({0x00, 0x11});
    StreamsDataBuffer write(request.data(), int64_t(request.size()));
    const uint64_t atCard = rig.BytesAtCard();
    ASSERT_EQ(rig.Serial().Write(&write), STREAMS_OK);
    // The whole reply (five bytes) at the card, unread.
    ASSERT_TRUE(rig.WaitForBytesAtCard(atCard, 5)) << rig.BytesAtCard() - atCard << " bytes at the card";
    const Answer after = Position();
    ASSERT_EQ(after.result, STREAMS_OK);
    EXPECT_EQ(after.position, before.position);
    EXPECT_EQ(Status().status, kDeviceStatusOk);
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
        rig.Vtr().ClearLogs();
        ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration), STREAMS_OK);
        // The link coming up: the deck has had the first request.
        ASSERT_TRUE(WaitFor([&] { return !rig.Vtr().CommandLog().empty(); }, 2000)) << destroy;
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
