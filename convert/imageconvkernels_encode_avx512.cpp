// AVX-512 version of the RGB to 4:2:2 kernel for float pixels, the rows
// where the AVX2 version spends most of its instructions moving floats
// about. Sixteen pixels are taken apart into their components by two-source
// permutes (seven for sixteen pixels, where AVX2 needs sixteen), and the
// samples are packed by permutes from two vectors at once. The arithmetic
// is the portable version's, operation for operation and without fused
// multiply-add, so every version gives identical bytes. Other sources stay
// with the AVX2 version.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx512_begin.h"

namespace kernels_avx512 {

namespace {

struct Rgb {
    __m512 r, g, b;
};

// The lanes of a permute's index vector.
struct Lanes {
    alignas(64) int32_t v[16];
};
inline __m512i Load(const Lanes& l) {
    return _mm512_load_si512(l.v);
}

// Components c (lanes 0-7) and d (lanes 8-15) of eight four-float pixels
// held in two vectors: pixel j's component at 4 j + c of the pair.
constexpr Lanes TwoComponents(int c, int d) {
    Lanes l{};
    for (int j = 0; j < 16; ++j) l.v[j] = j < 8 ? 4 * j + c : 4 * (j - 8) + d;
    return l;
}

inline __m512 Index(__m512 v, __m512 top) {
    // max returns its second operand for a NaN, so a NaN becomes 0.
    v = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(v, top), _mm512_setzero_ps()), top);
    return _mm512_roundscale_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Sixteen float pixels as indexes of the target's depth, in pixel order.
template <RgbLayout L>
inline Rgb Load16(const uint8_t* p, __m512 top) {
    constexpr RgbPlaces at = RgbPlacesOf(L);
    static constexpr Lanes kRg = TwoComponents(at.r, at.g), kB = TwoComponents(at.b, at.b);
    const __m512 x0 = _mm512_loadu_ps(p), x1 = _mm512_loadu_ps(p + 64), x2 = _mm512_loadu_ps(p + 128),
                 x3 = _mm512_loadu_ps(p + 192);
    const __m512i rg = Load(kRg), b = Load(kB);
    // R and G of pixels 0-7 and of 8-15, then B of each half.
    const __m512 low = _mm512_permutex2var_ps(x0, rg, x1), high = _mm512_permutex2var_ps(x2, rg, x3);
    const __m512 bLow = _mm512_permutex2var_ps(x0, b, x1), bHigh = _mm512_permutex2var_ps(x2, b, x3);
    return {Index(_mm512_shuffle_f32x4(low, high, 0x44), top), Index(_mm512_shuffle_f32x4(low, high, 0xEE), top),
            Index(_mm512_shuffle_f32x4(bLow, bHigh, 0x44), top)};
}

struct Constants {
    __m512 yR, yG, yB, cbR, cbG, cbB, crR, crG, crB, black, centre, low, yHigh, cHigh, top;
};

inline Constants Make(const YccEncodeMatrix& m, const YccLevels& l, float top) {
    return {_mm512_set1_ps(m.yR),    _mm512_set1_ps(m.yG),      _mm512_set1_ps(m.yB),   _mm512_set1_ps(m.cbR),
            _mm512_set1_ps(m.cbG),   _mm512_set1_ps(m.cbB),     _mm512_set1_ps(m.crR),  _mm512_set1_ps(m.crG),
            _mm512_set1_ps(m.crB),   _mm512_set1_ps(l.black),   _mm512_set1_ps(l.centre), _mm512_set1_ps(l.low),
            _mm512_set1_ps(l.yHigh), _mm512_set1_ps(l.cHigh),   _mm512_set1_ps(top)};
}

// ((r cR + g cG) + b cB) + offset, limited and rounded, as the AVX2
// version's Sum: 8-bit targets need no limit, Y never falls below black.
template <bool Limit, bool LimitLow = Limit>
inline __m512i Sum(const Rgb& p, __m512 cR, __m512 cG, __m512 cB, __m512 offset, __m512 low, __m512 high) {
    const __m512 rg = _mm512_add_ps(_mm512_mul_ps(p.r, cR), _mm512_mul_ps(p.g, cG));
    __m512 v = _mm512_add_ps(_mm512_add_ps(rg, _mm512_mul_ps(p.b, cB)), offset);
    if constexpr (LimitLow) v = _mm512_max_ps(v, low);
    if constexpr (Limit) v = _mm512_min_ps(v, high);
    // The thread's rounding mode, which RgbToYcc has found to be to
    // nearest, ties to even.
    return _mm512_cvtps_epi32(v);
}

constexpr Lanes Evens() {
    Lanes l{};
    for (int j = 0; j < 16; ++j) l.v[j] = 2 * j;
    return l;
}
// Cb and Cr of pairs h x 8 to h x 8 + 7 alternating: the chroma sample of
// each pixel in stream order.
constexpr Lanes Alternate(int h) {
    Lanes l{};
    for (int j = 0; j < 16; ++j) l.v[j] = (j & 1 ? 16 : 0) + 8 * h + j / 2;
    return l;
}

// Thirty-two pixels: Y of each, and each pixel's chroma sample in stream
// order (Cb of its pair for an even pixel, Cr for an odd one), the chroma
// from the even pixels.
struct Samples {
    __m512i y[2], c[2];
};
template <RgbLayout L, bool Ten>
inline Samples Encode32(const uint8_t* p, const Constants& k) {
    constexpr bool limit = Ten;
    static constexpr Lanes kEvens = Evens(), kFirst = Alternate(0), kSecond = Alternate(1);
    const Rgb a = Load16<L>(p, k.top), b = Load16<L>(p + 256, k.top);
    Samples s;
    s.y[0] = Sum<limit, false>(a, k.yR, k.yG, k.yB, k.black, k.low, k.yHigh);
    s.y[1] = Sum<limit, false>(b, k.yR, k.yG, k.yB, k.black, k.low, k.yHigh);
    const __m512i evens = Load(kEvens);
    const Rgb even{_mm512_permutex2var_ps(a.r, evens, b.r), _mm512_permutex2var_ps(a.g, evens, b.g),
                   _mm512_permutex2var_ps(a.b, evens, b.b)};
    const __m512i cb = Sum<limit>(even, k.cbR, k.cbG, k.cbB, k.centre, k.low, k.cHigh);
    const __m512i cr = Sum<limit>(even, k.crR, k.crG, k.crB, k.centre, k.low, k.cHigh);
    s.c[0] = _mm512_permutex2var_epi32(cb, Load(kFirst), cr);
    s.c[1] = _mm512_permutex2var_epi32(cb, Load(kSecond), cr);
    return s;
}

// A float row (16 bytes a pixel) is read faster than the processor's own
// prefetching brings it in; the lines two pages ahead are asked for as the
// row goes (see the AVX2 version).
constexpr int kPrefetchAhead = 8192;
inline void PrefetchAhead(const uint8_t* p, int bytes) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kPrefetchAhead;
    for (int i = 0; i < bytes; i += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
}

// The low 16-bit halves of the 32 lanes of two vectors.
struct WordIndex {
    alignas(64) int16_t v[32];
};
constexpr WordIndex LowHalves() {
    WordIndex w{};
    for (int j = 0; j < 32; ++j) w.v[j] = int16_t(2 * j);
    return w;
}

template <RgbLayout L>
int Encode422(uint8_t* target, const uint8_t* source, int width, const Constants& k, YccPacking to) {
    static constexpr WordIndex kHalves = LowHalves();
    const __m512i halves = _mm512_load_si512(kHalves.v);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        PrefetchAhead(source + 16 * x, 32 * 16);
        const Samples s = Encode32<L, false>(source + 16 * x, k);
        // Each pixel's two bytes in the low half of its lane.
        __m512i unit[2];
        for (int h = 0; h < 2; ++h) {
            unit[h] = to == kPacking2vuy ? _mm512_or_si512(s.c[h], _mm512_slli_epi32(s.y[h], 8))
                                         : _mm512_or_si512(s.y[h], _mm512_slli_epi32(s.c[h], 8));
        }
        _mm512_storeu_si512(target + 2 * x, _mm512_permutex2var_epi16(unit[0], halves, unit[1]));
    }
    return x;
}

// Sixteen "v210" words, four groups, from 24 pixels given as lanes of the
// 20-bit pair c | y << 10 (c the pixel's chroma sample in stream order):
// pixels o..o + 23 of the 32 lanes of two vectors. Of a group of pixels
// 0-5, word 0 = v0 | c1 << 20, word 1 = y1 | v2 << 10, word 2 = v3 | c4 << 20
// and word 3 = y4 | v5 << 10.
struct WordLanes {
    Lanes first, second;
};
constexpr WordLanes WordsFrom(int o) {
    constexpr int kFirst[4] = {0, 1, 3, 4}, kSecond[4] = {1, 2, 4, 5};
    WordLanes w{};
    for (int j = 0; j < 16; ++j) {
        w.first.v[j] = o + 6 * (j / 4) + kFirst[j % 4];
        w.second.v[j] = o + 6 * (j / 4) + kSecond[j % 4];
    }
    return w;
}
template <int O>
inline __m512i PackWords(__m512i lo, __m512i hi) {
    static constexpr WordLanes kLanes = WordsFrom(O);
    const __m512i first = _mm512_permutex2var_epi32(lo, Load(kLanes.first), hi);
    const __m512i second = _mm512_permutex2var_epi32(lo, Load(kLanes.second), hi);
    const __m512i down = _mm512_srlv_epi32(first, _mm512_set4_epi32(10, 0, 10, 0));
    const __m512i up = _mm512_sllv_epi32(second, _mm512_set4_epi32(10, 20, 10, 20));
    // down | (up & keep): of a word 0 or 2 the second pixel gives only c.
    return _mm512_ternarylogic_epi32(down, up, _mm512_set4_epi32(~0x3FF, 0x3FF << 20, ~0x3FF, 0x3FF << 20),
                                     0xF8);
}

template <RgbLayout L>
int EncodeV210(uint8_t* target, const uint8_t* source, int width, const Constants& k) {
    // 96 pixels, sixteen groups, at a time: six vectors of sixteen pixels'
    // pairs of samples, four vectors of words.
    const int blocks = width / 96;
    const uint8_t* in = source;
    uint8_t* out = target;
    for (int n = 0; n < blocks; ++n, in += 96 * 16, out += 256) {
        PrefetchAhead(in, 96 * 16);
        __m512i v[6];
        for (int b = 0; b < 3; ++b) {
            const Samples s = Encode32<L, true>(in + 512 * b, k);
            v[2 * b] = _mm512_or_si512(s.c[0], _mm512_slli_epi32(s.y[0], 10));
            v[2 * b + 1] = _mm512_or_si512(s.c[1], _mm512_slli_epi32(s.y[1], 10));
        }
        _mm512_storeu_si512(out, PackWords<0>(v[0], v[1]));
        _mm512_storeu_si512(out + 64, PackWords<8>(v[1], v[2]));
        _mm512_storeu_si512(out + 128, PackWords<0>(v[3], v[4]));
        _mm512_storeu_si512(out + 192, PackWords<8>(v[4], v[5]));
    }
    return 96 * blocks;
}

template <RgbLayout L>
int Row(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, YccPacking to) {
    if (to == kPackingV210) return EncodeV210<L>(target, source, width, Make(m, kYccLevels10, 1023.0f));
    return Encode422<L>(target, source, width, Make(m, kYccLevels8, 255.0f), to);
}

}  // namespace

int RgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
             YccPacking to) {
    // As in the AVX2 version: under any other rounding mode than the
    // default the portable kernel does the whole row.
    if (_MM_GET_ROUNDING_MODE() != _MM_ROUND_NEAREST) return 0;
    switch (from) {
        case kRgbBgrf: return Row<kRgbBgrf>(target, source, width, m, to);
        case kRgbFrgb: return Row<kRgbFrgb>(target, source, width, m, to);
        default: return 0;
    }
}

}  // namespace kernels_avx512

#include "convert/avx512_end.h"

#else

namespace kernels_avx512 {
int RgbToYcc(uint8_t*, const uint8_t*, int, const YccEncodeMatrix&, RgbLayout, YccPacking) {
    return 0;
}
}  // namespace kernels_avx512

#endif
