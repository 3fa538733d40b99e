// Row kernels that move pictures between "2vuy" (Cb Y0 Cr Y1 per pair of
// pixels) and libavcodec's 4:2:2 planes of 8 and 10 bits, and resample
// DV's 4:1:1 and 4:2:0 chroma. AVX2 where the processor has it, plain code
// otherwise; both give the same bytes. The
// codec libraries are separate shared objects, so they carry these kernels
// themselves instead of linking the converter library.
#pragma once

#include <cstdint>

namespace codeclib {

// "2vuy" pairs into planes: pairs Cb and Cr samples, 2 x pairs Y samples.
// Ten bits: the 8-bit value shifted up, its top bits repeated below.
void SplitUyvy8(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs);
void SplitUyvy10(const uint8_t* in, uint16_t* y, uint16_t* cb, uint16_t* cr, int pairs);
// The luma alone, for a picture whose chroma is filtered from the row
// itself (4:1:1).
void SplitUyvy8Luma(const uint8_t* in, uint8_t* y, int pairs);
// Planes into "2vuy" pairs. Ten bits: rounded to eight, half up, at most 255.
void JoinUyvy8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs);
void JoinUyvy10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs);
// The same for JPEG's full-range 4:2:2 planes: the samples scaled from
// studio range (luma 16-235, chroma 16-240) to 0-255 and back, rounded and
// clipped.
void SplitUyvy8Full(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs);
void JoinUyvy8Full(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs);

// Chroma resampling between 4:2:2 and the DV formats, a row at a time:
// a 4:2:2 chroma row holds one sample a pair of pixels (pairs of them), a
// 4:1:1 row half as many. 4:1:1 samples sit on every fourth
// pixel: going down a [1 2 1] / 4 filter centred on them, going up the
// sample itself and the mean of its neighbours between. 4:2:0 samples sit
// between two rows: going down the mean of the pair, going up three
// quarters of the nearer and a quarter of the farther. Edges repeat their
// last sample. The rules are this library's own choice (libswscale's
// default filter is not bound to them): a short, symmetric filter that
// keeps flat areas flat and costs little next to the codec.
// Down411Uyvy filters both chroma rows of a "2vuy" row of pairs pairs
// straight from its bytes.
void Down411Uyvy(const uint8_t* in, uint8_t* cb, uint8_t* cr, int pairs);
void Up411(const uint8_t* in, uint8_t* out, int pairs);
void Down420(const uint8_t* top, const uint8_t* bottom, uint8_t* out, int samples);
void Up420(const uint8_t* nearer, const uint8_t* farther, uint8_t* out, int samples);

// Whether the kernels use AVX2; tests and benchmarks may turn it off (and
// on again, where the processor has it). Answers the setting now in use.
bool RepackUsesAvx2();
bool RepackSetAvx2(bool wanted);

}  // namespace codeclib
