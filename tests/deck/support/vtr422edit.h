// A 9-pin deck channel on the simulated VTR set up for edits to tape: the
// edit record it is sent, its end, and the check of what went on tape.
#pragma once

#include "tests/deck/support/vtr422rig.h"

class Vtr422Edit : public Vtr422 {
protected:
    // Checks the record log: exactly [in, out) on exactly the tracks.
    void ExpectWritten(int32_t in, int32_t out, uint32_t tracks, const char* what) {
        SCOPED_TRACE(what);
        const auto log = deck.RecordLog();
        ASSERT_FALSE(log.empty());
        int32_t first = FramesOf(log.front().index), last = FramesOf(log.back().index);
        EXPECT_EQ(first, in);
        EXPECT_EQ(last, out - 1);
        EXPECT_EQ(int32_t(log.size()), out - in);
        for (const VtrRecordEntry& e : log) {
            EXPECT_EQ(e.tracks, tracks) << FramesOf(e.index);
        }
    }
    void RunEdit(int32_t in, int32_t out, int32_t video, int32_t audio) {
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = kBQWEdit;
        r.flags = kBQWFlagEdit | kBQWFlagValue1 | kBQWFlagValue2 | kBQWFlagValue3;
        r.Value1 = in;
        r.Value2 = in;
        r.Value3 = out;
        r.Param1 = video;
        r.Param2 = audio;
        r.Param3 = 0;
        r.ValueCommand = -1;
        ASSERT_EQ(channel->Command(&r), 0);
    }
    bool WaitEditDone(int ms) {
        return WaitFor([&] { return !channel->CurrentOperation(nullptr); }, ms);
    }
};
