// The stored test pictures: built-in "v210" lines of the eight stored
// patterns (colour bars, ramp, multiburst, line sweep, SDI check field, flat
// field and the multi-band picture) and the table that places them on the
// lines of each raster standard.
#pragma once

#include <cstdint>

// Lines first .. last of a picture carry one stored line; a null line marks
// an empty slot.
struct QOVStoredPatternSlot {
    int32_t first;
    int32_t last;
    const uint8_t* line;
};

// Raster standards: 0 1920 x 1080 (also 2048 x 1080 and, doubled, 3840 x 2160
// and 4096 x 2160), 1 1280 x 720, 2 720 x 486, 3 720 x 576, 4 a copy of 0
// that no raster selects, 5 2048 x 1556.
struct QOVStoredPattern {
    const char* name;
    QOVStoredPatternSlot slots[6][8];
};

namespace testpattern {

constexpr int kStoredPatternCount = 8;
constexpr int kRasterStandardCount = 6;
constexpr int kSlotsPerStandard = 8;

// The eight records in pattern order. The lines are generated on first use
// and live as long as the process.
const QOVStoredPattern* StoredPatterns();

// Pixels of the stored lines of a standard: 1920 for 0, 4 and 5, 1280 for 1,
// 720 for 2 and 3.
uint32_t StoredLineWidth(int standard);

}  // namespace testpattern
