// RGB rows from one layout to another without a colour matrix: the
// portable kernel and the dispatcher.
//
// 8-bit values widen to 10 bits by repeating their top bits (255 -> 1023),
// so full scale stays full scale; 16-bit components of full scale 32767
// keep their top bits (min (v, 32767) >> 7 or >> 5), RGB48 words their high
// bits, 10-bit words their top 8 bits; floats are limited to 0..1 (NaN as
// 0), scaled to 255 or 1023 and truncated.
#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "system/byteorder.h"

namespace {

struct Components {
    uint32_t r, g, b, a;
};

inline uint32_t FloatTo(const uint8_t* p, float top) {
    float f;
    std::memcpy(&f, p, 4);
    float v = f * top;
    if (!(v > 0.0f)) return 0;
    return uint32_t(v > top ? top : v);
}

inline uint32_t ShortTo(const uint8_t* p, int shift) {
    const uint32_t v = LoadLe16(p);
    return (v < 32767 ? v : 32767) >> shift;
}

inline uint32_t Widen10(uint32_t v) {
    return v << 2 | v >> 6;
}

// One pixel's components at the target's depth (8 or 10 bits).
template <RgbLayout L>
inline Components Read(const uint8_t* p, bool ten) {
    constexpr RgbPlaces at = RgbPlacesOf(L);
    const uint32_t opaque = ten ? 1023 : 255;
    if constexpr (RgbIs8Bit(L)) {
        if (ten) return {Widen10(p[at.r]), Widen10(p[at.g]), Widen10(p[at.b]), Widen10(p[at.a])};
        return {p[at.r], p[at.g], p[at.b], p[at.a]};
    } else if constexpr (L == kRgbB64a || L == kRgbA64b) {
        const int s = ten ? 5 : 7;
        return {ShortTo(p + 2 * at.r, s), ShortTo(p + 2 * at.g, s), ShortTo(p + 2 * at.b, s), ShortTo(p + 2 * at.a, s)};
    } else if constexpr (L == kRgbRgb48Le) {
        const int s = ten ? 6 : 8;
        return {uint32_t(LoadLe16(p) >> s), uint32_t(LoadLe16(p + 2) >> s), uint32_t(LoadLe16(p + 4) >> s), opaque};
    } else if constexpr (L == kRgbBgrf || L == kRgbFrgb) {
        const float top = ten ? 1023.0f : 255.0f;
        return {FloatTo(p + 4 * at.r, top), FloatTo(p + 4 * at.g, top), FloatTo(p + 4 * at.b, top),
                FloatTo(p + 4 * at.a, top)};
    } else {
        static_assert(L == kRgbWord10Le || L == kRgbWord10Be);
        const uint32_t w = L == kRgbWord10Be ? LoadBe32(p) : LoadLe32(p);
        const int s = ten ? 0 : 2;
        const uint32_t mask = ten ? 0x3FF : 0xFF;
        return {w >> (22 + s) & mask, w >> (12 + s) & mask, w >> (2 + s) & mask, opaque};
    }
}

template <RgbLayout From>
void RepackRow(uint8_t* target, RgbLayout to, const uint8_t* source, int width, int first) {
    constexpr int size = RgbPixelBytes(From);
    if (to == kRgbWord10Le || to == kRgbWord10Be) {
        for (int x = first; x < width; ++x) {
            const Components c = Read<From>(source + size * x, true);
            const uint32_t w = c.r << 22 | c.g << 12 | c.b << 2;
            if (to == kRgbWord10Be) {
                StoreBe32(target + 4 * x, w);
            } else {
                StoreLe32(target + 4 * x, w);
            }
        }
        return;
    }
    const RgbPlaces out = RgbPlacesOf(to);
    for (int x = first; x < width; ++x) {
        const Components c = Read<From>(source + size * x, false);
        uint8_t* o = target + 4 * x;
        o[out.r] = uint8_t(c.r);
        o[out.g] = uint8_t(c.g);
        o[out.b] = uint8_t(c.b);
        o[out.a] = uint8_t(c.a);
    }
}

}  // namespace

namespace kernels_scalar {

void RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width, int firstPixel) {
    switch (from) {
        case kRgbBgra8: RepackRow<kRgbBgra8>(target, to, source, width, firstPixel); break;
        case kRgbRgba8: RepackRow<kRgbRgba8>(target, to, source, width, firstPixel); break;
        case kRgbArgb8: RepackRow<kRgbArgb8>(target, to, source, width, firstPixel); break;
        case kRgbB64a: RepackRow<kRgbB64a>(target, to, source, width, firstPixel); break;
        case kRgbA64b: RepackRow<kRgbA64b>(target, to, source, width, firstPixel); break;
        case kRgbRgb48Le: RepackRow<kRgbRgb48Le>(target, to, source, width, firstPixel); break;
        case kRgbBgrf: RepackRow<kRgbBgrf>(target, to, source, width, firstPixel); break;
        case kRgbFrgb: RepackRow<kRgbFrgb>(target, to, source, width, firstPixel); break;
        case kRgbWord10Le: RepackRow<kRgbWord10Le>(target, to, source, width, firstPixel); break;
        case kRgbWord10Be: RepackRow<kRgbWord10Be>(target, to, source, width, firstPixel); break;
        case kRgbDpxLe:
        case kRgbDpxBe: break;
    }
}

}  // namespace kernels_scalar

void KernelRgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width) {
    // The AVX-512 version does whole rows of the layouts it takes and
    // nothing of the others; the AVX2 version whole blocks, the portable
    // one the rest.
    const ConvertSimd simd = ConvertGetSimd();
    int done = 0;
    if (simd >= kConvertSimdAvx512) done = kernels_avx512::RgbRepack(target, to, source, from, width);
    if (done == 0 && simd >= kConvertSimdAvx2) done = kernels_avx2::RgbRepack(target, to, source, from, width);
    if (done < width) kernels_scalar::RgbRepack(target, to, source, from, width, done);
}
