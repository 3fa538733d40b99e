// 4:2:2 YCbCr rows (8-bit pairs, "v210" and DPX 10-bit words) to 8-bit RGB:
// the portable kernel and the dispatcher.
//
// The portable kernel first unpacks every source, a run of pairs at a time,
// into 16-bit samples in "2vuy" order; one decoder then serves all of them,
// so the sources differ only in how their samples are laid out. (The vector
// kernel reads the row's bytes in place.)
#include <cmath>
#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "convert/imageconvkernels_decode_layout.h"
#include "system/byteorder.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Round to nearest, ties to even: the rounding of the vector conversion
// instruction, so both paths round alike.
inline int RoundToInt(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int(std::lrint(v));
#endif
}

inline uint8_t Clamp8(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int Limit(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

inline void DecodePixel(uint8_t* out, const RgbPlaces& at, int Y, int Cb, int Cr, bool tenBit,
                        const YccDecodeMatrix& m) {
    float yf, cbf, crf;
    if (tenBit) {
        yf = float(Limit(Y, 64, 940) - 64) * 0.25f;
        cbf = float(Limit(Cb, 64, 960) - 512) * 0.25f;
        crf = float(Limit(Cr, 64, 960) - 512) * 0.25f;
    } else {
        yf = float(Y - 16);
        cbf = float(Cb - 128);
        crf = float(Cr - 128);
    }
    const float t = yf * m.luma;
    const float r = t + crf * m.rCr;
    const float g = (t + cbf * m.gCb) + crf * m.gCr;
    const float b = t + cbf * m.bCb;
    out[at.b] = Clamp8(RoundToInt(b));
    out[at.g] = Clamp8(RoundToInt(g));
    out[at.r] = Clamp8(RoundToInt(r));
    out[at.a] = 255;
}

bool IsTenBit(YccSource from) {
    return from == kYccSourceV210 || from == kYccSourceDpxLe || from == kYccSourceDpxBe;
}

// Pairs unpacked at once: 192 samples, a whole number of 10-bit words, so
// every run starts on a word.
constexpr int kRunPairs = 48;
// One pair more for the chroma that follows the run, whole words around
// it, and room for the vector loads of the last pairs.
constexpr int kRunSamples = 4 * kRunPairs + 4 + 2 + 16;

// Samples [first, first + count) of a row; first is a multiple of 3 for
// the 10-bit sources. Reads only the words or bytes that hold them.
void Unpack(uint16_t* s, const uint8_t* row, YccSource from, int first, int count) {
    switch (from) {
    case kYccSource2vuy:
        for (int n = 0; n < count; ++n) s[n] = row[first + n];
        return;
    case kYccSourceYuy2:
        // Y0 Cb Y1 Cr: neighbours swap places.
        for (int n = 0; n < count; ++n) s[n] = row[(first + n) ^ 1];
        return;
    case kYccSourceV210: {
        const uint8_t* w = row + first / 3 * 4;
        for (int n = 0; n < count; n += 3, w += 4) {
            const uint32_t v = LoadLe32(w);
            s[n] = uint16_t(v & 0x3FF);
            s[n + 1] = uint16_t(v >> 10 & 0x3FF);
            s[n + 2] = uint16_t(v >> 20 & 0x3FF);
        }
        return;
    }
    case kYccSourceDpxLe:
    case kYccSourceDpxBe: {
        const bool big = from == kYccSourceDpxBe;
        const uint8_t* w = row + first / 3 * 4;
        for (int n = 0; n < count; n += 3, w += 4) {
            const uint32_t v = big ? LoadBe32(w) : LoadLe32(w);
            s[n] = uint16_t(v >> 22);
            s[n + 1] = uint16_t(v >> 12 & 0x3FF);
            s[n + 2] = uint16_t(v >> 2 & 0x3FF);
        }
        return;
    }
    }
}

// Runs f(samples, firstPair, pairsOfRun, validPairs) over the pairs of a
// row from pair first on (a multiple of 3 for the 10-bit sources), the
// samples of each run unpacked (with the next pair when the row has one).
template <typename F>
void ForEachRun(const uint8_t* source, YccSource from, int width, int first, F&& f) {
    const int pairs = (width + 1) / 2;
    alignas(32) uint16_t s[kRunSamples];
    for (int p0 = first; p0 < pairs; p0 += kRunPairs) {
        const int n = pairs - p0 < kRunPairs ? pairs - p0 : kRunPairs;
        const int valid = n + (p0 + n < pairs ? 1 : 0);
        Unpack(s, source, from, 4 * p0, 4 * valid);
        f(s, p0, n, valid);
    }
}

}  // namespace

namespace kernels_scalar {

void DecodeSamples(uint8_t* target, RgbLayout to, const uint16_t* samples, int pixels, int validPairs, bool tenBit,
                   const YccDecodeMatrix& m, ChromaSiting siting) {
    const RgbPlaces at = RgbPlacesOf(to);
    for (int x = 0; x < pixels; ++x) {
        const int p = x / 2;
        const uint16_t* s = samples + 4 * p;
        int cb = s[0], cr = s[2];
        if ((x & 1) && siting == kChromaAveraged && p + 1 < validPairs) {
            cb = (cb + s[4]) / 2;
            cr = (cr + s[6]) / 2;
        }
        DecodePixel(target + 4 * x, at, s[1 + 2 * (x & 1)], cb, cr, tenBit, m);
    }
}

}  // namespace kernels_scalar

namespace ycc_layout {

namespace {

constexpr int FieldBit(YccSource from, int n) {
    return from == kYccSourceV210 ? 10 * (n % 3) : 22 - 10 * (n % 3);
}

uint32_t GetSample(const uint8_t* row, YccSource from, int n) {
    const SampleBytes b = SampleAt(from, n);
    if (b.high < 0) return row[b.low];
    const uint8_t* word = row + 4 * (n / 3);
    const uint32_t w = from == kYccSourceDpxBe ? LoadBe32(word) : LoadLe32(word);
    return w >> FieldBit(from, n) & 0x3FF;
}

void SetSample(uint8_t* row, YccSource from, int n, uint32_t value) {
    const SampleBytes b = SampleAt(from, n);
    if (b.high < 0) {
        row[b.low] = uint8_t(value);
        return;
    }
    uint8_t* word = row + 4 * (n / 3);
    const bool big = from == kYccSourceDpxBe;
    const int bit = FieldBit(from, n);
    const uint32_t w = (big ? LoadBe32(word) : LoadLe32(word)) & ~(0x3FFu << bit);
    if (big) {
        StoreBe32(word, w | value << bit);
    } else {
        StoreLe32(word, w | value << bit);
    }
}

}  // namespace

void RepeatLastChroma(uint8_t* row, YccSource from, int last) {
    SetSample(row, from, 4 * last + 4, GetSample(row, from, 4 * last));
    SetSample(row, from, 4 * last + 6, GetSample(row, from, 4 * last + 2));
}

}  // namespace ycc_layout

int64_t YccSourceRowBytes(YccSource from, int width) {
    if (width <= 0) return 0;
    const int64_t samples = (int64_t(width) + 1) / 2 * 4;
    return IsTenBit(from) ? (samples + 2) / 3 * 4 : samples;
}

void KernelYccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
                    const YccDecodeMatrix& m, ChromaSiting siting) {
    if (width <= 0) return;
    const bool tenBit = IsTenBit(from);
    const ConvertSimd simd = ConvertGetSimd();
    const int done = simd >= kConvertSimdAvx512 ? kernels_avx512::YccToRgb(target, to, source, from, width, m, siting)
                     : simd >= kConvertSimdAvx2 ? kernels_avx2::YccToRgb(target, to, source, from, width, m, siting)
                                                : 0;
    ForEachRun(source, from, width, done, [&](const uint16_t* s, int p0, int n, int valid) {
        const int pixels = width - 2 * p0 < 2 * n ? width - 2 * p0 : 2 * n;
        kernels_scalar::DecodeSamples(target + 8 * int64_t(p0), to, s, pixels, valid, tenBit, m, siting);
    });
}

void KernelYccToRgbHalf(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
                        const YccDecodeMatrix& m) {
    if (width <= 0) return;
    const bool tenBit = IsTenBit(from);
    const RgbPlaces at = RgbPlacesOf(to);
    ForEachRun(source, from, width, 0, [&](const uint16_t* s, int p0, int n, int) {
        for (int p = 0; p < n; ++p) DecodePixel(target + 4 * (p0 + p), at, s[4 * p + 1], s[4 * p], s[4 * p + 2], tenBit, m);
    });
}
