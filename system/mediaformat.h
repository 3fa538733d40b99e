// Video formats and the raster helpers: the 78 video formats the cards know,
// and the pixel aspect, display size and scan mode of the rasters media
// files store.
#pragma once

#include "system/qovtime.h"

#include <cstdint>

// Scan modes; field order wherever a record or codec carries it.
enum QOVScanMode {
    kScanProgressive = 0,  // also segmented frames
    kScanLowerFieldFirst = 1,
    kScanUpperFieldFirst = 2,
};

class QOVVideoFormat {
public:
    // Numbers outside 0..77 become 0, the unknown format (1x1, 30000/1001).
    explicit QOVVideoFormat(int number = 0);
    // The first format with this raster whose rate lies strictly within
    // 0.0001 frames per second of scale / duration (a zero duration means
    // 30000/1001); 0 when none.
    QOVVideoFormat(int32_t width, int32_t height, int32_t scale, int32_t duration);
    // As above, preferring the format whose scan matches: interlaced 1 takes
    // an interlaced row, interlaced 0 a progressive row with the segmented
    // flag asked. Without one, the last row of that raster and rate (another
    // scan) is taken, else 0.
    QOVVideoFormat(int32_t width, int32_t height, int32_t scale, int32_t duration,
                   int interlaced, int segmented);
    virtual ~QOVVideoFormat() = default;

    int GetNumber() const { return m_number; }
    const char* GetName() const;
    int GetWidth() const;
    int GetHeight() const;
    QOVTimeBase GetTimeBase() const;
    double GetFrameRate() const;
    int GetScanMode() const;
    // The 525- and 625-line formats.
    bool IsStandardDefinition() const;
    // Progressive pictures carried as two fields ("sf").
    bool IsSegmentedFrame() const;

    static constexpr int kCount = 78;

private:
    int m_number = 0;
};

// Pixel aspect of a stored raster; 1/1 and false when the raster (with that
// wide-screen flag) is not in the raster table. The last matching row wins.
bool GetRasterPixelAspect(int width, int height, int* numerator, int* denominator, int wide);
// Display size of a stored raster, wide or not; the inputs and false when the
// raster is not in the table.
bool GetRasterDisplaySize(int width, int height, int* displayWidth, int* displayHeight);
// Pixel aspect of the raster's display size (not wide); false with the
// outputs untouched when the raster is not in the table.
bool GetDisplayPixelAspect(int width, int height, int* numerator, int* denominator);
// Scan mode of the first non-segmented video format of the raster's display
// size; DV at 720x576 is lower field first. False (mode 0) when no format
// has that raster.
bool GetRasterScanMode(uint32_t fourcc, int width, int height, int* scanMode);
