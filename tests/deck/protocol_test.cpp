// The core-backed deck-protocol nodes on the simulated VTR, over an
// in-process line at real time.
#include "deck/bqwtimecode.h"
#include "deck/protocol/protocolbrennock2.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "tests/deck/support/protocolrig.h"

namespace {

constexpr uint32_t kBcd = kTcFormBcd | kTcFramesFirst;

class ProtocolNode : public ProtocolRig {
protected:
    // The channel's frame count of a tape frame, by its label.
    int64_t FramesOf(uint64_t index) {
        const VtrLabel l = deck.LabelOf(index);
        uint8_t bcd[4];
        VtrLabelToBcd(l, false, bcd);
        int32_t frames = 0;
        return BQWTimecodeToFrames(bcd, uint32_t(ExtChannel(0)->TimecodeType) | kBcd, &frames);
    }
    int64_t FramesOfLabel(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
        VtrLabel l;
        l.hours = h, l.minutes = m, l.seconds = s, l.frames = f;
        uint64_t index = 0;
        EXPECT_TRUE(deck.IndexOf(l, &index));
        return FramesOf(index);
    }
    uint64_t IndexOfLabel(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
        VtrLabel l;
        l.hours = h, l.minutes = m, l.seconds = s, l.frames = f;
        uint64_t index = 0;
        EXPECT_TRUE(deck.IndexOf(l, &index));
        return index;
    }
    void SetEdit(int64_t kind, int64_t preroll = 2, int64_t in = 0, int64_t out = 0, int64_t tracks = 0,
                 int64_t preview = 0) {
        StreamsDataEdit edit;
        edit.SetType64(StreamsDataEdit::Count, preroll);
        edit.SetType64(StreamsDataEdit::EditMode, kind);
        edit.SetType64(StreamsDataEdit::Flag4, preview);
        edit.SetType64(StreamsDataEdit::Frame15, in);
        edit.SetType64(StreamsDataEdit::Frame16, out);
        edit.SetType64(StreamsDataEdit::Frame18, tracks);
        ASSERT_EQ(node->Set(&edit), STREAMS_OK);
    }
};

TEST_F(ProtocolNode, OpensAndReadsTheDeckOkWithinASecondAndAHalf) {
    const auto start = Clock::now();
    ASSERT_EQ(OpenNode<StreamsProtocolBrennock2>(), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 1500));
    EXPECT_LE(Ms(Clock::now() - start), 1500);
    const Answer status = Status();
    EXPECT_EQ(status.result, STREAMS_OK);
    EXPECT_EQ(status.text, "Ok");
}

// The node chooses the timecode source from the user's timecode type, not
// from what the core last stored (its timer): positions while playing are
// the tape's timecode, and cues land on timecode.
TEST_F(ProtocolNode, PositionsWhilePlayingAreTheTapesTimecode) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitState(VtrState::kPlay, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int n = 0; n < 5; ++n) {
        const Answer a = Position();
        ASSERT_EQ(a.result, STREAMS_OK);
        const int64_t head = FramesOf(uint64_t(deck.HeadFrame()));
        EXPECT_NEAR(double(a.position), double(head), 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(Sent({0x41, 0x36, 0x01})) << "the deck was put in timer mode";
    const int64_t target = FramesOfLabel(0, 58, 20, 10);
    ASSERT_EQ(Write(kCommandGoTo, target), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && Position().position == target; }, 8000));
    EXPECT_EQ(uint64_t(deck.HeadFrame()), IndexOfLabel(0, 58, 20, 10));
}

TEST_F(ProtocolNode, InsertEditRecordsExactlyItsPointsOnItsTracks) {
    OpenPolling();
    const int64_t in = FramesOfLabel(0, 58, 10, 0);
    const int64_t out = FramesOfLabel(0, 58, 12, 0);
    SetEdit(2, 2, in, out, 0x1 | 0x2 | 0x4);
    deck.ClearLogs();
    ASSERT_EQ(Write(kCommandEditMode), STREAMS_OK);
    const uint64_t first = IndexOfLabel(0, 58, 10, 0), end = IndexOfLabel(0, 58, 12, 0);
    ASSERT_TRUE(WaitFor([&] { return deck.RecordLog().size() >= end - first; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return deck.State() != VtrState::kEditWriting && deck.State() != VtrState::kEditPreroll; }, 8000));
    const auto log = deck.RecordLog();
    ASSERT_EQ(log.size(), end - first);
    for (size_t n = 0; n < log.size(); ++n) {
        EXPECT_EQ(log[n].index, first + n);
        EXPECT_EQ(log[n].tracks, kVtrVideo | 0x3u) << n;
    }
}

}  // namespace
