// The register map of the simulated card: the numbers it gives meaning to,
// which bits are read-only, and the registers the driver keeps itself
// (10000 and up).
#pragma once

#include <cstdint>

namespace SimReg {
// Physical registers (a file of 0 to 4095, plain storage unless named here).
constexpr uint32_t kCount = 4096;
constexpr uint32_t kFormat = 0;
constexpr uint32_t kOutputTiming = 14;
constexpr uint32_t kTimingReadback = 18;
constexpr uint32_t kStatus = 21;
constexpr uint32_t kInputStatus = 22;
constexpr uint32_t kDeviceId = 50;
constexpr uint32_t kSerialLow = 54;
constexpr uint32_t kSerialHigh = 55;
constexpr uint32_t kFlashCommand = 58;
constexpr uint32_t kFlashAddress = 59;
constexpr uint32_t kFlashData = 61;
constexpr uint32_t kSerialTransmit = 70;
constexpr uint32_t kSerialReceive = 71;
constexpr uint32_t kSerialControl = 72;
constexpr uint32_t kInputLevels = 232;
constexpr uint32_t kQuadControl = 267;
constexpr uint32_t kChannelControl[4] = {1, 5, 257, 260};
constexpr uint32_t kAudioControl[4] = {24, 240, 278, 279};

constexpr uint32_t kStatusFieldBit = 1u << 23;
constexpr uint32_t kQuadBit = 1u << 3;
constexpr uint32_t kVariableFrameSizeBit = 1u << 29;
constexpr uint32_t kAesInputBit = 1u << 21;
constexpr uint32_t kAudio8Bit = 1u << 16;
constexpr uint32_t kAudio16Bit = 1u << 20;
constexpr uint32_t kSerialPresentBit = 0x100;
constexpr uint32_t kSerialEnableBit = 0x1;
constexpr uint32_t kSerialDataBit = 0x10;
constexpr uint32_t kSerialBusyBit = 0x20;
constexpr uint32_t kTimecodeReceivedBit = 1u << 17;  // register 29
constexpr uint32_t kTimecodeRegister = 29;
constexpr uint32_t kAudioEnableBit = 1u << 31;
constexpr uint32_t kFlashBusyBit = 0x100;
constexpr uint32_t kFlashReadCommand = 11;
constexpr uint32_t kOutputTimingReset = 0x08001000;

// Registers the driver keeps.
constexpr uint32_t kFirstVirtual = 10000;
constexpr uint32_t kCapabilities = 10002;
// The interrupt types enabled now, a bit a type (read-only).
constexpr uint32_t kEnabledInterrupts = 10010;
constexpr uint32_t kInputSelect = 10020;
constexpr uint32_t kOtherFormat = 10021;
constexpr uint32_t kBitfileSwitch = 10050;
constexpr uint32_t kCleared = 10054;
constexpr uint32_t kTakeCount = 10055;
constexpr uint32_t kGiveBack = 10056;
constexpr uint32_t kBitfileLock = 10100;
constexpr uint32_t kCardState = 10121;
constexpr uint32_t kUsable = 10169;
constexpr uint32_t kOwnerProcess = 10184;
constexpr uint32_t kOwnerKey = 10185;
constexpr uint32_t kClearOwner = 10186;
constexpr uint32_t kFormatMode = 10260;
constexpr uint32_t kAudioLayout = 10269;
constexpr uint32_t kControlMode = 10270;
constexpr uint32_t kInputFormatA = 10272;
constexpr uint32_t kInputFormat = 10273;
constexpr uint32_t kSignalFlag = 10367;
constexpr uint32_t kDaughterBoard = 10371;
constexpr uint32_t kHeld = 10374;

constexpr uint32_t kBitfileLockBit = 0x40000000;
}  // namespace SimReg

enum class SimVirtualKind {
    kNone,        // no such register
    kStorage,     // read and written as it is
    kConfigured,  // set by the configuration; the card's writes are ignored
    kCommand,     // a write is an order; the written value is not stored
    kState,       // reports the card's state; writes are ignored
};

SimVirtualKind SimVirtualRegisterKind(uint32_t reg);

// Bits of a physical register that a write leaves alone.
uint32_t SimReadOnlyMask(uint32_t reg);
