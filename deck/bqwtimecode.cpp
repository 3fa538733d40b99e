/*
 * Turns frame counts into timecode and back, and derives frame rates and durations. Going out, a
 * count is limited, adjusted for its type, split into hours, minutes, seconds and frames, put in
 * the wanted order and only then written in the form the flags ask for. Coming in, a reader for
 * each form gathers the four fields into one word, top byte first, which is taken apart and
 * counted by the rule of the type. The table of types drives the way out, while the way back has
 * the same numbers written into its switch, so a changed type needs both.
 */
#include "deck/bqwtimecode.h"

#include <algorithm>
#include <iterator>

#include "system/bcd.h"

#include <cstring>
#include <utility>

namespace {

// Everything a conversion needs to know of one timecode type.
struct TcType {
    uint32_t code;
    int32_t rate;          // frames in a second of the count
    int32_t perHour;       // frames in an hour of the count
    char separator;        // before the frames in text
    char letter;           // 0: none
    int32_t lastFrame;     // frames field of a saturated timecode
    int32_t max24;         // 24-hour limit
    // Read only under kTcLimit99Hours; with 0 the count passes on as it is.
    int32_t max99;         // 99-hour limit; 0: not limited
    // Drop frame: frames of ten minutes, of a dropping and of a full minute,
    // and the numbers dropped each minute.
    int32_t tenMinutes, dropMinute, fullMinute, dropped;
};

// The drop-frame columns hang together. For 29.97, ten minutes are one full minute and nine
// dropping ones, 1800 + 9 * 1798 = 17982; six of those make the hour, 107892; and 24 hours less
// one frame give the limit, 2589407.
const TcType kTypes[] = {
    {kTcType24, 24, 86400, '-', 'F', 23, 2591999, 0, 0, 0, 0, 0},
    {kTcType30, 30, 108000, ':', 'N', 29, 2591999, 10789199, 0, 0, 0, 0},
    {kTcType2997Drop, 30, 107892, ';', 'D', 29, 2589407, 10789199, 17982, 1798, 1800, 2},
    {kTcType25, 25, 90000, '.', 'P', 24, 2159999, 8999999, 0, 0, 0, 0},
    {kTcType50, 50, 180000, '.', 'p', 49, 4319999, 17999999, 0, 0, 0, 0},
    {kTcType5994Drop, 60, 215784, ';', 'd', 59, 5178815, 21578399, 35964, 3596, 3600, 4},
    {kTcType5994Drop2, 60, 215892, ';', 0, 59, 2589407, 21589199, 35982, 3598, 3600, 2},
    {kTcType60, 60, 216000, ':', 'n', 59, 5183999, 21599999, 0, 0, 0, 0},
    {kTcType100, 100, 360000, '^', '0', 99, 8639999, 35999999, 0, 0, 0, 0},
    {kTcTypeTimeOfDay, 30, 108000, '.', 'I', 29, 2589407, 0, 0, 0, 0, 0},
    {kTcType23976, 24, 86400, '_', 'f', 23, 2591999, 8639999, 0, 0, 0, 0},
    {kTcType23976Pulldown, 24, 86400, '+', 't', 23, 8639999, 8639999, 0, 0, 0, 0},
};

// Codes without a row convert as 30 non-drop, with the limits of no type.
const TcType kOtherType = {0, 30, 108000, ':', 'N', 29, 2589407, 0, 0, 0, 0, 0};

const TcType& TypeOf(uint32_t code) {
    for (const TcType& t : kTypes) {
        if (t.code == code) {
            return t;
        }
    }
    return kOtherType;
}

// The types whose frames field can be given as a number of frame pairs, so that 50 frames read as
// 0 to 24.
bool CountsPairs(uint32_t type) {
    return type == kTcType50 || type == kTcType5994Drop || type == kTcType5994Drop2 || type == kTcType60;
}

// Every 1199 frames of 23.976 gain one count, so a day of it reads as a
// 24-frame day.
constexpr int32_t kPulldownPeriod = 1199;
// Counts of 100 hours of 29.97 drop frame saturate every type alike.
constexpr int32_t kSaturationUnit = 107892;

// Undoes the gaps in drop-frame numbering by dividing by real minute lengths. Count 1800 gives
// minute 1 with 2 frames over, which reads 00:01:00:02, the first number after the gap.
void SplitDropFrame(const TcType& t, int32_t n, int32_t f[4]) {
    f[0] = n / t.perHour;
    int32_t r = n % t.perHour;
    f[1] = (r / t.tenMinutes) * 10;
    r %= t.tenMinutes;
    int32_t m = r / t.dropMinute;
    if (m == 0) {
        r %= t.fullMinute;
    } else {
        r %= t.dropMinute;
        // The first minute of each ten is longer than the divisor, so its last frames spill into
        // the next minute. Count 1799 comes out as minute 1, frame 1; stepping back makes it
        // minute 0, frame 1799, or 00:00:59:29. The same step puts 17981 at 00:09:59:29.
        if (r < t.dropped) {
            m -= 1;
            r += t.dropMinute;
        }
    }
    f[1] += m;
    f[2] = r / t.rate;
    f[3] = r % t.rate;
}

void SplitNonDrop(int32_t rate, int32_t perHour, int32_t n, int32_t f[4]) {
    f[0] = n / perHour;
    const int32_t r = n % perHour;
    f[1] = r / (60 * rate);
    f[2] = (r % (60 * rate)) / rate;
    f[3] = (r % (60 * rate)) % rate;
}

void WriteText(const TcType& t, uint32_t flags, const int32_t f[4], char* out) {
    char* at = out;
    bool printing = (flags & kTcTextAllFields) != 0;
    for (int i = 0; i < 4; ++i) {
        // Without kTcTextAllFields leading zero fields are left out and the first one printed has
        // no leading zero, but the frames are printed in any case. With separators, 128 frames at
        // 25 a second read "5.03".
        if (!printing && f[i] == 0 && i < 3) {
            continue;
        }
        if (!printing) {
            printing = true;
            if (f[i] >= 10) {
                *at++ = char('0' + f[i] / 10);
            }
            *at++ = char('0' + f[i] % 10);
        } else {
            *at++ = char('0' + f[i] / 10);
            *at++ = char('0' + f[i] % 10);
        }
        if ((flags & kTcTextSeparators) && i < 3) {
            *at++ = i < 2 ? ':' : (flags & kTcTextColonFrames) ? ':' : t.separator;
        }
    }
    if (flags & kTcTextTypeLetter) {
        *at++ = ' ';
        *at++ = t.letter ? t.letter : ' ';
    }
    *at = '\0';
}

uint32_t PackWord(uint32_t type, uint32_t flags, const int32_t f[4], uint32_t old) {
    // Frames take bits 0 to 5, seconds 6 to 11, minutes 13 to 18 and hours start at bit 19; bit 12
    // is set as a fixed mark. 01:02:03:04 packs to 0x850C4.
    const uint32_t w = ((((uint32_t(f[0]) * 64 + uint32_t(f[1])) * 128 + uint32_t(f[2])) | 0x40) * 64);
    const uint32_t wd = w | uint32_t(f[3]);
    const bool drop = type == kTcType2997Drop;
    // Two layouts move the word up by seven bits, which takes the drop flag from bit 24 to bit 31.
    // Two layouts also keep bits of the word already there: the low seven in the shifted one,
    // those of 0xFE001000 in the other.
    switch (flags & kTcPackedLayoutMask) {
    case 0x40000000u: return (wd * 128) | (drop ? 0x80000000u : 0);
    case 0x80000000u: return wd | (old & 0xFE001000u) | (drop ? 0x1000000u : 0);
    case 0xC0000000u: return (wd * 128) | (old & 0x7Fu) | (drop ? 0x80000000u : 0);
    default: return wd | (drop ? 0x1000000u : 0);
    }
}

}  // namespace

int32_t BQWMaxFrames(uint32_t flags) {
    const uint32_t type = flags & kTcTypeMask;
    const int32_t limit = TypeOf(type).max24;
    // The limit is in the caller's units, so a doubled count gets a doubled limit; the three types
    // named here keep their own.
    const bool doubles = (flags & kTcDoubleRate) && type != kTcType50 && type != kTcType5994Drop && type != kTcType60;
    return doubles ? limit * 2 : limit;
}

int BQWConvertTimecode(int32_t count, uint32_t flags, void* out) {
    const uint32_t type = flags & kTcTypeMask;
    const TcType& t = TypeOf(type);
    int32_t n = count;
    int32_t f[4] = {0, 0, 0, 0};
    if (type == kTcTypeTimeOfDay) {
        // Here the argument is no count but fields already split: hours from bit 26, minutes from
        // bit 20, seconds from bit 14, and a 14-bit fraction that is divided by ten. None of the
        // limits below apply to it.
        const uint32_t u = uint32_t(count);
        f[0] = int32_t(u >> 26);
        f[1] = int32_t((u >> 20) & 63);
        f[2] = int32_t((u >> 14) & 63);
        f[3] = int32_t((u & 0x3FFF) / 10);
        switch (flags & kTcTimeOfDayNoFraction) {
        case 0x1000000: case 0x2000000: case 0x3000000: case 0x4000000: case 0x6000000: f[3] = 0; break;
        default: break;
        }
    } else {
        // A count before the start of the day has no timecode: it reads as
        // the first frame rather than as digits of negative numbers.
        if (n < 0) {
            n = 0;
        }
        if (flags & kTcLimit99Hours) {
            // Saturation begins with hour 99, not after it.
            if (t.max99 != 0 && n / t.perHour > 98) {
                n = t.max99;
            }
        } else {
            const int32_t limit = BQWMaxFrames(flags);
            // One frame past the limit is let through, so a full day at 25 frames, 2160000, reads
            // 24:00:00:00, while 2160001 falls back to 23:59:59:24.
            if (n > limit + 1) {
                n = limit;
            }
        }
        // Halving has to follow the limits, which were taken in doubled frames.
        if (flags & kTcDoubleRate) {
            n /= 2;
        }
        if (type == kTcType23976Pulldown) {
            // Count 1198 stays as it is and 1199 becomes 1200, which reads 00:00:50:00.
            // BQWTimecodeToFrames takes the gained counts out again with l / 1200.
            n += n / kPulldownPeriod;
        }
        if (t.dropped != 0) {
            SplitDropFrame(t, n, f);
        } else {
            SplitNonDrop(t.rate, t.perHour, n, f);
        }
        // Hours past 99 fit no field: the limits of the 24-frame pull-down
        // count reach past 100 hours once it is adjusted.
        if (n / kSaturationUnit >= 100 || f[0] >= 100) {
            f[0] = 99;
            f[1] = 59;
            f[2] = 59;
            f[3] = t.lastFrame;
        }
        if ((flags & kTcFramePairs) && CountsPairs(type)) {
            f[3] /= 2;
        }
    }
    // The order is turned round only after saturation and pairing, which both rely on the frames
    // being in f[3].
    if (flags & kTcFramesFirst) {
        const int32_t hours = f[0], minutes = f[1];
        f[0] = f[3];
        f[1] = f[2];
        f[2] = minutes;
        f[3] = hours;
    }
    switch (flags & kTcFormMask) {
    case kTcFormBcd: {
        uint8_t* b = static_cast<uint8_t*>(out);
        for (int i = 0; i < 4; ++i) {
            b[i] = BcdFromInt(f[i]);
        }
        // Both flags go into the first byte written, whichever field that is: the hours normally,
        // the frames under kTcFramesFirst.
        if ((flags & kTcBcdDropFlag) && (type & 4)) {
            b[0] |= 0x40;
        }
        if (flags & kTcBcdColourFlag) {
            b[0] |= 0x80;
        }
        break;
    }
    case kTcFormBytes: {
        uint8_t* b = static_cast<uint8_t*>(out);
        for (int i = 0; i < 4; ++i) {
            b[i] = uint8_t(f[i]);
        }
        break;
    }
    case kTcFormPacked: {
        uint32_t old;
        // The old word is read whatever the layout, so out must hold four initialised bytes even
        // when none of them are kept.
        std::memcpy(&old, out, sizeof old);
        const uint32_t word = PackWord(type, flags, f, old);
        std::memcpy(out, &word, sizeof word);
        break;
    }
    // Flags without one of the three binary forms end up here, so out then needs kTcTextSize
    // bytes.
    default:
        WriteText(t, flags, f, static_cast<char*>(out));
        break;
    }
    return 0;
}

namespace {

// The four BCD bytes of an input, top byte first.
uint32_t ReadBcdBytes(const uint8_t* in, uint32_t type, uint32_t flags) {
    uint8_t b[4] = {in[0], in[1], in[2], in[3]};
    const bool highRate = CountsPairs(type) || type == kTcType100;
    if (!(flags & kTcFramesFirst) && (flags & kTcFramePairs)) {
        b[3] &= 0x3F;
    } else if ((flags & kTcFramesFirst) && (flags & kTcFramePairs) && CountsPairs(type)) {
        // Frame pairs need no more than two bits of tens: bit 6 is the
        // drop-frame flag here, not a digit.
        b[0] &= 0x3F;
    } else {
        // Drop-frame and colour-frame flags ride in the first byte; at high
        // rates the frames' tens digit may use bit 6.
        b[0] &= highRate ? 0x7F : 0x3F;
    }
    uint32_t v = 0;
    for (uint8_t byte : b) {
        // Bit 7, where the colour-frame flag is written, is dropped from each byte.
        v = (v << 8) | (byte & 0x7Fu);
    }
    return v;
}

uint32_t ReadPlainBytes(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v <<= 8;
        // A byte above 60 ends the reading, and it and the bytes after it count as zero: 1, 2, 70,
        // 5 reads 01:02:00:00. The shift moves the fields already read up to their places.
        if (in[i] > 60) {
            v <<= 8 * (3 - i);
            break;
        }
        v |= BcdFromInt(in[i]);
    }
    return v;
}

uint32_t ReadPackedWord(const void* in, uint32_t flags) {
    uint32_t w;
    std::memcpy(&w, in, sizeof w);
    // This bit is set in both shifted layouts, so one test covers them. The masks then leave out
    // the mark in bit 12 and the drop flag.
    if (flags & 0x40000000u) {
        w >>= 7;
    }
    const uint32_t frames = w & 63, seconds = (w >> 6) & 63, minutes = (w >> 13) & 63, hours = (w >> 19) & 31;
    return (hours << 24) | (minutes << 16) | (seconds << 8) | frames;
}

uint32_t ReadText(const char* in, uint32_t* foundType) {
    uint32_t v = 0;
    for (int i = 0; i < 15 && in[i] >= '!'; ++i) {
        const char c = in[i];
        if (c >= '0' && c <= '9') {
            // Digits simply shift in and separators do not align them, so fields fill from the
            // right: "5.03" is five seconds and three frames, but "1:2:3:4" reads as 12 seconds
            // and 34 frames. Fields after the first need two digits.
            v = (v << 4) | uint32_t(c - '0');
            continue;
        }
        // The last sign found decides the type, and a colon decides nothing. Reading stops at the
        // first blank, so the letter WriteText puts after one is not reached; its separator has to
        // carry the type.
        switch (c) {
        case ';': case 'D': case 'd': *foundType = kTcType2997Drop; break;
        case 'N': case 'n': *foundType = kTcType30; break;
        case '.': case 'P': case 'p': *foundType = kTcType25; break;
        case '-': case 'F': *foundType = kTcType24; break;
        case '_': case 'f': *foundType = kTcType23976; break;
        case '+': case 't': *foundType = kTcType23976Pulldown; break;
        default: break;
        }
    }
    return v;
}

}  // namespace

int32_t BQWTimecodeToFrames(const void* in, uint32_t flags, int32_t* count) {
    int32_t result = 0;
    if (in != nullptr) {
        uint32_t type = flags & kTcTypeMask;
        uint32_t v;
        switch (flags & kTcFormMask) {
        case kTcFormBcd: v = ReadBcdBytes(static_cast<const uint8_t*>(in), type, flags); break;
        case kTcFormBytes: v = ReadPlainBytes(static_cast<const uint8_t*>(in)); break;
        case kTcFormPacked: v = ReadPackedWord(in, flags); break;
        default: {
            uint32_t found = kTcType30;
            v = ReadText(static_cast<const char*>(in), &found);
            // A type the caller names outranks what the text suggests.
            if (type == 0) {
                type = found;
            }
            break;
        }
        }
        int32_t h = IntFromBcd(uint8_t(v >> 24)), m = IntFromBcd(uint8_t(v >> 16)), s = IntFromBcd(uint8_t(v >> 8)),
                f = IntFromBcd(uint8_t(v));
        // Text and packed words are swapped too, matching BQWConvertTimecode, which reorders
        // before it writes any form.
        if (flags & kTcFramesFirst) {
            std::swap(h, f);
            std::swap(m, s);
        }
        const int32_t seconds = h * 3600 + m * 60 + s;
        switch (type) {
        case kTcType24: case kTcType23976: result = seconds * 24 + f; break;
        case kTcType30: result = seconds * 30 + f; break;
        case kTcType25: result = seconds * 25 + f; break;
        case kTcType100: result = seconds * 100 + f; break;
        case kTcType50: result = seconds * 50 + f; break;
        case kTcType60: result = seconds * 60 + f; break;
        // The inverse of SplitDropFrame: whole tens of minutes first, then dropping minutes.
        // 00:01:00:02 gives 1798 + 2 = 1800.
        case kTcType2997Drop: result = f + (h * 6 + m / 10) * 17982 + (m % 10) * 1798 + s * 30; break;
        case kTcType5994Drop: result = f + (h * 6 + m / 10) * 35964 + (m % 10) * 3596 + s * 60; break;
        case kTcType5994Drop2: result = f + (h * 6 + m / 10) * 35982 + (m % 10) * 3598 + s * 60; break;
        case kTcType23976Pulldown: {
            const int32_t l = seconds * 24 + f;
            result = l - l / 1200;
            break;
        }
        default: result = -1; break;
        }
        // Keeps the -1 of a type without a rule from being altered.
        if (result >= 0) {
            if ((flags & kTcFramePairs) && CountsPairs(type)) {
                // The field held pairs, so its second half is added: at 50 a second, one second
                // and pair 12 give 50 + 12 + 12 = 74. An odd frame such as 75 comes back as 74
                // too.
                result += f;
            }
            if (flags & kTcDoubleRate) {
                result *= 2;
            }
        }
    }
    if (count) {
        *count = result;
    }
    return result;
}

double BQWTimecodeFps(uint32_t type) {
    switch (type) {
    case kTcType24: return 24.0;
    case kTcType30: return 30.0;
    case kTcType25: return 25.0;
    case kTcType50: return 50.0;
    case kTcType5994Drop: return 60000.0 / 1001.0;
    case kTcType60: return 60.0;
    case kTcType23976: case kTcType23976Pulldown: return 24000.0 / 1001.0;
    default: return 30000.0 / 1001.0;
    }
}

// 1000 divided by the rate, written out: 1001 / 30 is 1000 / (30000 / 1001).
double BQWFrameDurationMs(uint32_t type) {
    switch (type) {
    case kTcType24: return 1000.0 / 24.0;
    case kTcType25: return 40.0;
    case kTcType50: return 20.0;
    case kTcType5994Drop: return 1001.0 / 60.0;
    case kTcType60: return 1000.0 / 60.0;
    case kTcType23976: case kTcType23976Pulldown: return 1001.0 / 24.0;
    default: return 1001.0 / 30.0;
    }
}

// The low nine bits hold the nominal rate. A refused code leaves the outputs untouched, and code 0
// succeeds with a numerator of 0, which callers must check before dividing.
int BQWRateOfTimeBase(uint32_t code, int32_t* numerator, int32_t* denominator) {
    const int32_t v = int32_t(code & 0x1FF);
    if (v == 256 || code == 0xF0000000u) {
        return -1;
    }
    // Nominal rates one below a whole rate stand for that rate times 1000/1001.
    static constexpr int32_t kFractionalRates[] = {14, 23, 29, 47, 59, 71, 119};
    int32_t n = v, d = 1;
    if (std::find(std::begin(kFractionalRates), std::end(kFractionalRates), v) != std::end(kFractionalRates)) {
        // 29 becomes 30000 / 1001 and 23 becomes 24000 / 1001.
        n = (v + 1) * 1000;
        d = 1001;
    }
    if (numerator) *numerator = n;
    if (denominator) *denominator = d;
    return 0;
}

double BQWFrameRate(uint32_t code, int32_t numerator, int32_t denominator) {
    // A complete ratio outranks the code; if either half is 0, both are ignored.
    if (numerator != 0 && denominator != 0) {
        return double(numerator) / double(denominator);
    }
    int32_t n = 0, d = 0;
    // A code without a rate (0) would give a rate of 0 and an endless frame.
    if (BQWRateOfTimeBase(code, &n, &d) == 0 && n > 0 && d > 0) {
        return double(n) / double(d);
    }
    return 30000.0 / 1001.0;
}

double BQWFrameMs(uint32_t code, int32_t numerator, int32_t denominator) {
    return 1000.0 / BQWFrameRate(code, numerator, denominator);
}
