/*
 * Computes the test signal's timecode and audio from plain counts, so a given frame or sample
 * index gives the same result each time. SimTimecodeRate turns a frame rate into the code that
 * SimRp188Words takes, which splits a frame count into hours, minutes, seconds and frames and
 * packs them as BCD digits. The tone functions read one shared table holding a single period per
 * channel.
 */
#include "driver/sim/simsignal.h"

#include "system/byteorder.h"

#include <cmath>

namespace {

struct Rate {
    uint32_t fps;         // frames a second the timecode counts
    uint32_t dropFrames;  // frame numbers skipped at a minute's start; 0: non-drop
    bool high;            // 50 or 60: the frame digits count pairs
    bool fieldInWord2;    // 50: the pair bit goes to word 2
    uint32_t rateValue;   // two BCD digits in word 1
};

// An unknown code counts as 30 non-drop, but with zero rate digits in word 1.
Rate RateOf(uint32_t code) {
    switch (code) {
    case 1: return {24, 0, false, false, 0x24};
    case 2: return {25, 0, false, false, 0x25};
    case 3: return {30, 0, false, false, 0x30};
    case 4: return {30, 2, false, false, 0x30};
    case 5: return {50, 0, true, true, 0x50};
    case 6: return {60, 0, true, false, 0x60};
    case 7: return {60, 4, true, false, 0x60};
    default: return {30, 0, false, false, 0};
    }
}

struct Hmsf {
    uint32_t h, m, s, f;
};

Hmsf FromCount(uint64_t count, const Rate& rate) {
    const uint64_t fps = rate.fps;
    Hmsf t{};
    if (rate.dropFrames == 0) {
        count %= fps * 86400;
        t.h = uint32_t(count / (fps * 3600));
        const uint64_t rest = count % (fps * 3600);
        t.m = uint32_t(rest / (fps * 60));
        t.s = uint32_t(rest % (fps * 60) / fps);
        t.f = uint32_t(rest % fps);
        return t;
    }
    const uint64_t d = rate.dropFrames;
    // At 30 frames with 2 dropped, a dropping minute has 1798 frames and ten minutes have 9 x 1798
    // + 1800 = 17982, as the first minute of each ten drops nothing.
    const uint64_t minute = fps * 60 - d;         // frames of a minute that drops
    const uint64_t tenMinutes = 9 * minute + fps * 60;
    count %= 6 * tenMinutes * 24;
    t.h = uint32_t(count / (6 * tenMinutes));
    uint64_t inHour = count % (6 * tenMinutes);
    t.m = uint32_t(10 * (inHour / tenMinutes));
    uint64_t r = inHour % tenMinutes;
    if (r >= fps * 60) {
        // Count 1800 gives minute 1 with r = 0, which ends as 00:01:00 frame 2: numbers 0 and 1
        // are skipped.
        t.m += uint32_t((r - fps * 60) / minute + 1);
        r = (r - fps * 60) % minute;
    }
    if (t.m % 10 == 0) {
        t.s = uint32_t(r / fps);
        t.f = uint32_t(r % fps);
        return t;
    }
    // A minute that drops starts at frame d.
    if (r >= fps - d) {
        // The first second of a dropping minute is short by d frames. With 30 and 2, r = 28 is
        // second 1, frame 0.
        t.s = uint32_t((r - fps + d) / fps + 1);
        r = (r - fps + d) % fps;
    }
    t.f = uint32_t(r + (t.s == 0 ? d : 0));
    return t;
}

// Units go to bits 0 to 3 and tens to bit 8 upwards: 25 becomes 0x205.
uint32_t Bcd(uint32_t v, uint32_t tensMask) { return (v % 10) | (((v / 10) & tensMask) << 8); }

}  // namespace

uint32_t SimTimecodeRate(uint64_t num, uint64_t den, bool dropFrame) {
    if (den == 0) return 0;
    // Rounds to the nearest whole rate: 30000/1001 gives 30, and its remainder marks it as
    // fractional, which drop-frame codes require.
    const uint64_t fps = (num + den / 2) / den;
    const bool fractional = num % den != 0;
    switch (fps) {
    case 24: return 1;
    case 25: return 2;
    case 30: return dropFrame && fractional ? 4 : 3;
    case 50: return 5;
    case 60: return dropFrame && fractional ? 7 : 6;
    default: return 0;
    }
}

void SimRp188Words(uint32_t frameCount, uint32_t rateCode, uint32_t words[3]) {
    const Rate rate = RateOf(rateCode);
    const Hmsf t = FromCount(frameCount, rate);
    uint32_t frames = t.f;
    uint32_t field = 0;
    if (rate.high) {
        if (frames > rate.fps - 1) frames = rate.fps - 1;
        // At 60 frames, number 37 becomes pair 18 with the field bit set.
        field = frames & 1;
        frames /= 2;
    }
    uint32_t w1 = Bcd(frames, 0x3) | Bcd(t.s, 0x7) << 16;
    if (rate.dropFrames != 0) w1 |= 1u << 10;
    // The rate digits fill bits 20 to 23 and 28 to 31, which the seconds leave free: 0x25 adds
    // 0x20500000.
    w1 |= (rate.rateValue & 0xF) << 20 | (rate.rateValue >> 4) << 28;
    uint32_t w2 = Bcd(t.m, 0x7) | Bcd(t.h, 0x3) << 16;
    if (field) {
        if (rate.fieldInWord2) {
            w2 |= 1u << 27;
        } else {
            w1 |= 1u << 27;
        }
    }
    words[0] = 0;
    words[1] = w1;
    words[2] = w2;
}

uint64_t SimAudioSamplesBefore(uint64_t frame, uint64_t num, uint64_t den) {
    if (num == 0) return 0;
    // Rounding the running total down keeps audio from drifting against the picture. At 48000
    // samples and 30000/1001 frames a second, frames 1 to 5 start at 1601, 3203, 4804, 6406 and
    // 8008. The 128-bit product cannot overflow for large frame numbers as a 64-bit one could.
    return uint64_t((unsigned __int128)frame * kSimAudioRate * den / num);
}

namespace {

// (c + 1) kHz at 48 kHz repeats after 48 samples for every channel.
constexpr int kTonePeriod = 48;

struct ToneTable {
    int32_t samples[kSimMaxAudioChannels][kTonePeriod];
    ToneTable() {
        const double amplitude = 0.1 * 2147483647.0;  // -20 dBFS
        const double pi = std::acos(-1.0);
        for (uint32_t c = 0; c < kSimMaxAudioChannels; ++c) {
            for (int k = 0; k < kTonePeriod; ++k) {
                const double v = amplitude * std::sin(2.0 * pi * (c + 1) * k / kTonePeriod);
                // Multiples of 256 leave the low eight bits zero, which is where the counter is
                // put.
                samples[c][k] = int32_t(std::llround(v / 256.0)) * 256;  // 24 bits, left-justified
            }
        }
    }
};

const ToneTable& Tones() {
    static const ToneTable table;
    return table;
}

}  // namespace

int32_t SimToneSample(uint32_t channel, uint64_t index, bool counter) {
    int32_t sample = Tones().samples[channel % kSimMaxAudioChannels][index % kTonePeriod];
    // The low byte of the index fills the empty bits: index 300 adds 44.
    if (counter) sample = int32_t(uint32_t(sample) | uint32_t(index & 0xFF));
    return sample;
}

// Writes interleaved little-endian samples, so out needs channels x count x 4 bytes. As first is
// an absolute index, consecutive blocks join without a jump in the tone.
void SimToneSamples(uint32_t channels, uint64_t first, uint64_t count, bool counter, uint8_t* out) {
    const ToneTable& tones = Tones();
    uint32_t k = uint32_t(first % kTonePeriod);
    for (uint64_t i = first; i < first + count; ++i) {
        const uint32_t low = counter ? uint32_t(i & 0xFF) : 0;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t v = uint32_t(tones.samples[c % kSimMaxAudioChannels][k]) | low;
            StoreLe32(out, v);
            out += 4;
        }
        if (++k == kTonePeriod) k = 0;
    }
}
