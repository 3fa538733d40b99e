// A colour of four components (the fourth is alpha) in one of eleven numeric
// ranges, converted between RGB and YCbCr and between bit depths.
//
// The ranges and the conversion are this type's own: BT.601 luma weights with
// colour-difference scales 0.492 and 0.877 centred on 0.5, at every raster
// size. The pixel converters choose their own matrices.
#pragma once

// Range indices. Models: RGB (R, G, B, alpha) or YCbCr (Y, Cb, Cr, alpha).
enum StreamsColorRange {
    kColorRgb8 = 0,         // 0-255
    kColorRgb10 = 1,        // 0-1023
    kColorRgb16 = 2,        // 0-65535
    kColorRgb10Video = 3,   // 64-939, alpha 0-1023
    kColorRgbUnit = 4,      // 0-1
    kColorRgb8Video = 5,    // 16-239, alpha 0-255
    kColorYcc8 = 6,         // 0-255
    kColorYcc10 = 7,        // 0-1023
    kColorYcc10Video = 8,   // Y 64-959, Cb Cr 64-939, alpha 0-1023
    kColorYccUnit = 9,      // 0-1
    kColorYcc8Video = 10,   // Y 16-239, Cb Cr 16-234, alpha 0-255
    kColorRangeCount = 11,
};

class StreamsColor {
public:
    // Opaque black in range 0.
    StreamsColor() = default;
    // Alpha 255, then clamped into the range as Set does.
    StreamsColor(int c0, int c1, int c2, int range);
    StreamsColor(const StreamsColor& other) = default;
    virtual ~StreamsColor() = default;
    StreamsColor& operator=(const StreamsColor& other) = default;

    // Each component clamped into the range; an unknown range changes nothing.
    void Set(double c0, double c1, double c2, double c3, int range);
    // The colour expressed in the target range; an unknown range leaves the
    // outputs untouched. Null outputs are skipped.
    void Get(double* c0, double* c1, double* c2, double* c3, int range) const;
    // As Get; a negative range gives four zeros.
    void GetComponents(int range, double* c0, double* c1, double* c2, double* c3) const;

private:
    double m_c[4] = {0.0, 0.0, 0.0, 255.0};
    int m_range = kColorRgb8;
};
