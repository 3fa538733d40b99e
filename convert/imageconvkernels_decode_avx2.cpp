// AVX2 version of the 4:2:2 to RGB decoder: four pairs (eight pixels) a
// step, with the float operations of the portable version in the same order
// and without fused multiply-add, so the two give identical bytes.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define MERROW_AVX2 __attribute__((target("avx2")))

namespace kernels_avx2 {

namespace {

// After the saturating packs every 128-bit lane holds B0-3 G0-3 R0-3 A0-3
// of its four pixels; this shuffle puts each pixel's bytes in the target's
// order.
MERROW_AVX2 __m256i PlaceShuffle(RgbLayout to) {
    const RgbPlaces at = RgbPlacesOf(to);
    alignas(32) int8_t mask[32];
    for (int lane = 0; lane < 2; ++lane) {
        for (int i = 0; i < 4; ++i) {
            int8_t* px = mask + 16 * lane + 4 * i;
            px[at.b] = int8_t(i);
            px[at.g] = int8_t(4 + i);
            px[at.r] = int8_t(8 + i);
            px[at.a] = int8_t(12 + i);
        }
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

MERROW_AVX2 inline __m256i Limit(__m256i v, int low, int high) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(low)), _mm256_set1_epi32(high));
}

}  // namespace

MERROW_AVX2 int DecodeSamples(uint8_t* target, RgbLayout to, const uint16_t* samples, int pairs, int validPairs,
                              bool tenBit, const YccDecodeMatrix& m, ChromaSiting siting) {
    const bool averaged = siting == kChromaAveraged;
    const __m256i place = PlaceShuffle(to);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i evenOfPair = _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6);
    const __m256i oddOfPair = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
    const __m256i black = _mm256_set1_epi32(tenBit ? 64 : 16), centre = _mm256_set1_epi32(tenBit ? 512 : 128);
    const __m256 scale = _mm256_set1_ps(tenBit ? 0.25f : 1.0f);
    const __m256 luma = _mm256_set1_ps(m.luma), rCr = _mm256_set1_ps(m.rCr), gCb = _mm256_set1_ps(m.gCb),
                 gCr = _mm256_set1_ps(m.gCr), bCb = _mm256_set1_ps(m.bCb);
    const __m256i alpha = _mm256_set1_epi32(255);
    int p = 0;
    // Averaging reads the pair after the four: it must be in the run.
    for (; p + 4 <= pairs && (!averaged || p + 4 < validPairs); p += 4) {
        // Each 32-bit unit holds (Cb or Cr) | Y << 16, one unit a pixel.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 4 * p));
        __m256i y = _mm256_srli_epi32(v, 16);
        const __m256i c = _mm256_and_si256(v, low16);
        __m256i cb = _mm256_permutevar8x32_epi32(c, evenOfPair);
        __m256i cr = _mm256_permutevar8x32_epi32(c, oddOfPair);
        if (averaged) {
            const __m256i n = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 4 * p + 4)), low16);
            const __m256i cbMean = _mm256_srli_epi32(_mm256_add_epi32(cb, _mm256_permutevar8x32_epi32(n, evenOfPair)), 1);
            const __m256i crMean = _mm256_srli_epi32(_mm256_add_epi32(cr, _mm256_permutevar8x32_epi32(n, oddOfPair)), 1);
            cb = _mm256_blend_epi32(cb, cbMean, 0xAA);
            cr = _mm256_blend_epi32(cr, crMean, 0xAA);
        }
        if (tenBit) {
            y = Limit(y, 64, 940);
            cb = Limit(cb, 64, 960);
            cr = Limit(cr, 64, 960);
        }
        __m256 yf = _mm256_cvtepi32_ps(_mm256_sub_epi32(y, black));
        __m256 cbf = _mm256_cvtepi32_ps(_mm256_sub_epi32(cb, centre));
        __m256 crf = _mm256_cvtepi32_ps(_mm256_sub_epi32(cr, centre));
        if (tenBit) {
            yf = _mm256_mul_ps(yf, scale);
            cbf = _mm256_mul_ps(cbf, scale);
            crf = _mm256_mul_ps(crf, scale);
        }
        const __m256 t = _mm256_mul_ps(yf, luma);
        const __m256 r = _mm256_add_ps(t, _mm256_mul_ps(crf, rCr));
        const __m256 g = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(cbf, gCb)), _mm256_mul_ps(crf, gCr));
        const __m256 b = _mm256_add_ps(t, _mm256_mul_ps(cbf, bCb));
        // Saturating packs limit to 0..255.
        const __m256i bg = _mm256_packus_epi32(_mm256_cvtps_epi32(b), _mm256_cvtps_epi32(g));
        const __m256i ra = _mm256_packus_epi32(_mm256_cvtps_epi32(r), alpha);
        const __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), place);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 8 * p), out);
    }
    return p;
}

}  // namespace kernels_avx2

#else

namespace kernels_avx2 {
int DecodeSamples(uint8_t*, RgbLayout, const uint16_t*, int, int, bool, const YccDecodeMatrix&, ChromaSiting) {
    return 0;
}
}  // namespace kernels_avx2

#endif
