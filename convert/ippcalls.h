// The image-primitives routines the converters call through GetEntry, with
// the published IPP arguments, and the helper that fetches one. Each answers
// an IPP status, kNoError for success. Nothing here is called when the library is
// not loaded (it never is where the library does not exist).
#pragma once

#include <cstdint>

#include "streams/dynlib/dynlibipp.h"

namespace ipp {

// The IPP status of success. Any other status, warnings included, sends the
// caller to its own code.
constexpr int kNoError = 0;

using Size = DynlibIpp::IppiSize;

// 4:2:2 to "BGRA" with the alpha byte given.
using Ycc422ToBgraFn = int (*)(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep, Size size,
                               uint8_t alpha);
// "BGRA" (alpha ignored) to 4:2:2.
using BgraToYcc422Fn = int (*)(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep, Size size);
// 4:2:2 to the three planes Y, Cr, Cb.
using Ycc422ToPlanesFn = int (*)(const uint8_t* source, int sourceStep, uint8_t* planes[3], int steps[3], Size size);
// The three planes Y, Cr, Cb to 4:2:2.
using PlanesToYcc422Fn = int (*)(const uint8_t* const planes[3], int steps[3], uint8_t* target, int targetStep,
                                 Size size);
// 3 to 4 bytes a pixel; an order entry of 3 writes the fill byte.
using SwapChannels3To4Fn = int (*)(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep, Size size,
                                   const int order[4], uint8_t fill);

// The routine at index of a loaded library, or null.
template <class Fn>
Fn Function(DynlibIpp* library, int index) {
    if (!library || !library->IsOpen()) return nullptr;
    return reinterpret_cast<Fn>(library->GetEntry(index));
}

}  // namespace ipp
