// Row kernels that move pictures between "2vuy" (Cb Y0 Cr Y1 per pair of
// pixels) and libavcodec's 4:2:2 planes of 8 and 10 bits. AVX2 where the
// processor has it, plain code otherwise; both give the same bytes. The
// codec libraries are separate shared objects, so they carry these kernels
// themselves instead of linking the converter library.
#pragma once

#include <cstdint>

namespace codeclib {

// "2vuy" pairs into planes: pairs Cb and Cr samples, 2 x pairs Y samples.
// Ten bits: the 8-bit value shifted up, its top bits repeated below.
void SplitUyvy8(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int pairs);
void SplitUyvy10(const uint8_t* in, uint16_t* y, uint16_t* cb, uint16_t* cr, int pairs);
// Planes into "2vuy" pairs. Ten bits: rounded to eight, half up, at most 255.
void JoinUyvy8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int pairs);
void JoinUyvy10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs);

// Whether the kernels use AVX2; tests and benchmarks may turn it off (and
// on again, where the processor has it). Answers the setting now in use.
bool RepackUsesAvx2();
bool RepackSetAvx2(bool wanted);

}  // namespace codeclib
