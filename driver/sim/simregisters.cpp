/*
 * Two lookups by register number: one sorts the virtual registers into kinds, the other gives the
 * bits of a register that are read-only. Both are plain switches without state, so a new register
 * needs its own case or it falls to the default, kNone or 0.
 */
#include "driver/sim/simregisters.h"

SimVirtualKind SimVirtualRegisterKind(uint32_t reg) {
    using namespace SimReg;
    switch (reg) {
    case kInputSelect:
    case kOtherFormat:
    case kCleared:
    case kOwnerProcess:
    case kOwnerKey:
    case kFormatMode:
    case kControlMode:
    case kDaughterBoard:
    case kHeld:
        return SimVirtualKind::kStorage;
    case kCapabilities:
    case kBitfileLock:
    case kCardState:
    case kUsable:
    case kAudioLayout:
    case kInputFormatA:
    case kInputFormat:
    case kSignalFlag:
        return SimVirtualKind::kConfigured;
    case kBitfileSwitch:
    case kTakeCount:
    case kGiveBack:
    case kClearOwner:
        return SimVirtualKind::kCommand;
    case kEnabledInterrupts:
        return SimVirtualKind::kState;
    default:
        return SimVirtualKind::kNone;
    }
}

uint32_t SimReadOnlyMask(uint32_t reg) {
    using namespace SimReg;
    switch (reg) {
    case kTimingReadback:
    case kStatus:
    case kInputStatus:
    case kInputLevels:
    case kDeviceId:
    case kSerialLow:
    case kSerialHigh:
    case kFlashData:
    case kSerialReceive:
        return 0xFFFFFFFFu;
    // These four registers have the same single bit masked; their other bits are outside the mask.
    case 24:
    case 240:
    case 278:
    case 279:
        return kAesInputBit;
    case 29:
        return 1u << 17;  // timecode received on input 1
    case kFlashCommand:
        return kFlashBusyBit;
    case kSerialControl:
        // Bits 4, 5 and 8.
        return 0x130;  // port present, receive data available, transmit busy
    default:
        return 0;
    }
}
