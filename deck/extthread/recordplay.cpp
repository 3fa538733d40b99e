// The host-timed starts: a record start and a play start the host helper
// times, and the record that runs until B.
#include "deck/extthread/runner.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace extthread;

// Waits until the head is in the 64 frames from A - L - 4, then has the helper start the host's
// record for the moment the deck reaches A. With A 1000 and L 5 the window runs from 991 to 1054.
// Outside it, passes only nap and watch the deck.
uint32_t ExtThreadRunner::RecordStart() {
    const uint32_t A = op.targetA;
    const uint32_t L = uint32_t(op.lead);
    Track(&timing);
    const bool inWindow = P >= A - L - 4 && P < A - L + 60;
    if (inWindow && nearFlag == 0) {
        Priority(kExtPriorityHighest);
        FreshRequest(&request);
        Track(nullptr);
        if (P < A + 2 && S == kBQWStateMoving) {
            Track(nullptr);
            Priority(kExtPriorityNormal);
            request.Operation = kBQWRecord;
            request.flags = kRecordStartFlags;
            request.speed = int32_t(A);
            {
                BkSectionLock hold(c.ChannelLock());
                CDSyncChannel* sync = c.SyncChannel();
                if (sync) {
                    request.Param3 = c.TimecodeSource == 2 ? sync->GetVitcUserBits() : sync->GetLtcUserBits();
                }
            }
            request.Value1 = kRecordStartChannel;
            request.Value2 = op.speed;
            // op.speed holds the host's first frame here, not a speed. The end is that frame plus
            // the deck's span plus one: with A 1000, B 1100 and op.speed 500 it is 601.
            request.Value3 = int32_t(op.targetB - A) + op.speed + 1;
            bounds2 = request.Value2;
            bounds3 = request.Value3;
            uint32_t t = 0, p = 0;
            FindFrameEdge(true, &t, &p);
            // With frames of 40 ms, an edge at 50000 ms on frame 995 and A at 1000, the start
            // falls at 50200 ms plus the in phase.
            request.ValueCommand = StartTime(t, p, c.EditPhaseInMs, c.EditPhaseInFrames);
            // Without the helper there is nothing to add to the wait.
            const int32_t extra = Helper();
            nearFlag = 0;
            // Four frames in milliseconds (40000 / 250 = 160), plus any positive wait the helper
            // answered.
            Nap(c.EditFrameUs / 250 + uint32_t(extra > 0 ? extra : 0));
            Priority(kExtPriorityNormal);
            Nap(1);
        }
        if (op.targetB != kNone) {
            // RecordUntilB compares with this later end, so the record runs on past B: with a lead
            // of 5 and a postroll of 25, 1100 becomes 1130. The count of 10 is its allowance for a
            // deck that reads as not moving.
            op.count = 10;
            op.targetB = op.targetB + uint32_t(std::abs(op.lead)) + uint32_t(c.Postroll);
            op.code = kExtOpRecordUntilB;
        } else {
            End();
        }
        request.Operation = kBQWGetValue;
        request.flags += kBQWFlagNode;
        request.ValueCommand = kAfterStartWord;
        Helper();

        int32_t type = 0;
        BQWValueArgs args;
        args.out[0] = &type;
        args.outCount = 1;
        const uint32_t deckType = uint32_t(c.ValueGet(kBQWValueTimecodeType, args));
        char from[kTcTextSize], to[kTcTextSize], a[kTcTextSize], b[kTcTextSize];
        BQWConvertTimecode(bounds2, uint32_t(request.Value1) | kTraceTextFlags, from);
        BQWConvertTimecode(bounds3, uint32_t(request.Value1) | kTraceTextFlags, to);
        BQWConvertTimecode(int32_t(A), deckType | kTraceTextFlags, a);
        BQWConvertTimecode(int32_t(op.targetB), deckType | kTraceTextFlags, b);
        const std::string pluses(45, '+');
        bkTrace("\n%s", pluses.c_str());
        bkTrace("\nBQW Record from %s to %s", from, to);
        bkTrace("\nVTR Play from %s to %s", a, b);
        bkTrace("%s\n", pluses.c_str());
        return 33;
    }
    Priority(kExtPriorityNormal);
    // The difference is unsigned: past A - L it wraps to a huge number, which picks the 1 ms nap.
    Nap(A - L - P <= 30 ? 8 : 1);
    if (S != kBQWStateMoving && op.count > 0) {
        --op.count;
        return 37;
    }
    if (P < A + 75) {
        return 0;
    }
    if (op.count != 0) {
        --op.count;
        return 37;
    }
    if (P > A + 75) {
        {
            BkSectionLock hold(c.ChannelLock());
            BQWCommand status = c.Status();
            status.Operation = kBQWStateRecordOverrun;
            c.StoreStatus(status);
        }
        c.Stop(-1);
        End();
    }
    return 0;
}

// The count is not refilled when the deck moves again, so passes without motion add up: from 10,
// at 33 ms each, the eleventh stops the deck and ends the step.
uint32_t ExtThreadRunner::RecordUntilB() {
    const uint32_t B = op.targetB;
    if (P < B) {
        Priority(kExtPriorityNormal);
        if (S != kBQWStateMoving) {
            if (op.count < 1) {
                c.Stop(-1);
                End();
                return 0;
            }
            if (op.count > 60) {
                op.count = 60;
                Nap(33);
            }
            --op.count;
        }
        return nearFlag ? 4 : 33;
    }
    bkTrace("Stop->EndMatch(%ld)[Pos%d][End%d]\n", long(int32_t(P - B)), int(P), int(B));
    // Only the helper is told to stop; the deck gets no command here. Value1 is the length from A
    // to the extended end.
    if (HelperApplies()) {
        FreshRequest(&request);
        request.Operation = kBQWStop;
        request.flags = 0;
        request.Value1 = int32_t(B - op.targetA);
        Helper();
    }
    End();
    return 0;
}

// Uses the same window as RecordStart, but with the out phase, at normal priority and whatever
// state the deck is in. No further step watches the play: this one ends after the request.
uint32_t ExtThreadRunner::PlayStart() {
    const uint32_t A = op.targetA;
    const uint32_t L = uint32_t(op.lead);
    Track(&timing);
    if (P >= A - L - 4 && P < A - L + 60) {
        Priority(kExtPriorityNormal);
        FreshRequest(&request);
        request.Operation = kBQWPlay;
        request.flags = kPlayStartFlags;
        uint32_t t = 0, p = 0;
        FindFrameEdge(false, &t, &p);
        const int32_t T = StartTime(t, p, c.EditPhaseOutMs, c.EditPhaseOutFrames);
        request.ValueCommand = T;
        const int32_t phase = c.EditPhaseOutMs + int32_t((int64_t(c.EditPhaseOutFrames) * c.EditFrameUs) / 1000);
        bkTrace("\n(%d)Target = ((%d)LastUpdateMs + {[(%d)Start - (%d)LastUpdate - 1) * (%d) MspFrame] / 1000} - "
                "(%d)editPhaseOut",
                int(T), int(t), int(A), int(p), int(c.EditFrameUs), int(phase));
        bkTrace("\nPlayMatch(%d) Target (%d) Now (%d)", int(int32_t(p - A)), int(T), int(uint32_t(bkClockMs())));
        Helper();
        Priority(kExtPriorityNormal);
        Nap(125);
        End();
        return 0;
    }
    Priority(kExtPriorityNormal);
    // Waiting for the deck to reach the window polls, never spins.
    if (A - L - P > 30) {
        // A position past A - L gets here too, since the unsigned difference wraps.
        Nap(nearFlag ? kPollMs : 16);
    }
    // The count falls on passes outside the window, moving or not, so a deck standing still is
    // given up only once it is spent.
    if ((S == kBQWStateStill || S == kBQWStateStopped) && op.count <= 0) {
        c.Stop(-1);
        End();
        return 0;
    }
    if (op.count != 0) {
        --op.count;
        return nearFlag ? kPollMs : 60;
    }
    return kPollMs;
}
