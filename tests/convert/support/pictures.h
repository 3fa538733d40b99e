// Pictures for the converter tests, and FFmpeg as the outside judge:
// libswscale for colour and layout conversions, libavcodec's v210 codec
// and R10k decoder.
#pragma once

#include "streams/values/fourcc.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <random>
#include <vector>

class StreamsImageConv;
class StreamsDataVideoImage;

// Frame properties a converter must carry from source to target: set on a
// source, and checked on its converted target (with the target's format,
// row bytes and height).
void SetSampleFrameProperties(StreamsDataVideoImage& source);
void ExpectSampleFrameProperties(StreamsDataVideoImage& target, int width, int height, uint32_t fourcc,
                                 int64_t rowBytes);

// A packed picture (or the planes of "YV12" back to back).
struct Picture {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int64_t rowBytes = 0;
    std::vector<uint8_t> bytes;

    uint8_t* Row(int y) { return bytes.data() + y * rowBytes; }
    const uint8_t* Row(int y) const { return bytes.data() + y * rowBytes; }
};

// Row bytes from the format table; the bytes are filled with fill.
Picture MakePicture(const char (&fourcc)[5], int width, int height, uint8_t fill = 0);
Picture MakePicture(uint32_t fourcc, int width, int height, uint8_t fill = 0);

// Converts with ConvertBuffers into a fresh picture of the target format;
// the answer goes to *result when given.
Picture Convert(StreamsImageConv& conv, const Picture& source, const char (&fourcc)[5], int* result = nullptr);

// One 8-bit colour per pixel pair, chosen by next (a BGRA picture: B, G, R
// of each pair; a 4:2:2 picture: Cb, Y, Cr, the pair's two Y equal).
struct Colour {
    uint8_t c0, c1, c2;
};
void PaintPairs(Picture& picture, const std::vector<Colour>& colours);
std::vector<Colour> RandomColours(size_t count, uint32_t seed);

// The test colours every RGB to YCbCr converter must give exactly: black,
// white, the 75 % bars and the 100 % primaries and secondaries (R, G, B).
std::vector<Colour> KeyRgbColours();

// libswscale with accurate rounding, bit-exact arithmetic, full chroma
// interpolation and point sampling, studio range, and the matrix of the
// picture height (BT.601 up to 576 lines, BT.709 above). Packed formats
// take one plane; planar ones their planes and strides. False when
// swscale refused.
bool Swscale(AVPixelFormat from, const uint8_t* const source[4], const int sourceStride[4], AVPixelFormat to,
             uint8_t* const target[4], const int targetStride[4], int width, int height, bool fullRangeTarget = false);
// The same for one packed picture each way (row bytes as strides).
bool SwscalePacked(AVPixelFormat from, const Picture& source, AVPixelFormat to, Picture& target,
                   bool fullRangeTarget = false);

// libavcodec's v210 codec on 10-bit planar 4:2:2 planes (Y, Cb, Cr).
struct Planar10 {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> y, cb, cr;  // width or (width + 1) / 2 a row

    // Zeroed planes of this size.
    static Planar10 Sized(int width, int height);
};
// Encodes into v210 rows of the stride the encoder uses; false on failure.
bool EncodeV210(const Planar10& planes, std::vector<uint8_t>* bytes, int64_t* stride);
bool DecodeV210(const uint8_t* bytes, int64_t size, int width, int height, Planar10* planes);
// libavcodec's R10k decoder on one row of width big-endian 10-bit RGB words
// (R bits 22-31, G 12-21, B 2-11): the G, B and R planes.
bool DecodeR10k(const uint8_t* bytes, int width, std::vector<uint16_t> gbr[3]);

// The largest difference of two byte runs, and where it is.
struct Difference {
    int largest = 0;
    size_t at = 0;
};
Difference LargestDifference(const uint8_t* a, const uint8_t* b, size_t count);
