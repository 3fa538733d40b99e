#include "codeclibs/common/repack.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CODECLIB_HAS_AVX2_PATH 1
#define CODECLIB_AVX2 __attribute__((target("avx2")))
#endif

namespace codeclib {
namespace {

bool ProcessorHasAvx2() {
#if defined(CODECLIB_HAS_AVX2_PATH)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool>& Avx2Setting() {
    static std::atomic<bool> setting{ProcessorHasAvx2()};
    return setting;
}

inline uint16_t Ten(uint8_t v) { return uint16_t(v << 2 | v >> 6); }
inline uint8_t Eight(uint16_t v) { return uint8_t(std::min(255, (v + 2) >> 2)); }

#if defined(CODECLIB_HAS_AVX2_PATH)

// Eight bits to ten: shifted up, the top bits repeated below.
CODECLIB_AVX2 inline __m256i TenFrom(__m128i v) {
    const __m256i w = _mm256_cvtepu8_epi16(v);
    return _mm256_or_si256(_mm256_slli_epi16(w, 2), _mm256_srli_epi16(w, 6));
}

// 16 pairs a step; each answers the pairs it did, the caller does the rest.
// The 8-bit split: within each lane the bytes are gathered Y, Cb, Cr, then
// the lanes' pieces put together.
CODECLIB_AVX2 int SplitAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs,
                            uint16_t* y16, uint16_t* cb16, uint16_t* cr16) {
    const __m256i gather = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14,  //
                                            1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 6, 3, 7);
    int done = 0;
    for (; done + 16 <= pairs; done += 16, in += 64) {
        const __m256i a = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), gather), order);
        const __m256i b = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), gather), order);
        const __m256i luma = _mm256_permute2x128_si256(a, b, 0x20);
        const __m256i chroma = _mm256_permute4x64_epi64(_mm256_permute2x128_si256(a, b, 0x31), 0xD8);
        const __m128i blue = _mm256_castsi256_si128(chroma);
        const __m128i red = _mm256_extracti128_si256(chroma, 1);
        if (y) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 2 * done), luma);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + done), blue);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + done), red);
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y16 + 2 * done), TenFrom(_mm256_castsi256_si128(luma)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y16 + 2 * done + 16), TenFrom(_mm256_extracti128_si256(luma, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb16 + done), TenFrom(blue));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr16 + done), TenFrom(red));
    }
    return done;
}

// 16 pairs of planes into 32 bytes of "2vuy" at out and 32 more after.
CODECLIB_AVX2 inline void JoinStep(__m256i luma, __m128i blue, __m128i red, uint8_t* out) {
    const __m256i chroma = _mm256_setr_m128i(_mm_unpacklo_epi8(blue, red), _mm_unpackhi_epi8(blue, red));
    const __m256i low = _mm256_unpacklo_epi8(chroma, luma);
    const __m256i high = _mm256_unpackhi_epi8(chroma, luma);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

CODECLIB_AVX2 int Join8Avx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    int done = 0;
    for (; done + 16 <= pairs; done += 16, out += 64) {
        JoinStep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * done)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + done)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + done)), out);
    }
    return done;
}

// Ten bits to eight: (v + 2) >> 2 with the add saturating, and the pack's
// unsigned saturation giving the 255 at the top.
CODECLIB_AVX2 inline __m256i EightFrom(__m256i v) {
    return _mm256_srli_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(2)), 2);
}

CODECLIB_AVX2 int Join10Avx2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs) {
    int done = 0;
    for (; done + 16 <= pairs; done += 16, out += 64) {
        const __m256i y0 = EightFrom(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * done)));
        const __m256i y1 = EightFrom(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * done + 16)));
        const __m256i u = EightFrom(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + done)));
        const __m256i v = EightFrom(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + done)));
        const __m256i luma = _mm256_permute4x64_epi64(_mm256_packus_epi16(y0, y1), 0xD8);
        const __m256i chroma = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, v), 0xD8);
        JoinStep(luma, _mm256_castsi256_si128(chroma), _mm256_extracti128_si256(chroma, 1), out);
    }
    return done;
}

#endif

}  // namespace

bool RepackUsesAvx2() { return Avx2Setting().load(std::memory_order_relaxed); }

bool RepackSetAvx2(bool wanted) {
    const bool use = wanted && ProcessorHasAvx2();
    Avx2Setting().store(use, std::memory_order_relaxed);
    return use;
}

namespace {

// The plain loops, from pair x on: each sample through convert.
template <class T, class Convert>
void SplitFrom(int x, const uint8_t* in, T* y, T* cb, T* cr, int pairs, Convert convert) {
    for (in += 4 * x; x < pairs; ++x, in += 4) {
        cb[x] = convert(in[0]);
        y[2 * x] = convert(in[1]);
        cr[x] = convert(in[2]);
        y[2 * x + 1] = convert(in[3]);
    }
}

template <class T, class Convert>
void JoinFrom(int x, const T* y, const T* cb, const T* cr, uint8_t* out, int pairs, Convert convert) {
    for (out += 4 * x; x < pairs; ++x, out += 4) {
        out[0] = convert(cb[x]);
        out[1] = convert(y[2 * x]);
        out[2] = convert(cr[x]);
        out[3] = convert(y[2 * x + 1]);
    }
}

uint8_t Same(uint8_t v) { return v; }

}  // namespace

void SplitUyvy8(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs) {
    int x = 0;
#if defined(CODECLIB_HAS_AVX2_PATH)
    if (RepackUsesAvx2()) x = SplitAvx2(in, y, cb, cr, pairs, nullptr, nullptr, nullptr);
#endif
    SplitFrom(x, in, y, cb, cr, pairs, Same);
}

void SplitUyvy10(const uint8_t* in, uint16_t* y, uint16_t* cb, uint16_t* cr, int pairs) {
    int x = 0;
#if defined(CODECLIB_HAS_AVX2_PATH)
    if (RepackUsesAvx2()) x = SplitAvx2(in, nullptr, nullptr, nullptr, pairs, y, cb, cr);
#endif
    SplitFrom(x, in, y, cb, cr, pairs, Ten);
}

void JoinUyvy8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    int x = 0;
#if defined(CODECLIB_HAS_AVX2_PATH)
    if (RepackUsesAvx2()) x = Join8Avx2(y, cb, cr, out, pairs);
#endif
    JoinFrom(x, y, cb, cr, out, pairs, Same);
}

void JoinUyvy10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs) {
    int x = 0;
#if defined(CODECLIB_HAS_AVX2_PATH)
    if (RepackUsesAvx2()) x = Join10Avx2(y, cb, cr, out, pairs);
#endif
    JoinFrom(x, y, cb, cr, out, pairs, Eight);
}

void Down411(const uint8_t* in, uint8_t* out, int pairs) {
    const int samples = (pairs + 1) / 2;
    auto one = [&](int j) {
        const int at = 2 * j;
        const int left = in[at > 0 ? at - 1 : 0];
        const int right = in[at + 1 < pairs ? at + 1 : pairs - 1];
        out[j] = uint8_t((left + 2 * in[at] + right + 2) >> 2);
    };
    int j = 0;
    if (samples > 0) one(j++);
#if defined(__SSE2__)
    // Eight samples a step from sixteen inputs, in 16 bits: the even bytes
    // of a load are the centres, its odd bytes the right neighbours, the odd
    // bytes of the load a pair earlier the left ones.
    const __m128i low = _mm_set1_epi16(0xFF);
    for (; 2 * j + 16 <= pairs; j += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j - 2));
        const __m128i centre = _mm_and_si128(here, low);
        __m128i sum = _mm_add_epi16(_mm_srli_epi16(before, 8), _mm_srli_epi16(here, 8));
        sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_add_epi16(centre, centre), _mm_set1_epi16(2)));
        const __m128i eight = _mm_srli_epi16(sum, 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(eight, eight));
    }
#endif
    for (; j < samples; ++j) one(j);
}

void Up411(const uint8_t* in, uint8_t* out, int pairs) {
    const int samples = pairs / 2;
    int j = 0;
#if defined(__SSE2__)
    // The rounded mean of two bytes is the rule's own (a + b + 1) >> 1.
    for (; j + 17 <= samples; j += 16) {
        const __m128i sample = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
        const __m128i between = _mm_avg_epu8(sample, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi8(sample, between));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 16), _mm_unpackhi_epi8(sample, between));
    }
#endif
    for (; j < samples; ++j) {
        const int next = in[j + 1 < samples ? j + 1 : j];
        out[2 * j] = in[j];
        out[2 * j + 1] = uint8_t((in[j] + next + 1) >> 1);
    }
}

void Down420(const uint8_t* top, const uint8_t* bottom, uint8_t* out, int samples) {
    for (int x = 0; x < samples; ++x) out[x] = uint8_t((top[x] + bottom[x] + 1) >> 1);
}

void Up420(const uint8_t* nearer, const uint8_t* farther, uint8_t* out, int samples) {
    for (int x = 0; x < samples; ++x) out[x] = uint8_t((3 * nearer[x] + farther[x] + 2) >> 2);
}

namespace {

// Studio range (luma 16-235, chroma 16-240) to JPEG's full range and back,
// rounded, clipped at both ends.
struct RangeTables {
    uint8_t fullLuma[256], fullChroma[256], studioLuma[256], studioChroma[256];
    RangeTables() {
        auto clip = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
        for (int v = 0; v < 256; ++v) {
            fullLuma[v] = clip((v - 16) * 255.0 / 219.0);
            fullChroma[v] = clip(128 + (v - 128) * 255.0 / 224.0);
            studioLuma[v] = clip(16 + v * 219.0 / 255.0);
            studioChroma[v] = clip(128 + (v - 128) * 224.0 / 255.0);
        }
    }
};

const RangeTables& Ranges() {
    static const RangeTables tables;
    return tables;
}

}  // namespace

void SplitUyvy8Full(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs) {
    const RangeTables& t = Ranges();
    for (int x = 0; x < pairs; ++x, in += 4) {
        cb[x] = t.fullChroma[in[0]];
        y[2 * x] = t.fullLuma[in[1]];
        cr[x] = t.fullChroma[in[2]];
        y[2 * x + 1] = t.fullLuma[in[3]];
    }
}

void JoinUyvy8Full(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    const RangeTables& t = Ranges();
    for (int x = 0; x < pairs; ++x, out += 4) {
        out[0] = t.studioChroma[cb[x]];
        out[1] = t.studioLuma[y[2 * x]];
        out[2] = t.studioChroma[cr[x]];
        out[3] = t.studioLuma[y[2 * x + 1]];
    }
}

}  // namespace codeclib
