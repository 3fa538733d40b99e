// AVX2 version of the RGB to 4:2:2 kernel: eight pixels at a time become
// three vectors of float indexes, then Y, Cb and Cr with the portable
// version's operations in its order (no fused multiply-add), rounded with
// an explicit mode, so the two give identical bytes.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

// The whole file, lambdas included, is built for AVX2; nothing here runs
// unless the processor has it.
#pragma GCC target("avx2")
#include "convert/imageconvkernels_avx2.h"

namespace kernels_avx2 {

namespace {

struct Rgb8 {
    __m256 r, g, b;
};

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
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i mask = _mm256_set1_epi32(0xFF);
        const int s = ten ? 2 : 0;
        auto c = [&](int place) {
            return _mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 8 * place), mask), s));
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
        const Columns f = Floats(p);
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

inline Constants Make(const YccEncodeMatrix& m, const YccLevels& l) {
    return {_mm256_set1_ps(m.yR),    _mm256_set1_ps(m.yG),     _mm256_set1_ps(m.yB),  _mm256_set1_ps(m.cbR),
            _mm256_set1_ps(m.cbG),   _mm256_set1_ps(m.cbB),    _mm256_set1_ps(m.crR), _mm256_set1_ps(m.crG),
            _mm256_set1_ps(m.crB),   _mm256_set1_ps(l.black),  _mm256_set1_ps(l.centre), _mm256_set1_ps(l.low),
            _mm256_set1_ps(l.yHigh), _mm256_set1_ps(l.cHigh)};
}

// ((r cR + g cG) + b cB) + offset, limited and rounded: the portable order.
inline __m256i Sum(const Rgb8& p, __m256 cR, __m256 cG, __m256 cB, __m256 offset, __m256 low,
                               __m256 high) {
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p.r, cR), _mm256_mul_ps(p.g, cG)), _mm256_mul_ps(p.b, cB));
    const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(s, offset), low), high);
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Y of every pixel, and per pixel its chroma sample in stream order: Cb of
// an even pixel, Cr (of the even pixel before it) for an odd one.
struct Samples {
    __m256i y, c;
};
inline Samples Encode(const Rgb8& p, const Constants& k) {
    const __m256i cb = Sum(p, k.cbR, k.cbG, k.cbB, k.centre, k.low, k.cHigh);
    const __m256i cr = Sum(p, k.crR, k.crG, k.crB, k.centre, k.low, k.cHigh);
    return {Sum(p, k.yR, k.yG, k.yB, k.black, k.low, k.yHigh), _mm256_blend_epi32(cb, _mm256_slli_epi64(cr, 32), 0xAA)};
}

template <RgbLayout L>
int Encode422(uint8_t* target, const uint8_t* source, int width, const Constants& k, YccPacking to) {
    constexpr int size = RgbPixelBytes(L);
    // A 6-byte pixel is read 8 bytes wide: keep one pixel in hand.
    constexpr int slack = L == kRgbRgb48Le ? 1 : 0;
    int x = 0;
    for (; x + 16 + slack <= width; x += 16) {
        const Samples a = Encode(Load<L>(source + size * x, false), k);
        const Samples b = Encode(Load<L>(source + size * (x + 8), false), k);
        auto unit = [to](const Samples& s) {
            return to == kPacking2vuy ? _mm256_or_si256(s.c, _mm256_slli_epi32(s.y, 8))
                                      : _mm256_or_si256(s.y, _mm256_slli_epi32(s.c, 8));
        };
        // Units are below 65536, so the saturating pack only narrows; the
        // permute undoes its lane interleave.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(unit(a), unit(b)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 2 * x), packed);
    }
    return x;
}

template <RgbLayout L>
int EncodeV210(uint8_t* target, const uint8_t* source, int width, const Constants& k) {
    constexpr int size = RgbPixelBytes(L);
    constexpr int slack = L == kRgbRgb48Le ? 1 : 0;
    // Each group's 12 samples, read as two overlapping halves (samples 0-7
    // and 4-11), give per 64-bit lane (s0 | s1 << 16, s2), (s3 | s4 << 16,
    // s5), then (s6 | s7 << 16, s8), (s9 | s10 << 16, s11).
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1,  //
                                            4, 5, 6, 7, 8, 9, -1, -1, 10, 11, 12, 13, 14, 15, -1, -1);
    const __m256i first = _mm256_set1_epi64x(0x3FF), second = _mm256_set1_epi64x(0xFFC00),
                  third = _mm256_set1_epi64x(0x3FF00000);
    const __m256i words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    alignas(32) uint16_t stream[48];
    int x = 0;
    for (; x + 24 + slack <= width; x += 24) {
        for (int b = 0; b < 3; ++b) {
            const Samples s = Encode(Load<L>(source + size * (x + 8 * b), true), k);
            _mm256_store_si256(reinterpret_cast<__m256i*>(stream + 16 * b),
                               _mm256_or_si256(s.c, _mm256_slli_epi32(s.y, 16)));
        }
        for (int g = 0; g < 4; ++g) {
            const __m256i in = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(stream + 12 * g + 4),
                                                   reinterpret_cast<const __m128i*>(stream + 12 * g));
            const __m256i q = _mm256_shuffle_epi8(in, spread);
            const __m256i w = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(q, first),
                                                              _mm256_and_si256(_mm256_srli_epi64(q, 6), second)),
                                              _mm256_and_si256(_mm256_srli_epi64(q, 12), third));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16 * (x / 6 + g)),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, words)));
        }
    }
    return x;
}

template <RgbLayout L>
int Row(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, YccPacking to) {
    if (to == kPackingV210) return EncodeV210<L>(target, source, width, Make(m, kYccLevels10));
    return Encode422<L>(target, source, width, Make(m, kYccLevels8), to);
}

}  // namespace

int RgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
                         YccPacking to) {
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

#else

namespace kernels_avx2 {
int RgbToYcc(uint8_t*, const uint8_t*, int, const YccEncodeMatrix&, RgbLayout, YccPacking) {
    return 0;
}
}  // namespace kernels_avx2

#endif
