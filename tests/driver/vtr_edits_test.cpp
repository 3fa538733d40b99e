// Edits to tape on the simulated deck, on the manual clock: what each edit
// writes, frame for frame, and what it leaves alone.
#include "tests/driver/support/vtrcard.h"

#include <algorithm>
#include <functional>

namespace {

// The source gives base plus edge number, so a frame recorded at edge 500 holds 1000500 and its
// content tells at which edge it was written.
constexpr uint32_t kSourceBase = 1000000;

// Compares every track, the label and the control track, so a write to any one of them makes two
// frames differ.
bool Same(const VtrTapeFrame& a, const VtrTapeFrame& b) {
    return a.label == b.label && a.content == b.content && a.control == b.control &&
           std::equal(std::begin(a.audio), std::end(a.audio), std::begin(b.audio));
}

// Compares the tape after each operation with a copy taken before it, and with the deck's own
// record log. The clock is manual: the tape moves only while Frames, Step or Ask advances it, so
// frame counts are exact.
class VtrEdits : public VtrCardTest {
protected:
    void SetUp() override {
        // The base class puts the tape in, so it has to run before the snapshot and the label
        // lookups.
        VtrCardTest::SetUp();
        deck.SetRecordSource([](int64_t k) { return kSourceBase + uint32_t(k); });
        before = Snapshot();
        in = int64_t(IndexOf(kIn));
        // The two labels lie two seconds apart within one minute, where drop frame skips nothing:
        // out - in is 60 frames.
        out = int64_t(IndexOf(kOut));
    }
    std::vector<VtrTapeFrame> Snapshot() const {
        std::vector<VtrTapeFrame> frames(deck.TapeFrames());
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = deck.Frame(i);
        return frames;
    }
    // In, out and a two-second preroll.
    void Points() {
        // An ASSERT in a helper ends only the helper. The test itself goes on, and fails again
        // where it relies on the points.
        ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x14, kIn)), kVtrAck);
        ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x15, kOut)), kVtrAck);
        ASSERT_EQ(Ask({0x44, 0x31, 0x00, 0x02, 0x00, 0x00}), kVtrAck);
    }
    // Steps frame by frame for that long, noting each change of state and
    // of the status bytes 1, 2, 4 and 7 (servo lock left out).
    std::vector<VtrState> Run(int frames, std::vector<VtrBytes>* statuses = nullptr) {
        // The state is read before each step, so the list starts with the state at the call. A
        // state that comes and goes within one frame is not seen, nor is a change made by the last
        // step.
        std::vector<VtrState> states;
        for (int i = 0; i < frames; ++i) {
            const VtrState s = deck.State();
            const VtrBytes all = deck.StatusBytes();
            // Bit 7 of byte 2 is the servo lock; left in, it would add entries that follow the
            // servo and not the edit.
            const VtrBytes status = {all[1], uint8_t(all[2] & 0x7F), all[4], all[7]};
            // Only a repeat of the entry just before is dropped, so a status that returns later is
            // listed again.
            if (statuses && (statuses->empty() || statuses->back() != status)) statuses->push_back(status);
            if (states.empty() || states.back() != s) states.push_back(s);
            Frames(1);
        }
        return states;
    }
    // Every frame outside [from, to) is as it was; inside, `inside` judges it.
    void ExpectTape(int64_t from, int64_t to,
                    const std::function<void(int64_t, const VtrTapeFrame&, const VtrTapeFrame&)>& inside) {
        const std::vector<VtrTapeFrame> after = Snapshot();
        // An edit overwrites frames and neither adds nor removes any, so index i means the same
        // frame in both copies.
        ASSERT_EQ(after.size(), before.size());
        for (int64_t i = 0; i < int64_t(after.size()); ++i) {
            // With from equal to to no frame is inside, so the whole tape must be unchanged and
            // `inside` is not called; that is why it may then be null.
            if (i >= from && i < to) {
                inside(i, before[size_t(i)], after[size_t(i)]);
            } else {
                ASSERT_TRUE(Same(after[size_t(i)], before[size_t(i)])) << "frame " << i << " was not to be written";
            }
        }
    }

    // Hours, minutes, seconds, frames.
    const VtrLabel kIn{0, 58, 30, 0};
    const VtrLabel kOut{0, 58, 32, 0};
    int64_t in = 0, out = 0;
    std::vector<VtrTapeFrame> before;
};

TEST_F(VtrEdits, InsertWritesExactlyInToOutOnItsTracks) {
    Points();
    ASSERT_EQ(Ask({0x42, 0x30, 0x53, 0x00}), kVtrAck) << "insert: video, audio 1 and 2";
    ASSERT_EQ(Ask({0x20, 0x42}), kVtrAck);
    std::vector<VtrBytes> statuses;
    // Enough for the wind to the preroll point and then 60 frames each of preroll, writing and
    // postroll, with time left to come to rest.
    const std::vector<VtrState> states = Run(400, &statuses);
    // Four states but five statuses below: kEditPreroll covers both the wind to the preroll point
    // and the preroll played from there.
    EXPECT_EQ(states, (std::vector<VtrState>{VtrState::kEditPreroll, VtrState::kEditWriting, VtrState::kEditPostroll,
                                             VtrState::kStill}));
    // Bytes 1, 2, 4, 7: winding to the preroll point, preroll, writing,
    // postroll, still.
    EXPECT_EQ(statuses, (std::vector<VtrBytes>{{0x00, 0x20, 0x04, 0x00},
                                               {0x01, 0x00, 0x05, 0x00},
                                               {0x03, 0x00, 0x14, 0x01},
                                               {0x01, 0x00, 0x04, 0x00},
                                               {0x00, 0x02, 0x00, 0x00}}));

    const std::vector<VtrRecordEntry> log = deck.RecordLog();
    ASSERT_EQ(int64_t(log.size()), out - in) << "[in, out): the out point is not written";
    for (size_t i = 0; i < log.size(); ++i) {
        const VtrRecordEntry& e = log[i];
        ASSERT_EQ(int64_t(e.index), in + int64_t(i));
        // In the preset's first byte 0x50 selects insert with video, and the low bits add audio 1
        // and 2, giving 0x53.
        EXPECT_EQ(e.tracks, kVtrVideo | 0x3u);
        EXPECT_EQ(e.mode, VtrRecordMode::kInsert);
        EXPECT_EQ(e.source, kSourceBase + uint32_t(e.edge));
        EXPECT_EQ(e.time, deck.EdgeTime(e.edge));
        if (i > 0) {
            // No edge is skipped or written twice, so the edit runs at play speed throughout.
            EXPECT_EQ(e.edge, log[i - 1].edge + 1);
        }
    }
    ExpectTape(in, out, [&](int64_t i, const VtrTapeFrame& was, const VtrTapeFrame& now) {
        // Entry n belongs to frame in + n, as the loop above has checked, so the log can be
        // indexed by the distance from the in point.
        const uint32_t source = log[size_t(i - in)].source;
        ASSERT_EQ(now.content, source);
        ASSERT_EQ(now.audio[0], source);
        ASSERT_EQ(now.audio[1], source);
        for (int c = 2; c < 16; ++c) ASSERT_EQ(now.audio[c], was.audio[c]) << "audio " << c + 1 << " untouched";
        ASSERT_EQ(now.label, was.label) << "timecode untouched";
        ASSERT_EQ(now.control, was.control);
    });
    // The head stops 60 frames past the out point, although writing ended there.
    EXPECT_EQ(deck.HeadFrame(), out + 60) << "two seconds of postroll, then still";
}

TEST_F(VtrEdits, AssembleWritesEveryTrackAndTimecodeFromTheGenerator) {
    Points();
    // Preset 0x20 is assemble. Unlike insert it names no tracks, as it writes all of them.
    ASSERT_EQ(Ask({0x41, 0x30, 0x20}), kVtrAck);
    ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x04, VtrLabel{10, 0, 0, 0})), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x42}), kVtrAck);
    Run(400);
    const std::vector<VtrRecordEntry> log = deck.RecordLog();
    ASSERT_EQ(int64_t(log.size()), out - in);
    uint32_t generator = 0;
    // Frames keep their timecode as a running count, so the generator's label is turned into one
    // too; consecutive frames then differ by 1 even where drop-frame labels skip.
    ASSERT_TRUE(VtrCountOfLabel(VtrLabel{10, 0, 0, 0}, VtrFormat::k2997Drop, &generator));
    ExpectTape(in, out, [&](int64_t i, const VtrTapeFrame&, const VtrTapeFrame& now) {
        const VtrRecordEntry& e = log[size_t(i - in)];
        ASSERT_EQ(e.mode, VtrRecordMode::kAssemble);
        ASSERT_EQ(e.tracks, kVtrAllTracks);
        ASSERT_EQ(now.content, e.source);
        for (int c = 0; c < 16; ++c) ASSERT_EQ(now.audio[c], e.source);
        ASSERT_EQ(now.label, generator + uint32_t(i - in)) << "timecode from the generator on";
        // Assemble lays down the control track as well, which insert leaves as it was.
        ASSERT_TRUE(now.control);
    });
    EXPECT_EQ(log.front().label, (VtrLabel{10, 0, 0, 0}));
}

TEST_F(VtrEdits, PreviewWritesNothing) {
    Points();
    ASSERT_EQ(Ask({0x41, 0x30, 0x20}), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x40}), kVtrAck);
    std::vector<VtrBytes> statuses;
    const std::vector<VtrState> states = Run(400, &statuses);
    EXPECT_NE(std::find(states.begin(), states.end(), VtrState::kPreview), states.end());
    // One status fewer than a real edit: with no writing to show, the pass from in to out looks
    // the same as the postroll after it. Byte 4 has 0x02 here where the auto edit has 0x04, and
    // 0x01 is added during the preroll in both.
    EXPECT_EQ(statuses, (std::vector<VtrBytes>{{0x00, 0x20, 0x02, 0x00},
                                               {0x01, 0x00, 0x03, 0x00},
                                               {0x01, 0x00, 0x02, 0x00},
                                               {0x00, 0x02, 0x00, 0x00}}))
        << "a preview's postroll shows as its preview";
    EXPECT_TRUE(deck.RecordLog().empty());
    // An empty range: every frame must match the snapshot.
    ExpectTape(0, 0, nullptr);
}

// Supplies what an edit needs one piece at a time, so each NAK has a single cause left: first the
// points, then the mode, then an out point that lies after the in point.
TEST_F(VtrEdits, EditsRefusedWithoutPointsOrMode) {
    ASSERT_EQ(Ask({0x20, 0x42}), VtrNak(0x01)) << "no points";
    Points();
    ASSERT_EQ(Ask({0x20, 0x42}), VtrNak(0x01)) << "no edit mode";
    ASSERT_EQ(Ask({0x41, 0x30, 0x01}), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x40}), VtrNak(0x01)) << "a preset with neither insert nor assemble";
    ASSERT_EQ(Ask({0x41, 0x30, 0x20}), kVtrAck);
    // Moves the out point onto the in point, which leaves a range of no frames.
    ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x15, kIn)), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x42}), VtrNak(0x01)) << "out at in";
}

TEST_F(VtrEdits, EditOnAndOffActAtTheEdgeTheirLeadNames) {
    // Runs with two leads, so a delay fixed in the deck could not pass both.
    for (uint32_t lead : {8u, 3u}) {
        SCOPED_TRACE(lead);
        VtrOptions options = deck.Options();
        options.editLead = lead;
        deck.SetOptions(options);
        // The second round must not find the first round's entries at the front of the log.
        deck.ClearLogs();
        ASSERT_EQ(Ask({0x41, 0x30, 0x50}), kVtrAck) << "insert video";
        ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);
        Frames(12);
        // Takes the clock 5 ms past a frame boundary, so that the command lands clearly between
        // two edges and "the next edge" has one meaning.
        Step(5 * kVtrMs);
        // Write and not Ask: Ask would step the clock for the reply, and the time noted below
        // would no longer be the command's.
        Write(WithChecksum({0x20, 0x65}));
        const int64_t on = sim().Now();
        Frames(30);
        Step(7 * kVtrMs);
        Write(WithChecksum({0x20, 0x64}));
        const int64_t off = sim().Now();
        Frames(30);
        // Neither reply has been read until now, so both ACKs are waiting one after the other.
        ASSERT_EQ(ReadAll(), (VtrBytes{0x10, 0x01, 0x11, 0x10, 0x01, 0x11}));
        // The lead-th frame boundary after each command.
        std::vector<int64_t> times;
        for (const SimInterrupt& irq : boundaries.Seen()) {
            if (irq.frameBoundary) times.push_back(irq.time);
        }
        auto nth = [&](int64_t after, uint32_t n) {
            // upper_bound takes only boundaries strictly after the command, and n counts from 1.
            // The 30 frames run after each command are more than the longest lead, so the iterator
            // stays within the list.
            const auto it = std::upper_bound(times.begin(), times.end(), after);
            return *(it + (n - 1));
        };
        const std::vector<VtrRecordEntry> log = deck.RecordLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().time, nth(on, lead)) << "writing starts at the lead-th edge";
        // The stop edge itself is not written: with lead 8 the last frame goes down at the seventh
        // boundary after EDIT OFF.
        EXPECT_EQ(log.back().time, nth(off, lead - 1)) << "and stops at the lead-th edge after EDIT OFF";
        for (const VtrRecordEntry& e : log) {
            EXPECT_EQ(e.mode, VtrRecordMode::kEditOn);
            EXPECT_EQ(e.tracks, kVtrVideo);
        }
        // The next round starts again from a stopped deck.
        ASSERT_EQ(Ask({0x20, 0x00}), kVtrAck);
    }
}

TEST_F(VtrEdits, RecordWritesUntilStop) {
    struct Case {
        const char* what;
        bool generator;
    };
    // The generator is preset only in the second round, so the first records with none set and has
    // to continue the tape's own timecode.
    for (const Case c : {Case{"timecode continuing", false}, Case{"timecode from the generator", true}}) {
        SCOPED_TRACE(c.what);
        deck.ClearLogs();
        if (c.generator) {
            ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x04, VtrLabel{1, 0, 0, 0})), kVtrAck);
        }
        ASSERT_EQ(Ask(VtrWithLabel(0x24, 0x31, VtrLabel{0, 58, 40, 0})), kVtrAck);
        // The cue is acknowledged at once; the tape needs clock time to get there and park.
        Step(2000 * kVtrMs);
        const int64_t head = deck.HeadFrame();
        // Read before recording, as the labels expected afterwards are counted from it.
        const uint32_t frameBefore = deck.Frame(uint64_t(head)).label;
        ASSERT_EQ(Ask({0x20, 0x02}), kVtrAck);
        Frames(30);
        ASSERT_EQ(Ask({0x20, 0x00}), kVtrAck);
        // Ten more frames after STOP, so that writing which went on too long would show as more
        // than 30 entries.
        Frames(10);
        const std::vector<VtrRecordEntry> log = deck.RecordLog();
        ASSERT_EQ(log.size(), 30u);
        uint32_t generator = 0;
        ASSERT_TRUE(VtrCountOfLabel(VtrLabel{1, 0, 0, 0}, VtrFormat::k2997Drop, &generator));
        for (size_t i = 0; i < log.size(); ++i) {
            // Writing begins one frame past the parked head. The frame cued to keeps its label, so
            // the second round can cue to it again.
            EXPECT_EQ(int64_t(log[i].index), head + 1 + int64_t(i));
            EXPECT_EQ(log[i].mode, VtrRecordMode::kCrashRecord);
            EXPECT_EQ(log[i].tracks, kVtrAllTracks);
            const uint32_t label = deck.Frame(log[i].index).label;
            // The first recorded frame gets either the generator's preset itself or the parked
            // frame's count plus 1.
            EXPECT_EQ(label, (c.generator ? generator : frameBefore + 1) + uint32_t(i));
        }
        EXPECT_EQ(deck.State(), VtrState::kStopped);
    }
}

// Commands masters send beside the edits: each does what a deck does.
TEST_F(VtrEdits, PrerollParksThePrerollBeforeTheInPoint) {
    ASSERT_EQ(Ask({0x20, 0x30}), VtrNak(0x01)) << "no in point";
    Points();
    ASSERT_EQ(Ask({0x20, 0x30}), kVtrAck);
    Step(2000 * kVtrMs);
    EXPECT_EQ(deck.State(), VtrState::kStill);
    // Preroll 00 02 00 00 is two seconds, 60 frames at this rate.
    EXPECT_EQ(deck.HeadFrame(), in - 60) << "two seconds of preroll before the in point";
    EXPECT_EQ(Ask({0x61, 0x20, 0x21}), WithChecksum({0x71, 0x20, 0x03})) << "still, cue up complete";
    EXPECT_TRUE(deck.RecordLog().empty());
}

TEST_F(VtrEdits, ReviewPlaysTheLastEditsRangeAndWritesNothing) {
    Points();
    ASSERT_EQ(Ask({0x42, 0x30, 0x53, 0x00}), kVtrAck);
    // Points and mode are set by now, so the missing edit is the only reason left to refuse.
    ASSERT_EQ(Ask({0x20, 0x41}), VtrNak(0x01)) << "no edit to review yet";
    ASSERT_EQ(Ask({0x20, 0x42}), kVtrAck);
    Run(400);
    const size_t written = deck.RecordLog().size();
    ASSERT_EQ(int64_t(written), out - in);
    // The edit has changed the tape, so the review is measured against this copy and not against
    // `before`.
    const std::vector<VtrTapeFrame> edited = Snapshot();
    // The points move on; the review still takes the edit's.
    ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x14, VtrLabel{0, 58, 40, 0})), kVtrAck);
    // The new points differ from the edit's at both ends; a review that used them would come to
    // rest near 00:58:41 and fail the head check below.
    ASSERT_EQ(Ask(VtrWithLabel(0x44, 0x15, VtrLabel{0, 58, 41, 0})), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x41}), kVtrAck);
    std::vector<VtrBytes> statuses;
    const std::vector<VtrState> states = Run(400, &statuses);
    EXPECT_NE(std::find(states.begin(), states.end(), VtrState::kPreview), states.end());
    EXPECT_EQ(deck.RecordLog().size(), written) << "a review writes nothing";
    const std::vector<VtrTapeFrame> after = Snapshot();
    for (size_t i = 0; i < after.size(); ++i) ASSERT_TRUE(Same(after[i], edited[i])) << "frame " << i;
    // `out` is the edit's out point at 00:58:32;00.
    EXPECT_EQ(deck.HeadFrame(), out + 60) << "the edit's range, its postroll, then still";
    EXPECT_EQ(deck.State(), VtrState::kStill);
}

// The rows share one deck and run in order: each head position counts from what the steps before
// it left.
TEST_F(VtrEdits, StepsStandbyAndSyncPlay) {
    ASSERT_EQ(Ask(VtrWithLabel(0x24, 0x31, kIn)), kVtrAck);
    Step(2000 * kVtrMs);
    ASSERT_EQ(deck.HeadFrame(), in);
    struct Case {
        const char* what;
        VtrBytes command;
        // -1 leaves the position unchecked, for rows that follow playing.
        int64_t head;        // from the in point
        VtrState state;
        VtrBytes statusBytes;  // status bytes 1 and 2, servo lock left out
    };
    // A step shows as still plus jog, 0x02 + 0x10 = 0x12. Sync play still finds the head at 1,
    // because the 3 ms that Ask waits do not reach the next frame.
    const Case cases[] = {
        {"a step forward", {0x20, 0x14}, 1, VtrState::kStill, {0x00, 0x12}},
        {"another", {0x20, 0x14}, 2, VtrState::kStill, {0x00, 0x12}},
        {"a step back", {0x20, 0x24}, 1, VtrState::kStill, {0x00, 0x12}},
        {"sync play", {0x20, 0x34}, 1, VtrState::kPlay, {0x01, 0x00}},
        {"standby off stops the drum", {0x20, 0x04}, -1, VtrState::kStopped, {0x20, 0x00}},
        {"standby on", {0x20, 0x05}, -1, VtrState::kStopped, {0x20, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Ask(c.command), kVtrAck);
        if (c.head >= 0) {
            EXPECT_EQ(deck.HeadFrame(), in + c.head);
        }
        EXPECT_EQ(deck.State(), c.state);
        const VtrBytes all = deck.StatusBytes();
        EXPECT_EQ((VtrBytes{all[1], uint8_t(all[2] & 0x7F)}), c.statusBytes);
        // Lets the tape really run before the standby rows, so they stop a moving deck.
        if (c.state == VtrState::kPlay) Frames(10);
    }
    // The stopped drum still answers the time.
    const VtrBytes time = Ask({0x61, 0x0C, 0x01});
    ASSERT_EQ(time.size(), 7u);
    // Only the header is compared, 0x74 0x04 for four bytes of LTC, since where the tape stopped
    // is not fixed by this test.
    EXPECT_EQ(VtrBytes(time.begin(), time.begin() + 2), (VtrBytes{0x74, 0x04}));
}

TEST_F(VtrEdits, EjectDuringAnAutoEditEndsItWithTheLogIntact) {
    Points();
    ASSERT_EQ(Ask({0x41, 0x30, 0x20}), kVtrAck);
    ASSERT_EQ(Ask({0x20, 0x42}), kVtrAck);
    while (deck.State() != VtrState::kEditWriting) Frames(1);
    // Ejects in the middle of the 60-frame range, so the edit is cut off and not already finished.
    Frames(10);
    ASSERT_EQ(Ask({0x20, 0x0F}), kVtrAck);
    const std::vector<VtrRecordEntry> written = deck.RecordLog();
    ASSERT_GE(written.size(), 10u);
    EXPECT_EQ(int64_t(written.front().index), in);
    EXPECT_EQ(deck.State(), VtrState::kEjecting);
    EXPECT_EQ(Ask({0x61, 0x20, 0x11}), WithChecksum({0x71, 0x20, 0x10}));
    // One second of clock takes the deck from ejecting to having no tape.
    Step(1000 * kVtrMs);
    EXPECT_EQ(deck.State(), VtrState::kNoTape);
    EXPECT_EQ(Ask({0x61, 0x20, 0x01}), WithChecksum({0x71, 0x20, 0x20}));
    const std::vector<VtrRecordEntry> after = deck.RecordLog();
    ASSERT_EQ(after.size(), written.size());
    // The log belongs to the deck and must keep its entries once the tape has gone, with none
    // added while it was ejecting.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].index, written[i].index);
}

}  // namespace
