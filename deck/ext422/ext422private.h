// What the rooms of the 9-pin deck channel share: its deck states and
// speeds, the flags of its status copy, and the small helpers of its
// packets. Only deck/ext422/ includes it; callers include deck/ext422.h.
#pragma once

#include "deck/bklog.h"
#include "deck/bqwnames.h"
#include "deck/bqwtimecode.h"
#include "deck/ext422.h"
#include "deck/extinterface.h"
#include "deck/tixmlconfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ext422 {

constexpr int32_t kFastWind = 90 * kExtNormalSpeed;
constexpr int32_t kTenX = 10 * kExtNormalSpeed;
constexpr int32_t kTwoX = 2 * kExtNormalSpeed;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// BCD timecodes in packets: frames first.
constexpr uint32_t kBcdPacket = kTcFormBcd | kTcFramesFirst;
constexpr uint32_t kDeferredFlag = 0x01;
constexpr uint32_t kTimecodeRead = 0x40;
// The sync channel's time stamp leads the frame-start estimate.
constexpr uint64_t kStampLeadMs = 8;
// A request reaches the deck about this long after it was sent.
constexpr uint64_t kRequestReachedMs = 1;
// How far a deck's frame edges may drift from the host's clock in a frame:
// bounds carried over many frames loosen by this much a frame.
constexpr int64_t kPhaseDriftUs = 20;

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// A value set's value: the last word its form passes.
inline int32_t LastIn(const BQWValueArgs& args) { return args.inCount > 0 ? args.in[args.inCount - 1] : 0; }

// The whole acknowledgement, its checksum too.
inline bool Acknowledged(const uint8_t* reply) {
    return NinePinAcknowledged(reply) && reply[2] == SonyChecksum(reply, 2);
}

// An 8-character clip name for a packet: blanks pad, control characters become blanks.
inline void PacketName(const char* name, uint8_t* out) {
    size_t i = 0;
    for (; i < 8 && name && name[i]; ++i) {
        out[i] = uint8_t(name[i]) < 0x20 ? ' ' : uint8_t(name[i]);
    }
    for (; i < 8; ++i) {
        out[i] = ' ';
    }
}

// The first 8 characters of a clip name, terminated.
inline void ClipName(char* out, const char* in) {
    size_t i = 0;
    for (; i < 8 && in && in[i]; ++i) {
        out[i] = in[i];
    }
    out[i] = '\0';
}

// One step of a chain for the channel thread.
inline ExtOperation Op(int32_t code, int32_t speed, uint32_t a, uint32_t b, int32_t count, int32_t lead = 0,
                       int32_t argument = 0) {
    ExtOperation op;
    op.code = code;
    op.argument = argument;
    op.lead = lead;
    op.speed = speed;
    op.targetA = a;
    op.targetB = b;
    op.count = count;
    return op;
}

}  // namespace ext422
