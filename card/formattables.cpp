/*
 * Answers what a video format is made of and how much memory one of its frames takes. Compact run
 * and pitch tables are expanded at compile time into two arrays, one indexed by format number, the
 * other by standard and frame-buffer format, so a lookup is a range check and an index.
 * CJUX2GetFrameSize joins the two: the format gives the standard, the standard and frame-buffer
 * format give lines and pitch, and the format's geometry can then replace the pitch or multiply
 * the size. All the data is constant, so calls need no order.
 */
#include "card/formattables.h"

#include <array>
#include <iterator>

namespace {

// --- Video formats -------------------------------------------------------

// Consecutive formats that differ only in their frame rate.
struct FormatRun {
    int first;
    int count;
    int standard;
    int geometry;
    int formatBit15;
    int formatMode;
    int lineCount;
    // Format first + i takes rates[i]: in the run that starts at 8, format 10 gets rates[2], which
    // is 5.
    int rates[5];  // one per format of the run, in format order
};

// Runs must stay in ascending order. Gaps are allowed, and numbers in a gap, such as 31 or 38 to
// 63, stay undefined.
constexpr FormatRun kFormatRuns[] = {
    {1, 3, 0, 0, 0, 0, 1080, {5, 4, 3}},
    {4, 2, 1, 1, 0, 1, 720, {2, 1}},
    {6, 2, 0, 0, 0, 1, 1080, {7, 6}},
    {8, 5, 4, 0, 0, 1, 1080, {4, 3, 5, 7, 6}},
    {13, 2, 4, 10, 0, 1, 1080, {7, 6}},
    {15, 2, 0, 10, 0, 1, 1080, {7, 6}},
    {17, 1, 1, 1, 0, 1, 720, {8}},
    {18, 3, 0, 0, 1, 1, 1080, {5, 4, 3}},
    {21, 1, 1, 1, 0, 1, 720, {7}},
    {22, 1, 1, 1, 0, 1, 0, {5}},
    {23, 3, 4, 0, 0, 1, 1080, {8, 2, 1}},
    {26, 1, 4, 10, 0, 1, 1080, {5}},
    {27, 1, 0, 10, 0, 1, 1080, {5}},
    {28, 3, 0, 0, 0, 1, 1080, {5, 4, 3}},
    {32, 1, 2, 2, 0, 0, 525, {4}},
    {33, 1, 3, 3, 0, 0, 625, {5}},
    {34, 3, 2, 2, 0, 1, 525, {7, 6, 4}},
    {37, 1, 3, 3, 0, 1, 625, {5}},
    {64, 5, 5, 11, 0, 1, 1556, {14, 13, 7, 6, 5}},
    {80, 3, 0, 16, 0, 1, 0, {7, 6, 5}},
    {83, 3, 4, 16, 0, 1, 0, {7, 6, 5}},
    {86, 3, 0, 17, 0, 1, 0, {7, 6, 5}},
    {89, 3, 4, 17, 0, 1, 0, {7, 6, 5}},
    {92, 2, 4, 16, 0, 1, 0, {4, 3}},
    {94, 2, 0, 16, 0, 1, 0, {4, 3}},
    {96, 2, 4, 17, 0, 1, 0, {4, 3}},
    {98, 2, 0, 17, 0, 1, 0, {4, 3}},
    {100, 3, 4, 16, 0, 1, 0, {8, 2, 1}},
    {103, 3, 4, 17, 0, 1, 0, {8, 2, 1}},
    // Reserved slots that still carry a format mode.
    {106, 4, kJUX2StandardNone, 0, 0, 1, 0, {0, 0, 0, 0}},
    {110, 4, 4, 10, 0, 1, 1080, {1, 2, 4, 3}},
    {114, 1, 4, 10, 0, 1, 0, {8}},
};

constexpr CJUX2VideoFormatInfo kUndefinedFormat = {kJUX2StandardNone, 0, 0, 0, 0, 0};

// Evaluated only by the static_assert below, so a bad run stops the build. Starting at 1 keeps
// slot 0 undefined, and the final test keeps BuildFormatTable inside its array.
constexpr bool RunsAreOrdered() {
    int next = 1;
    for (const FormatRun& run : kFormatRuns) {
        // With a count of 3, the run at 4 would raise next to 7, and the run at 6 would fail here.
        // The limit of 5 is the length of rates.
        if (run.first < next || run.count < 1 || run.count > 5) return false;
        next = run.first + run.count;
    }
    return next <= kJUX2VideoFormatSlots;
}
static_assert(RunsAreOrdered(), "format runs must not overlap");

constexpr std::array<CJUX2VideoFormatInfo, kJUX2VideoFormatSlots> BuildFormatTable() {
    std::array<CJUX2VideoFormatInfo, kJUX2VideoFormatSlots> table{};
    // A zeroed slot would read as standard 0, a real 1080-line standard, so each slot is marked
    // undefined before the runs fill theirs.
    for (auto& slot : table) slot = kUndefinedFormat;
    for (const FormatRun& run : kFormatRuns) {
        for (int i = 0; i < run.count; ++i) {
            // The rate sits third here, unlike in FormatRun, where it comes last.
            table[run.first + i] = {run.standard,    run.geometry,   run.rates[i],
                                    run.formatBit15, run.formatMode, run.lineCount};
        }
    }
    return table;
}

constexpr auto kFormats = BuildFormatTable();

// --- Frame geometry ------------------------------------------------------

struct StandardSize {
    int lines;
    int pixels;
    int widthClass;  // column of kPitch
};

// Indexed by standard number, so the order of the entries matters.
constexpr StandardSize kStandardSizes[kJUX2StandardCount] = {
    {1080, 1920, 0}, {720, 1280, 1}, {486, 720, 2}, {576, 720, 2}, {1080, 1920, 0}, {1556, 2048, 3},
};

// Line pitch in words by frame-buffer format, for lines 1920 / 1280 / 720 /
// 2048 pixels wide. Zero where the format cannot hold a full-width line.
constexpr int kPitch[kJUX2FrameBufferFormatCount][4] = {
    {1280, 864, 480, 1376},   // 0
    {960, 640, 360, 1024},    // 1
    {1920, 1280, 720, 2048},  // 2
    {1920, 1280, 720, 2048},  // 3
    {1920, 1280, 720, 2048},  // 4
    {960, 640, 360, 1024},    // 5
    {1920, 1280, 720, 2048},  // 6
    {1920, 1280, 720, 2048},  // 7
    {1280, 864, 480, 2048},   // 8
    {0, 0, 0, 0},             // 9: reduced width, below
    {0, 0, 0, 0},             // 10: reduced size, below
    {0, 0, 0, 0},             // 11: reduced width, below
    {1440, 960, 540, 1536},   // 12
    {1440, 960, 540, 1536},   // 13
    {1920, 1280, 720, 2048},  // 14
    {1920, 1280, 720, 2048},  // 15
    {2880, 1920, 1080, 3072},  // 16
    {0, 0, 0, 0},             // 17
    {0, 0, 0, 0},             // 18
    {0, 0, 0, 0},             // 19
    {1920, 1280, 720, 2048},  // 20
    {2560, 1706, 960, 2730},  // 21
    {3840, 2560, 1440, 4096},  // 22
};

// Formats that hold a smaller picture, only for the 1080-line and 720-line
// standards.
struct ReducedFormat {
    int frameBufferFormat;
    CJUX2FrameGeometry for1080;
    CJUX2FrameGeometry for720;
};

constexpr ReducedFormat kReduced[] = {
    {9, {1080, 1280, 640, 0}, {720, 960, 480, 0}},
    {10, {540, 960, 480, 0}, {360, 640, 320, 0}},
    {11, {1080, 1440, 720, 0}, {720, 960, 480, 0}},
};

using GeometryTable =
    std::array<std::array<CJUX2FrameGeometry, kJUX2FrameBufferFormatCount>, kJUX2StandardCount>;

constexpr GeometryTable BuildGeometryTable() {
    GeometryTable table{};
    for (int s = 0; s < kJUX2StandardCount; ++s) {
        const StandardSize& size = kStandardSizes[s];
        for (int f = 0; f < kJUX2FrameBufferFormatCount; ++f) {
            const int pitch = kPitch[f][size.widthClass];
            table[s][f] = pitch != 0 ? CJUX2FrameGeometry{size.lines, size.pixels, pitch, 0}
                                     : CJUX2FrameGeometry{0, 0, 0, 0};
        }
    }
    // Must follow the loop above, which writes zeros for formats 9 to 11 because their kPitch rows
    // are zero. Other standards keep those zeros.
    for (const ReducedFormat& reduced : kReduced) {
        table[kJUX2Standard1080][reduced.frameBufferFormat] = reduced.for1080;
        table[kJUX2Standard1080p][reduced.frameBufferFormat] = reduced.for1080;
        table[kJUX2Standard720][reduced.frameBufferFormat] = reduced.for720;
    }
    return table;
}

constexpr GeometryTable kGeometry = BuildGeometryTable();

// --- Frame size ----------------------------------------------------------

int VancLineCount(int standard, bool taller) {
    // The 720 and 2K standards ignore taller. The default also takes any unlisted number, so the
    // caller must have checked the standard.
    switch (standard) {
    case kJUX2Standard720: return 740;
    case kJUX2Standard525: return taller ? 514 : 508;
    case kJUX2Standard625: return taller ? 612 : 598;
    case kJUX2Standard2K: return 1588;
    default: return taller ? 1114 : 1112;  // 1080 lines
    }
}

// These pictures consist of four quadrants, and the geometry table describes just one of them.
bool IsQuadGeometry(int geometry) {
    return geometry == 16 || geometry == 17;
}

// 2048 x 1080 pictures, whole (geometry 10) or per quadrant (geometry 17),
// sit in a 1080-line standard but need the 2048-pixel pitch. Deciding by the
// geometry rather than by a list of formats keeps the interlaced 4096-wide
// formats 98 and 99 from getting buffers sized for 1920-pixel quadrants.
bool Is2048Wide1080(int geometry) {
    return geometry == 10 || geometry == 17;
}

// Indexes kPitch unchecked; CJUX2GetFrameSize validates the format first.
int Pitch2048(int frameBufferFormat) {
    // Format 8 has a 2048-word line only in 2048 x 1556 frames.
    return frameBufferFormat == 8 ? 0 : kPitch[frameBufferFormat][3];
}

}  // namespace

// The reference points at static data, also for an out-of-range number, so it stays valid.
const CJUX2VideoFormatInfo& CJUX2GetVideoFormatInfo(int videoFormat) {
    if (videoFormat < 0 || videoFormat >= kJUX2VideoFormatSlots) return kUndefinedFormat;
    return kFormats[videoFormat];
}

// Zero does not prove a format undefined: defined ones such as 22 and 80 also carry 0.
int CJUX2GetFormatLineCount(int videoFormat) {
    return CJUX2GetVideoFormatInfo(videoFormat).lineCount;
}

// Out-of-range arguments and pairs without a picture size both give zeros. Only the standard is
// known here, so a 2048 x 1080 format gets the 1920-pixel pitch.
CJUX2FrameGeometry CJUX2LookupFrameGeometry(int standard, int frameBufferFormat) {
    if (standard < 0 || standard >= kJUX2StandardCount || frameBufferFormat < 0 ||
        frameBufferFormat >= kJUX2FrameBufferFormatCount) {
        return {0, 0, 0, 0};
    }
    return kGeometry[standard][frameBufferFormat];
}

// Returns bytes, or 0 when the format has no standard in the table or the frame-buffer format
// gives no pitch. Format 1 with frame-buffer format 1 is 1080 lines x 960 words x 4 = 4147200
// bytes, rounded up to 4149248.
uint32_t CJUX2GetFrameSize(int videoFormat, int frameBufferFormat, bool vanc, bool taller) {
    const CJUX2VideoFormatInfo& format = CJUX2GetVideoFormatInfo(videoFormat);
    if (format.standard >= kJUX2StandardCount) return 0;
    if (frameBufferFormat < 0 || frameBufferFormat >= kJUX2FrameBufferFormatCount) return 0;

    const CJUX2FrameGeometry& geometry = kGeometry[format.standard][frameBufferFormat];
    const uint64_t lines = vanc ? VancLineCount(format.standard, taller) : geometry.lines;
    const uint64_t pitch =
        Is2048Wide1080(format.geometry) ? Pitch2048(frameBufferFormat) : geometry.pitchWords;
    uint64_t size = lines * pitch * 4;
    // Multiplied before rounding, so the four quadrants share one page round-up: format 80 with
    // frame-buffer format 1 needs 16588800 bytes, already 4050 whole pages.
    if (IsQuadGeometry(format.geometry)) size *= 4;
    constexpr uint64_t kPage = 4096;
    return uint32_t((size + kPage - 1) / kPage * kPage);
}
