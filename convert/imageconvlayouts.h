// The pixel layouts the row kernels read and write, where each layout keeps
// its components, and the studio levels of the 4:2:2 targets.
#pragma once

#include <cstdint>

// Layouts of RGB rows, components in memory order.
enum RgbLayout {
    kRgbBgra8,    // B, G, R, A bytes
    kRgbRgba8,    // R, G, B, A
    kRgbArgb8,    // A, R, G, B
    kRgbB64a,     // B, G, R, A little-endian words, full scale 32767
    kRgbA64b,     // A, R, G, B words
    kRgbRgb48Le,  // R, G, B little-endian words, full scale 65535
    kRgbBgrf,     // B, G, R, A floats, full scale 1.0
    kRgbFrgb,     // A, R, G, B floats
    kRgbDpxLe,    // one little-endian word: R bits 0-9, G 10-19, B 20-29
    kRgbDpxBe,    // the same word big-endian
    kRgbWord10Le, // one little-endian word: R bits 22-31, G 12-21, B 2-11
    kRgbWord10Be, // the same word big-endian
};

// Element indexes (bytes, words or floats, by the layout) of R, G, B and
// alpha; -1 where the layout has none. The packed-word layouts have none.
struct RgbPlaces {
    int r, g, b, a;
};
constexpr RgbPlaces RgbPlacesOf(RgbLayout l) {
    switch (l) {
        case kRgbBgra8:
        case kRgbB64a:
        case kRgbBgrf: return {2, 1, 0, 3};
        case kRgbRgba8: return {0, 1, 2, 3};
        case kRgbArgb8:
        case kRgbA64b:
        case kRgbFrgb: return {1, 2, 3, 0};
        case kRgbRgb48Le: return {0, 1, 2, -1};
        default: return {-1, -1, -1, -1};
    }
}
constexpr int RgbPixelBytes(RgbLayout l) {
    switch (l) {
        case kRgbB64a:
        case kRgbA64b: return 8;
        case kRgbRgb48Le: return 6;
        case kRgbBgrf:
        case kRgbFrgb: return 16;
        default: return 4;
    }
}
constexpr bool RgbIs8Bit(RgbLayout l) {
    return l == kRgbBgra8 || l == kRgbRgba8 || l == kRgbArgb8;
}

// Studio levels of a 4:2:2 target: black and the chroma centre added to the
// weighted sums, and the limits of every sample.
struct YccLevels {
    float black, centre, low, yHigh, cHigh;
};
constexpr YccLevels kYccLevels8{16.0f, 128.0f, 16.0f, 235.0f, 240.0f};
constexpr YccLevels kYccLevels10{64.0f, 512.0f, 64.0f, 940.0f, 960.0f};
