// EDIT ON and EDIT OFF timed to the frame.
#include "deck/extthread/runner.h"

using namespace extthread;

// Codes 30 and 31: EDIT ON before A, EDIT OFF before B. The deck acts on
// either at the L-th frame edge after the command, so each must reach the
// deck while the frame L before its own is under the head. The position in
// the status record may be a poll old, which is good enough to know the
// frame is near; the moment to send comes from a frame edge the step
// finds itself.
uint32_t ExtThreadRunner::EditSwitch(bool on) {
    c.CopyStatus(&request);
    // EDIT ON takes effect at the in point: until the deck has passed it,
    // a deck that does not record yet is still on its way.
    if (!on && request.Operation != kBQWStateRecording && uint32_t(request.Value1) < op.targetA + 2) {
        return 15;
    }
    if (!on && request.Operation != kBQWStateRecording) {
        c.Stop(-1);
        dropChain = true;
        return 0;
    }
    const uint32_t target = on ? op.targetA : op.targetB;
    const uint32_t L = uint32_t(op.lead);
    if (target - uint32_t(request.Value1) > L + kEditWindowFrames) {
        return 15;
    }
    Priority(kExtPriorityHighest);
    const bool sent = SendInFrame(target - L, on);
    Priority(kExtPriorityNormal);
    if (sent) {
        op.code = kExtOpDone;
    }
    return 15;
}

// Sends EDIT ON or EDIT OFF in the middle of frame `frame`. Two position
// reads that see consecutive frames bound the edge between them: the deck
// answers for the moment a request reached it, a byte time or so after it
// was asked for, so the edge lies between the two asks. The middle of the
// frame then leaves half a frame either way for half that bound and for the
// wait's lateness. That holds only while both requests took as long to
// reach the deck: a thread woken late from the nap between the reads, or
// held up inside one, leaves no bound, and the reads go on to the next edge.
// The reads hold the line, so that no other transaction widens the bound,
// and so does the wait's last stretch, so that no status poll is under way
// when the command is due.
// A deck that shows no edge within two frames is not playing: the command
// goes at once. A deck found farther from the frame than the step's window
// was moved: nothing is sent, and the step looks again on its next pass.
bool ExtThreadRunner::SendInFrame(uint32_t frame, bool on) {
    const uint32_t F = c.DeckFrameUs;
    uint64_t dueUs = 0;
    {
        BkSectionLock hold(c.ChannelLock());
        struct Read {
            uint64_t askedMs = 0, answeredMs = 0;
            bool fresh = false;
            int64_t Length() const { return int64_t(answeredMs - askedMs); }
        };
        const auto read = [this](Read* r) {
            r->askedMs = bkClockMs();
            r->fresh = c.TrackTimecode(&timing) == 0;
            r->answeredMs = bkClockMs();
            Look();
        };
        // Steady reads: the nap between them as asked and both as long,
        // within the clock's millisecond either way.
        const auto steady = [F](const Read& a, const Read& b) {
            return b.askedMs - a.answeredMs <= kPollMs + 2 && std::abs(b.Length() - a.Length()) <= 2 &&
                   b.askedMs - a.askedMs <= 2 * F / 3000;
        };
        Read earlier, later;
        read(&earlier);
        uint32_t seen = P;
        uint64_t giveUpMs = earlier.askedMs + 2 * F / 1000;
        while (!Stopping() && int32_t(frame - P) > 0 && bkClockMs() < giveUpMs) {
            Nap(kPollMs);
            read(&later);
            if (earlier.fresh && later.fresh && P == seen + 1) {
                if (steady(earlier, later)) {
                    dueUs = (earlier.askedMs + later.askedMs) * 500 + uint64_t(frame - P) * F + F / 2;
                    break;
                }
                giveUpMs = later.answeredMs + 2 * F / 1000;
            }
            earlier = later;
            seen = P;
        }
        if (int32_t(frame - P) > kEditWindowFrames) {
            return false;
        }
    }
    const auto waitUntil = [this](uint64_t us) {
        for (uint64_t nowUs = bkClockMs() * 1000; nowUs < us && !Stopping(); nowUs = bkClockMs() * 1000) {
            Nap(uint32_t((us - nowUs + 999) / 1000));
        }
    };
    if (dueUs > kLineHoldUs) {
        waitUntil(dueUs - kLineHoldUs);
    }
    BkSectionLock hold(c.ChannelLock());
    waitUntil(dueUs);
    const uint64_t sentUs = bkClockMs() * 1000;
    if (dueUs != 0 && sentUs >= dueUs + F / 2) {
        bkTrace("%s went %d ms after the middle of its frame: the edit may be a frame late",
                on ? "EDIT ON" : "EDIT OFF", int((sentUs - dueUs) / 1000));
    }
    if (on) {
        c.EditOn();
    } else {
        c.EditOff();
    }
    return true;
}

void ExtThreadRunner::FindFrameEdge(bool raised, uint32_t* t, uint32_t* p) {
    const uint32_t A = op.targetA;
    const uint32_t L = uint32_t(op.lead);
    uint32_t frameTime = FrameTime();
    for (int tries = 0; tries < 50 && !Stopping(); ++tries) {
        Priority(raised ? kExtPriorityHighest : kExtPriorityNormal);
        const uint32_t p0 = P;
        Track(&timing);
        const uint32_t u = FrameTime();
        if (uint32_t(uint32_t(bkClockMs()) - u) < 60 && P == p0 + 1) {
            if (frameTime != u && timing <= 8) {
                *t = u + uint32_t(timing / 2);
                *p = P;
                return;
            }
            if (P > A - L - 1) {
                *t = u;
                *p = P;
                return;
            }
        }
    }
    *t = FrameTime();
    *p = P;
}

int32_t ExtThreadRunner::StartTime(uint32_t t, uint32_t p, int32_t phaseMs, int32_t phaseFrames) {
    const int64_t phase = phaseMs + (int64_t(phaseFrames) * int64_t(c.EditFrameUs)) / 1000;
    const double frames = double(int32_t(op.targetA - p)) * double(c.EditFrameUs) / 1000.0;
    return int32_t(int64_t(t) + phase + int64_t(frames));
}
