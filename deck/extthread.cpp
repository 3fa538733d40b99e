// The channel thread "BQWMain": one step of the current operation record a
// pass, watching the deck's position and state in the status record. The
// thread works on a copy of the record taken under the operation lock and
// writes it back only while the chain is the one it copied from: a caller
// that replaced or cancelled the chain in the meantime keeps what it wrote.
#include "deck/bklog.h"
#include "deck/bqwtimecode.h"
#include "deck/ext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t N = kExtNormalSpeed;
// Shuttle speeds in 1/65520 of normal play.
constexpr int32_t k90x = 5896800;
constexpr int32_t k32x = 2096640;
constexpr int32_t k10x = 655200;
constexpr int32_t k3x = 196560;
constexpr int32_t k2x = 131040;
constexpr int32_t kHalf = 32760;
constexpr int32_t kFifth = 13104;
constexpr int32_t kTenth = 6552;
constexpr int32_t kThirtieth = 2184;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The helper's requests: a record start, the word after it, a record end
// and a play start, with the field marks each carries.
constexpr uint32_t kRecordStartFlags = 0x10516;
constexpr uint32_t kPlayStartFlags = 0x10006;
constexpr int32_t kRecordStartChannel = 64;
constexpr int32_t kAfterStartWord = 8;
// Timecode texts of the record trace: with separators and all fields.
constexpr uint32_t kTraceTextFlags = kTcTextSeparators | kTcTextAllFields | kTcFormText;
// How often the deck's timecode type is asked for.
constexpr uint64_t kTypeRefreshMs = 2500;
// A pass that polls a moving deck still gives the others a millisecond: on
// a machine of two cores a spinning thread starves the one that refreshes
// the deck's position.
constexpr uint32_t kPollMs = 1;
// A timed command holds the line this long before it is due: longer than
// any transaction of another thread that could still be under way.
constexpr uint64_t kLineHoldUs = 25000;
// EDIT ON and EDIT OFF are timed once their frame is this near.
constexpr int32_t kEditWindowFrames = 5;

// The builders' starting record, with no operation.
void FreshRequest(BQWCommand* request) {
    BQWInitCommand(request);
    request->Operation = 0;
}

int32_t Distance(uint32_t p, uint32_t x) { return std::abs(int32_t(p - x)); }

}  // namespace

struct ExtThreadRunner {
    explicit ExtThreadRunner(CExt& channel) : c(channel) { FreshRequest(&request); }

    void Run();

    CExt& c;
    BQWCommand request;
    int nearFlag = 0;
    int32_t timing = 16;
    uint64_t typeRefreshMs = 0;
    bool firstPass = true;
    int32_t bounds2 = 0, bounds3 = 0;

    // The pass's view.
    ExtOperation op;
    bool dropChain = false;
    uint32_t P = 0;
    int32_t S = 0;

private:
    bool Stopping() const { return c.m_run.load() == 0; }
    void Nap(uint32_t ms) { bkThreadSleep(ms); }
    void Look() {
        const BQWCommand status = c.Status();
        P = uint32_t(status.Value1);
        S = status.Operation;
    }
    void Refresh() {
        c.DecodeStatus();
        Look();
    }
    void Track(int32_t* output) {
        c.TrackTimecode(output);
        Look();
    }
    int32_t Toward(uint32_t target, int32_t speed) const { return P < target ? speed : -speed; }
    void PlayAt(int32_t speed) {
        op.speed = speed;
        c.Play(speed, -1, -1);
    }
    // A deck moving away from B is sent back toward it at the same speed.
    void TurnBack() {
        if ((op.speed > 0 && P > op.targetB) || (op.speed < 0 && P < op.targetB)) {
            PlayAt(-op.speed);
        }
    }
    void End() {
        op.count = 2;
        op.code = kExtOpDone;
    }
    void Priority(int priority) {
        if (bkThreadGetPriority() != priority) {
            bkThreadSetPriority(priority);
        }
    }
    bool HelperApplies() const { return op.argument != -1 && c.HelperEntry != nullptr; }
    int32_t Helper() { return HelperApplies() ? c.HelperEntry(op.argument, &request) : 0; }
    // Stops the deck and drops the rest of the chain.
    void Abandon(const char* text) {
        bkMessage(kBkWarning, "WARNING(vExtThread): %s\n", text);
        c.Stop(-1);
        dropChain = true;
    }
    uint32_t FrameTime() {
        BkSectionLock hold(c.ChannelLock());
        return c.SyncChannel() ? uint32_t(c.SyncChannel()->GetTimeStamp()) : 0;
    }
    void FindFrameEdge(bool raised, uint32_t* t, uint32_t* p);
    int32_t StartTime(uint32_t t, uint32_t p, int32_t phaseMs, int32_t phaseFrames);
    uint32_t EditSwitch(bool on);
    bool SendInFrame(uint32_t frame, bool on);

    uint32_t Step();
    uint32_t Seek();
    uint32_t Approach();
    uint32_t ApproachSlow(int32_t closeAt, int32_t firstSpeed, int32_t slowAt, int32_t slowSpeed, int32_t nextCode);
    uint32_t ApproachNear();
    uint32_t ApproachFine();
    uint32_t Creep();
    uint32_t Arrival();
    uint32_t RecordStart();
    uint32_t RecordUntilB();
    uint32_t PlayStart();
    bool Lost() {
        if (S == kBQWStateMoving) {
            return false;
        }
        Refresh();
        if (S != kBQWStateMoving) {
            op.code = kExtOpArrival;
            op.count = 1;
            return true;
        }
        return false;
    }
};

void CExt::ChannelThread() {
    ExtThreadRunner runner(*this);
    runner.Run();
}

void ExtThreadRunner::Run() {
    // The run flag was raised by Open before the thread began: raising it
    // here again would undo a Close that came before the thread's start.
    for (;;) {
        if (c.m_run.load() == 0 || bkThreadStopRequested()) {
            c.m_run = 1;
            return;
        }
        if (!c.PortOpen()) {
            std::fputs("extthwait\n", stdout);
            std::fflush(stdout);
            Nap(75);
            continue;
        }
        const uint64_t now = bkClockMs();
        if (firstPass || (now > typeRefreshMs ? now - typeRefreshMs : typeRefreshMs - now) > kTypeRefreshMs) {
            firstPass = false;
            int32_t scratch = 0;
            BQWValueArgs type;
            type.out[0] = &scratch;
            type.outCount = 1;
            c.ValueGet(kBQWValueTimecodeType, type);
            typeRefreshMs = bkClockMs();
        }

        uint64_t generation = 0;
        bool current = false;
        {
            std::lock_guard<std::mutex> hold(c.m_opLock);
            if (c.m_current != nullptr) {
                op = *c.m_current;
                generation = c.m_generation;
                current = true;
            }
        }
        if (!current) {
            nearFlag = 0;
            Nap(15);
            continue;
        }

        if (op.code == kExtOpDone) {
            bool advanced = false;
            {
                std::lock_guard<std::mutex> hold(c.m_opLock);
                if (generation == c.m_generation && c.m_current) {
                    ExtOperation* finished = c.m_current;
                    ExtOperation* next = finished->next;
                    *finished = ExtOperation();
                    finished->count = 0;
                    c.m_current = next;
                    advanced = next != nullptr;
                }
            }
            if (advanced) {
                bkMessage(kBkStatus, "STATUS(vExtThread): %s\n", "NextCmd");
                continue;
            }
            nearFlag = 0;
            Nap(10);
            Priority(kExtPriorityNormal);
            continue;
        }

        dropChain = false;
        uint32_t sleepMs = 0;
        try {
            Look();
            sleepMs = Step();
        } catch (...) {
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(c.m_opLock);
            if (generation == c.m_generation && c.m_current) {
                ExtOperation* keep = c.m_current->next;
                *c.m_current = op;
                c.m_current->next = keep;
                if (dropChain) {
                    c.m_current->code = kExtOpDone;
                    c.m_current->next = nullptr;
                    c.m_current = nullptr;
                    ++c.m_generation;
                }
            }
        }
        if (sleepMs > 0 && !Stopping()) {
            Nap(sleepMs);
        }
    }
}

uint32_t ExtThreadRunner::Step() {
    switch (op.code) {
    case kExtOpSeek: return Seek();
    case kExtOpApproach: return Approach();
    case kExtOpApproachHalf: return ApproachSlow(60, k2x, 100, N, kExtOpApproachNormal);
    case kExtOpApproachNormal: return ApproachSlow(30, N, 60, kHalf, kExtOpApproachNear);
    case kExtOpApproachNear: return ApproachNear();
    case kExtOpApproachFine: return ApproachFine();
    case kExtOpCreep: return Creep();
    case kExtOpArrival: return Arrival();
    case kExtOpPlay:
        nearFlag = 0;
        if (c.Play(N, -1, -1) == 0) {
            Nap(100);
        }
        op.count = 80;
        op.code = kExtOpRunToA;
        bkMessage(kBkStatus, "STATUS(vExtThread): %s\n", "Play");
        return 0;
    case kExtOpRunToA:
        nearFlag = 0;
        if ((S != kBQWStateMoving || c.CurrentSpeed() != N) && op.count > 0) {
            c.Play(N, -1, -1);
            --op.count;
            return 10;
        }
        if (P >= op.targetA) {
            End();
            return 0;
        }
        return kPollMs;
    case kExtOpPlayRunOut:
        nearFlag = 0;
        if ((S == kBQWStateMoving && c.CurrentSpeed() == N) || op.count < 1) {
            op.count = 16;
            op.code = kExtOpRunToB;
            return 0;
        }
        if (c.Play(N, -1, -1) == 0) {
            Nap(100);
        }
        --op.count;
        return 66;
    case kExtOpRunToB:
        if (op.count > 0) {
            --op.count;
            return 66;
        }
        if (S == kBQWStateMoving && P < op.targetB) {
            if (!(nearFlag == 0 && op.targetB >= 10 && P < op.targetB - 10)) {
                nearFlag = 1;
            }
            return kPollMs;
        }
        c.Cue(-1);
        nearFlag = 0;
        op.count = 4;
        op.code = kExtOpDone;
        return 0;
    case kExtOpDeckEdit:
        nearFlag = 0;
        if (op.count > 0) {
            --op.count;
            return 25;
        }
        if (c.Edit(op.targetA, op.targetB, op.argument != 0) != 0) {
            Abandon("Edit start failed, stopping ");
            return 0;
        }
        Nap(150);
        Track(&timing);
        End();
        return 0;
    case kExtOpInsertPlay:
        bkDebugOut("Edit Start Play");
        nearFlag = 0;
        op.code = kExtOpDone;
        if (c.Play(N, -1, -1) != 0) {
            Abandon("Play Start failed, stopping ");
            return 0;
        }
        return 100;
    case kExtOpEditOn: return EditSwitch(true);
    case kExtOpEditOff: return EditSwitch(false);
    case kExtOpStopAfterB:
        c.CopyStatus(&request);
        if (uint32_t(request.Value1) < op.targetB + 7) {
            return 10;
        }
        c.Stop(-1);
        return 0;
    case kExtOpRecordStart: return RecordStart();
    case kExtOpRecordUntilB: return RecordUntilB();
    case kExtOpPlayStart: return PlayStart();
    case kExtOpClearPreset:
        // Nothing senses the deck's status while an edit runs: the status
        // kept from before it (still, on its cue) would end the edit early.
        Refresh();
        if (S == kBQWStateStill || S == kBQWStateStopped) {
            c.SetEditPreset(0, 0, 0);
            End();
            return 0;
        }
        // A deck whose tape went out holds no edit to wait for.
        if (S == kBQWStateNoTape) {
            End();
            return 0;
        }
        return 99;
    default:
        // Placeholders (15 to 21) and codes without a step end at once.
        op.code = kExtOpDone;
        return 0;
    }
}

uint32_t ExtThreadRunner::Seek() {
    nearFlag = 0;
    const uint32_t A = op.targetA;
    if (P == A) {
        op.count = 6;
        op.code = kExtOpArrival;
        return 0;
    }
    if (c.AccurateSeek.load() && c.DeckSeek.load()) {
        if (op.count > 0) {
            if (S == kBQWStateMoving) {
                op.count = 10;
                return 125;
            }
            if (c.Cue(int32_t(A)) != 0) {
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
    if (op.count < 10) {
        --op.count;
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
    if (op.count > 0) {
        --op.count;
        return 0;
    }
    if (Lost()) {
        return 1;
    }
    if (op.speed == 0) {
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
    Nap(c.DeckFrameUs / 2000);
    return 1;
}

// Codes 5 and 6: close in at one speed, slow down near the target.
uint32_t ExtThreadRunner::ApproachSlow(int32_t closeAt, int32_t firstSpeed, int32_t slowAt, int32_t slowSpeed,
                                       int32_t nextCode) {
    const uint32_t B = op.targetB;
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
    if (op.count > 0) {
        --op.count;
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
    if (op.count > 0) {
        --op.count;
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
    if (op.count != 0) {
        --op.count;
    }
    return kPollMs;
}

uint32_t ExtThreadRunner::Arrival() {
    nearFlag = 0;
    if (P == op.targetA) {
        if (op.count > 0) {
            --op.count;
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
        bkTrace("%s went %d ms after the middle of its frame: the edit may be a frame late", on ? "EDIT ON" : "EDIT OFF",
                int((sentUs - dueUs) / 1000));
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
            request.Value3 = int32_t(op.targetB - A) + op.speed + 1;
            bounds2 = request.Value2;
            bounds3 = request.Value3;
            uint32_t t = 0, p = 0;
            FindFrameEdge(true, &t, &p);
            request.ValueCommand = StartTime(t, p, c.EditPhaseInMs, c.EditPhaseInFrames);
            // Without the helper there is nothing to add to the wait.
            const int32_t extra = Helper();
            nearFlag = 0;
            Nap(c.EditFrameUs / 250 + uint32_t(extra > 0 ? extra : 0));
            Priority(kExtPriorityNormal);
            Nap(1);
        }
        if (op.targetB != kNone) {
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
        Nap(nearFlag ? kPollMs : 16);
    }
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
