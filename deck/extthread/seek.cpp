// The seek and the approach: wind toward the target, slow down in stages
// as it nears, creep onto it and hold it still.
#include "deck/extthread/runner.h"

using namespace extthread;

namespace {

// A stage's settle count: while it lasts, a pass only counts it down.
bool CountingDown(ExtOperation& op) {
    if (op.count <= 0) {
        return false;
    }
    --op.count;
    return true;
}

}  // namespace

// Uses the deck's own cue while AccurateSeek and DeckSeek are both set; otherwise it winds toward
// op.targetB and hands over to the approach stages. Those steer by targetB, while Seek and Arrival
// test targetA.
uint32_t ExtThreadRunner::Seek() {
    nearFlag = 0;
    const uint32_t A = op.targetA;
    if (P == A) {
        op.count = 6;
        op.code = kExtOpArrival;
        return 0;
    }
    if (c.AccurateSeek.load() && c.DeckSeek.load()) {
        // This branch does not count down, so a deck standing off A is cued again about every 125
        // ms.
        if (op.count > 0) {
            if (S == kBQWStateMoving) {
                op.count = 10;
                return 125;
            }
            if (c.Cue(int32_t(A)) != kExtOk) {
                bkMessage(kBkWarning, "WARNING(vExtThread): %s\n", "VTR cannot seek accurately, using internal seek");
                c.AccurateSeek = 0;
                return 0;
            }
            return 125;
        }
        if (S == kBQWStateMoving && Distance(P, A) > 2) {
            return kPollMs;  // the deck's own cue runs
        }
        if (Distance(P, A) > 2) {
            // A stop off target is believed only after a nap and two refreshes that both show no
            // motion. A count of 10 sends the next pass back to watching and cueing.
            Nap(225);
            Refresh();
            if (S == kBQWStateMoving) {
                op.count = 10;
            } else {
                Refresh();
                if (S == kBQWStateMoving) {
                    op.count = 10;
                } else {
                    op.count = 6;
                    op.code = kExtOpArrival;
                }
            }
        } else {
            op.count = 6;
            op.code = kExtOpArrival;
        }
        return 0;
    }
    if (op.count <= 0) {
        op.code = kExtOpApproach;
        op.count = 2;
        return 0;
    }
    // Counts below 10 are settle passes: the 3 set after a wind gives three passes of 16 ms, then
    // the test above hands on to Approach. With 10 or more, the choice between winding and cueing
    // is still to be made.
    if (op.count < 10 && CountingDown(op)) {
        return 16;
    }
    if (Distance(P, op.targetB) > 1800) {
        PlayAt(Toward(op.targetB, k90x));
        op.count = 3;
        return 16;
    }
    op.speed = 0;
    c.Cue(-1);
    op.code = kExtOpApproach;
    op.count = 0;
    return 0;
}

uint32_t ExtThreadRunner::Approach() {
    const uint32_t B = op.targetB;
    const int32_t d = Distance(P, B);
    if (d < 100) {
        // A wind may carry the deck past B between two status reads: the
        // slower stages go toward B, not on in the wind's direction, or
        // the deck would run away from its target.
        if (op.speed != 0) {
            PlayAt(Toward(B, k2x));
        }
        op.code = kExtOpApproachHalf;
        op.count = 0;
        return 0;
    }
    if (CountingDown(op)) {
        return 0;
    }
    if (Lost()) {
        return 1;
    }
    if (op.speed == 0) {
        // 2000 frames short of B gives 90x, 1200 gives 32x and 500 gives 10x; past B the same
        // speeds run in reverse.
        PlayAt(Toward(B, d > 1800 ? k90x : d > 900 ? k32x : k10x));
        return 1;
    }
    if (d < 300) {
        PlayAt(P < B ? k2x : -k3x);
        return 1;
    }
    if (op.speed > 0 && P > B) {
        PlayAt(-k2x);
    } else if (op.speed < 0 && P < B) {
        PlayAt(k2x);
    }
    // Half a deck frame in milliseconds: 40000 / 2000 = 20.
    Nap(c.DeckFrameUs / 2000);
    return 1;
}

// Codes 5 and 6: close in at one speed, slow down near the target.
uint32_t ExtThreadRunner::ApproachSlow(int32_t closeAt, int32_t firstSpeed, int32_t slowAt, int32_t slowSpeed,
                                       int32_t nextCode) {
    const uint32_t B = op.targetB;
    // A deck already within closeAt goes on at its present speed. Otherwise slowAt, the larger
    // distance, changes speed and stage together: code 5 at 80 frames orders normal speed and
    // hands on with a count of 2, and code 6 orders half speed once within 60.
    if (Distance(P, B) < closeAt) {
        op.code = nextCode;
        op.count = 0;
        return 0;
    }
    if (op.speed == 0) {
        PlayAt(Toward(B, firstSpeed));
        op.count = 2;
        return 0;
    }
    if (CountingDown(op)) {
        return 0;
    }
    if (Lost()) {
        return 1;
    }
    TurnBack();
    if (Distance(P, B) < slowAt) {
        PlayAt(Toward(B, slowSpeed));
        op.code = nextCode;
        op.count = 2;
    }
    return 1;
}

uint32_t ExtThreadRunner::ApproachNear() {
    nearFlag = 1;
    const uint32_t B = op.targetB;
    const int32_t d = Distance(P, B);
    if (d < 15 && (S == kBQWStateMoving || op.speed == 0)) {
        op.code = kExtOpApproachFine;
        op.count = 1;
        // Reverse takes the larger speed: the deck creeps back more slowly.
        PlayAt(P < B ? kFifth : -kHalf);
        return 0;
    }
    if (d >= 15 && op.speed == 0) {
        PlayAt(Toward(B, kHalf));
        Nap(60);
        op.count = 2;
        return 0;
    }
    if (op.count > 0 || S == kBQWStateMoving) {
        TurnBack();
        --op.count;
        return S == kBQWStateMoving ? kPollMs : 0;
    }
    Lost();
    return 1;
}

uint32_t ExtThreadRunner::ApproachFine() {
    nearFlag = 1;
    const uint32_t B = op.targetB;
    if (op.speed == 0) {
        PlayAt(Toward(B, k10x));
        op.count = 2;
        return 0;
    }
    if (CountingDown(op)) {
        return 0;
    }
    if (Distance(P, B) < 6) {
        PlayAt(Toward(B, kTenth));
        op.code = kExtOpCreep;
        op.count = 4;
        return 0;
    }
    if (S != kBQWStateMoving) {
        Lost();
    }
    return kPollMs;
}

uint32_t ExtThreadRunner::Creep() {
    nearFlag = 1;
    const uint32_t B = op.targetB;
    if (op.speed == 0) {
        PlayAt(Toward(B, kThirtieth));
        op.count = 2;
        return 0;
    }
    if (S == kBQWStateMoving || op.count > 0) {
        // Turning goes by the channel's current speed, not the one last ordered in op: a deck that
        // overshoots at a tenth is sent back at a thirtieth, until a pass finds it exactly on B.
        const int32_t speed = c.CurrentSpeed();
        if (P == B) {
            op.code = kExtOpArrival;
            op.count = 1;
        } else if (P < B && speed < 0) {
            PlayAt(kThirtieth);
        } else if (P > B && B != 0 && speed > 0) {
            PlayAt(-kThirtieth);
        }
    } else {
        Lost();
    }
    // This also takes the 1 just set on reaching B, or by Lost(), down to 0, so Arrival makes no
    // settle pass after a creep.
    if (op.count != 0) {
        --op.count;
    }
    return kPollMs;
}

// On A the count is a settle time: 6 from Seek means six passes of 66 ms before the final cue. Off
// A there is no second try: a thirtieth of normal speed goes into the stored status, no play
// command is sent, and End() lets the chain go on.
uint32_t ExtThreadRunner::Arrival() {
    nearFlag = 0;
    if (P == op.targetA) {
        if (CountingDown(op)) {
            return 66;
        }
        c.Cue(-1);
        End();
        return 0;
    }
    const int32_t v = P < op.targetB ? kThirtieth : -kThirtieth;
    {
        BkSectionLock hold(c.ChannelLock());
        BQWCommand status = c.Status();
        status.speed = v;
        status.flags |= kBQWFlagSpeed;
        c.StoreStatus(status);
    }
    bkTrace("Missed target on seek (%d) (%d) (%d)", int(P), int(op.targetB), int(v));
    End();
    return 0;
}
