// AVX2 version of the 4:2:2 to RGB decoder. It reads the row's bytes as
// they are: every 8-bit sample or 10-bit field is gathered by one byte
// shuffle into a 16-bit half of the pixel's lane and, for the 10-bit
// sources, brought down by a multiply and a shift, so no source is unpacked
// to memory first. Blocks of 24 pixels (four "v210" groups) are three steps
// of eight pixels, each with its own shuffles. The float operations are
// those of the portable version, in the same order and without fused
// multiply-add, so the two give identical bytes.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "convert/imageconvkernels.h"
#include "convert/imageconvkernels_decode_layout.h"

#if defined(__x86_64__) || defined(__i386__)

#include "convert/avx2_begin.h"
#include "convert/imageconvkernels_decode_row.h"

namespace kernels_avx2 {

namespace {

using namespace ycc_layout;

constexpr int kBlockPixels = 24;
constexpr int kSteps = kBlockPixels / 8;

// Bytes of a block: four "v210" groups, or 24 pixels of 8-bit pairs.
constexpr int BlockBytes(YccSource from) {
    return IsTenBitSource(from) ? 64 : 48;
}

// One step of eight pixels: the two 16-byte windows its lanes read (from
// the block's start), the shuffles that gather Y (low half of each pixel's
// lane), the pair's Cb and Cr (low and high half), and the chroma to average
// with (the next pair's for an odd pixel, its own for an even one), and the
// multipliers that put each 10-bit field at bits 6-15. Where the next
// pair's chroma lies too far from the lane's own samples (DPX words in
// little-endian order), it has windows of its own and only odd pixels use it.
struct StepTable {
    int window[2], nextWindow[2];
    int8_t y[32], c[32], n[32];
    int16_t ky[16], kc[16], kn[16];
};
struct BlockTable {
    StepTable step[kSteps];
    int extent;  // bytes from the block's start that its steps read
    bool split;  // the next pair's chroma is read through windows of its own
    bool fits;   // every lane's samples lie within its windows
};

constexpr void Place(int8_t* mask, int16_t* multiplier, int at, const SampleBytes& s, int window) {
    mask[at] = int8_t(s.low - window);
    mask[at + 1] = int8_t(s.high < 0 ? -1 : s.high - window);
    multiplier[at / 2] = int16_t(1 << (6 - s.shift));
}

// A window ends at the last byte needed, so a block reads nothing past the
// samples it decodes.
constexpr int WindowOf(const Span& span) {
    return span.high - 15 > 0 ? span.high - 15 : 0;
}

constexpr BlockTable MakeTable(YccSource from, bool split) {
    BlockTable t{};
    t.split = split;
    t.fits = true;
    for (int k = 0; k < kSteps; ++k) {
        StepTable& s = t.step[k];
        for (int lane = 0; lane < 2; ++lane) {
            const int first = 8 * k + 4 * lane, own = 4 * (first / 2);
            // The lane's two pairs, then the chroma of the pair after them.
            const Span pairs = BytesOf(from, own, own + 8, 1);
            const Span next = BytesOf(from, own + 4, own + 12, 2);
            const Span all = BytesOf(from, own + 8, own + 12, 2, pairs);
            const int window = WindowOf(split ? pairs : all), nextWindow = split ? WindowOf(next) : window;
            t.fits = t.fits && (split ? pairs.low >= window && next.low >= nextWindow : all.low >= window);
            s.window[lane] = window;
            s.nextWindow[lane] = nextWindow;
            const int reach = (window > nextWindow ? window : nextWindow) + 16;
            t.extent = reach > t.extent ? reach : t.extent;
            for (int i = 0; i < 4; ++i) {
                const int x = first + i, at = 16 * lane + 4 * i;
                const int pair = x / 2, other = x & 1 ? pair + 1 : pair;
                Place(s.y, s.ky, at, SampleAt(from, YSample(x)), window);
                s.y[at + 2] = s.y[at + 3] = -1;
                s.ky[at / 2 + 1] = 1;
                Place(s.c, s.kc, at, SampleAt(from, 4 * pair), window);
                Place(s.c, s.kc, at + 2, SampleAt(from, 4 * pair + 2), window);
                if (split && !(x & 1)) {
                    for (int b = 0; b < 4; ++b) s.n[at + b] = -1;
                    s.kn[at / 2] = s.kn[at / 2 + 1] = 1;
                    continue;
                }
                Place(s.n, s.kn, at, SampleAt(from, 4 * other), nextWindow);
                Place(s.n, s.kn, at + 2, SampleAt(from, 4 * other + 2), nextWindow);
            }
        }
    }
    return t;
}
constexpr BlockTable ChooseTable(YccSource from) {
    const BlockTable shared = MakeTable(from, false);
    return shared.fits ? shared : MakeTable(from, true);
}

constexpr BlockTable kTables[] = {ChooseTable(kYccSource2vuy), ChooseTable(kYccSourceYuy2),
                                  ChooseTable(kYccSourceV210), ChooseTable(kYccSourceDpxLe),
                                  ChooseTable(kYccSourceDpxBe)};
constexpr bool TablesHold() {
    for (const BlockTable& t : kTables) {
        if (!t.fits) return false;
    }
    return true;
}
static_assert(TablesHold(), "every lane's samples must lie within its windows");

// After the saturating packs every 128-bit lane holds B0-3 G0-3 R0-3 A0-3
// of its four pixels; this shuffle puts each pixel's bytes in the target's
// order.
__m256i PlaceShuffle(RgbLayout to) {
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

inline __m256i Vector(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

struct Constants {
    __m256i place, black, centre, yRange, cLow, cHigh, alpha, low, high;
    // The matrix with the 10-bit scale 0.25 folded in: a product with a
    // power of two scaled in is the same float either way.
    __m256 luma, rCr, gCb, gCr, bCb;
};

Constants Make(RgbLayout to, const YccDecodeMatrix& m, bool ten) {
    const float scale = ten ? 0.25f : 1.0f;
    // Y is limited in the low half of its lane; the high half stays 0.
    return {PlaceShuffle(to),
            _mm256_set1_epi32(ten ? 64 : 16),
            _mm256_set1_epi16(int16_t(ten ? 512 : 128)),
            _mm256_set1_epi32(940 - 64),
            _mm256_set1_epi16(64),
            _mm256_set1_epi16(960),
            _mm256_set1_epi32(255),
            _mm256_set1_epi32(1),
            _mm256_set1_epi32(1 << 16),
            _mm256_set1_ps(m.luma * scale),
            _mm256_set1_ps(m.rCr * scale),
            _mm256_set1_ps(m.gCb * scale),
            _mm256_set1_ps(m.gCr * scale),
            _mm256_set1_ps(m.bCb * scale)};
}

// The gathered bytes of 10-bit fields, each field at bits 6-15 of its half
// then down to bits 0-9.
inline __m256i Field(__m256i v, const int16_t* multiplier) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(v, Vector(multiplier)), 6);
}

inline __m256i Windows(const uint8_t* block, const int* window) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + window[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + window[1])), 1);
}

// Step k of a block, its table a constant of the build.
template <YccSource From, bool Averaged, int K>
inline void Step(uint8_t* out, const uint8_t* block, const Constants& k) {
    constexpr bool Ten = IsTenBitSource(From), Split = kTables[From].split;
    constexpr const StepTable& s = kTables[From].step[K];
    const __m256i v = Windows(block, s.window);
    __m256i y = _mm256_shuffle_epi8(v, Vector(s.y));
    __m256i c = _mm256_shuffle_epi8(v, Vector(s.c));
    if constexpr (Ten) {
        y = Field(y, s.ky);
        c = Field(c, s.kc);
    }
    if constexpr (Averaged) {
        // (own + other) / 2, truncated; an even pixel keeps its own.
        __m256i n = _mm256_shuffle_epi8(Split ? Windows(block, s.nextWindow) : v, Vector(s.n));
        if constexpr (Ten) n = Field(n, s.kn);
        const __m256i mean = _mm256_srli_epi16(_mm256_add_epi16(c, n), 1);
        // Without windows of its own, an even pixel's other is its own.
        c = Split ? _mm256_blend_epi32(c, mean, 0xAA) : mean;
    }
    if constexpr (Ten) {
        // Limited to 64..940 less black: the saturating subtraction is the
        // lower limit.
        y = _mm256_min_epi16(_mm256_subs_epu16(y, k.black), k.yRange);
        c = _mm256_min_epi16(_mm256_max_epi16(c, k.cLow), k.cHigh);
    } else {
        // 8-bit samples are not limited: Y below black stays negative.
        y = _mm256_sub_epi32(y, k.black);
    }
    c = _mm256_sub_epi16(c, k.centre);
    const __m256 yf = _mm256_cvtepi32_ps(y);
    // Each signed half on its own, by multiply-adds with (1, 0) and (0, 1).
    const __m256 cbf = _mm256_cvtepi32_ps(_mm256_madd_epi16(c, k.low));
    const __m256 crf = _mm256_cvtepi32_ps(_mm256_madd_epi16(c, k.high));
    const __m256 t = _mm256_mul_ps(yf, k.luma);
    const __m256 r = _mm256_add_ps(t, _mm256_mul_ps(crf, k.rCr));
    const __m256 g = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(cbf, k.gCb)), _mm256_mul_ps(crf, k.gCr));
    const __m256 b = _mm256_add_ps(t, _mm256_mul_ps(cbf, k.bCb));
    // Saturating packs limit to 0..255.
    const __m256i bg = _mm256_packus_epi32(_mm256_cvtps_epi32(b), _mm256_cvtps_epi32(g));
    const __m256i ra = _mm256_packus_epi32(_mm256_cvtps_epi32(r), k.alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), k.place));
}

template <YccSource From, bool Averaged>
inline void Block(uint8_t* out, const uint8_t* block, const Constants& k) {
    static_assert(kSteps == 3);
    Step<From, Averaged, 0>(out, block, k);
    Step<From, Averaged, 1>(out + 32, block, k);
    Step<From, Averaged, 2>(out + 64, block, k);
}

}  // namespace

int YccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
             const YccDecodeMatrix& m, ChromaSiting siting) {
    if (width <= 0) return 0;
    const bool ten = IsTenBitSource(from);
    const Constants k = Make(to, m, ten);
    ycc_row::ForSource(from, siting == kChromaAveraged, [&](auto kind, auto averaged) {
        constexpr YccSource From = decltype(kind)::value;
        constexpr bool Averaged = decltype(averaged)::value;
        ycc_row::DecodeRow<From, Averaged, kBlockPixels, BlockBytes(From), kTables[From].extent>(
            target, source, width, [&k](uint8_t* out, const uint8_t* in) { Block<From, Averaged>(out, in, k); });
    });
    return (width + 1) / 2;
}

}  // namespace kernels_avx2

#include "convert/avx2_end.h"

#else

namespace kernels_avx2 {
int YccToRgb(uint8_t*, RgbLayout, const uint8_t*, YccSource, int, const YccDecodeMatrix&, ChromaSiting) {
    return 0;
}
}  // namespace kernels_avx2

#endif
