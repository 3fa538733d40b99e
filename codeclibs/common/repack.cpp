#include "codeclibs/common/repack.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#define CODECLIB_HAS_AVX2_PATH 1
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

}  // namespace
}  // namespace codeclib

#if defined(CODECLIB_HAS_AVX2_PATH)
#include "convert/avx2_begin.h"

namespace codeclib {
namespace {

// Eight bits to ten: shifted up, the top bits repeated below.
inline __m256i TenFrom(__m128i v) {
    const __m256i w = _mm256_cvtepu8_epi16(v);
    return _mm256_or_si256(_mm256_slli_epi16(w, 2), _mm256_srli_epi16(w, 6));
}

// A change between studio and full range as the vectors make it: centre +
// (v - offset) x scale / 16384, rounded, saturated to a byte. The scales are
// the ones that give every one of the 256 values of the plain tables below.
struct RangeStep {
    int16_t offset, centre, scale;
};
constexpr RangeStep kToFullLuma{16, 0, 19077}, kToFullChroma{128, 128, 18651};
constexpr RangeStep kToStudioLuma{0, 16, 14071}, kToStudioChroma{128, 128, 14392};

// 32 bytes through a range step; mulhrs is the rounded x scale / 32768, the
// difference doubled before it keeps the scale's precision.
inline __m256i Rescale(__m256i bytes, const RangeStep& step) {
    const __m256i offset = _mm256_set1_epi16(step.offset), centre = _mm256_set1_epi16(step.centre);
    const __m256i scale = _mm256_set1_epi16(step.scale), zero = _mm256_setzero_si256();
    auto words = [&](__m256i w) {
        w = _mm256_sub_epi16(w, offset);
        return _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_add_epi16(w, w), scale), centre);
    };
    return _mm256_packus_epi16(words(_mm256_unpacklo_epi8(bytes, zero)), words(_mm256_unpackhi_epi8(bytes, zero)));
}

// 16 pairs a step; each answers the pairs it did, the caller does the rest.
// The 8-bit split: within each lane the bytes are gathered Y, Cb, Cr, then
// the lanes' pieces put together. kFull: scaled to JPEG's full range.
template <bool kFull>
int SplitAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs,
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
        __m256i luma = _mm256_permute2x128_si256(a, b, 0x20);
        __m256i chroma = _mm256_permute4x64_epi64(_mm256_permute2x128_si256(a, b, 0x31), 0xD8);
        if constexpr (kFull) {
            luma = Rescale(luma, kToFullLuma);
            chroma = Rescale(chroma, kToFullChroma);
        }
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

// Luma alone: each lane's odd bytes gathered, then the four quarters put
// in order.
int LumaAvx2(const uint8_t* in, uint8_t* y, int pairs) {
    const __m256i odd = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    int done = 0;
    for (; done + 16 <= pairs; done += 16, in += 64) {
        const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), odd);
        const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 2 * done),
                            _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
    }
    return done;
}

// 16 pairs of planes into 32 bytes of "2vuy" at out and 32 more after.
inline void JoinStep(__m256i luma, __m128i blue, __m128i red, uint8_t* out) {
    const __m256i chroma = _mm256_setr_m128i(_mm_unpacklo_epi8(blue, red), _mm_unpackhi_epi8(blue, red));
    const __m256i low = _mm256_unpacklo_epi8(chroma, luma);
    const __m256i high = _mm256_unpackhi_epi8(chroma, luma);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// kFull: scaled from JPEG's full range to studio range.
template <bool kFull>
int Join8Avx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    int done = 0;
    for (; done + 16 <= pairs; done += 16, out += 64) {
        __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * done));
        __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + done));
        __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + done));
        if constexpr (kFull) {
            luma = Rescale(luma, kToStudioLuma);
            const __m256i chroma = Rescale(_mm256_setr_m128i(blue, red), kToStudioChroma);
            blue = _mm256_castsi256_si128(chroma);
            red = _mm256_extracti128_si256(chroma, 1);
        }
        JoinStep(luma, blue, red, out);
    }
    return done;
}

// Ten bits to eight: (v + 2) >> 2 with the add saturating, and the pack's
// unsigned saturation giving the 255 at the top.
inline __m256i EightFrom(__m256i v) {
    return _mm256_srli_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(2)), 2);
}

int Join10Avx2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs) {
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

// Down411 straight from "2vuy": a group of two pairs (8 bytes) is one
// 4:1:1 sample, its centre the group's first Cb (Cr), its right neighbour
// the group's second, its left the previous group's second. In 16-bit
// words a group reads Cb0 Cr0 Cb1 Cr1, so the sum is twice the group plus
// the group and the one before it each shifted down a half. Eight groups a
// step from group 1 on (group 0 has no left neighbour); answers the group
// it stopped before.
int Down411UyvyAvx2(const uint8_t* in, uint8_t* cb, uint8_t* cr, int groups) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i two = _mm256_set1_epi16(2);
    // Per lane: the Cb, Cr words of its two groups to bytes 0-3 (first
    // register) or 4-7 (second).
    const __m256i first = _mm256_setr_epi8(0, 8, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                           0, 8, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i second = _mm256_setr_epi8(-1, -1, -1, -1, 0, 8, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            -1, -1, -1, -1, 0, 8, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i planes = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    auto filter = [&](const uint8_t* at) {
        const __m256i here = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), low);
        const __m256i before = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 8)), low);
        __m256i sum = _mm256_add_epi16(_mm256_add_epi16(here, here), two);
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_srli_epi64(here, 32), _mm256_srli_epi64(before, 32)));
        return _mm256_srli_epi16(sum, 2);
    };
    int g = 1;
    for (; g + 8 <= groups; g += 8) {
        const __m256i a = _mm256_shuffle_epi8(filter(in + 8 * g), first);
        const __m256i b = _mm256_shuffle_epi8(filter(in + 8 * g + 32), second);
        // Bytes now Cb Cb Cr Cr of groups 0-1 | 4-5 (lane 0) and 2-3 | 6-7.
        const __m256i both = _mm256_permutevar8x32_epi32(_mm256_or_si256(a, b), order);
        const __m128i split = _mm_shuffle_epi8(_mm256_castsi256_si128(both), planes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + g), split);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + g), _mm_srli_si128(split, 8));
    }
    return g;
}

}  // namespace
}  // namespace codeclib

#include "convert/avx2_end.h"
#endif

namespace codeclib {

bool RepackUsesAvx2() { return Avx2Setting().load(std::memory_order_relaxed); }

bool RepackSetAvx2(bool wanted) {
    const bool use = wanted && ProcessorHasAvx2();
    Avx2Setting().store(use, std::memory_order_relaxed);
    return use;
}

namespace {

// The plain loops, from pair x on: each sample through its plane's convert.
template <class T, class Luma, class Chroma>
void SplitFrom(int x, const uint8_t* in, T* y, T* cb, T* cr, int pairs, Luma luma, Chroma chroma) {
    for (in += 4 * x; x < pairs; ++x, in += 4) {
        cb[x] = chroma(in[0]);
        y[2 * x] = luma(in[1]);
        cr[x] = chroma(in[2]);
        y[2 * x + 1] = luma(in[3]);
    }
}

template <class T, class Luma, class Chroma>
void JoinFrom(int x, const T* y, const T* cb, const T* cr, uint8_t* out, int pairs, Luma luma, Chroma chroma) {
    for (out += 4 * x; x < pairs; ++x, out += 4) {
        out[0] = chroma(cb[x]);
        out[1] = luma(y[2 * x]);
        out[2] = chroma(cr[x]);
        out[3] = luma(y[2 * x + 1]);
    }
}

uint8_t Same(uint8_t v) { return v; }

// Studio range (luma 16-235, chroma 16-240) to JPEG's full range and back,
// rounded, clipped at both ends: the plain path's tables, which the vector
// path's range steps give value for value.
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

const RangeTables& Tables() {
    static const RangeTables tables;
    return tables;
}

}  // namespace

// The pairs the vector steps did (none without AVX2); the plain loops go on
// from there.
#if defined(CODECLIB_HAS_AVX2_PATH)
#define CODECLIB_VECTOR_PAIRS(call) (RepackUsesAvx2() ? (call) : 0)
#else
#define CODECLIB_VECTOR_PAIRS(call) 0
#endif

void SplitUyvy8(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs) {
    const int x = CODECLIB_VECTOR_PAIRS(SplitAvx2<false>(in, y, cb, cr, pairs, nullptr, nullptr, nullptr));
    SplitFrom(x, in, y, cb, cr, pairs, Same, Same);
}

void SplitUyvy10(const uint8_t* in, uint16_t* y, uint16_t* cb, uint16_t* cr, int pairs) {
    const int x = CODECLIB_VECTOR_PAIRS(SplitAvx2<false>(in, nullptr, nullptr, nullptr, pairs, y, cb, cr));
    SplitFrom(x, in, y, cb, cr, pairs, Ten, Ten);
}

void SplitUyvy8Luma(const uint8_t* in, uint8_t* y, int pairs) {
    int x = CODECLIB_VECTOR_PAIRS(LumaAvx2(in, y, pairs));
    for (in += 4 * x; x < pairs; ++x, in += 4) {
        y[2 * x] = in[1];
        y[2 * x + 1] = in[3];
    }
}

void SplitUyvy8Full(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs) {
    const RangeTables& t = Tables();
    const int x = CODECLIB_VECTOR_PAIRS(SplitAvx2<true>(in, y, cb, cr, pairs, nullptr, nullptr, nullptr));
    SplitFrom(
        x, in, y, cb, cr, pairs, [&t](uint8_t v) { return t.fullLuma[v]; }, [&t](uint8_t v) { return t.fullChroma[v]; });
}

void JoinUyvy8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    const int x = CODECLIB_VECTOR_PAIRS(Join8Avx2<false>(y, cb, cr, out, pairs));
    JoinFrom(x, y, cb, cr, out, pairs, Same, Same);
}

void JoinUyvy10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs) {
    const int x = CODECLIB_VECTOR_PAIRS(Join10Avx2(y, cb, cr, out, pairs));
    JoinFrom(x, y, cb, cr, out, pairs, Eight, Eight);
}

void JoinUyvy8Full(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs) {
    const RangeTables& t = Tables();
    const int x = CODECLIB_VECTOR_PAIRS(Join8Avx2<true>(y, cb, cr, out, pairs));
    JoinFrom(
        x, y, cb, cr, out, pairs, [&t](uint8_t v) { return t.studioLuma[v]; },
        [&t](uint8_t v) { return t.studioChroma[v]; });
}

void Down411Uyvy(const uint8_t* in, uint8_t* cb, uint8_t* cr, int pairs) {
    const int samples = (pairs + 1) / 2;
    // Sample j of the plane whose first byte in a pair is at offset.
    auto one = [&](int j, int offset, uint8_t* out) {
        const int at = 2 * j;
        const int left = in[4 * (at > 0 ? at - 1 : 0) + offset];
        const int right = in[4 * (at + 1 < pairs ? at + 1 : pairs - 1) + offset];
        out[j] = uint8_t((left + 2 * in[4 * at + offset] + right + 2) >> 2);
    };
    if (samples == 0) return;
    one(0, 0, cb);
    one(0, 2, cr);
    // Whole groups only: an odd last pair is a group of its own. The vector
    // steps begin at group 1.
    for (int j = std::max(1, CODECLIB_VECTOR_PAIRS(Down411UyvyAvx2(in, cb, cr, pairs / 2))); j < samples; ++j) {
        one(j, 0, cb);
        one(j, 2, cr);
    }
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
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= samples; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x))));
    }
#endif
    for (; x < samples; ++x) out[x] = uint8_t((top[x] + bottom[x] + 1) >> 1);
}

void Up420(const uint8_t* nearer, const uint8_t* farther, uint8_t* out, int samples) {
    int x = 0;
#if defined(__SSE2__)
    // In 16 bits: three nearer and one farther do not fit in a byte.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto half = [&two](__m128i n, __m128i f) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(n, n), n), _mm_add_epi16(f, two)), 2);
    };
    for (; x + 16 <= samples; x += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nearer + x));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(farther + x));
        const __m128i low = half(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(f, zero));
        const __m128i high = half(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(f, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < samples; ++x) out[x] = uint8_t((3 * nearer[x] + farther[x] + 2) >> 2);
}

}  // namespace codeclib
