/*
 * Recognises horizontally squeezed rasters and converts between their stored and full widths. The
 * functions are static and independent of the number a QOVPixelFormat holds; they share the
 * squeeze types, and outputs go through Store. The type selects a pair of widths, while the factor
 * is 10 for width 1280 and 12 for 960 and 1440.
 */
#include "system/mediaformat_pixel.h"

#include <cstdint>

namespace {

// Lets callers pass null for an output they do not need.
void Store(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

bool QOVPixelFormat::IsSqueezedRaster(int width, int displayWidth, int numerator, int denominator,
                                      int* kind, int* factor) {
    if (denominator == 0) {
        Store(kind, 0);
        Store(factor, 0);
        return false;
    }
    // Nothing is stored on this path, so a caller that reads kind or factor afterwards has to
    // preset them.
    if (numerator == denominator) return false;
    // The product is 64 bits wide so that it cannot overflow, and the division truncates. 1440 x 4
    // / 3 = 1920 matches a display width of 1920 and leads to factor 12.
    const uint64_t shown = uint64_t(uint32_t(width)) * uint32_t(numerator) / uint32_t(denominator);
    int f = 0;
    if (shown == uint64_t(uint32_t(displayWidth))) {
        if (width == 960 || width == 1440) {
            f = 12;
        } else if (width == 1280) {
            f = 10;
        }
    }
    // A matching width alone is not enough: 720 at 4/3 shown as 960 passes the comparison but has
    // no factor, so kind is 0 and the answer false.
    Store(kind, f ? 2 : 0);
    Store(factor, f);
    return f != 0;
}

bool QOVPixelFormat::ConvertSqueezedWidth(int squeezeType, int width, int* widthOut) {
    int out = width;
    switch (squeezeType) {
    case kSqueeze1280To1920:
        // Both tests read width rather than out; otherwise the second would turn 1920 straight
        // back into 1280.
        if (width == 1280) out = 1920;
        if (width == 1920) out = 1280;
        break;
    case kSqueeze960To1280:
        if (width == 1280) out = 960;
        if (width == 960) out = 1280;
        break;
    case kSqueeze1440To1920:
        if (width == 1440) out = 1920;
        if (width == 1920) out = 1440;
        break;
    default:
        break;
    }
    Store(widthOut, out);
    return out != width;
}

bool QOVPixelFormat::QuerySqueezeAspect(int squeezeType, int a, int b, int* numerator, int* denominator) {
    int num = a, den = b;
    bool known = false;
    // Only an equal pair is replaced by the squeeze ratio. Unequal values, or an unknown type, are
    // handed back unchanged with false.
    if (a == b) {
        if (squeezeType == kSqueeze1280To1920) {
            num = 3;
            den = 2;
            known = true;
        } else if (squeezeType == kSqueeze960To1280 || squeezeType == kSqueeze1440To1920) {
            num = 4;
            den = 3;
            known = true;
        }
    }
    Store(numerator, num);
    Store(denominator, den);
    return known;
}

bool QOVPixelFormat::QuerySqueezeType(int fullWidth, int squeezedWidth, int* kind, int* type) {
    int t = 0;
    if (fullWidth == 1920 && squeezedWidth == 1440) t = kSqueeze1440To1920;
    if (fullWidth == 1920 && squeezedWidth == 1280) t = kSqueeze1280To1920;
    if (fullWidth == 1280 && squeezedWidth == 960) t = kSqueeze960To1280;
    Store(kind, t ? 2 : 0);
    Store(type, t);
    return t != 0;
}

int QOVPixelFormat::GetFullRasterWidth(int width, int height) {
    // The height decides whether 1280 is squeezed: 1280x1080 widens to 1920, while 1280x720 is
    // already full width.
    if (height == 1080 && (width == 1280 || width == 1440)) return 1920;
    if (height == 720 && width == 960) return 1280;
    return width;
}

// Goes by the stored raster alone, without the aspect check of IsSqueezedRaster, so 1440 wide at a
// height other than 1080 gives 0.
int QOVPixelFormat::GetSqueezeFactor(int width, int height) {
    if (height == 1080 && width == 1280) return 10;
    if (height == 1080 && width == 1440) return 12;
    if (height == 720 && width == 960) return 12;
    return 0;
}
