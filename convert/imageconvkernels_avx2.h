// Loads shared by the AVX2 row kernels. Include only within a file's AVX2
// part (after convert/avx2_begin.h).
#pragma once

#include <immintrin.h>

#include <cstdint>


namespace kernels_avx2 {

// Components 0..3 of eight four-component pixels, given as the vectors
// (pixel j | pixel j + 4) for j = 0..3, in pixel order.
struct Columns {
    __m256 c[4];
};
inline Columns Transpose(__m256 x0, __m256 x1, __m256 x2, __m256 x3) {
    const __m256 t0 = _mm256_unpacklo_ps(x0, x1), t1 = _mm256_unpacklo_ps(x2, x3);
    const __m256 t2 = _mm256_unpackhi_ps(x0, x1), t3 = _mm256_unpackhi_ps(x2, x3);
    return {{_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE), _mm256_shuffle_ps(t2, t3, 0x44),
             _mm256_shuffle_ps(t2, t3, 0xEE)}};
}

// Eight pixels of 16-bit words (stride 8 or 6 bytes; a 6-byte pixel is read
// with the first word of the next) as 32-bit lanes, transposed.
inline Columns Words(const uint8_t* p, int stride) {
    __m256 x[4];
    for (int j = 0; j < 4; ++j) {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride * j));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride * (j + 4)));
        x[j] = _mm256_castsi256_ps(_mm256_cvtepu16_epi32(_mm_unpacklo_epi64(lo, hi)));
    }
    return Transpose(x[0], x[1], x[2], x[3]);
}

// The bytes of every 32-bit word reversed. (A function, not a constant:
// nothing built for AVX2 may run at start-up.)
inline __m256i SwapWords(__m256i v) {
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                                   3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

// Eight pixels of four floats, transposed, in pixel order.
inline Columns Floats(const uint8_t* p) {
    __m256 x[4];
    for (int j = 0; j < 4; ++j) {
        x[j] = _mm256_set_m128(_mm_loadu_ps(reinterpret_cast<const float*>(p + 16 * (j + 4))),
                               _mm_loadu_ps(reinterpret_cast<const float*>(p + 16 * j)));
    }
    return Transpose(x[0], x[1], x[2], x[3]);
}

// Eight pixels of four floats, transposed with the even pixels in the low
// half and the odd ones in the high half (lanes: pixels 0 2 4 6 | 1 3 5 7):
// each load takes two whole pixels, where pixel order costs an insert a
// pixel.
inline Columns FloatsEvenOdd(const uint8_t* p) {
    auto at = [p](int j) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p + 32 * j)); };
    return Transpose(at(0), at(1), at(2), at(3));
}

}  // namespace kernels_avx2
