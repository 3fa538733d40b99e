// AVX2 version of the RGB repacking kernel, eight pixels at a time: the
// components as 32-bit lanes at the target's depth, with the portable
// version's arithmetic, then packed into the target's pixels. 8-bit orders
// among each other are one byte shuffle.
#include "convert/imageconvkernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx2_begin.h"
#include "convert/imageconvkernels_avx2.h"

namespace kernels_avx2 {

namespace {

// Eight pixels' components, one 32-bit lane to a pixel. Load leaves each value within the target's
// depth (0..255 or 0..1023), because Store shifts and ors the lanes without masking them.
struct Quad {
    __m256i r, g, b, a;
};

// Takes lanes of 0..255: 255 gives 1020 | 3 = 1023, 128 gives 512 | 2 = 514.
inline __m256i Widen10(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi32(v, 2), _mm256_srli_epi32(v, 6));
}

template <RgbLayout L>
inline Quad Load(const uint8_t* p, bool ten) {
    constexpr RgbPlaces at = RgbPlacesOf(L);
    const __m256i opaque = _mm256_set1_epi32(ten ? 1023 : 255);
    if constexpr (RgbIs8Bit(L)) {
        // A pixel is one little-endian lane, so the byte at place n sits at bit 8 n.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i mask = _mm256_set1_epi32(0xFF);
        auto c = [&](int place) {
            const __m256i b = _mm256_and_si256(_mm256_srli_epi32(v, 8 * place), mask);
            return ten ? Widen10(b) : b;
        };
        return {c(at.r), c(at.g), c(at.b), c(at.a)};
    } else if constexpr (L == kRgbB64a || L == kRgbA64b) {
        const Columns w = Words(p, 8);
        const int s = ten ? 5 : 7;
        auto c = [&](int place) {
            // The limit has to come before the shift: 40000 >> 7 would be 312, which spills into
            // the neighbouring component in Store, while 32767 >> 7 is 255.
            const __m256i v = _mm256_min_epi32(_mm256_castps_si256(w.c[place]), _mm256_set1_epi32(32767));
            return _mm256_srli_epi32(v, s);
        };
        return {c(at.r), c(at.g), c(at.b), c(at.a)};
    } else if constexpr (L == kRgbRgb48Le) {
        const Columns w = Words(p, 6);
        // These words use all 16 bits, so the shift alone stays in range: 65535 >> 6 is 1023 and
        // 65535 >> 8 is 255.
        const int s = ten ? 6 : 8;
        auto c = [&](int place) { return _mm256_srli_epi32(_mm256_castps_si256(w.c[place]), s); };
        return {c(0), c(1), c(2), opaque};
    } else if constexpr (L == kRgbBgrf || L == kRgbFrgb) {
        const Columns f = Floats(p);
        const __m256 top = _mm256_set1_ps(ten ? 1023.0f : 255.0f);
        // max returns its second operand for a NaN, so a NaN becomes 0.
        auto c = [&](int place) {
            const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(f.c[place], top), _mm256_setzero_ps()), top);
            // Truncates whatever the thread's rounding mode, as the portable cast does: 0.5 for an
            // 8-bit target is 127.5 and becomes 127.
            return _mm256_cvttps_epi32(v);
        };
        return {c(at.r), c(at.g), c(at.b), c(at.a)};
    } else {
        static_assert(L == kRgbWord10Le || L == kRgbWord10Be);
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if constexpr (L == kRgbWord10Be) v = SwapWords(v);
        // An 8-bit target skips two more bits, so red is taken from bit 24 instead of 22 and 1023
        // becomes 255.
        const int s = ten ? 0 : 2;
        const __m256i mask = _mm256_set1_epi32(ten ? 0x3FF : 0xFF);
        auto c = [&](int at) { return _mm256_and_si256(_mm256_srli_epi32(v, at + s), mask); };
        return {c(22), c(12), c(2), opaque};
    }
}

inline void Store(uint8_t* o, RgbLayout to, const Quad& q) {
    __m256i v;
    if (to == kRgbWord10Le || to == kRgbWord10Be) {
        // Alpha has no place in a 10-bit word and is dropped; the two lowest bits stay zero.
        v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(q.r, 22), _mm256_slli_epi32(q.g, 12)),
                            _mm256_slli_epi32(q.b, 2));
        if (to == kRgbWord10Be) v = SwapWords(v);
    } else {
        const RgbPlaces out = RgbPlacesOf(to);
        v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(q.r, 8 * out.r), _mm256_slli_epi32(q.g, 8 * out.g)),
                            _mm256_or_si256(_mm256_slli_epi32(q.b, 8 * out.b), _mm256_slli_epi32(q.a, 8 * out.a)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
}

// Returns the pixels done from the left, a multiple of 8 and possibly 0; the dispatcher has the
// portable kernel continue from there.
template <RgbLayout From>
int Repack(uint8_t* target, RgbLayout to, const uint8_t* source, int width) {
    constexpr int size = RgbPixelBytes(From);
    // A block of eight RGB48 pixels is 48 bytes, and it runs only if a ninth pixel follows, so at
    // least 6 more bytes of the row can be read behind it. A width of 16 therefore gives one
    // block, not two.
    constexpr int slack = From == kRgbRgb48Le ? 1 : 0;
    const bool ten = to == kRgbWord10Le || to == kRgbWord10Be;
    int x = 0;
    for (; x + 8 + slack <= width; x += 8) Store(target + 4 * x, to, Load<From>(source + size * x, ten));
    return x;
}

// 8-bit orders: target byte j of a pixel is source byte from[place of j].
int Reorder(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width) {
    const RgbPlaces in = RgbPlacesOf(from), out = RgbPlacesOf(to);
    alignas(32) int8_t mask[32];
    for (int k = 0; k < 8; ++k) {
        // The byte shuffle works within each 16-byte half, so the offsets start again at the fifth
        // pixel. With in.r = 2 and out.r = 1, pixel 5 gets mask[21] = 6, counted from the start of
        // its own half.
        const int base = 4 * (k % 4);
        mask[4 * k + out.r] = int8_t(base + in.r);
        mask[4 * k + out.g] = int8_t(base + in.g);
        mask[4 * k + out.b] = int8_t(base + in.b);
        mask[4 * k + out.a] = int8_t(base + in.a);
    }
    const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x), _mm256_shuffle_epi8(a, m));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x + 32), _mm256_shuffle_epi8(b, m));
    }
    // Runs at most once: a width of 30 takes one step of 16 and one of 8, returns 24 and leaves
    // six pixels.
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * x), _mm256_shuffle_epi8(a, m));
    }
    return x;
}

}  // namespace

int RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width) {
    // Tested first, so the 8-bit cases below are reached only for 10-bit word targets.
    if (RgbIs8Bit(from) && RgbIs8Bit(to)) return Reorder(target, to, source, from, width);
    switch (from) {
        case kRgbBgra8: return Repack<kRgbBgra8>(target, to, source, width);
        case kRgbRgba8: return Repack<kRgbRgba8>(target, to, source, width);
        case kRgbArgb8: return Repack<kRgbArgb8>(target, to, source, width);
        case kRgbB64a: return Repack<kRgbB64a>(target, to, source, width);
        case kRgbA64b: return Repack<kRgbA64b>(target, to, source, width);
        case kRgbRgb48Le: return Repack<kRgbRgb48Le>(target, to, source, width);
        case kRgbBgrf: return Repack<kRgbBgrf>(target, to, source, width);
        case kRgbFrgb: return Repack<kRgbFrgb>(target, to, source, width);
        case kRgbWord10Le: return Repack<kRgbWord10Le>(target, to, source, width);
        case kRgbWord10Be: return Repack<kRgbWord10Be>(target, to, source, width);
        // Nothing done, so the dispatcher gives the whole row to the portable kernel.
        default: return 0;
    }
}

}  // namespace kernels_avx2

#include "convert/avx2_end.h"

#else

namespace kernels_avx2 {
// Reports no pixels done, which leaves the row to the portable kernel on other processors.
int RgbRepack(uint8_t*, RgbLayout, const uint8_t*, RgbLayout, int) {
    return 0;
}
}  // namespace kernels_avx2

#endif
