// RGB rows to 4:2:2 YCbCr: the portable kernel and the dispatcher.
#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "system/byteorder.h"

namespace {

// One pixel's components as whole numbers held in floats, on 0..255 for the 8-bit packings and
// 0..1023 for "v210", whatever the source's depth. Read makes it, and Encode and Luma weight it
// with the matrix.
struct Index {
    float r, g, b;
};

// A float component as an index on 0..top: limited (NaN as 0), truncated.
inline float FloatIndex(const uint8_t* p, float top) {
    float f;
    std::memcpy(&f, p, 4);
    float v = f * top;
    // The negated test is what catches a NaN, since every comparison with one is false. It has to
    // come before the int conversion, which is undefined for a NaN.
    if (!(v > 0.0f)) v = 0.0f;
    if (v > top) v = top;
    return float(int(v));
}

// Full scale here is 32767, so a shift of 7 gives 255 and one of 5 gives 1023. Without the limit,
// 32768 >> 7 would be 256, past the top index.
inline float ShortIndex(const uint8_t* p, int shift) {
    const uint32_t w = LoadLe16(p);
    return float((w < 32767 ? w : 32767) >> shift);
}

template <RgbLayout L>
inline Index Read(const uint8_t* px, bool ten) {
    // Places count components, not bytes, so the 16-bit and float branches scale them by 2 and 4.
    constexpr RgbPlaces at = RgbPlacesOf(L);
    if constexpr (L == kRgbBgra8 || L == kRgbRgba8 || L == kRgbArgb8) {
        const int s = ten ? 2 : 0;
        return {float(px[at.r] << s), float(px[at.g] << s), float(px[at.b] << s)};
    } else if constexpr (L == kRgbB64a || L == kRgbA64b) {
        const int s = ten ? 5 : 7;
        return {ShortIndex(px + 2 * at.r, s), ShortIndex(px + 2 * at.g, s), ShortIndex(px + 2 * at.b, s)};
    } else if constexpr (L == kRgbRgb48Le) {
        // These words use all 16 bits: 65535 >> 8 is 255 and 65535 >> 6 is 1023, so no limit is
        // needed.
        const int s = ten ? 6 : 8;
        return {float(LoadLe16(px) >> s), float(LoadLe16(px + 2) >> s), float(LoadLe16(px + 4) >> s)};
    } else if constexpr (L == kRgbBgrf || L == kRgbFrgb) {
        const float top = ten ? 1023.0f : 255.0f;
        return {FloatIndex(px + 4 * at.r, top), FloatIndex(px + 4 * at.g, top), FloatIndex(px + 4 * at.b, top)};
    } else {
        const uint32_t w = L == kRgbDpxBe ? LoadBe32(px) : LoadLe32(px);
        // For 8-bit output each 10-bit field loses its two low bits, so 1023 becomes 255.
        const int s = ten ? 0 : 2;
        const uint32_t mask = ten ? 0x3FF : 0xFF;
        return {float(w >> s & mask), float(w >> (10 + s) & mask), float(w >> (20 + s) & mask)};
    }
}

// Limited to [lo, hi], then rounded to nearest with ties to even, whatever
// the thread's rounding mode.
inline uint32_t Level(float v, float lo, float hi) {
    v = v < lo ? lo : v > hi ? hi : v;
    // Truncation equals floor only for values that are not negative, so this relies on lo being at
    // least 0. With ties to even, 16.5 gives 16 and 17.5 gives 18.
    const int i = int(v);
    const float d = v - float(i);
    return uint32_t(i + (d > 0.5f || (d == 0.5f && (i & 1))));
}

inline uint32_t Luma(const Index& p, const YccEncodeMatrix& m, const YccLevels& l) {
    // The grouping matters: float sums depend on their order, and the vector versions add in this
    // same one to give identical bytes.
    return Level(((p.r * m.yR + p.g * m.yG) + p.b * m.yB) + l.black, l.low, l.yHigh);
}

struct Pair {
    uint32_t cb, y0, cr, y1;
};

// Chroma comes from the even pixel alone; the odd one adds only its Y. Without an odd pixel its
// bytes are not read, and y1 repeats y0.
template <RgbLayout L>
inline Pair Encode(const uint8_t* px, bool hasOdd, const YccEncodeMatrix& m, const YccLevels& l, bool ten) {
    const Index e = Read<L>(px, ten);
    Pair p;
    p.cb = Level(((e.r * m.cbR + e.g * m.cbG) + e.b * m.cbB) + l.centre, l.low, l.cHigh);
    p.cr = Level(((e.r * m.crR + e.g * m.crG) + e.b * m.crB) + l.centre, l.low, l.cHigh);
    p.y0 = Luma(e, m, l);
    p.y1 = hasOdd ? Luma(Read<L>(px + RgbPixelBytes(L), ten), m, l) : p.y0;
    return p;
}

// Both pointers are the row's start, and first is counted from there. It must be even, or a
// multiple of 6 for "v210", or pairs and groups would be split wrongly.
template <RgbLayout L>
void EncodeRow(uint8_t* target, const uint8_t* source, int width, int first, const YccEncodeMatrix& m,
               YccPacking to) {
    constexpr int size = RgbPixelBytes(L);
    if (to != kPackingV210) {
        const YccLevels& l = kYccLevels8;
        // An odd width still writes a whole last pair: 5 pixels take 12 bytes.
        for (int x = first; x < width; x += 2) {
            const Pair p = Encode<L>(source + size * x, x + 1 < width, m, l, false);
            uint8_t* o = target + 2 * x;
            if (to == kPacking2vuy) {
                o[0] = uint8_t(p.cb), o[1] = uint8_t(p.y0), o[2] = uint8_t(p.cr), o[3] = uint8_t(p.y1);
            } else {
                o[0] = uint8_t(p.y0), o[1] = uint8_t(p.cb), o[2] = uint8_t(p.y1), o[3] = uint8_t(p.cr);
            }
        }
        return;
    }
    const YccLevels& l = kYccLevels10;
    for (int x = first; x < width; x += 6) {
        // The group's samples in stream order (Cb Y Cr Y ...), 0 past the
        // width; three to a word.
        uint32_t s[12] = {};
        for (int k = 0; k < 6 && x + k < width; k += 2) {
            const Pair p = Encode<L>(source + size * (x + k), x + k + 1 < width, m, l, true);
            s[2 * k] = p.cb;
            s[2 * k + 1] = p.y0;
            s[2 * k + 2] = p.cr;
            // Encode repeats y0 for an absent odd pixel, but "v210" stores 0 there. With a width
            // of 7, the second group holds only Cb, Y and Cr, and the rest is 0.
            s[2 * k + 3] = x + k + 1 < width ? p.y1 : 0;
        }
        uint8_t* o = target + 16 * (x / 6);
        // Fields are joined without masks, so each sample must fit 10 bits; Level's upper limits
        // see to that.
        for (int w = 0; w < 4; ++w) StoreLe32(o + 4 * w, s[3 * w] | s[3 * w + 1] << 10 | s[3 * w + 2] << 20);
    }
}

}  // namespace

namespace kernels_scalar {

void RgbToYcc(uint8_t* target, const uint8_t* source, int width, int firstPixel, const YccEncodeMatrix& m,
              RgbLayout from, YccPacking to) {
    switch (from) {
        case kRgbBgra8: EncodeRow<kRgbBgra8>(target, source, width, firstPixel, m, to); break;
        case kRgbRgba8: EncodeRow<kRgbRgba8>(target, source, width, firstPixel, m, to); break;
        case kRgbArgb8: EncodeRow<kRgbArgb8>(target, source, width, firstPixel, m, to); break;
        case kRgbB64a: EncodeRow<kRgbB64a>(target, source, width, firstPixel, m, to); break;
        case kRgbA64b: EncodeRow<kRgbA64b>(target, source, width, firstPixel, m, to); break;
        case kRgbRgb48Le: EncodeRow<kRgbRgb48Le>(target, source, width, firstPixel, m, to); break;
        case kRgbBgrf: EncodeRow<kRgbBgrf>(target, source, width, firstPixel, m, to); break;
        case kRgbFrgb: EncodeRow<kRgbFrgb>(target, source, width, firstPixel, m, to); break;
        case kRgbDpxLe: EncodeRow<kRgbDpxLe>(target, source, width, firstPixel, m, to); break;
        case kRgbDpxBe: EncodeRow<kRgbDpxBe>(target, source, width, firstPixel, m, to); break;
        // No encoder for these two layouts: the target is left untouched.
        case kRgbWord10Le:
        case kRgbWord10Be: break;
    }
}

}  // namespace kernels_scalar

void KernelRgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
                    YccPacking to) {
    // Each version takes the row on from where the one before stopped: the
    // AVX-512 version does whole blocks of its sources, AVX2 the rest of the
    // blocks it can, the portable version the end.
    const ConvertSimd simd = ConvertGetSimd();
    int done = 0;
    if (simd >= kConvertSimdAvx512) done = kernels_avx512::RgbToYcc(target, source, width, m, from, to);
    if (simd >= kConvertSimdAvx2) {
        // done ends on a whole pair, or a whole "v210" group.
        const int64_t written = to == kPackingV210 ? int64_t(done) / 6 * 16 : 2 * int64_t(done);
        // The AVX2 version counts from the pointers it is given, so its result is added to done.
        // It may return 0, which leaves the remainder to the portable version.
        done += kernels_avx2::RgbToYcc(target + written, source + int64_t(done) * RgbPixelBytes(from), width - done, m,
                                       from, to);
    }
    // Unlike the AVX2 call, this one takes the row's start and the pixel to resume at. If done has
    // reached width, its loops do nothing.
    kernels_scalar::RgbToYcc(target, source, width, done, m, from, to);
}
