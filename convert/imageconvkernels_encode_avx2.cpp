// AVX2 version of the RGB to 4:2:2 kernel: eight pixels at a time become
// three vectors of float indexes, then Y, Cb and Cr with the portable
// version's operations in its order (no fused multiply-add), rounded to
// nearest with ties to even, so the two give identical bytes.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx2_begin.h"
#include "convert/imageconvkernels_avx2.h"

namespace kernels_avx2 {

namespace {

struct Rgb8 {
    __m256 r, g, b;
};

// Float pixels are loaded two at a time, which leaves the even pixels in
// the low half of each vector and the odd ones in the high half; every
// other source keeps pixel order. The chroma and the packing follow the
// order the source gives.
template <RgbLayout L>
constexpr bool kEvenOdd = L == kRgbBgrf || L == kRgbFrgb;
// The lane that holds pixel p (0..7) of a vector of eight.
constexpr int LaneOf(bool evenOdd, int p) {
    return evenOdd ? (p & 1) * 4 + p / 2 : p;
}

inline __m256 ShortIndex(__m256 lanes, int shift) {
    const __m256i v = _mm256_min_epi32(_mm256_castps_si256(lanes), _mm256_set1_epi32(32767));
    return _mm256_cvtepi32_ps(_mm256_srli_epi32(v, shift));
}
inline __m256 FloatIndex(__m256 v, __m256 top) {
    // max returns its second operand for a NaN, so a NaN becomes 0.
    v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, top), _mm256_setzero_ps()), top);
    return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

template <RgbLayout L>
inline Rgb8 Load(const uint8_t* p, bool ten) {
    constexpr RgbPlaces at = RgbPlacesOf(L);
    if constexpr (RgbIs8Bit(L)) {
        // Each component's byte to the low byte of its pixel's lane. For
        // "v210" the index is 4 times the byte; the weights carry the 4
        // instead (see Make), which gives the same products.
        (void)ten;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        auto c = [&](int q) {
            const char a = char(q), b = char(q + 4), c = char(q + 8), d = char(q + 12);
            const __m256i spread = _mm256_setr_epi8(a, -1, -1, -1, b, -1, -1, -1, c, -1, -1, -1, d, -1, -1, -1,  //
                                                    a, -1, -1, -1, b, -1, -1, -1, c, -1, -1, -1, d, -1, -1, -1);
            return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, spread));
        };
        return {c(at.r), c(at.g), c(at.b)};
    } else if constexpr (L == kRgbB64a || L == kRgbA64b) {
        const Columns w = Words(p, 8);
        const int s = ten ? 5 : 7;
        return {ShortIndex(w.c[at.r], s), ShortIndex(w.c[at.g], s), ShortIndex(w.c[at.b], s)};
    } else if constexpr (L == kRgbRgb48Le) {
        const Columns w = Words(p, 6);
        const int s = ten ? 6 : 8;
        auto c = [&](__m256 lanes) { return _mm256_cvtepi32_ps(_mm256_srli_epi32(_mm256_castps_si256(lanes), s)); };
        return {c(w.c[0]), c(w.c[1]), c(w.c[2])};
    } else if constexpr (L == kRgbBgrf || L == kRgbFrgb) {
        const Columns f = FloatsEvenOdd(p);
        const __m256 top = _mm256_set1_ps(ten ? 1023.0f : 255.0f);
        return {FloatIndex(f.c[at.r], top), FloatIndex(f.c[at.g], top), FloatIndex(f.c[at.b], top)};
    } else {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if constexpr (L == kRgbDpxBe) {
            v = SwapWords(v);
        }
        const int s = ten ? 0 : 2;
        const __m256i mask = _mm256_set1_epi32(ten ? 0x3FF : 0xFF);
        auto c = [&](int at) { return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, at + s), mask)); };
        return {c(0), c(10), c(20)};
    }
}

struct Constants {
    __m256 yR, yG, yB, cbR, cbG, cbB, crR, crG, crB, black, centre, low, yHigh, cHigh;
};

// The weights times scale: 4 where an 8-bit byte stands for its "v210"
// index 4 x byte. A product with a power of two scaled in is the same
// float either way.
inline Constants Make(const YccEncodeMatrix& m, const YccLevels& l, float scale) {
    auto w = [scale](float v) { return _mm256_set1_ps(v * scale); };
    return {w(m.yR),  w(m.yG),  w(m.yB),  w(m.cbR), w(m.cbG), w(m.cbB), w(m.crR), w(m.crG), w(m.crB),
            _mm256_set1_ps(l.black), _mm256_set1_ps(l.centre), _mm256_set1_ps(l.low), _mm256_set1_ps(l.yHigh),
            _mm256_set1_ps(l.cHigh)};
}

// ((r cR + g cG) + b cB) + offset, limited and rounded: the portable order.
// Indexes of at most 255, and 8-bit bytes standing for 4 x byte, cannot
// leave the studio range (the sums stay within a rounding of it), so Limit
// is on only for 10-bit indexes of the deeper sources. Y never falls below
// black (indexes and luma weights are not negative), so its sums skip the
// lower limit (LimitLow).
template <bool Limit, bool LimitLow = Limit>
inline __m256i Sum(const Rgb8& p, __m256 cR, __m256 cG, __m256 cB, __m256 offset, __m256 low, __m256 high) {
    const __m256 rg = _mm256_add_ps(_mm256_mul_ps(p.r, cR), _mm256_mul_ps(p.g, cG));
    __m256 v = _mm256_add_ps(_mm256_add_ps(rg, _mm256_mul_ps(p.b, cB)), offset);
    if constexpr (LimitLow) v = _mm256_max_ps(v, low);
    if constexpr (Limit) v = _mm256_min_ps(v, high);
    // The conversion rounds by the thread's mode, which RgbToYcc has found
    // to be to nearest, ties to even.
    return _mm256_cvtps_epi32(v);
}

// Y of every pixel, and per pixel its chroma sample in stream order: Cb of
// an even pixel, Cr (of the even pixel before it) for an odd one.
struct Samples {
    __m256i y, c;
};

// Sixteen pixels: Y of each, chroma of the even ones only; lanes in the
// source's order (kEvenOdd).
template <RgbLayout L, bool Ten>
inline void Encode16(const uint8_t* p, const Constants& k, Samples* first, Samples* second) {
    constexpr bool limit = Ten && !RgbIs8Bit(L);
    const Rgb8 a = Load<L>(p, Ten), b = Load<L>(p + 8 * RgbPixelBytes(L), Ten);
    first->y = Sum<limit, false>(a, k.yR, k.yG, k.yB, k.black, k.low, k.yHigh);
    second->y = Sum<limit, false>(b, k.yR, k.yG, k.yB, k.black, k.low, k.yHigh);
    if constexpr (kEvenOdd<L>) {
        // The low halves: pixels 0 2 4 6 | 8 10 12 14.
        const Rgb8 even{_mm256_permute2f128_ps(a.r, b.r, 0x20), _mm256_permute2f128_ps(a.g, b.g, 0x20),
                        _mm256_permute2f128_ps(a.b, b.b, 0x20)};
        const __m256i cb = Sum<limit>(even, k.cbR, k.cbG, k.cbB, k.centre, k.low, k.cHigh);
        const __m256i cr = Sum<limit>(even, k.crR, k.crG, k.crB, k.centre, k.low, k.cHigh);
        // Cb of the even pixels, then Cr for the odd ones, as Y's lanes.
        first->c = _mm256_permute2x128_si256(cb, cr, 0x20);
        second->c = _mm256_permute2x128_si256(cb, cr, 0x31);
        return;
    }
    // Even pixels, per lane: 0 2 8 10 | 4 6 12 14.
    const Rgb8 even{_mm256_shuffle_ps(a.r, b.r, 0x88), _mm256_shuffle_ps(a.g, b.g, 0x88),
                    _mm256_shuffle_ps(a.b, b.b, 0x88)};
    const __m256i cb = Sum<limit>(even, k.cbR, k.cbG, k.cbB, k.centre, k.low, k.cHigh);
    const __m256i cr = Sum<limit>(even, k.crR, k.crG, k.crB, k.centre, k.low, k.cHigh);
    // Cb 0 Cr 0 Cb 2 Cr 2 | Cb 4 Cr 4 Cb 6 Cr 6, and the same from pixel 8.
    first->c = _mm256_unpacklo_epi32(cb, cr);
    second->c = _mm256_unpackhi_epi32(cb, cr);
}

// A float row (16 bytes a pixel) is read faster than the processor's own
// prefetching brings it in, which pauses at each 4 KiB page; the lines two
// pages ahead are asked for as the row goes. A prefetch past the end of
// the row is harmless (it never faults); its address is reckoned as a
// number, not as a pointer past the buffer.
constexpr int kPrefetchAhead = 8192;
template <RgbLayout L>
inline void PrefetchAhead(const uint8_t* p, int bytes) {
    if constexpr (RgbPixelBytes(L) == 16) {
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kPrefetchAhead;
        for (int i = 0; i < bytes; i += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
    }
}

template <RgbLayout L>
int Encode422(uint8_t* target, const uint8_t* source, int width, const Constants& k, YccPacking to) {
    constexpr int size = RgbPixelBytes(L);
    // A 6-byte pixel is read 8 bytes wide: keep one pixel in hand.
    constexpr int slack = L == kRgbRgb48Le ? 1 : 0;
    auto unit = [to](const Samples& s) {
        return to == kPacking2vuy ? _mm256_or_si256(s.c, _mm256_slli_epi32(s.y, 8))
                                  : _mm256_or_si256(s.y, _mm256_slli_epi32(s.c, 8));
    };
    int x = 0;
    for (; x + 16 + slack <= width; x += 16) {
        PrefetchAhead<L>(source + size * x, 16 * size);
        Samples a, b;
        Encode16<L, false>(source + size * x, k, &a, &b);
        __m256i packed;
        if constexpr (kEvenOdd<L>) {
            // Each even pixel's unit beside its odd neighbour's.
            const __m256i ua = unit(a), ub = unit(b);
            packed = _mm256_or_si256(_mm256_permute2x128_si256(ua, ub, 0x20),
                                     _mm256_slli_epi32(_mm256_permute2x128_si256(ua, ub, 0x31), 16));
        } else {
            // Units are below 65536, so the saturating pack only narrows;
            // the permute undoes its lane interleave.
            packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(unit(a), unit(b)), 0xD8);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 2 * x), packed);
    }
    return x;
}

// Two "v210" groups, eight words, from twelve pixels given as lanes of
// the 20-bit pair c | y << 10 (c the pixel's chroma sample in stream
// order): pixels o..7 of lo and 0..o + 3 of hi, each vector's lanes in the
// order LaneOf gives. Of a group of pixels 0-5,
// word 0 = v0 | c1 << 20, word 1 = y1 | v2 << 10, word 2 = v3 | c4 << 20
// and word 3 = y4 | v5 << 10.
constexpr int kFirstOfWord[8] = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr int kSecondOfWord[8] = {1, 2, 4, 5, 7, 8, 10, 11};
constexpr int FromHi(const int (&pixel)[8], int o) {
    int mask = 0;
    for (int i = 0; i < 8; ++i) mask |= (pixel[i] + o >= 8 ? 1 : 0) << i;
    return mask;
}
inline __m256i Index(const int (&pixel)[8], int o, bool evenOdd) {
    auto at = [&](int i) { return LaneOf(evenOdd, (pixel[i] + o) & 7); };
    return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}
template <int O, bool EvenOdd>
inline __m256i PackWords(__m256i lo, __m256i hi) {
    constexpr int firstFromHi = FromHi(kFirstOfWord, O), secondFromHi = FromHi(kSecondOfWord, O);
    const __m256i a = Index(kFirstOfWord, O, EvenOdd), b = Index(kSecondOfWord, O, EvenOdd);
    const __m256i first = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, a), _mm256_permutevar8x32_epi32(hi, a),
                                             firstFromHi);
    const __m256i second = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, b),
                                              _mm256_permutevar8x32_epi32(hi, b), secondFromHi);
    const __m256i keep = _mm256_setr_epi32(0x3FF, -1, 0x3FF, -1, 0x3FF, -1, 0x3FF, -1);
    return _mm256_or_si256(_mm256_srlv_epi32(first, _mm256_setr_epi32(0, 10, 0, 10, 0, 10, 0, 10)),
                           _mm256_sllv_epi32(_mm256_and_si256(second, keep),
                                             _mm256_setr_epi32(20, 10, 20, 10, 20, 10, 20, 10)));
}

template <RgbLayout L>
int EncodeV210(uint8_t* target, const uint8_t* source, int width, const Constants& k) {
    constexpr int size = RgbPixelBytes(L);
    constexpr int slack = L == kRgbRgb48Le ? 1 : 0;
    // 48 pixels, eight groups, at a time: six vectors of eight pixels' pairs
    // of samples, packed two groups to a vector.
    const int blocks = (width - slack) / 48;
    const uint8_t* in = source;
    __m256i* out = reinterpret_cast<__m256i*>(target);
    for (int n = 0; n < blocks; ++n, in += 48 * size, out += 4) {
        PrefetchAhead<L>(in, 48 * size);
        __m256i v[6];
        for (int b = 0; b < 3; ++b) {
            Samples first, second;
            Encode16<L, true>(in + size * 16 * b, k, &first, &second);
            v[2 * b] = _mm256_or_si256(first.c, _mm256_slli_epi32(first.y, 10));
            v[2 * b + 1] = _mm256_or_si256(second.c, _mm256_slli_epi32(second.y, 10));
        }
        constexpr bool evenOdd = kEvenOdd<L>;
        _mm256_storeu_si256(out, PackWords<0, evenOdd>(v[0], v[1]));
        _mm256_storeu_si256(out + 1, PackWords<4, evenOdd>(v[1], v[2]));
        _mm256_storeu_si256(out + 2, PackWords<0, evenOdd>(v[3], v[4]));
        _mm256_storeu_si256(out + 3, PackWords<4, evenOdd>(v[4], v[5]));
    }
    return 48 * blocks;
}

template <RgbLayout L>
int Row(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, YccPacking to) {
    if (to == kPackingV210) return EncodeV210<L>(target, source, width, Make(m, kYccLevels10, RgbIs8Bit(L) ? 4 : 1));
    return Encode422<L>(target, source, width, Make(m, kYccLevels8, 1), to);
}

}  // namespace

int RgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
                         YccPacking to) {
    // The sums round by the thread's rounding mode, one instruction where
    // an explicit mode takes two. Under any other mode than the default the
    // portable kernel does the whole row.
    if (_MM_GET_ROUNDING_MODE() != _MM_ROUND_NEAREST) return 0;
    switch (from) {
        case kRgbBgra8: return Row<kRgbBgra8>(target, source, width, m, to);
        case kRgbRgba8: return Row<kRgbRgba8>(target, source, width, m, to);
        case kRgbArgb8: return Row<kRgbArgb8>(target, source, width, m, to);
        case kRgbB64a: return Row<kRgbB64a>(target, source, width, m, to);
        case kRgbA64b: return Row<kRgbA64b>(target, source, width, m, to);
        case kRgbRgb48Le: return Row<kRgbRgb48Le>(target, source, width, m, to);
        case kRgbBgrf: return Row<kRgbBgrf>(target, source, width, m, to);
        case kRgbFrgb: return Row<kRgbFrgb>(target, source, width, m, to);
        case kRgbDpxLe: return Row<kRgbDpxLe>(target, source, width, m, to);
        case kRgbDpxBe: return Row<kRgbDpxBe>(target, source, width, m, to);
        default: return 0;
    }
}

}  // namespace kernels_avx2

#include "convert/avx2_end.h"

#else

namespace kernels_avx2 {
int RgbToYcc(uint8_t*, const uint8_t*, int, const YccEncodeMatrix&, RgbLayout, YccPacking) {
    return 0;
}
}  // namespace kernels_avx2

#endif
