/*
 * Loads the image-processing library and forwards calls to it, turning plain widths, heights and
 * offsets into the IppiSize and IppiRect structures its functions take. Each wrapper fetches its
 * entry point by index, answers kMissing if there is none, and otherwise hands back the library's
 * own status unchanged. Variants that differ only in pixel layout share a private helper that
 * receives the index. Scaling with ResizeSqrPixel needs a work buffer from the caller, whose size
 * comes from ResizeGetBufSize.
 */
#include "streams/dynlib/dynlibipp.h"

namespace {

// The row number is the EntryIndex value, so a new name goes in at the same place in both lists.
// The assert below catches a difference in length, not in order.
const StreamsDynlibEntry kEntries[] = {
    {"SwapChannels_8u_C3C4R"},
    {"SwapChannels_8u_C4C3R"},
    {"SwapChannels_8u_C3R"},
    {"SwapChannels_8u_AC4R"},
    {"BGRToYCbCr422_8u_C3C2R"},
    {"BGRToYCbCr422_8u_AC4C2R"},
    {"YCbCr422ToBGR_8u_C2C4R"},
    {"YCbCr422ToBGR_8u_C2C3R"},
    {"CbYCr422ToBGR_709HDTV_8u_C2C3R"},
    {"CbYCr422ToBGR_709HDTV_8u_C2C4R"},
    {"BGRToCbYCr422_709HDTV_8u_C3C2R"},
    {"BGRToCbYCr422_709HDTV_8u_AC4C2R"},
    {"GammaFwd_8u_C3R"},
    {"GammaFwd_8u_C3IR"},
    {"GammaInv_8u_C3R"},
    {"GammaInv_8u_C3IR"},
    {"GammaFwd_8u_AC4R"},
    {"GammaFwd_8u_AC4IR"},
    {"GammaInv_8u_AC4R"},
    {"GammaInv_8u_AC4IR"},
    {"YCrCb420ToCbYCr422_8u_P3C2R"},
    {"YCrCb420ToYCbCr422_8u_P3C2R"},
    {"BGRToCbYCr422_8u_AC4C2R"},
    {"ResizeYUV422_8u_C2R"},
    {"ResizeSqrPixel_8u_AC4R"},
    {"ResizeSqrPixel_8u_C4R"},
    {"ResizeSqrPixel_8u_C3R"},
    {"ResizeGetBufSize"},
    {"Mirror_8u_C3R"},
    {"Mirror_8u_C4R"},
    {"Mirror_8u_C3IR"},
    {"Mirror_8u_C4IR"},
    {"WarpPerspective_8u_C3R"},
    {"WarpPerspective_8u_C4R"},
    {"CbYCr422ToBGR_8u_C2C4R"},
    {"ImageJaehne_8u_AC4R"},
    {"ImageRamp_8u_AC4R"},
    {"QualityIndex_8u32f_C1R"},
    {"QualityIndex_8u32f_C3R"},
    {"QualityIndex_8u32f_AC4R"},
    {"YCbCr422ToYCrCb420_8u_C2P3R"},
    {"CbYCr422ToYCrCb420_8u_C2P3R"},
    {"CopyManaged_8u_C1R"},
    {"CFAToRGB_8u_C1C3R"},
    {"CFAToRGB_16u_C1C3R"},
};
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibIpp::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

const StreamsDynlibCandidate kCandidates[] = {
    {0, "libstreamsipp.so", kFile},
    {0, "lib/libstreamsipp.so", kFile},
    {1, "libstreamsipp_64.so", kFile},
    {1, "lib/libstreamsipp_64.so", kFile},
};

}  // namespace

DynlibIpp::DynlibIpp() = default;

DynlibIpp::~DynlibIpp() { DynlibIpp::Unload(); }

bool DynlibIpp::Open(int32_t key) {
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    // Every Open overwrites the flag, so a failed attempt after a good one leaves the object
    // marked as closed.
    m_open = Load(key);
    return m_open;
}

void DynlibIpp::Unload() {
    m_open = false;
    StreamsDynlib::Unload();
}

// Serves the variants that share one signature; index decides how many channels are read and
// written. The size moves ahead of order in the library's argument list. An order of {2, 1, 0}
// exchanges the first and third channels, which turns BGR into RGB.
int DynlibIpp::SwapChannels(EntryIndex index, const uint8_t* source, int sourceStep, uint8_t* target,
                            int targetStep, const int order[3], int width, int height) {
    auto call = EntryAs<SwapChannelsFn>(index);
    return call ? call(source, sourceStep, target, targetStep, IppiSize{width, height}, order) : kMissing;
}

// Reads four bytes a pixel and writes three, so the two steps normally differ: a 640-pixel row
// needs at least 2560 bytes in the source and 1920 in the target.
int DynlibIpp::SwapChannels_8u_C4C3R(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                                     const int order[3], int width, int height) {
    return SwapChannels(kSwapChannels_8u_C4C3R, source, sourceStep, target, targetStep, order, width, height);
}

int DynlibIpp::SwapChannels_8u_C3R(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                                   const int order[3], int width, int height) {
    return SwapChannels(kSwapChannels_8u_C3R, source, sourceStep, target, targetStep, order, width, height);
}

// Sizes and the region are in pixels, steps in bytes. Packed 4:2:2 takes two bytes a pixel, so a
// 1920-pixel row needs a step of at least 3840. Two neighbouring pixels share their colour
// samples, which makes an even roiX the natural place to start.
int DynlibIpp::ResizeYUV422_8u_C2R(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStep,
                                   int roiX, int roiY, int roiWidth, int roiHeight, uint8_t* target,
                                   int targetStep, int targetWidth, int targetHeight, double xFactor,
                                   double yFactor) {
    auto call = EntryAs<ResizeYUV422Fn>(kResizeYUV422_8u_C2R);
    if (!call) return kMissing;
    return call(source, IppiSize{sourceWidth, sourceHeight}, sourceStep, IppiRect{roiX, roiY, roiWidth, roiHeight},
                target, targetStep, IppiSize{targetWidth, targetHeight}, xFactor, yFactor, kInterpolationLinear);
}

// The factors and shifts map source positions to target positions: with xFactor 0.5 and xShift 10,
// source column 100 lands on target column 60. The caller owns buffer and must size it through
// ResizeGetBufSize for the same two regions. Interpolation is fixed to linear here and there
// alike; changing it in one place only would make the buffer size wrong for the resize.
int DynlibIpp::ResizeSqrPixel(EntryIndex index, const uint8_t* source, IppiSize sourceSize, int sourceStep,
                              IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi,
                              double xFactor, double yFactor, double xShift, double yShift, uint8_t* buffer) {
    auto call = EntryAs<ResizeSqrPixelFn>(index);
    if (!call) return kMissing;
    return call(source, sourceSize, sourceStep, sourceRoi, target, targetStep, targetRoi, xFactor, yFactor, xShift,
                yShift, kInterpolationLinear, buffer);
}

int DynlibIpp::ResizeSqrPixel_8u_C4R(const uint8_t* source, IppiSize sourceSize, int sourceStep,
                                     IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     uint8_t* buffer) {
    return ResizeSqrPixel(kResizeSqrPixel_8u_C4R, source, sourceSize, sourceStep, sourceRoi, target, targetStep,
                          targetRoi, xFactor, yFactor, xShift, yShift, buffer);
}

int DynlibIpp::ResizeSqrPixel_8u_C3R(const uint8_t* source, IppiSize sourceSize, int sourceStep,
                                     IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     uint8_t* buffer) {
    return ResizeSqrPixel(kResizeSqrPixel_8u_C3R, source, sourceSize, sourceStep, sourceRoi, target, targetStep,
                          targetRoi, xFactor, yFactor, xShift, yShift, buffer);
}

// channels has to match the resize that follows: 4 for ResizeSqrPixel_8u_C4R, 3 for
// ResizeSqrPixel_8u_C3R. When the answer is kMissing, size has not been written, so check the
// status before allocating.
int DynlibIpp::ResizeGetBufSize(IppiRect sourceRoi, IppiRect targetRoi, int channels, int* size) {
    auto call = EntryAs<ResizeGetBufSizeFn>(kResizeGetBufSize);
    return call ? call(sourceRoi, targetRoi, channels, kInterpolationLinear, size) : kMissing;
}

// Works within image itself, with no second buffer. Mirroring about the horizontal axis reverses
// the order of the rows: in a picture of four rows, row 0 changes places with row 3.
int DynlibIpp::Mirror_8u_C4IR(uint8_t* image, int step, int width, int height) {
    auto call = EntryAs<MirrorInPlaceFn>(kMirror_8u_C4IR);
    return call ? call(image, step, IppiSize{width, height}, kAxisHorizontal) : kMissing;
}

int DynlibIpp::ImageJaehne_8u_AC4R(uint8_t* target, int step, int width, int height) {
    auto call = EntryAs<ImageJaehneFn>(kImageJaehne_8u_AC4R);
    return call ? call(target, step, IppiSize{width, height}) : kMissing;
}

// The library wants the size before offset and slope, unlike this method's own parameter order.
// The ramp's axis is fixed, so callers choose only its start value and its change per pixel.
int DynlibIpp::ImageRamp_8u_AC4R(uint8_t* target, int step, float offset, float slope, int width, int height) {
    auto call = EntryAs<ImageRampFn>(kImageRamp_8u_AC4R);
    return call ? call(target, step, IppiSize{width, height}, offset, slope, kAxisHorizontal) : kMissing;
}
