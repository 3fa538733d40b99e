// Taking a card for one process and giving it back. The driver keeps the
// claim in three of its registers (owner key, owner process id, take count)
// and offers no atomic way to set them, so two processes that find a card
// free at the same moment can both write a claim. The claimant reads the
// claim back and backs off when another process's is there; that narrows
// the race but does not close it (see AcquireForProcess).
#include "card/card.h"

#include "driver/driverport.h"

namespace {

constexpr uint32_t kTakeCountRegister = 10055;
constexpr uint32_t kGiveBackRegister = 10056;
constexpr uint32_t kOwnerProcessRegister = 10184;
constexpr uint32_t kOwnerKeyRegister = 10185;
constexpr uint32_t kClearOwnerRegister = 10186;

// A living owner is asked again this often, this far apart (about a second).
constexpr int kOwnerRetries = 20;
constexpr int kOwnerRetryMs = 50;

}  // namespace

bool CJUX2Card::ClearDeadOwner(uint32_t, uint32_t processId) {
    return WriteRegister(kClearOwnerRegister, processId) && WriteRegister(kTakeCountRegister, 0);
}

bool CJUX2Card::AcquireForProcess(uint32_t key, uint32_t processId, bool* first) {
    if (first) *first = false;
    uint32_t ownerKey = 0, owner = 0;
    if (!ReadRegister(kOwnerKeyRegister, &ownerKey) || !ReadRegister(kOwnerProcessRegister, &owner)) return false;
    // An owner is gone only when its process no longer exists; a process we
    // may not look at is still alive.
    if (owner != 0 && !DriverPort::ProcessAlive(owner)) ClearDeadOwner(ownerKey, owner);

    if (!ReadRegister(kOwnerKeyRegister, &ownerKey) || !ReadRegister(kOwnerProcessRegister, &owner)) return false;
    for (int retry = 0; owner != 0; ++retry) {
        if (ownerKey == key && owner == processId) return WriteRegister(kTakeCountRegister, 1);
        if (retry == kOwnerRetries) return false;
        SleepMilliseconds(kOwnerRetryMs);
        if (!ReadRegister(kOwnerKeyRegister, &ownerKey) || !ReadRegister(kOwnerProcessRegister, &owner)) {
            return false;
        }
    }

    // The card is free: claim it.
    if (!WriteRegister(kOwnerKeyRegister, key)) return false;
    if (!WriteRegister(kTakeCountRegister, 0) || !WriteRegister(kTakeCountRegister, 1) ||
        !WriteRegister(kOwnerProcessRegister, processId)) {
        return false;
    }
    // Another process that found the card free at the same time may have
    // written its claim over ours; the claim read back is the one that
    // stands, and a claim that is not ours is left alone. When the writes
    // of two claims interleaved, the id read back may be ours beside the
    // other's key: that half claim is ours to clear, so the card does not
    // stay taken by nobody. What remains open: the take counts of two
    // interleaved claims add up in the one register, and a claim written
    // after our read-back goes unnoticed until the next take. Closing that
    // needs an atomic claim in the driver.
    if (!ReadRegister(kOwnerKeyRegister, &ownerKey) || !ReadRegister(kOwnerProcessRegister, &owner)) return false;
    if (ownerKey == key && owner == processId) {
        if (first) *first = true;
        return true;
    }
    if (owner == processId) ClearDeadOwner(ownerKey, processId);
    return false;
}

bool CJUX2Card::ReleaseForProcess(uint32_t key, uint32_t processId) {
    uint32_t ownerKey = 0, owner = 0, takes = 0;
    if (!ReadRegister(kOwnerKeyRegister, &ownerKey) || !ReadRegister(kOwnerProcessRegister, &owner) ||
        !ReadRegister(kTakeCountRegister, &takes)) {
        return false;
    }
    if (ownerKey != key || owner != processId) return false;
    if (takes > 1) return WriteRegister(kGiveBackRegister, 1);
    if (takes == 1) return ClearDeadOwner(key, processId);
    return true;
}
