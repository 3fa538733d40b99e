// Line helpers of the test-pattern generator.
//
// A picture is built one line at a time as 10-bit YCbCr 4:2:2 samples (the
// working line: Cb, Y0, Cr, Y1 for each pair of pixels, the order of "v210"
// and 8-bit "2vuy"), then converted to one of the frame-buffer pixel formats
// the cards use. Levels are studio range: black luma 64, white 940, neutral
// chroma 512.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testpattern {

// Frame-buffer pixel-format numbers the generator writes. 1 to 24 are the
// framework's numbers; 5, 9, 17, 21 and the raw formats 26 to 29 exist only
// here.
enum PixelFormat : uint32_t {
    kV210 = 1,           // "v210": six pixels in four little-endian words
    k2vuy = 2,           // 8-bit Cb Y0 Cr Y1
    kBGRA = 3,           // 8-bit B, G, R, alpha
    kARGB = 4,           // 8-bit alpha, R, G, B
    kRGB10Word = 5,      // little-endian word B << 20 | G << 10 | R
    kYUY2 = 6,           // 8-bit Y0 Cb Y1 Cr
    kRGBA = 7,           // 8-bit R, G, B, alpha
    kR10k = 8,           // big-endian word R << 22 | G << 12 | B << 2
    kYCbCr10BE = 9,      // three 10-bit working samples a word (<< 22, 12, 2), big-endian
    kr10k = 16,          // as kR10k, little-endian
    kRGB12 = 17,         // 12-bit R, G, B as a little-endian bit stream
    kRGB10Split = 21,    // bytes B >> 2, G >> 2, R >> 2, then the low bits
    kb48r = 24,          // 16-bit R, G, B, little-endian
    kRaw10Word = 26,     // Bayer, three 10-bit samples a little-endian word
    kRaw16 = 27,         // Bayer, 16-bit little-endian samples
    kRaw10Stream = 28,   // Bayer, 10-bit little-endian bit stream
    kRaw12Stream = 29,   // Bayer, 12-bit little-endian bit stream
};

// Every format the generator writes, in number order.
extern const uint32_t kPatternFormats[17];

struct YCbCr10 {
    uint16_t cb;
    uint16_t y;
    uint16_t cr;
};

// Bytes of one frame line; 0 for a number the generator does not write.
// 64-bit so that absurd widths cannot wrap into a plausible size.
uint64_t GetPatternRowBytes(uint32_t pixelFormat, uint32_t width);

// Samples the working line of a width needs: whole six-pixel groups, so that
// "v210" packing and unpacking never run past it.
size_t PatternWorkingSamples(uint32_t width);

// Bytes the converted line of a width and format needs: every format's
// converted output and at least one full frame line.
size_t PatternConvertedBytes(uint32_t pixelFormat, uint32_t width);

// True when a picture of this many lines takes the BT.709 matrix: BT.601 up
// to 576 lines, BT.709 above, in both directions.
inline bool PatternUsesBt709(uint32_t height) { return height > 576; }

// Writes (Cb, Y, Cr, Y) to each of ceiling(width / 2) pairs.
void FillPatternLine(uint16_t* line, uint16_t y, uint16_t cb, uint16_t cr, uint32_t width);

// Unpacks ceiling(pixels / 6) whole groups into the working line.
void UnpackV210Line(const uint8_t* packed, uint16_t* line, uint32_t pixels);

// Packs ceiling(pixels / 6) whole groups. Samples past the last pair of the
// picture are written as 0, as libavcodec does, so the bytes of a line do not
// depend on whatever the working line held beyond the picture.
void PackV210Line(const uint16_t* line, uint8_t* packed, uint32_t pixels);

// Mode is a mask of the components kept: 1 luma, 2 Cb, 4 Cr (mode 0 makes
// the line black); modes above 6 change nothing.
void MaskPatternLine(uint16_t* line, int mode, uint32_t width);

// Full-range 8-bit R'G'B' to studio-range 10-bit YCbCr with the matrix of
// the picture, rounded to nearest.
YCbCr10 RgbToYCbCr10(int r, int g, int b, bool bt709);

// Converts the working line into the converted line. For the raw formats
// 26 to 29 the converted line holds 16-bit RGB records (B, G, R, alpha) that
// WritePatternLine turns into one Bayer sample per pixel. Unknown numbers do
// nothing.
void ConvertPatternLine(const uint16_t* line, uint8_t* converted, uint32_t width,
                        uint32_t pixelFormat, bool bt709);

// Writes converted line n of the frame. The raw formats pick each pixel's
// sample by the Bayer phase in lineOption: 2 GRBG, 3 BGGR, 4 GBRG, anything
// else RGGB.
void WritePatternLine(uint32_t pixelFormat, int32_t lineOption, uint32_t n, uint32_t width,
                      uint64_t lineBytes, uint8_t* frame, const uint8_t* converted);

// Line pitch inside the frame: the line bytes, except for the raw formats,
// whose lines are packed closer than the frame's line size.
uint64_t PatternLinePitch(uint32_t pixelFormat, uint32_t width, uint64_t lineBytes);

}  // namespace testpattern
