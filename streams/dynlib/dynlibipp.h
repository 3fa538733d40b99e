// Loader of the image-primitives library ("libstreamsipp.so", 64-bit build
// "libstreamsipp_64.so"), looked for in the program's folder and then in its
// lib/ subfolder. Its entry points carry the names and the arguments of
// Intel IPP's image functions without the "ippi" prefix, and answer an IPP
// status (0 for success).
//
// Wrappers exist for the calls whose arguments the callers give another
// way; the others are called through GetEntry with their EntryIndex.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstdint>

class DynlibIpp : public StreamsDynlib {
public:
    // Base key; add 1 in a 64-bit build.
    static constexpr int32_t kKey = 0;
    // What a wrapper answers when its entry point is missing.
    static constexpr int kMissing = -2;
    // IPP's linear interpolation, which every resize wrapper asks for.
    static constexpr int kInterpolationLinear = 2;

    // IPP's size and rectangle, passed by value.
    struct IppiSize {
        int width;
        int height;
    };
    struct IppiRect {
        int x;
        int y;
        int width;
        int height;
    };
    // IPP's axis: 0 horizontal (mirrors top to bottom, ramps along x).
    enum IppiAxis : int { kAxisHorizontal = 0, kAxisVertical = 1, kAxisBoth = 2 };

    enum EntryIndex : int32_t {
        kSwapChannels_8u_C3C4R = 0,
        kSwapChannels_8u_C4C3R,
        kSwapChannels_8u_C3R,
        kSwapChannels_8u_AC4R,
        kBGRToYCbCr422_8u_C3C2R,
        kBGRToYCbCr422_8u_AC4C2R,
        kYCbCr422ToBGR_8u_C2C4R,
        kYCbCr422ToBGR_8u_C2C3R,
        kCbYCr422ToBGR_709HDTV_8u_C2C3R,
        kCbYCr422ToBGR_709HDTV_8u_C2C4R,
        kBGRToCbYCr422_709HDTV_8u_C3C2R,
        kBGRToCbYCr422_709HDTV_8u_AC4C2R,
        kGammaFwd_8u_C3R,
        kGammaFwd_8u_C3IR,
        kGammaInv_8u_C3R,
        kGammaInv_8u_C3IR,
        kGammaFwd_8u_AC4R,
        kGammaFwd_8u_AC4IR,
        kGammaInv_8u_AC4R,
        kGammaInv_8u_AC4IR,
        kYCrCb420ToCbYCr422_8u_P3C2R,
        kYCrCb420ToYCbCr422_8u_P3C2R,
        kBGRToCbYCr422_8u_AC4C2R,
        kResizeYUV422_8u_C2R,
        kResizeSqrPixel_8u_AC4R,
        kResizeSqrPixel_8u_C4R,
        kResizeSqrPixel_8u_C3R,
        kResizeGetBufSize,
        kMirror_8u_C3R,
        kMirror_8u_C4R,
        kMirror_8u_C3IR,
        kMirror_8u_C4IR,
        kWarpPerspective_8u_C3R,
        kWarpPerspective_8u_C4R,
        kCbYCr422ToBGR_8u_C2C4R,
        kImageJaehne_8u_AC4R,
        kImageRamp_8u_AC4R,
        kQualityIndex_8u32f_C1R,
        kQualityIndex_8u32f_C3R,
        kQualityIndex_8u32f_AC4R,
        kYCbCr422ToYCrCb420_8u_C2P3R,
        kCbYCr422ToYCrCb420_8u_C2P3R,
        kCopyManaged_8u_C1R,
        kCFAToRGB_8u_C1C3R,
        kCFAToRGB_16u_C1C3R,
        kEntryCount
    };

    // The entry points that have wrappers, as the library exports them.
    using SwapChannelsFn = int (*)(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                                   IppiSize size, const int order[3]);
    using ResizeYUV422Fn = int (*)(const uint8_t* source, IppiSize sourceSize, int sourceStep, IppiRect sourceRoi,
                                   uint8_t* target, int targetStep, IppiSize targetSize, double xFactor,
                                   double yFactor, int interpolation);
    using ResizeSqrPixelFn = int (*)(const uint8_t* source, IppiSize sourceSize, int sourceStep, IppiRect sourceRoi,
                                     uint8_t* target, int targetStep, IppiRect targetRoi, double xFactor,
                                     double yFactor, double xShift, double yShift, int interpolation,
                                     uint8_t* buffer);
    using ResizeGetBufSizeFn = int (*)(IppiRect sourceRoi, IppiRect targetRoi, int channels, int interpolation,
                                       int* size);
    using MirrorInPlaceFn = int (*)(uint8_t* image, int step, IppiSize size, IppiAxis axis);
    using ImageJaehneFn = int (*)(uint8_t* target, int step, IppiSize size);
    using ImageRampFn = int (*)(uint8_t* target, int step, IppiSize size, float offset, float slope, IppiAxis axis);

    DynlibIpp();
    ~DynlibIpp() override;

    // Loads the library of that key.
    virtual bool Open(int32_t key);
    void Unload() override;

    // Each answers kMissing when its entry point is missing, else the
    // library's status.
    virtual int SwapChannels_8u_C4C3R(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                                      const int order[3], int width, int height);
    virtual int SwapChannels_8u_C3R(const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                                    const int order[3], int width, int height);
    // Linear interpolation.
    virtual int ResizeYUV422_8u_C2R(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceStep,
                                    int roiX, int roiY, int roiWidth, int roiHeight, uint8_t* target,
                                    int targetStep, int targetWidth, int targetHeight, double xFactor,
                                    double yFactor);
    // Linear interpolation; buffer is the work buffer of ResizeGetBufSize's
    // size.
    virtual int ResizeSqrPixel_8u_C4R(const uint8_t* source, IppiSize sourceSize, int sourceStep,
                                      IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi,
                                      double xFactor, double yFactor, double xShift, double yShift,
                                      uint8_t* buffer);
    virtual int ResizeSqrPixel_8u_C3R(const uint8_t* source, IppiSize sourceSize, int sourceStep,
                                      IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi,
                                      double xFactor, double yFactor, double xShift, double yShift,
                                      uint8_t* buffer);
    // The work buffer's size for a linear resize.
    virtual int ResizeGetBufSize(IppiRect sourceRoi, IppiRect targetRoi, int channels, int* size);
    // Flips the image top to bottom, in place.
    virtual int Mirror_8u_C4IR(uint8_t* image, int step, int width, int height);
    virtual int ImageJaehne_8u_AC4R(uint8_t* target, int step, int width, int height);
    // A ramp along x.
    virtual int ImageRamp_8u_AC4R(uint8_t* target, int step, float offset, float slope, int width, int height);

    bool IsOpen() const { return m_open; }

private:
    int SwapChannels(EntryIndex index, const uint8_t* source, int sourceStep, uint8_t* target, int targetStep,
                     const int order[3], int width, int height);
    int ResizeSqrPixel(EntryIndex index, const uint8_t* source, IppiSize sourceSize, int sourceStep,
                       IppiRect sourceRoi, uint8_t* target, int targetStep, IppiRect targetRoi, double xFactor,
                       double yFactor, double xShift, double yShift, uint8_t* buffer);

    bool m_open = false;
};
