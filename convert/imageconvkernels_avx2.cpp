// AVX2 versions of the hot row kernels. The float operations are the ones
// of the portable versions, in the same order and without fused
// multiply-add, so the two give identical bytes.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define MERROW_AVX2 __attribute__((target("avx2")))

namespace kernels_avx2 {

namespace {

// Byte shuffles of eight pixels (four pairs, 16 bytes) of each order: Y of
// every pixel, and Cb and Cr of each pair repeated for both its pixels.
struct DecodeShuffles {
    __m128i y, cb, cr;
};

MERROW_AVX2 inline DecodeShuffles Shuffles(Ycc422Order order) {
    if (order == kOrderCbYCrY) {
        return {_mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1),
                _mm_setr_epi8(0, 0, 4, 4, 8, 8, 12, 12, -1, -1, -1, -1, -1, -1, -1, -1),
                _mm_setr_epi8(2, 2, 6, 6, 10, 10, 14, 14, -1, -1, -1, -1, -1, -1, -1, -1)};
    }
    return {_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1),
            _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1),
            _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1)};
}

MERROW_AVX2 inline __m256 Widen(__m128i bytes, __m128i shuffle, __m256i offset) {
    const __m256i v = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(bytes, shuffle));
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(v, offset));
}

}  // namespace

MERROW_AVX2 int Ycc422ToBgra(uint8_t* target, const uint8_t* source, int pairs, const YccDecodeMatrix& m,
                             Ycc422Order order) {
    const DecodeShuffles s = Shuffles(order);
    const __m256i off16 = _mm256_set1_epi32(16), off128 = _mm256_set1_epi32(128);
    const __m256 luma = _mm256_set1_ps(m.luma), rCr = _mm256_set1_ps(m.rCr), gCb = _mm256_set1_ps(m.gCb),
                 gCr = _mm256_set1_ps(m.gCr), bCb = _mm256_set1_ps(m.bCb);
    const __m256i alpha = _mm256_set1_epi32(255);
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * p));
        const __m256 t = _mm256_mul_ps(Widen(in, s.y, off16), luma);
        const __m256 cb = Widen(in, s.cb, off128);
        const __m256 cr = Widen(in, s.cr, off128);
        const __m256 r = _mm256_add_ps(t, _mm256_mul_ps(cr, rCr));
        const __m256 g = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(cb, gCb)), _mm256_mul_ps(cr, gCr));
        const __m256 b = _mm256_add_ps(t, _mm256_mul_ps(cb, bCb));
        // Saturating packs clamp to 0..255: per lane B0-3 G0-3 R0-3 A0-3,
        // then one shuffle puts each pixel's four bytes together.
        const __m256i bg = _mm256_packus_epi32(_mm256_cvtps_epi32(b), _mm256_cvtps_epi32(g));
        const __m256i ra = _mm256_packus_epi32(_mm256_cvtps_epi32(r), alpha);
        const __m256i bgra = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), interleave);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 8 * p), bgra);
    }
    return p;
}

MERROW_AVX2 int V210To2vuy(uint8_t* target, const uint8_t* source, int groups) {
    const __m256i lo = _mm256_set1_epi32(0xFF), mid = _mm256_set1_epi32(0xFF00), hi = _mm256_set1_epi32(0xFF0000);
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int g = 0;
    for (; g + 2 <= groups; g += 2) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 16 * g));
        // The top 8 bits of the fields at bits 0, 10 and 20 of every word,
        // moved to bytes 0, 1 and 2.
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 2), lo),
                                                          _mm256_and_si256(_mm256_srli_epi32(w, 4), mid)),
                                          _mm256_and_si256(_mm256_srli_epi32(w, 6), hi));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, squeeze), gather);
        uint8_t* out = target + 12 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    }
    return g;
}

MERROW_AVX2 int Pack2vuyToV210(uint8_t* target, const uint8_t* source, int groups, int64_t sourceBytes) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i lo = _mm256_set1_epi32(0xFF), mid = _mm256_set1_epi32(0xFF00), hi = _mm256_set1_epi32(0xFF0000);
    int g = 0;
    // Two groups are read as two 16-byte loads at 12-byte steps, so the
    // last load reaches 4 bytes past the pair: stay inside the row.
    for (; g + 2 <= groups && int64_t(12) * g + 28 <= sourceBytes; g += 2) {
        const uint8_t* s = source + 12 * g;
        const __m256i in =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
        const __m256i d = _mm256_shuffle_epi8(in, spread);
        const __m256i w = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(d, lo), 2),
                                                          _mm256_slli_epi32(_mm256_and_si256(d, mid), 4)),
                                          _mm256_slli_epi32(_mm256_and_si256(d, hi), 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 16 * g), w);
    }
    return g;
}

}  // namespace kernels_avx2

#else

namespace kernels_avx2 {
int Ycc422ToBgra(uint8_t*, const uint8_t*, int, const YccDecodeMatrix&, Ycc422Order) {
    return 0;
}
int V210To2vuy(uint8_t*, const uint8_t*, int) {
    return 0;
}
int Pack2vuyToV210(uint8_t*, const uint8_t*, int, int64_t) {
    return 0;
}
}  // namespace kernels_avx2

#endif
