// What the rooms of the channel thread "BQWMain" share: the runner that
// holds one pass's view of the deck and the current operation record, and
// the speeds and timings of its steps. Only deck/extthread/ includes it.
#pragma once

#include "deck/bklog.h"
#include "deck/bqwtimecode.h"
#include "deck/ext.h"

#include <cstdint>
#include <cstdlib>

namespace extthread {

// Shuttle speeds, as multiples and fractions of normal play.
constexpr int32_t k90x = 90 * kExtNormalSpeed;
constexpr int32_t k32x = 32 * kExtNormalSpeed;
constexpr int32_t k10x = 10 * kExtNormalSpeed;
constexpr int32_t k3x = 3 * kExtNormalSpeed;
constexpr int32_t k2x = 2 * kExtNormalSpeed;
constexpr int32_t kHalf = kExtNormalSpeed / 2;
constexpr int32_t kFifth = kExtNormalSpeed / 5;
constexpr int32_t kTenth = kExtNormalSpeed / 10;
constexpr int32_t kThirtieth = kExtNormalSpeed / 30;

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
inline void FreshRequest(BQWCommand* request) {
    BQWInitCommand(request);
    request->Operation = 0;
}

inline int32_t Distance(uint32_t p, uint32_t x) { return std::abs(int32_t(p - x)); }

}  // namespace extthread

struct ExtThreadRunner {
    explicit ExtThreadRunner(CExt& channel) : c(channel) { extthread::FreshRequest(&request); }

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
