// How a frame lies in the simulated card's memory: the frame-buffer formats'
// line pitch, the frame size, and how many frames the card's memory holds
// for a geometry and frame-buffer format (its frame slots).
//
// This is the simulator's own computation from the pixel layouts and the
// models' memory rules; the card SDK keeps its own tables, and a test
// compares the two.
#pragma once

#include "driver/sim/simformat.h"

#include <cstdint>

// Frame-buffer formats the card knows (register 1/5 bits 1-4 and 6).
enum SimFrameBufferFormat : uint32_t {
    kSimFbV210 = 0,      // 10-bit YCbCr 4:2:2, 6 pixels in 16 bytes, lines padded to 128 bytes
    kSimFb2vuy = 1,      // 8-bit Cb Y Cr Y
    kSimFbBgra = 2,
    kSimFbArgb = 3,
    kSimFbYuy2 = 5,      // 8-bit Y Cb Y Cr
    kSimFbRgba = 6,
    kSimFbR10kBE = 7,    // 10-bit RGB in a big-endian word: R 31-22, G 21-12, B 11-2
    kSimFbSqueeze1280 = 9,   // 2vuy of a 1920 picture squeezed to 1280 (1280 to 960)
    kSimFbHalf = 10,         // no layout known: half-size raster
    kSimFbSqueeze1440 = 11,  // 2vuy of a 1920 picture squeezed to 1440 (1280 to 960)
    kSimFbRgb24 = 12,
    kSimFbBgr24 = 13,
    kSimFbR10kLE = 15,   // the same word as 7, little-endian
    kSimFbRgb48 = 16,    // 16-bit R, G, B, each big-endian
    kSimFbCount = 23,    // 23 and above: no format
};

// How a model divides its frame memory into slots (the card's frame count).
enum class SimFrameCountRule {
    kPlain,  // one slot per memory unit; half as many for 48-bit RGB
    kVanc,   // also half as many for the VANC and 2048-wide geometries
    kLarge,  // the models that also hold four-quadrant frames
};

// The layout of one frame of a format in one frame-buffer format.
struct SimFrameLayout {
    bool valid = false;       // a format with a frame size
    bool known = false;       // a pixel layout the generator and sink draw exactly
    uint32_t frameBuffer = 0; // SimFrameBufferFormat
    uint32_t standard = 0;    // register 0 bits 7-9 (BT.601 for 525 and 625, else BT.709)
    uint32_t width = 0;       // pixels of a line as stored (squeezed formats: the squeezed width)
    uint32_t lines = 0;       // picture lines
    uint32_t vancLines = 0;   // VANC lines above the picture
    uint32_t pitch = 0;       // bytes from one stored line to the next
    bool quad = false;        // four quadrants, stored as one picture of twice the width and lines
    uint64_t pictureBytes = 0;  // (vancLines + lines) x pitch
    uint64_t frameBytes = 0;    // pictureBytes rounded up to 4096

    uint32_t StoredLines() const { return vancLines + lines; }
    bool operator==(const SimFrameLayout& o) const {
        return valid == o.valid && frameBuffer == o.frameBuffer && standard == o.standard &&
               width == o.width && lines == o.lines && vancLines == o.vancLines && pitch == o.pitch &&
               quad == o.quad && frameBytes == o.frameBytes;
    }
    bool operator!=(const SimFrameLayout& o) const { return !(*this == o); }
};

// A line's pitch in 32-bit words for a frame-buffer format and a picture
// width of 720, 1280, 1920 or 2048 (0: the format has no such line).
// raster1556 tells the 2048 x 1556 raster from the 2048 x 1080 ones.
uint32_t SimPitchWords(uint32_t frameBuffer, uint32_t width, bool raster1556);

// The frame of a card timing (register 0 and the quad flag) in a
// frame-buffer format. Not valid for an invalid timing or a format
// without lines of that width.
SimFrameLayout SimComputeLayout(const SimVideoTiming& timing, uint32_t frameBuffer);

// Frames the card's memory holds for a register-0 geometry code (0 to 15)
// and frame-buffer format: memory units / the model's divisor.
uint32_t SimFrameCount(SimFrameCountRule rule, uint32_t memoryUnits, uint32_t geometry,
                       uint32_t frameBuffer);

constexpr uint64_t kSimMemoryUnitBytes = 8ull << 20;
constexpr uint64_t kSimPageBytes = 4096;
