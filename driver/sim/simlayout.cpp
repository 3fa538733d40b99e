#include "driver/sim/simlayout.h"

#include <initializer_list>

namespace {

uint32_t V210PitchWords(uint32_t width) {
    // Six pixels in four words; a line is padded to 128 bytes.
    const uint32_t bytes = (width + 5) / 6 * 16;
    return (bytes + 127) / 128 * 128 / 4;
}

// The stored width of the squeezed and half-size formats, 0 where they
// have none.
uint32_t SqueezedWidth(uint32_t frameBuffer, uint32_t width) {
    switch (frameBuffer) {
    case kSimFbSqueeze1280: return width == 1920 ? 1280 : width == 1280 ? 960 : 0;
    case kSimFbHalf: return width == 1920 ? 960 : width == 1280 ? 640 : 0;
    case kSimFbSqueeze1440: return width == 1920 ? 1440 : width == 1280 ? 960 : 0;
    default: return width;
    }
}

bool KnownLayout(uint32_t fb) {
    switch (fb) {
    case kSimFbV210:
    case kSimFb2vuy:
    case kSimFbBgra:
    case kSimFbArgb:
    case kSimFbYuy2:
    case kSimFbRgba:
    case kSimFbR10kBE:
    case kSimFbSqueeze1280:
    case kSimFbSqueeze1440:
    case kSimFbRgb24:
    case kSimFbBgr24:
    case kSimFbR10kLE:
    case kSimFbRgb48:
        return true;
    default:
        return false;
    }
}

bool AnyOf(uint32_t v, std::initializer_list<uint32_t> list) {
    for (uint32_t x : list) {
        if (x == v) return true;
    }
    return false;
}

}  // namespace

uint32_t SimPitchWords(uint32_t fb, uint32_t width, bool raster1556) {
    switch (fb) {
    case kSimFbV210:
        return V210PitchWords(width);
    case kSimFb2vuy:
    case kSimFbYuy2:
        return width / 2;
    case 2: case 3: case 4: case 6: case 7: case 14: case 15: case 20:
        return width;  // four bytes a pixel
    case 8:
        // No layout known: the v210 pitch, one word a pixel at 2048 x 1556,
        // and no line at all in the 2048 x 1080 formats.
        if (width == 2048) return raster1556 ? 2048 : 0;
        return V210PitchWords(width);
    case kSimFbSqueeze1280:
    case kSimFbHalf:
    case kSimFbSqueeze1440:
        // Two bytes a pixel of the squeezed line; only high definition
        // squeezes.
        return width == 2048 ? 0 : SqueezedWidth(fb, width) / 2;
    case kSimFbRgb24:
    case kSimFbBgr24:
        return width * 3 / 4;
    case kSimFbRgb48:
        return width * 6 / 4;
    case 21:
        return width * 4 / 3;  // no layout known: 16 bytes for 12 pixels, cut
    case 22:
        return width * 2;  // no layout known: eight bytes a pixel
    default:
        return 0;  // 17 to 19 have no frame, 23 and above are no format
    }
}

SimFrameLayout SimComputeLayout(const SimVideoTiming& timing, uint32_t fb) {
    SimFrameLayout layout;
    if (!timing.valid || timing.width == 0 || fb >= kSimFbCount) return layout;
    // A four-quadrant frame is four pictures of the base raster.
    const uint32_t baseWidth = timing.quad ? timing.width / 2 : timing.width;
    const uint32_t baseLines = timing.quad ? timing.lines / 2 : timing.lines;
    const uint32_t pitchWords = SimPitchWords(fb, baseWidth, baseLines == 1556);
    if (pitchWords == 0) return layout;

    uint32_t lines = baseLines;
    // The half-size format halves the picture's lines, but its VANC form
    // keeps the full VANC raster.
    if (fb == kSimFbHalf && timing.vancLines == 0) lines /= 2;
    const uint32_t factor = timing.quad ? 2 : 1;

    layout.valid = true;
    layout.known = KnownLayout(fb);
    layout.frameBuffer = fb;
    layout.standard = timing.standard;
    layout.width = SqueezedWidth(fb, baseWidth) * factor;
    layout.lines = lines * factor;
    layout.vancLines = timing.vancLines;
    layout.pitch = pitchWords * 4 * factor;
    layout.quad = timing.quad;
    layout.pictureBytes = uint64_t(layout.StoredLines()) * layout.pitch;
    layout.frameBytes = (layout.pictureBytes + kSimPageBytes - 1) / kSimPageBytes * kSimPageBytes;
    return layout;
}

uint32_t SimFrameCount(SimFrameCountRule rule, uint32_t memoryUnits, uint32_t geometry, uint32_t fb) {
    uint32_t divisor = 1;
    switch (rule) {
    case SimFrameCountRule::kPlain:
        break;
    case SimFrameCountRule::kVanc:
        if (AnyOf(geometry, {8, 10, 11, 12, 13})) divisor = 2;
        break;
    case SimFrameCountRule::kLarge:
        // Some combinations have a divisor of their own that the 48-bit
        // format does not double again.
        if (geometry == 0) return memoryUnits / (AnyOf(fb, {16, 21, 22}) ? 2 : 1);
        if (AnyOf(geometry, {4, 5, 8, 10, 11, 12, 13})) {
            if (fb == 22) return memoryUnits / 4;
            divisor = 2;
        }
        break;
    }
    // Six bytes a pixel take twice the room.
    if (fb == kSimFbRgb48) divisor *= 2;
    return memoryUnits / divisor;
}
