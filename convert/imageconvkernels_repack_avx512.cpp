// AVX-512 version of the RGB repacking kernel for the 8-bit orders among
// each other: sixteen pixels a byte permute, and the row's end in one
// masked load and store, so a row of any width is one pass with no
// portable tail. These rows move at the speed of memory, where what counts
// is how little the loop does around its loads and stores. The other
// layouts stay with the AVX2 version.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx512_begin.h"

namespace kernels_avx512 {

namespace {

// The permute's index of one pixel: target byte j takes source byte
// (place of the component the target keeps at j), one byte a place.
constexpr uint32_t PixelIndex(RgbPlaces in, RgbPlaces out) {
    return uint32_t(in.r) << 8 * out.r | uint32_t(in.g) << 8 * out.g | uint32_t(in.b) << 8 * out.b |
           uint32_t(in.a) << 8 * out.a;
}

inline void Store(uint8_t* target, const uint8_t* source, __m512i index) {
    _mm512_storeu_si512(target, _mm512_permutexvar_epi8(index, _mm512_loadu_si512(source)));
}

int Reorder(uint8_t* target, const uint8_t* source, uint32_t pixel, int width) {
    // Pixel k of sixteen reads bytes 4 k to 4 k + 3.
    const __m512i index = _mm512_add_epi8(
        _mm512_set1_epi32(int(pixel)),
        _mm512_setr_epi32(0x00000000, 0x04040404, 0x08080808, 0x0C0C0C0C, 0x10101010, 0x14141414, 0x18181818,
                          0x1C1C1C1C, 0x20202020, 0x24242424, 0x28282828, 0x2C2C2C2C, 0x30303030, 0x34343434,
                          0x38383838, 0x3C3C3C3C));
    const int64_t bytes = 4 * int64_t(width);
    int64_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        Store(target + i, source + i, index);
        Store(target + i + 64, source + i + 64, index);
    }
    if (i + 64 <= bytes) {
        Store(target + i, source + i, index);
        i += 64;
    }
    if (i < bytes) {
        // The masked bytes are neither read nor written: nothing past the
        // row is touched, even where the row ends at an unmapped page.
        const __mmask64 rest = (uint64_t(1) << (bytes - i)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(rest, source + i);
        _mm512_mask_storeu_epi8(target + i, rest, _mm512_permutexvar_epi8(index, v));
    }
    return width;
}

}  // namespace

int RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width) {
    if (!RgbIs8Bit(from) || !RgbIs8Bit(to) || width <= 0) return 0;
    return Reorder(target, source, PixelIndex(RgbPlacesOf(from), RgbPlacesOf(to)), width);
}

}  // namespace kernels_avx512

#include "convert/avx512_end.h"

#else

namespace kernels_avx512 {
int RgbRepack(uint8_t*, RgbLayout, const uint8_t*, RgbLayout, int) {
    return 0;
}
}  // namespace kernels_avx512

#endif
