// AVX-512 version of the 4:2:2 to RGB decoder, the AVX2 one's twin at twice
// the width. A step of sixteen pixels reads one 64-byte window of the row
// and gathers every sample it needs from it with byte permutes (VBMI), where
// the AVX2 step puts together two 16-byte windows; blocks of 48 pixels
// (eight "v210" groups) are three steps. Each 128-bit lane then does what an
// AVX2 lane does: the same float operations in the same order, without
// fused multiply-add, so every version gives identical bytes.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "convert/imageconvkernels.h"
#include "convert/imageconvkernels_decode_layout.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx512_begin.h"
#include "convert/imageconvkernels_decode_row.h"

namespace kernels_avx512 {

namespace {

using namespace ycc_layout;

constexpr int kBlockPixels = 48;
constexpr int kSteps = kBlockPixels / 16;

// Bytes of a block: eight "v210" groups, or 48 pixels of 8-bit pairs.
constexpr int BlockBytes(YccSource from) {
    return IsTenBitSource(from) ? 128 : 96;
}

// One step of sixteen pixels: where its window starts (from the block's
// start), the byte permutes that gather Y (low half of each pixel's 32-bit
// lane), the pair's Cb and Cr (low and high half) and the chroma to average
// with (the next pair's for an odd pixel, its own for an even one), with
// the bytes each leaves 0, and the multipliers that put each 10-bit field at
// bits 6-15.
struct StepTable {
    int window;
    int8_t y[64], c[64], n[64];
    uint64_t yKeep, cKeep, nKeep;
    int16_t ky[32], kc[32], kn[32];
};
struct BlockTable {
    StepTable step[kSteps];
    int extent;  // bytes from the block's start that its steps read
    bool fits;   // every step's samples lie within its window
};

constexpr void Place(int8_t* index, int16_t* multiplier, int at, const SampleBytes& s, int window) {
    index[at] = int8_t(s.low - window);
    index[at + 1] = int8_t(s.high < 0 ? -1 : s.high - window);
    multiplier[at / 2] = int16_t(1 << (6 - s.shift));
}

constexpr uint64_t Kept(const int8_t (&index)[64]) {
    uint64_t keep = 0;
    for (int b = 0; b < 64; ++b) keep |= uint64_t(index[b] >= 0 ? 1 : 0) << b;
    return keep;
}

constexpr BlockTable MakeTable(YccSource from) {
    BlockTable t{};
    t.fits = true;
    for (int k = 0; k < kSteps; ++k) {
        StepTable& s = t.step[k];
        // The step's eight pairs and the chroma of the pair after them.
        const int own = 4 * (8 * k);
        const Span span = BytesOf(from, own + 32, own + 36, 2, BytesOf(from, own, own + 32, 1));
        s.window = span.high - 63 > 0 ? span.high - 63 : 0;
        t.fits = t.fits && span.low >= s.window;
        t.extent = s.window + 64 > t.extent ? s.window + 64 : t.extent;
        for (int i = 0; i < 16; ++i) {
            const int x = 16 * k + i, at = 4 * i;
            const int pair = x / 2, other = x & 1 ? pair + 1 : pair;
            Place(s.y, s.ky, at, SampleAt(from, YSample(x)), s.window);
            s.y[at + 2] = s.y[at + 3] = -1;
            s.ky[at / 2 + 1] = 1;
            Place(s.c, s.kc, at, SampleAt(from, 4 * pair), s.window);
            Place(s.c, s.kc, at + 2, SampleAt(from, 4 * pair + 2), s.window);
            Place(s.n, s.kn, at, SampleAt(from, 4 * other), s.window);
            Place(s.n, s.kn, at + 2, SampleAt(from, 4 * other + 2), s.window);
        }
        s.yKeep = Kept(s.y);
        s.cKeep = Kept(s.c);
        s.nKeep = Kept(s.n);
    }
    return t;
}

constexpr BlockTable kTables[] = {MakeTable(kYccSource2vuy), MakeTable(kYccSourceYuy2), MakeTable(kYccSourceV210),
                                  MakeTable(kYccSourceDpxLe), MakeTable(kYccSourceDpxBe)};
constexpr bool TablesHold() {
    for (const BlockTable& t : kTables) {
        if (!t.fits) return false;
    }
    return true;
}
static_assert(TablesHold(), "every step's samples must lie within its window");

// After the saturating packs every 128-bit lane holds B0-3 G0-3 R0-3 A0-3
// of its four pixels; this shuffle puts each pixel's bytes in the target's
// order.
__m512i PlaceShuffle(RgbLayout to) {
    const RgbPlaces at = RgbPlacesOf(to);
    alignas(64) int8_t mask[64];
    for (int lane = 0; lane < 4; ++lane) {
        for (int i = 0; i < 4; ++i) {
            int8_t* px = mask + 16 * lane + 4 * i;
            px[at.b] = int8_t(i);
            px[at.g] = int8_t(4 + i);
            px[at.r] = int8_t(8 + i);
            px[at.a] = int8_t(12 + i);
        }
    }
    return _mm512_load_si512(mask);
}

inline __m512i Vector(const void* p) {
    return _mm512_loadu_si512(p);
}

struct Constants {
    __m512i place, black, centre, yRange, cLow, cHigh, alpha, low, high;
    // The matrix with the 10-bit scale 0.25 folded in, as in the AVX2
    // version.
    __m512 luma, rCr, gCb, gCr, bCb;
};

Constants Make(RgbLayout to, const YccDecodeMatrix& m, bool ten) {
    const float scale = ten ? 0.25f : 1.0f;
    return {PlaceShuffle(to),
            _mm512_set1_epi32(ten ? 64 : 16),
            _mm512_set1_epi16(int16_t(ten ? 512 : 128)),
            _mm512_set1_epi32(940 - 64),
            _mm512_set1_epi16(64),
            _mm512_set1_epi16(960),
            _mm512_set1_epi32(255),
            _mm512_set1_epi32(1),
            _mm512_set1_epi32(1 << 16),
            _mm512_set1_ps(m.luma * scale),
            _mm512_set1_ps(m.rCr * scale),
            _mm512_set1_ps(m.gCb * scale),
            _mm512_set1_ps(m.gCr * scale),
            _mm512_set1_ps(m.bCb * scale)};
}

// The gathered bytes of 10-bit fields, each field at bits 6-15 of its half
// then down to bits 0-9.
inline __m512i Field(__m512i v, const int16_t* multiplier) {
    return _mm512_srli_epi16(_mm512_mullo_epi16(v, Vector(multiplier)), 6);
}

// Step k of a block, its table a constant of the build.
template <YccSource From, bool Averaged, int K>
inline void Step(uint8_t* out, const uint8_t* block, const Constants& k) {
    constexpr bool Ten = IsTenBitSource(From);
    constexpr const StepTable& s = kTables[From].step[K];
    const __m512i v = Vector(block + s.window);
    __m512i y = _mm512_maskz_permutexvar_epi8(s.yKeep, Vector(s.y), v);
    __m512i c = _mm512_maskz_permutexvar_epi8(s.cKeep, Vector(s.c), v);
    if constexpr (Ten) {
        y = Field(y, s.ky);
        c = Field(c, s.kc);
    }
    if constexpr (Averaged) {
        // (own + other) / 2, truncated; an even pixel's other is its own.
        __m512i n = _mm512_maskz_permutexvar_epi8(s.nKeep, Vector(s.n), v);
        if constexpr (Ten) n = Field(n, s.kn);
        c = _mm512_srli_epi16(_mm512_add_epi16(c, n), 1);
    }
    if constexpr (Ten) {
        // Limited to 64..940 less black: the saturating subtraction is the
        // lower limit.
        y = _mm512_min_epi16(_mm512_subs_epu16(y, k.black), k.yRange);
        c = _mm512_min_epi16(_mm512_max_epi16(c, k.cLow), k.cHigh);
    } else {
        // 8-bit samples are not limited: Y below black stays negative.
        y = _mm512_sub_epi32(y, k.black);
    }
    c = _mm512_sub_epi16(c, k.centre);
    const __m512 yf = _mm512_cvtepi32_ps(y);
    // Each signed half on its own, by multiply-adds with (1, 0) and (0, 1).
    const __m512 cbf = _mm512_cvtepi32_ps(_mm512_madd_epi16(c, k.low));
    const __m512 crf = _mm512_cvtepi32_ps(_mm512_madd_epi16(c, k.high));
    const __m512 t = _mm512_mul_ps(yf, k.luma);
    const __m512 r = _mm512_add_ps(t, _mm512_mul_ps(crf, k.rCr));
    const __m512 g = _mm512_add_ps(_mm512_add_ps(t, _mm512_mul_ps(cbf, k.gCb)), _mm512_mul_ps(crf, k.gCr));
    const __m512 b = _mm512_add_ps(t, _mm512_mul_ps(cbf, k.bCb));
    // Saturating packs limit to 0..255.
    const __m512i bg = _mm512_packus_epi32(_mm512_cvtps_epi32(b), _mm512_cvtps_epi32(g));
    const __m512i ra = _mm512_packus_epi32(_mm512_cvtps_epi32(r), k.alpha);
    _mm512_storeu_si512(out, _mm512_shuffle_epi8(_mm512_packus_epi16(bg, ra), k.place));
}

template <YccSource From, bool Averaged>
inline void Block(uint8_t* out, const uint8_t* block, const Constants& k) {
    static_assert(kSteps == 3);
    Step<From, Averaged, 0>(out, block, k);
    Step<From, Averaged, 1>(out + 64, block, k);
    Step<From, Averaged, 2>(out + 128, block, k);
}

}  // namespace

int YccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
             const YccDecodeMatrix& m, ChromaSiting siting) {
    if (width <= 0) return 0;
    const Constants k = Make(to, m, IsTenBitSource(from));
    ycc_row::ForSource(from, siting == kChromaAveraged, [&](auto kind, auto averaged) {
        constexpr YccSource From = decltype(kind)::value;
        constexpr bool Averaged = decltype(averaged)::value;
        ycc_row::DecodeRow<From, Averaged, kBlockPixels, BlockBytes(From), kTables[From].extent>(
            target, source, width, [&k](uint8_t* out, const uint8_t* in) { Block<From, Averaged>(out, in, k); });
    });
    return (width + 1) / 2;
}

}  // namespace kernels_avx512

#include "convert/avx512_end.h"

#else

namespace kernels_avx512 {
int YccToRgb(uint8_t*, RgbLayout, const uint8_t*, YccSource, int, const YccDecodeMatrix&, ChromaSiting) {
    return 0;
}
}  // namespace kernels_avx512

#endif
