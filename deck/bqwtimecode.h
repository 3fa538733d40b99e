// The deck core's timecode: frame counts to BCD bytes, plain bytes, a packed
// word or text and back, the limits of each timecode type, and the frame
// rates of the types and of the host's time-base codes.
#pragma once

#include <cstdint>

// Timecode types: the low byte of a conversion's flags word.
enum : uint32_t {
    kTcType24 = 1,
    kTcType30 = 2,
    kTcType2997Drop = 4,
    kTcType25 = 8,
    kTcType50 = 16,
    kTcType5994Drop = 32,
    kTcType5994Drop2 = 34,
    kTcType60 = 64,
    kTcType100 = 68,
    kTcTypeTimeOfDay = 69,
    kTcType23976 = 128,
    kTcType23976Pulldown = 132,
    kTcTypeAutomatic = 6,  // the channel's "find out"; never converted
    kTcTypeMask = 0xFF,
};

// The rest of the flags word.
enum : uint32_t {
    kTcFormMask = 0x0F00,
    kTcFormText = 0x0100,
    kTcFormBcd = 0x0200,
    kTcFormBytes = 0x0400,
    kTcFormPacked = 0x0800,
    kTcFramesFirst = 0x1000,         // frames, seconds, minutes, hours (the 9-pin order)
    kTcLimit99Hours = 0x2000,
    kTcTextSeparators = 0x10000,
    kTcTextAllFields = 0x20000,
    kTcTextTypeLetter = 0x40000,
    kTcTextColonFrames = 0x80000,
    kTcBcdDropFlag = 0x100000,
    kTcBcdColourFlag = 0x200000,
    kTcFramePairs = 0x400000,
    kTcTimeOfDayNoFraction = 0xF000000,
    kTcDoubleRate = 0x10000000,
    kTcPackedLayoutMask = 0xC0000000,
};

// Room a text conversion needs, terminator included.
constexpr int kTcTextSize = 16;

// Writes 4 bytes, one 32-bit word (host order) or a terminated text of at
// most kTcTextSize bytes to out; answers 0.
int BQWConvertTimecode(int32_t count, uint32_t flags, void* out);
// Reads 4 bytes, a word or a text; stores and answers the count (0 for a
// null input, -1 for a type without a rule).
int32_t BQWTimecodeToFrames(const void* in, uint32_t flags, int32_t* count);
int32_t BQWMaxFrames(uint32_t flags);

double BQWTimecodeFps(uint32_t type);
double BQWFrameDurationMs(uint32_t type);
int BQWRateOfTimeBase(uint32_t code, int32_t* numerator, int32_t* denominator);
double BQWFrameRate(uint32_t code, int32_t numerator, int32_t denominator);
double BQWFrameMs(uint32_t code, int32_t numerator, int32_t denominator);
