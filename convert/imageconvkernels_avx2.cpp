// AVX2 versions of the hot row kernels. The float operations are the ones
// of the portable versions, in the same order and without fused
// multiply-add, so the two give identical bytes.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx2_begin.h"

namespace kernels_avx2 {

int V210To2vuy(uint8_t* target, const uint8_t* source, int groups) {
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

int Pack2vuyToV210(uint8_t* target, const uint8_t* source, int groups, int64_t sourceBytes) {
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

#include "convert/avx2_end.h"

#else

namespace kernels_avx2 {
int V210To2vuy(uint8_t*, const uint8_t*, int) {
    return 0;
}
int Pack2vuyToV210(uint8_t*, const uint8_t*, int, int64_t) {
    return 0;
}
}  // namespace kernels_avx2

#endif
