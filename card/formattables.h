// The card's video formats and frame layouts, independent of the model.
//
// A video format is the card's own number (1-114, with gaps) for a
// combination of register 0 fields: video standard (bits 7-9), frame
// geometry (bits 3-6), frame rate (bits 0-2 and 22) and bit 15, plus the
// format mode in virtual register 10260. The card object sets a format from
// this table and derives it back from the registers.
#pragma once

#include <cstdint>

// Video standard codes (register 0 bits 7-9).
enum CJUX2Standard {
    kJUX2Standard1080 = 0,  // interlaced or segmented frame
    kJUX2Standard720 = 1,
    kJUX2Standard525 = 2,
    kJUX2Standard625 = 3,
    kJUX2Standard1080p = 4,
    kJUX2Standard2K = 5,  // 2048 x 1556
    kJUX2StandardNone = 6,
};

constexpr int kJUX2VideoFormatSlots = 116;
constexpr int kJUX2StandardCount = 6;
constexpr int kJUX2FrameBufferFormatCount = 23;

struct CJUX2VideoFormatInfo {
    int standard;     // CJUX2Standard; kJUX2StandardNone for an undefined slot
    int geometry;     // frame geometry code: 0 1920x1080, 1 1280x720, 2 720x486,
                      // 3 720x576, 10 2048x1080, 11 2048x1556, 16 and 17 the
                      // 3840 and 4096 x 2160 four-quadrant pictures
    int frameRate;    // card frame-rate code: 1 60, 2 59.94, 3 30, 4 29.97, 5 25,
                      // 6 24, 7 23.98, 8 50, 13 15, 14 14.98
    int formatBit15;  // register 0 bit 15
    int formatMode;   // virtual register 10260
    int lineCount;    // what GetFormatLineCount answers
};

// The table row of a video format; numbers outside 0-115 get the row of an
// undefined slot (standard none, everything else 0).
const CJUX2VideoFormatInfo& CJUX2GetVideoFormatInfo(int videoFormat);

// 1080, 720, 525, 625, 1556 or 0.
int CJUX2GetFormatLineCount(int videoFormat);

// One frame of a standard in a frame-buffer format, as the card lays it out.
struct CJUX2FrameGeometry {
    int lines;
    int pixels;      // per line
    int pitchWords;  // line pitch in 32-bit words
    int firstLine;
};

// All zero for a combination the card cannot hold and for any argument out
// of range.
CJUX2FrameGeometry CJUX2LookupFrameGeometry(int standard, int frameBufferFormat);

// Bytes of one frame of a video format in a frame-buffer format, rounded up
// to whole 4096-byte pages: what capture buffers are sized to. With VANC the
// frame carries the vertical ancillary lines too (more of them when taller).
// 0 when the format or the frame-buffer format cannot be laid out.
uint32_t CJUX2GetFrameSize(int videoFormat, int frameBufferFormat, bool vanc, bool taller);
