// The channel thread "BQWMain": one step of the current operation record a
// pass, watching the deck's position and state in the status record. The
// thread works on a copy of the record taken under the operation lock and
// writes it back only while the chain is the one it copied from: a caller
// that replaced or cancelled the chain in the meantime keeps what it wrote.
#include "deck/extthread/runner.h"

#include <cstdio>
#include <mutex>

using namespace extthread;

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
    case kExtOpApproachHalf: return ApproachSlow(60, k2x, 100, kExtNormalSpeed, kExtOpApproachNormal);
    case kExtOpApproachNormal: return ApproachSlow(30, kExtNormalSpeed, 60, kHalf, kExtOpApproachNear);
    case kExtOpApproachNear: return ApproachNear();
    case kExtOpApproachFine: return ApproachFine();
    case kExtOpCreep: return Creep();
    case kExtOpArrival: return Arrival();
    case kExtOpPlay:
        nearFlag = 0;
        if (c.Play(kExtNormalSpeed, -1, -1) == kExtOk) {
            Nap(100);
        }
        op.count = 80;
        op.code = kExtOpRunToA;
        bkMessage(kBkStatus, "STATUS(vExtThread): %s\n", "Play");
        return 0;
    case kExtOpRunToA:
        nearFlag = 0;
        if ((S != kBQWStateMoving || c.CurrentSpeed() != kExtNormalSpeed) && op.count > 0) {
            c.Play(kExtNormalSpeed, -1, -1);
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
        if ((S == kBQWStateMoving && c.CurrentSpeed() == kExtNormalSpeed) || op.count < 1) {
            op.count = 16;
            op.code = kExtOpRunToB;
            return 0;
        }
        if (c.Play(kExtNormalSpeed, -1, -1) == kExtOk) {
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
        if (c.Edit(op.targetA, op.targetB, op.argument != 0) != kExtOk) {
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
        if (c.Play(kExtNormalSpeed, -1, -1) != kExtOk) {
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
